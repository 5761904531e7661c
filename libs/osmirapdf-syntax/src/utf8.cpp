/*
 * Decodes, checks, encodes, trims and cuts UTF-8 held in byte strings. utf8_decode_unit reads one
 * unit from the front of a view, and the decoding loops, the validity check, the trims and the
 * truncation rely on the length it reports. For non-empty input that length is at least 1 even
 * when the unit is ill-formed, so the forward loops always advance and end. Writing goes the other
 * way: encode_utf8 fills a small caller-owned buffer and append_utf8 copies it onto a string.
 * Nothing is kept between calls.
 */
#include "osmirapdf/syntax/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace osmirapdf::syntax {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// An ill-formed unit covers the bytes accepted before the one that broke the sequence, so that
// byte is read again as a possible lead. E2 82 41 gives an invalid unit of length 2, and the next
// call reads 41 as 'A'.
Utf8Unit utf8_decode_unit(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {lead, 1, true};

  // The well-formed sequences: the second byte's range depends on the lead (this
  // excludes overlong forms, surrogates and values above U+10FFFF); later bytes
  // are any continuation byte.
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    // Without these limits E0 9F BF would decode to U+07FF, which fits in two bytes, and ED A0 80
    // to the surrogate U+D800.
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {kReplacementCharacter, i, false};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const unsigned char low = i == 1 ? second_low : 0x80;
    const unsigned char high = i == 1 ? second_high : 0xBF;
    if (byte < low || byte > high) return {kReplacementCharacter, i, false};
    // Six bits come from each continuation byte: for E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, length, true};
}

std::string utf8_decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Unit unit = utf8_decode_unit(bytes);
    if (unit.valid) {
      // Valid units are copied as they stand, with no need to encode them again.
      out.append(bytes.substr(0, unit.length));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    bytes.remove_prefix(unit.length);
  }
  return out;
}

std::u32string utf8_to_code_points(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Unit unit = utf8_decode_unit(bytes);
    out.push_back(unit.code_point);
    bytes.remove_prefix(unit.length);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    // Answers and texts are mostly ASCII: eight bytes without a high bit at a time.
    std::uint64_t block = 0;
    if (bytes.size() >= sizeof block) {
      // memcpy reads the block at any alignment. The mask tests the top bit of all eight bytes, so
      // byte order does not matter. A block with a high bit falls through to decode a single unit,
      // and the next turn tries a block again.
      std::memcpy(&block, bytes.data(), sizeof block);
      if ((block & 0x8080808080808080ULL) == 0) {
        bytes.remove_prefix(sizeof block);
        continue;
      }
    }
    const Utf8Unit unit = utf8_decode_unit(bytes);
    if (!unit.valid) return false;
    bytes.remove_prefix(unit.length);
  }
  return true;
}

std::size_t encode_utf8(char32_t code_point, char (&out)[4]) {
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
    code_point = kReplacementCharacter;
  }
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

void append_utf8(std::string& out, char32_t code_point) {
  char bytes[4];
  // The length argument is evaluated before append runs, so bytes is filled by the time it is
  // read.
  out.append(bytes, encode_utf8(code_point, bytes));
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space_start(std::string_view text) {
  while (!text.empty()) {
    const Utf8Unit unit = utf8_decode_unit(text);
    if (!unit.valid || !is_unicode_white_space(unit.code_point)) break;
    text.remove_prefix(unit.length);
  }
  return text;
}

std::string_view trim_unicode_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // The last character starts at most three continuation bytes before the end;
    // anything else there (stray continuation bytes, a cut sequence) is ill-formed.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const Utf8Unit unit = utf8_decode_unit(text.substr(start, end - start));
    // The unit must reach exactly to end. For 20 80, start lands on the space, which is valid with
    // length 1, but the stray 80 after it stops the trim.
    if (!unit.valid || start + unit.length != end || !is_unicode_white_space(unit.code_point)) {
      break;
    }
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_unicode_white_space(std::string_view text) {
  return trim_unicode_white_space_end(trim_unicode_white_space_start(text));
}

std::string_view utf8_truncate(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // A lead byte always begins a unit, so only a unit that starts in the three
  // bytes before the cut can reach across it.
  std::size_t start = max_bytes;
  while (start > 0 && max_bytes - start < 3 &&
         is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  // If start is still at max_bytes, the cut already falls before a non-continuation byte.
  // Otherwise the unit found here may cross it: 61 E2 82 AC cut at 3 steps back to index 1, where
  // 1 + 3 > 3, so only 61 is kept.
  if (start < max_bytes && !is_continuation(static_cast<unsigned char>(text[start]))) {
    const Utf8Unit unit = utf8_decode_unit(text.substr(start));
    if (start + unit.length > max_bytes) return text.substr(0, start);
  }
  return text.substr(0, max_bytes);
}

}  // namespace osmirapdf::syntax
