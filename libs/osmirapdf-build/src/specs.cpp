/*
 * Turns the small values of build specs into JSON and back: blob ids, fonts, colours, rectangles,
 * opacities and mark slots. Checks on the way in return the value or a message saying what was
 * expected, while the `write` functions put their value straight into the caller's JSON writer.
 * Whole records go through the generic JSON record code. The font functions build on the blob id
 * functions, since a font is either a standard name or a blob id.
 */
#include "osmirapdf/build/specs.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "osmirapdf/json/read.hpp"
#include "osmirapdf/json/record_writer.hpp"

namespace osmirapdf::build {

namespace {

void write_numbers(json::Writer& writer, std::initializer_list<double> numbers) {
  writer.begin_array();
  for (const double n : numbers) writer.number(n);
  writer.end_array();
}

// Returns -1 for any other character, uppercase A to F included, so a blob id has just one
// accepted spelling.
int lowercase_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<BlobId> blob_id_from_hex(std::string_view text) {
  BlobId id{};
  // Two digits stand for one byte; checking the length first keeps both indexes in the loop within
  // the text.
  if (text.size() != 2 * id.size()) return std::nullopt;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const int high = lowercase_hex_digit(text[2 * i]);
    const int low = lowercase_hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit of a pair is the high half: "1f" gives 1 * 16 + 15 = 31.
    id[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return id;
}

std::string blob_id_hex(const BlobId& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * id.size());
  // High half first, the order `blob_id_from_hex` reads: 31 becomes "1f".
  for (const std::uint8_t byte : id) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::expected<BlobId, std::string> read_blob_id(std::string text) {
  if (auto id = blob_id_from_hex(text)) return *id;
  return std::unexpected(std::string(kNotABlobId));
}

void BlobIdForm::write(json::Writer& writer, const BlobId& id) { writer.string(blob_id_hex(id)); }

// The standard names can't be mistaken for blob ids, as each holds a letter that is not a hex
// digit. Names are case-sensitive.
std::expected<FontRef, std::string> font_ref_from_name(std::string text) {
  if (text == "helvetica") return StandardFont::Helvetica;
  if (text == "times") return StandardFont::Times;
  if (text == "courier") return StandardFont::Courier;
  if (auto id = blob_id_from_hex(text)) return *id;
  return std::unexpected("a font is helvetica, times, courier or a blob id");
}

void FontForm::write(json::Writer& writer, const FontRef& font) {
  if (const auto* blob = std::get_if<BlobId>(&font)) {
    BlobIdForm::write(writer, *blob);
    return;
  }
  // Indexed by the enumerator's value, so the order here has to follow that of `StandardFont`; the
  // spellings have to match those `font_ref_from_name` accepts.
  static constexpr std::string_view kNames[] = {"helvetica", "times", "courier"};
  writer.string(kNames[static_cast<std::size_t>(std::get<StandardFont>(font))]);
}

std::expected<content::Colour, std::string> colour_from_components(std::vector<double> c) {
  // A NaN fails both comparisons and is refused. An empty list passes this test and is refused by
  // the switch on the size.
  const bool in_range = std::ranges::all_of(c, [](double v) { return v >= 0 && v <= 1; });
  if (in_range) {
    // The number of components alone picks the colour space: {0.5} is gray, {1, 0, 0} is RGB.
    switch (c.size()) {
      case 1: return content::colour::Gray{c[0]};
      case 3: return content::colour::Rgb{c[0], c[1], c[2]};
      case 4: return content::colour::Cmyk{c[0], c[1], c[2], c[3]};
      default: break;
    }
  }
  return std::unexpected("a colour is one, three or four numbers from 0 to 1");
}

void ColourComponentsForm::write(json::Writer& writer, const content::Colour& colour) {
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, content::colour::Gray>) {
          write_numbers(writer, {c.gray});
        } else if constexpr (std::is_same_v<C, content::colour::Rgb>) {
          write_numbers(writer, {c.r, c.g, c.b});
        } else {
          // Every alternative that is not Gray or Rgb ends here and needs the four members c, m, y
          // and k.
          write_numbers(writer, {c.c, c.m, c.y, c.k});
        }
      },
      colour);
}

// Accepts any two opposite corners and never refuses: {10, 20, 5, 2} becomes x1 = 5, y1 = 2, x2 =
// 10, y2 = 20.
std::expected<model::Rect, std::string> normalised_rect(std::array<double, 4> r) {
  return model::Rect{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

void RectForm::write(json::Writer& writer, const model::Rect& r) { write_numbers(writer, {r.x1, r.y1, r.x2, r.y2}); }

// An empty result means the opacity is accepted. Both ends of the range are allowed, and a NaN is
// refused.
std::optional<std::string> opacity_refusal(double opacity) {
  if (opacity >= 0 && opacity <= 1) return std::nullopt;
  return "an opacity is a number from 0 to 1";
}

json::ReadResult<ContentObjectSpec> read_content_object_spec(std::string_view text) {
  return json::read_text<ContentObjectSpec>(text);
}

std::string write_content_object_spec(const ContentObjectSpec& spec) { return json::compact_text(spec); }

void SlotTextsForm::write(json::Writer& writer, const MarkSlotTexts& slots) {
  writer.begin_array();
  for (const auto& text : slots) {
    if (text) {
      writer.string(*text);
    } else {
      // An empty slot is written as null and not skipped, so the texts after it keep their
      // positions in the array.
      writer.null();
    }
  }
  writer.end_array();
}

json::ReadResult<PageMarkSpec> read_page_mark_spec(std::string_view text) { return json::read_text<PageMarkSpec>(text); }

std::string write_page_mark_spec(const PageMarkSpec& spec) { return json::compact_text(spec); }

void write_watermark_spec(json::Writer& writer, const WatermarkSpec& spec) { json::write_record(writer, spec); }

// Writes a key and its value only, so the caller must have an object open in the writer.
void write_margins(json::Writer& writer, const MarkMargins& margins) {
  writer.key("margins");
  json::write_record(writer, margins);
}

// Like `write_margins`, adds one member to an object the caller has already begun.
void write_fonts(json::Writer& writer, const std::vector<FontRef>& fonts) {
  writer.key("fonts");
  FontsForm::write(writer, fonts);
}

}  // namespace osmirapdf::build
