/*
 * Turns the engine's answers into JSON text. Small field writers put a key and its value into a
 * writer the caller owns, and the larger writers build whole objects from them. Outline nodes and
 * attachment records are first converted into plain answer structs, with ids as text and pages as
 * indexes, and written in a separate step. An outline can be written as a finished tree, or item
 * by item by a caller that pairs the begin and end functions around the children. Functions that
 * return a string run their own writer and take its text last.
 */
#include "osmirapdf/engine/queries/json_answers.hpp"

#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "osmirapdf/document.hpp"
#include "osmirapdf/document_error.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::engine {

namespace {

using model::query::ViewAt;
using model::query::ViewFit;
using model::query::ViewFitHeight;
using model::query::ViewFitRect;
using model::query::ViewFitWidth;

// An absent value leaves out the key as well, so a reader sees no member rather than null. The
// test is for presence, so a stored 0 is still written.
void write_optional_number(json::Writer& out, std::string_view key,
                           const std::optional<double>& value) {
  if (value) write_json_number_field(out, key, *value);
}

void write_optional_text(json::Writer& out, std::string_view key,
                         const std::optional<std::string>& text) {
  if (text) write_json_str_field(out, key, *text);
}

// Two hex digits for each byte, high half first: {255, 128, 0} gives "#ff8000", and a byte of 0
// still takes two digits.
std::string colour_text(const std::array<std::uint8_t, 3>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "#";
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// The answer's names, in lower camel case where the file's are capitalised.
std::string_view relationship_name(model::AfRelationship relationship) {
  // Indexed by the enumerator's value, so the order here must follow the enum's. The views point
  // at literals and outlive the call.
  static constexpr std::string_view kNames[] = {"source",           "data",     "alternative",
                                                "supplement",       "encryptedPayload",
                                                "formData",         "schema",   "unspecified"};
  return kNames[static_cast<std::size_t>(relationship)];
}

// The zero-based place of the first match, found by a scan from the front; a page that is not in
// the list gives none.
std::optional<std::uint32_t> page_position(std::span<const model::ElementId> pages,
                                           const model::ElementId& page) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i] != page) continue;
    // An index too large for 32 bits counts as not found, since the cast would wrap it to some
    // other page's number.
    if (i > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

// The kind is filled in for any holder, the other two members only where the holder names a page
// or an annotation. An annotation's id is kept even when its page is not in the list. The generic
// branch takes the remaining holders, so a new alternative compiles without a change here and
// answers with its kind alone.
AttachmentHolder answer_holder(const model::AttachmentHolder& holder,
                               std::span<const model::ElementId> pages) {
  AttachmentHolder answer{model::attachment_holder_kind(holder), std::nullopt, std::nullopt};
  std::visit(syntax::Overloaded{
                 [&](const model::PageHolder& on) { answer.page = page_position(pages, on.page); },
                 [&](const model::AnnotationHolder& on) {
                   answer.page = page_position(pages, on.page);
                   answer.annotation = model::element_id_text(on.annotation);
                 },
                 [&](const model::FileAttachmentHolder& on) {
                   answer.page = page_position(pages, on.page);
                   answer.annotation = model::element_id_text(on.annotation);
                 },
                 [](const auto&) {},
             },
             holder);
  return answer;
}

}  // namespace

// Leaves the member half written: the caller's next call on the writer has to supply the value.
void begin_json_key(json::Writer& out, std::string_view key) { out.key(key); }

void write_json_str_field(json::Writer& out, std::string_view key, std::string_view text) {
  out.key(key);
  out.string(text);
}

void write_json_tag_field(json::Writer& out, std::string_view key, std::string_view text) {
  write_json_str_field(out, key, text);
}

// The key is written either way, with null for an absent text, unlike write_optional_text, which
// drops the member.
void write_json_opt_str_field(json::Writer& out, std::string_view key,
                              const std::optional<std::string>& text) {
  out.key(key);
  if (text) {
    out.string(*text);
  } else {
    out.null();
  }
}

// Writes the array alone; inside an object the caller writes the key first.
void write_json_str_list(json::Writer& out, std::span<const std::string> texts) {
  out.begin_array();
  for (const auto& text : texts) out.string(text);
  out.end_array();
}

