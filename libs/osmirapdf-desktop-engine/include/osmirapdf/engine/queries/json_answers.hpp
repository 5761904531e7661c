#pragma once

// The value forms that the engine's JSON answers share, written into the answer's
// buffer through the streaming writer (whose buffer starts with room for 128
// bytes), from their record tables where they have one: keys in a fixed order, an
// absent optional member left out (null only where a writer says so), numbers in
// their shortest round-trip form and null when not finite.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/document_queries.hpp"
#include "osmirapdf/model/element_id.hpp"

namespace osmirapdf {
class DocumentError;
struct XmpStatus;
}  // namespace osmirapdf

namespace osmirapdf::engine {

// A page index and the view there, in the page's display space.
using DestinationAnswer = model::query::TargetView;

struct OutlineItemAnswer {
  std::string id;
  std::string title;
  bool open = false;
  std::optional<DestinationAnswer> target;
  std::optional<std::string> destination_name;
  std::optional<std::string> uri;
  std::optional<std::string> other_action;
  std::optional<std::string> named_action;
  std::optional<std::string> color;  // "#rrggbb"
  bool bold = false;
  bool italic = false;
  std::vector<OutlineItemAnswer> children;
};

struct AttachmentHolder {
  std::string_view kind;  // one of model::attachment_holder_kind's names
  std::optional<std::uint32_t> page;
  std::optional<std::string> annotation;
};

constexpr auto json_record(json::Tag<AttachmentHolder>) {
  return json::record<AttachmentHolder>("AttachmentHolder", {}, json::required("kind", &AttachmentHolder::kind),
                                        json::omittable("page", &AttachmentHolder::page),
                                        json::omittable("annotation", &AttachmentHolder::annotation));
}

struct AttachmentAnswer {
  std::string id;
  std::optional<std::string> key;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> mime;
  std::optional<std::uint64_t> size;
  std::optional<std::string> created;
  std::optional<std::string> modified;
  bool has_checksum = false;
  std::optional<std::string_view> relationship;
  bool embedded = false;
  std::vector<AttachmentHolder> holders;
};

constexpr auto json_record(json::Tag<AttachmentAnswer>) {
  return json::record<AttachmentAnswer>(
      "AttachmentAnswer", {}, json::required("id", &AttachmentAnswer::id),
      json::omittable("key", &AttachmentAnswer::key), json::omittable("name", &AttachmentAnswer::name),
      json::omittable("description", &AttachmentAnswer::description),
      json::omittable("mime", &AttachmentAnswer::mime), json::omittable("size", &AttachmentAnswer::size),
      json::omittable("created", &AttachmentAnswer::created),
      json::omittable("modified", &AttachmentAnswer::modified),
      json::required("hasChecksum", &AttachmentAnswer::has_checksum),
      json::omittable("relationship", &AttachmentAnswer::relationship),
      json::required("embedded", &AttachmentAnswer::embedded), json::required("holders", &AttachmentAnswer::holders));
}

// The document-information fields, in their numbering.
enum class InfoKey : std::uint8_t {
  Title,
  Authors,
  Subject,
  Keywords,
  Creator,
  Producer,
  Created,
  Modified,
};

enum class MetadataStatus : std::uint8_t { Absent, Parsed, Malformed };

// The key of the next member; its value follows.
void begin_json_key(json::Writer& out, std::string_view key);
void write_json_str_field(json::Writer& out, std::string_view key, std::string_view text);
// For the short discriminating keys, "kind" and "code".
void write_json_tag_field(json::Writer& out, std::string_view key, std::string_view text);
// The text, or null without one (an empty text stays "").
void write_json_opt_str_field(json::Writer& out, std::string_view key,
                              const std::optional<std::string>& text);
void write_json_str_list(json::Writer& out, std::span<const std::string> texts);
void write_json_u32_list_field(json::Writer& out, std::string_view key,
                               std::span<const std::uint32_t> values);
void write_json_number_field(json::Writer& out, std::string_view key, double value);
// [x0,y0,x1,y1].
void write_json_box_field(json::Writer& out, std::string_view key,
                          const std::array<double, 4>& box);
void write_info_key_list_field(json::Writer& out, std::string_view key,
                               std::span<const InfoKey> fields);
// "status" or "packet", then "absent", "parsed" or "malformed".
void write_metadata_status_field(json::Writer& out, std::string_view key, MetadataStatus status);

// The metadata stream's packet: "status", then the packet's text as "xml" when there
// is a stream, then "pdfa" when a parsed packet claims PDF/A.
void write_xmp_status_json(json::Writer& out, const XmpStatus& status);

// A whole answer that is one JSON string.
[[nodiscard]] std::string json_string_literal(std::string_view text);

void write_destination_json(json::Writer& out, const DestinationAnswer& destination);

[[nodiscard]] std::vector<OutlineItemAnswer> outline_answer_items(
    std::span<const model::query::OutlineNode> nodes);
// The same, taking the nodes' texts over.
[[nodiscard]] std::vector<OutlineItemAnswer> outline_answer_items(
    std::vector<model::query::OutlineNode>&& nodes);
// One item without its children, its texts taken over.
[[nodiscard]] OutlineItemAnswer outline_answer_item(model::query::OutlineNode&& node);
void write_outline_items_json(json::Writer& out, std::span<const OutlineItemAnswer> items);
// The same item by item, for a writer that walks the outline itself: the item's
// members and the opening of its children's list, which the end closes with it.
// An item's children come between its begin and its end.
void begin_outline_item_json(json::Writer& out, const OutlineItemAnswer& item);
void end_outline_item_json(json::Writer& out);

// Holders on a page name the page's position in `pages` (by equal identifiers, the
// first match) when it has one that fits 32 bits.
[[nodiscard]] std::vector<AttachmentAnswer> attachment_answer_records(
    std::span<const model::AttachmentRecord> records, std::span<const model::ElementId> pages);
[[nodiscard]] std::string write_attachments_json(std::span<const AttachmentAnswer> attachments);

// The kebab-case text a failed query answers with.
[[nodiscard]] std::string_view error_code_text(const DocumentError& error);

}  // namespace osmirapdf::engine
