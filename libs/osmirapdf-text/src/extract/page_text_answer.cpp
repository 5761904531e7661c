#include "osmirapdf/text/page_text_answer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "extract/unicode_text.hpp"
#include "osmirapdf/json/escape.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::text {
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Not finite: 0; beyond the 32-bit range: the largest float of that sign.
float answer_coordinate(double value) {
  if (!std::isfinite(value)) return 0.0f;
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -kMax, kMax));
}

// The texts of coordinates written lately: the glyphs of a line share their
// baseline's and their neighbours' coordinates, so most corners repeat one of them,
// and laying a float out costs more than the rest of the answer.
class CoordinateTexts {
 public:
  // Room a coordinate needs: more than any float's shortest text.
  static constexpr std::size_t kMostBytes = 32;

  // Writes the value's text at `at`, which has kMostBytes of room; returns its end.
  char* write(char* at, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // One slot per value, chosen by a multiplicative hash: a single comparison finds
    // it, where searching every slot cost more than the hits saved.
    Slot& slot = slots_[(bits * 0x9E3779B1u) >> (32 - kSlotBits)];
    if (slot.length != 0 && slot.bits == bits) {
      // The whole slot, a copy of known size: what lies past the text is
      // overwritten by the next one.
      std::memcpy(at, slot.text.data(), slot.text.size());
      return at + slot.length;
    }
    scratch_.clear();
    json::write_json_number(scratch_, value);
    // Never cut in practice: the bound only keeps the write inside its room.
    const std::size_t length = std::min(scratch_.size(), kMostBytes);
    std::memcpy(at, scratch_.data(), length);
    if (length <= slot.text.size()) {
      std::memcpy(slot.text.data(), scratch_.data(), length);
      slot.length = static_cast<std::uint8_t>(length);
      slot.bits = bits;
    }
    return at + length;
  }

 private:
  struct Slot {
    std::uint32_t bits = 0;
    std::uint8_t length = 0;  // 0: empty
    std::array<char, 24> text{};
  };
  static constexpr unsigned kSlotBits = 6;
  std::array<Slot, std::size_t{1} << kSlotBits> slots_{};
  std::string scratch_;
};

// Appends what `write` lays out in place from a pointer with `most` bytes of room,
// which returns where it ended: the per-glyph numbers go in without a bounds check
// or a zeroed buffer each.
template <class Write>
void append_in_place(std::string& out, std::size_t most, Write&& write) {
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + most, [&](char* data, std::size_t) {
    return static_cast<std::size_t>(write(data + start) - data);
  });
}

std::uint64_t utf16_length(std::string_view text) {
  if (text.size() == 1 && static_cast<std::uint8_t>(text[0]) < 0x80) return 1;
  std::uint64_t units = 0;
  any_code_point(text, [&](char32_t c) {
    units += c > 0xFFFF ? 2 : 1;
    return false;
  });
  return units;
}

// A JSON string of any bytes, an ill-formed UTF-8 run as one U+FFFD, as the JSON
// writer writes its strings but in plain ASCII: the answer crosses the desktop program
// and the web view, which take an ASCII text without converting it, and the page's
// script parses its one-byte form faster.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  json::write_json_string_ascii(out, text);
  out += '"';
}

void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

// The answer is laid out by hand rather than through the JSON writer: its arrays
// hold eight numbers and an offset for every glyph of the page, and the writer's
// per-value bookkeeping was the larger part of their cost.
void write_answer(std::string& out, const PageText& text) {
  out += "{\"runs\":[";
  bool first = true;
  for (const ExtractedSpan& span : text.spans) {
    if (!first) out += ',';
    first = false;
    out += '{';
    append_key(out, "text");
    append_string(out, span.text);
    out += ',';
    append_key(out, "size");
    json::write_json_number(out, std::isfinite(span.size) ? span.size : 0.0);
    out += span.vertical ? ",\"vertical\":true" : ",\"vertical\":false";
    out += span.actual_text ? ",\"actualText\":true" : ",\"actualText\":false";
    out += span.invisible ? ",\"invisible\":true" : ",\"invisible\":false";
    out += ",\"glyphRange\":[";
    syntax::append_uint64(out, std::min(span.glyph_start, kU32Max));
    out += ',';
    syntax::append_uint64(out, std::min(span.glyph_end, kU32Max));
    out += ']';
    if (span.mcid && *span.mcid >= 0 && static_cast<std::uint64_t>(*span.mcid) <= kU32Max) {
      out += ',';
      append_key(out, "mcid");
      syntax::append_uint64(out, static_cast<std::uint64_t>(*span.mcid));
    }
    out += '}';
  }
  out += "],\"quads\":[";
  CoordinateTexts coordinates;
  first = true;
  for (const GlyphRecord& glyph : text.glyphs.all()) {
    append_in_place(out, 8 * (CoordinateTexts::kMostBytes + 1), [&](char* at) {
      for (const model::Point& corner : glyph.quad) {
        if (!first) *at++ = ',';
        first = false;
        at = coordinates.write(at, answer_coordinate(corner.x));
        *at++ = ',';
        at = coordinates.write(at, answer_coordinate(corner.y));
      }
      return at;
    });
  }
  out += "],\"glyphText\":";
  append_string(out, text.glyphs.joined_text());
  out += ",\"glyphOffsets\":[0";
  std::uint64_t offset = 0;
  constexpr std::size_t kOffsetBytes = 11;  // a comma and up to ten digits
  for (const GlyphRecord& glyph : text.glyphs.all()) {
    offset += utf16_length(text.glyphs.text(glyph));
    append_in_place(out, kOffsetBytes, [&](char* at) {
      *at++ = ',';
      return std::to_chars(at, at + kOffsetBytes - 1, std::min(offset, kU32Max)).ptr;
    });
  }
  out += "]}";
}

}  // namespace

std::string page_text_answer(const PageText& text) {
  // Room for the usual answer up front: eight coordinates and an offset per glyph, the
  // texts twice (glyph text and span texts) and each run's members.
  std::string buffer;
  // The last glyph's in-place room, too, so that it does not grow the buffer.
  std::size_t room = text.glyphs.size() * 80 + text.glyphs.joined_text().size() * 2 + 512;
  for (const ExtractedSpan& span : text.spans) room += span.text.size() + 128;
  buffer.reserve(room);
  write_answer(buffer, text);
  return buffer;
}

}  // namespace osmirapdf::text