void write_json_u32_list_field(json::Writer& out, std::string_view key,
                               std::span<const std::uint32_t> values) {
  out.key(key);
  out.begin_array();
  // The braces accept only a conversion that cannot narrow, so each value reaches the writer
  // exactly.
  for (const std::uint32_t value : values) out.number(std::uint64_t{value});
  out.end_array();
}

void write_json_number_field(json::Writer& out, std::string_view key, double value) {
  out.key(key);
  out.number(value);
}

void write_json_box_field(json::Writer& out, std::string_view key,
                          const std::array<double, 4>& box) {
  out.key(key);
  out.begin_array();
  for (const double corner : box) out.number(corner);
  out.end_array();
}

// Keeps the order and any repeats of the given keys; an empty span gives an empty array. The names
// are picked by enumerator value, so a change to InfoKey's order must be made in the table too.
void write_info_key_list_field(json::Writer& out, std::string_view key,
                               std::span<const InfoKey> fields) {
  static constexpr std::string_view kNames[] = {"title",    "authors",  "subject", "keywords",
                                                "creator",  "producer", "created", "modified"};
  out.key(key);
  out.begin_array();
  for (const InfoKey field : fields) out.string(kNames[static_cast<std::size_t>(field)]);
  out.end_array();
}

void write_metadata_status_field(json::Writer& out, std::string_view key, MetadataStatus status) {
  static constexpr std::string_view kNames[] = {"absent", "parsed", "malformed"};
  write_json_str_field(out, key, kNames[static_cast<std::size_t>(status)]);
}

void write_xmp_status_json(json::Writer& out, const XmpStatus& status) {
  out.begin_object();
  // The two enums are matched by number, not by name: reordering either one, or the table of
  // status names, would change the word written here.
  write_metadata_status_field(out, "status", static_cast<MetadataStatus>(status.state));
  // A text is passed on for any state that has a stream, while the "pdfa" member needs the Xmp
  // state too.
  if (status.state != XmpStatus::State::NoStream && status.text) write_json_str_field(out, "xml", *status.text);
  if (status.state == XmpStatus::State::Xmp) write_optional_text(out, "pdfa", status.pdfa);
  out.end_object();
}

std::string json_string_literal(std::string_view text) {
  json::Writer out;
  out.string(text);
  return std::move(out).take();
}

// The view's "kind" tells a reader which members to expect beside it. A ViewAt holding only y =
// 700 writes "kind" and "y"; a ViewFit writes "kind" alone; a ViewFitRect has all four of its
// edges.
void write_destination_json(json::Writer& out, const DestinationAnswer& destination) {
  out.begin_object();
  out.key("page");
  out.number(std::uint64_t{destination.page});
  out.key("view");
  out.begin_object();
  write_json_tag_field(out, "kind", model::query::target_view_name(destination.view));
  // There is no catch-all branch here, so a new kind of view does not compile until its members
  // are written.
  std::visit(syntax::Overloaded{
                 [&](const ViewAt& at) {
                   write_optional_number(out, "x", at.x);
                   write_optional_number(out, "y", at.y);
                   write_optional_number(out, "zoom", at.zoom);
                 },
                 [](const ViewFit&) {},
                 [&](const ViewFitWidth& width) { write_optional_number(out, "y", width.y); },
                 [&](const ViewFitHeight& height) { write_optional_number(out, "x", height.x); },
                 [&](const ViewFitRect& rect) {
                   write_json_number_field(out, "x0", rect.x0);
                   write_json_number_field(out, "y0", rect.y0);
                   write_json_number_field(out, "x1", rect.x1);
                   write_json_number_field(out, "y1", rect.y1);
                 },
             },
             destination.view);
  out.end_object();
  out.end_object();
}

// Takes the node's texts over: an outline may hold tens of thousands of items.
OutlineItemAnswer outline_answer_item(model::query::OutlineNode&& node) {
  OutlineItemAnswer item;
  item.id = model::element_id_text(node.id);
  item.title = std::move(node.title);
  item.open = node.open;
  item.target = std::move(node.target);
  item.destination_name = std::move(node.destination_name);
  item.uri = std::move(node.uri);
  item.other_action = std::move(node.other_action);
  item.named_action = std::move(node.named_action);
  if (node.color) item.color = colour_text(*node.color);
  item.bold = node.bold;
  item.italic = node.italic;
  // The move selects the overload that consumes the vector. Passed as an lvalue, the children
  // would go to the span overload, which copies the whole subtree at every level.
  item.children = outline_answer_items(std::move(node.children));
  return item;
}

