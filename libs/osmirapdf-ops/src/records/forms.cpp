/*
 * Turns decoded JSON pieces such as IDs, hashes, seed entry names and number arrays into typed
 * values, and answers bad input with a message string. `json_type_name` supplies the wording for
 * values of the wrong JSON type.
 */
#include "osmirapdf/ops/records/forms.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "osmirapdf/model/element_id.hpp"

namespace osmirapdf::ops {

namespace {

// Returns -1 for a character that isn't a digit, which the caller must test before it uses the
// result; `upper_too` decides whether `A` to `F` count.
int hex_digit(char c, bool upper_too) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (upper_too && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool content_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

constexpr std::array<std::pair<std::string_view, SeedEntry>, 3> kSeedEntries{{
    {"filter", SeedEntry::Filter},
    {"subFilter", SeedEntry::SubFilter},
    {"reasons", SeedEntry::Reasons},
}};

}  // namespace

std::string_view json_type_name(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::null: return "null";
    case json::Kind::boolean: return "boolean";
    case json::Kind::number: return "number";
    case json::Kind::string: return "string";
    case json::Kind::array: return "sequence";
    case json::Kind::object: break;
  }
  return "map";
}

// The kind is compared after parsing, so on a mismatch `out` already holds the parsed ID. Use it
// only on success.
std::expected<void, std::string> parse_typed_id(std::string_view text, IdKind kind, ElementId& out) {
  if (auto parsed = model::parse_element_id(text, out); !parsed) {
    return std::unexpected(model::fmt_id_error(parsed.error()));
  }
  if (out.kind != kind) return std::unexpected(model::fmt_id_error(model::IdError::WrongKind{kind, out.kind}));
  return {};
}

template <IdKind K>
std::expected<ElementId, std::string> typed_id(std::string text) {
  ElementId id;
  OSMIRA_TRY_VOID(parse_typed_id(text, K, id));
  return id;
}
// The template body is defined in this file, so other files can link only against the kinds
// instantiated here; a new kind needs its own line.
template std::expected<ElementId, std::string> typed_id<IdKind::Page>(std::string);
template std::expected<ElementId, std::string> typed_id<IdKind::OutlineItem>(std::string);
template std::expected<ElementId, std::string> typed_id<IdKind::Annot>(std::string);
template std::expected<ElementId, std::string> typed_id<IdKind::Field>(std::string);
template std::expected<ElementId, std::string> typed_id<IdKind::Attachment>(std::string);

std::expected<ContentId, std::string> read_content_id(std::string text) {
  // The size is in bytes, which equals characters for accepted text because only ASCII passes.
  // Exactly 64 is still allowed.
  if (text.empty() || text.size() > 64 || !std::ranges::all_of(text, content_id_char)) {
    return std::unexpected("a content ID is 1 to 64 ASCII letters, digits, '-', '_' or '.'");
  }
  return ContentId{std::move(text)};
}

std::expected<std::uint64_t, std::string> read_object_hash(std::string text) {
  std::uint64_t hash = 0;
  bool valid = text.size() == 16;
  for (const char c : text) {
    const int digit = hex_digit(c, false);
    valid = valid && digit >= 0;
    // The loop runs on over bad input and only clears `valid`. A bad character adds 15 (-1 & 0xf)
    // and overlong text shifts its first digits out, but such a hash is never returned.
    // `00000000000000ff` gives 255.
    hash = hash << 4 | static_cast<std::uint64_t>(digit & 0xf);
  }
  if (!valid) return std::unexpected("an object's hash is 16 lowercase hex digits");
  return hash;
}

std::expected<model::Matrix, std::string> matrix_from_numbers(std::array<double, 6> n) {
  return model::Matrix{n[0], n[1], n[2], n[3], n[4], n[5]};
}

std::expected<model::Point, std::string> point_from_pair(std::array<double, 2> n) { return model::Point{n[0], n[1]}; }


std::optional<SeedEntry> seed_entry_by_name(std::string_view name) {
  for (const auto& [entry_name, entry] : kSeedEntries) {
    if (entry_name == name) return entry;
  }
  return std::nullopt;
}

std::expected<SeedEntry, std::string> read_seed_entry(std::string text) {
  if (auto entry = seed_entry_by_name(text)) return *entry;
  // The names are written out by hand here, so a new row in `kSeedEntries` needs the same change
  // in this message.
  return std::unexpected(fmt::format("unknown seed entry `{}`, expected one of filter, subFilter, reasons", text));
}

std::expected<BlobId, std::string> next_font_blob(json::Value element) {
  const json::Text* text = element.as_text();
  if (text == nullptr) return std::unexpected(fmt::format("invalid type: {}, expected a blob ID", json_type_name(element)));
  // Two messages tell a value that isn't a string from a string that isn't a blob ID.
  if (auto id = blob_id_from_hex(text->view())) return *id;
  return std::unexpected("a font must be a blob ID");
}

}  // namespace osmirapdf::ops
