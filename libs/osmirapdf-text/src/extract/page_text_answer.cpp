#include "osmirapdf/text/page_text_answer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "extract/unicode_text.hpp"

namespace osmirapdf::text {
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Not finite: 0; beyond the 32-bit range: the largest float of that sign.
float answer_coordinate(double value) {
  if (!std::isfinite(value)) return 0.0f;
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -kMax, kMax));
}

// The texts of the last few coordinates written: the glyphs of a line share their
// baseline's and their neighbours' coordinates, so most corners repeat one of them,
// and laying a float out costs more than the rest of the answer.
class CoordinateTexts {
 public:
  void write(json::Writer& writer, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (std::size_t i = 0; i < kEntries; ++i) {
      if (used_[i] && bits_[i] == bits) return writer.number_text(texts_[i]);
    }
    const std::size_t slot = next_;
    next_ = (next_ + 1) % kEntries;
    texts_[slot].clear();
    json::write_json_number(texts_[slot], value);
    bits_[slot] = bits;
    used_[slot] = true;
    writer.number_text(texts_[slot]);
  }

 private:
  static constexpr std::size_t kEntries = 8;
  std::array<std::uint32_t, kEntries> bits_{};
  std::array<std::string, kEntries> texts_;
  std::array<bool, kEntries> used_{};
  std::size_t next_ = 0;
};

std::uint64_t utf16_length(std::string_view text) {
  std::uint64_t units = 0;
  any_code_point(text, [&](char32_t c) {
    units += c > 0xFFFF ? 2 : 1;
    return false;
  });
  return units;
}

}  // namespace

void write_page_text_answer(json::Writer& writer, const PageText& text) {
  writer.begin_object();
  writer.key("runs");
  writer.begin_array();
  for (const ExtractedSpan& span : text.spans) {
    writer.begin_object();
    writer.key("text");
    writer.string(span.text);
    writer.key("size");
    writer.number(std::isfinite(span.size) ? span.size : 0.0);
    writer.key("vertical");
    writer.boolean(span.vertical);
    writer.key("actualText");
    writer.boolean(span.actual_text);
    writer.key("invisible");
    writer.boolean(span.invisible);
    writer.key("glyphRange");
    writer.begin_array();
    writer.number(std::min(span.glyph_start, kU32Max));
    writer.number(std::min(span.glyph_end, kU32Max));
    writer.end_array();
    if (span.mcid && *span.mcid >= 0 && static_cast<std::uint64_t>(*span.mcid) <= kU32Max) {
      writer.key("mcid");
      writer.number(*span.mcid);
    }
    writer.end_object();
  }
  writer.end_array();

  writer.key("quads");
  writer.begin_array();
  CoordinateTexts coordinates;
  for (const GlyphRecord& glyph : text.glyphs.all()) {
    for (const model::Point& corner : glyph.quad) {
      coordinates.write(writer, answer_coordinate(corner.x));
      coordinates.write(writer, answer_coordinate(corner.y));
    }
  }
  writer.end_array();

  writer.key("glyphText");
  writer.string(text.glyphs.joined_text());

  writer.key("glyphOffsets");
  writer.begin_array();
  std::uint64_t offset = 0;
  writer.number(offset);
  for (const GlyphRecord& glyph : text.glyphs.all()) {
    offset += utf16_length(text.glyphs.text(glyph));
    writer.number(std::min(offset, kU32Max));
  }
  writer.end_array();
  writer.end_object();
}

std::string page_text_answer(const PageText& text) {
  // Room for the usual answer up front: eight coordinates and an offset per glyph, the
  // texts twice (glyph text and span texts) and each run's members.
  std::string buffer;
  std::size_t room = text.glyphs.size() * 80 + text.glyphs.joined_text().size() * 2;
  for (const ExtractedSpan& span : text.spans) room += span.text.size() + 128;
  buffer.reserve(room);
  json::Writer writer(json::Layout::compact, std::move(buffer));
  write_page_text_answer(writer, text);
  return std::move(writer).take();
}

}  // namespace osmirapdf::text