// For callers that keep their nodes: the copy is what gets emptied. Building a vector also selects
// the other overload instead of calling this one again.
std::vector<OutlineItemAnswer> outline_answer_items(
    std::span<const model::query::OutlineNode> nodes) {
  return outline_answer_items(std::vector<model::query::OutlineNode>(nodes.begin(), nodes.end()));
}

std::vector<OutlineItemAnswer> outline_answer_items(std::vector<model::query::OutlineNode>&& nodes) {
  std::vector<OutlineItemAnswer> items;
  items.reserve(nodes.size());
  for (auto& node : nodes) items.push_back(outline_answer_item(std::move(node)));
  return items;
}

// Leaves the item's object and its "children" array open, so that a caller can write the children
// as it finds them. It does not look at item.children. Only whole items may follow until
// end_outline_item_json closes both.
void begin_outline_item_json(json::Writer& out, const OutlineItemAnswer& item) {
  out.begin_object();
  write_json_str_field(out, "id", item.id);
  write_json_str_field(out, "title", item.title);
  out.key("open");
  out.boolean(item.open);
  if (item.target) {
    out.key("target");
    write_destination_json(out, *item.target);
  }
  write_optional_text(out, "destinationName", item.destination_name);
  write_optional_text(out, "uri", item.uri);
  write_optional_text(out, "otherAction", item.other_action);
  write_optional_text(out, "namedAction", item.named_action);
  write_optional_text(out, "color", item.color);
  out.key("bold");
  out.boolean(item.bold);
  out.key("italic");
  out.boolean(item.italic);
  out.key("children");
  out.begin_array();
}

// Closes in the reverse order of opening, the children's array before the item's object; call it
// once for each begun item.
void end_outline_item_json(json::Writer& out) {
  out.end_array();
  out.end_object();
}

namespace {

// An item A with a child B runs begin A, begin B, end B, end A. The call depth equals the
// outline's nesting.
void write_outline_item_tree(json::Writer& out, const OutlineItemAnswer& item) {
  begin_outline_item_json(out, item);
  for (const auto& child : item.children) write_outline_item_tree(out, child);
  end_outline_item_json(out);
}

}  // namespace

void write_outline_items_json(json::Writer& out, std::span<const OutlineItemAnswer> items) {
  out.begin_array();
  for (const auto& item : items) write_outline_item_tree(out, item);
  out.end_array();
}

// One answer for each record, in the same order, copied so that the records stay as they are. The
// pages serve only to turn a holder's page id into an index.
std::vector<AttachmentAnswer> attachment_answer_records(
    std::span<const model::AttachmentRecord> records, std::span<const model::ElementId> pages) {
  std::vector<AttachmentAnswer> answers;
  answers.reserve(records.size());
  for (const auto& record : records) {
    AttachmentAnswer answer;
    answer.id = model::element_id_text(record.id);
    answer.key = record.key;
    answer.name = record.name;
    answer.description = record.description;
    answer.mime = record.mime;
    answer.size = record.size;
    answer.created = date_text(record.created);
    answer.modified = date_text(record.modified);
    // Only whether a checksum exists is passed on, not its value.
    answer.has_checksum = record.checksum.has_value();
    if (record.relationship) answer.relationship = relationship_name(*record.relationship);
    answer.embedded = record.embedded;
    answer.holders.reserve(record.holders.size());
    for (const auto& holder : record.holders) answer.holders.push_back(answer_holder(holder, pages));
    answers.push_back(std::move(answer));
  }
  return answers;
}

std::string write_attachments_json(std::span<const AttachmentAnswer> attachments) {
  json::Writer out;
  out.begin_array();
  for (const auto& attachment : attachments) json::write_record(out, attachment);
  out.end_array();
  return std::move(out).take();
}

std::string_view error_code_text(const DocumentError& error) { return error.code(); }

}  // namespace osmirapdf::engine
