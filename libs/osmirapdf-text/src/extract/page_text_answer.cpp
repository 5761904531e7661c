#include "osmirapdf/text/page_text_answer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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
  for (const GlyphRecord& glyph : text.glyphs.all()) {
    for (const model::Point& corner : glyph.quad) {
      writer.number(answer_coordinate(corner.x));
      writer.number(answer_coordinate(corner.y));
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
  json::Writer writer;
  write_page_text_answer(writer, text);
  return std::move(writer).take();
}

}  // namespace osmirapdf::text
