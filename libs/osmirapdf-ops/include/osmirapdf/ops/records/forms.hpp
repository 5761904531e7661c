#pragma once

// The string forms of operation arguments: each a JSON string read as text and then
// converted, the conversion's refusal text becoming the log's refusal as it stands.
// A field names its form in its table: json::required<PageIdForm>("page", &R::page).

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

using records::ElementId;
using records::IdKind;

// An identifier of added content: 1 to 64 ASCII letters, digits, '-', '_' or '.'.
struct ContentId {
  std::string text;
  friend bool operator==(const ContentId&, const ContentId&) = default;
  friend std::strong_ordering operator<=>(const ContentId&, const ContentId&) = default;
};

using Rgb = build::RgbBytes;

using build::FontRef;
using build::StandardFont;

using model::SeedEntry;

// The JSON type of a value as the argument readers' refusals name it: "null",
// "boolean", "number", "string", "sequence" or "map".
std::string_view json_type_name(const json::Value& value);

// Parsed with the model's element-ID parser into `out`, then the kind checked; the
// refusal is fmt_id_error's, and leaves `out` holding no particular value.
[[nodiscard]] std::expected<void, std::string> parse_typed_id(std::string_view text, IdKind kind, ElementId& out);
// The same into a new identifier.
template <IdKind K>
[[nodiscard]] std::expected<ElementId, std::string> typed_id(std::string text);
extern template std::expected<ElementId, std::string> typed_id<IdKind::Page>(std::string);
extern template std::expected<ElementId, std::string> typed_id<IdKind::OutlineItem>(std::string);
extern template std::expected<ElementId, std::string> typed_id<IdKind::Annot>(std::string);
extern template std::expected<ElementId, std::string> typed_id<IdKind::Field>(std::string);
extern template std::expected<ElementId, std::string> typed_id<IdKind::Attachment>(std::string);

using build::blob_id_from_hex;
using build::blob_id_hex;
using build::kNotABlobId;
using build::read_blob_id;

[[nodiscard]] std::expected<ContentId, std::string> read_content_id(std::string text);
// Exactly 16 characters "0"-"9", "a"-"f", read as hexadecimal.
[[nodiscard]] std::expected<std::uint64_t, std::string> read_object_hash(std::string text);
using build::read_hex_colour;
using build::read_pdf_date;
using build::font_ref_from_name;
[[nodiscard]] std::optional<SeedEntry> seed_entry_by_name(std::string_view name);
[[nodiscard]] std::expected<SeedEntry, std::string> read_seed_entry(std::string text);
// One element of setFieldValue's font list: a blob ID, with messages of its own
// for a string of another form and for a value that is no string.
[[nodiscard]] std::expected<BlobId, std::string> next_font_blob(json::Value element);

// A string parsed by parse_typed_id. The text goes from the source straight into
// the identifier: a list of thousands of pages reads each without a copy.
template <IdKind K>
struct IdForm {
  template <class S>
  [[nodiscard]] static json::ReadResult<void> read(S& source, ElementId& out) {
    OSMIRA_TRY(const json::Kind kind, source.peek());
    if (kind != json::Kind::string) return std::unexpected(json::wrong_type(source, "a string"));
    OSMIRA_TRY(const std::string_view text, source.read_string());
    if (auto parsed = parse_typed_id(text, K, out); !parsed) {
      return std::unexpected(json::ReadError{std::move(parsed).error()});
    }
    return {};
  }
};
using PageIdForm = IdForm<IdKind::Page>;
using OutlineItemIdForm = IdForm<IdKind::OutlineItem>;
using AnnotIdForm = IdForm<IdKind::Annot>;
using FieldIdForm = IdForm<IdKind::Field>;
using AttachmentIdForm = IdForm<IdKind::Attachment>;
using build::BlobIdForm;
using ContentIdForm = json::Mapped<std::string, ContentId, &read_content_id>;
using ObjectHashForm = json::Mapped<std::string, std::uint64_t, &read_object_hash>;
using build::PdfDateForm;
// A date that may be null, which leaves it absent.
using OptionalDateForm = json::NullOr<PdfDateForm>;
using ColourForm = build::HexColourForm;
using build::FontForm;
using SeedEntryForm = json::Mapped<std::string, SeedEntry, &read_seed_entry>;
using FontBlobForm = json::Mapped<json::Value, BlobId, &next_font_blob>;

// setFieldValue's font list: a JSON array, each element read with next_font_blob.
struct FontListForm {
  template <class S>
  [[nodiscard]] static json::ReadResult<void> read(S& source, std::vector<BlobId>& out) {
    OSMIRA_TRY(const json::Kind kind, source.peek());
    if (kind != json::Kind::array) return std::unexpected(json::wrong_type(source, "a sequence"));
    out.clear();
    OSMIRA_TRY_VOID(source.begin_array());
    while (true) {
      OSMIRA_TRY(const bool more, source.next_element());
      if (!more) return {};
      BlobId font{};
      OSMIRA_TRY_VOID(FontBlobForm::read(source, font));
      out.push_back(font);
    }
  }
};

// A content object of a page: its ordinal and the hash of what it holds.
struct ObjectRef {
  std::uint32_t ordinal = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};
constexpr auto json_record(json::Tag<ObjectRef>) {
  return args_record<ObjectRef>("ObjectRef", json::required("ordinal", &ObjectRef::ordinal),
                                json::required<ObjectHashForm>("hash", &ObjectRef::hash));
}

// A run of glyphs of one text object, from `start` up to but not including `end`;
// whether the run lies within the object is the text edit's to check.
struct TextRunRef {
  ObjectRef object;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const TextRunRef&, const TextRunRef&) = default;
};
constexpr auto json_record(json::Tag<TextRunRef>) {
  return args_record<TextRunRef>("TextRunRef", json::required("object", &TextRunRef::object),
                                 json::required("start", &TextRunRef::start), json::required("end", &TextRunRef::end));
}

// [a, b, c, d, e, f], taken as given.
[[nodiscard]] std::expected<model::Matrix, std::string> matrix_from_numbers(std::array<double, 6> n);
using MatrixForm = json::Mapped<std::array<double, 6>, model::Matrix, &matrix_from_numbers>;
// A point of a path as the pair [x, y] only.
[[nodiscard]] std::expected<model::Point, std::string> point_from_pair(std::array<double, 2> n);
using PathPointForm = json::Mapped<std::array<double, 2>, model::Point, &point_from_pair>;

}  // namespace osmirapdf::ops
