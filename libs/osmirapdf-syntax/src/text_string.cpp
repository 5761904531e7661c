/*
 * Converts between PDF text strings and UTF-8. Decoding goes by the leading byte order mark:
 * UTF-16BE, UTF-8, or PDFDocEncoding when there is none. Encoding tries one byte per character and
 * falls back to UTF-16BE for the whole text. The same tables serve both directions, indexed by
 * byte to decode and searched by character to encode.
 */
#include "osmirapdf/syntax/text_string.hpp"

#include <array>
#include <cstddef>
#include <vector>

#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::syntax {
namespace {

constexpr char32_t kEscape = 0x1B;

// The characters PDFDocEncoding places at 0x18 to 0x1F.
constexpr std::array<char32_t, 8> kAccents = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                              0x02DD, 0x02DB, 0x02DA, 0x02DC};

// The characters PDFDocEncoding places at 0x80 to 0x9E.
constexpr std::array<char32_t, 31> kHighRange = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};

constexpr char32_t kEuro = 0x20AC;

// Bytes that PDFDocEncoding leaves undefined read as the code point of the same value.
char32_t pdfdoc_decode_byte(unsigned char byte) {
  // The tables are indexed from the start of their range, so 0x1A reads kAccents[2], U+02C6.
  if (byte >= 0x18 && byte <= 0x1F) return kAccents[byte - 0x18];
  if (byte >= 0x80 && byte <= 0x9E) return kHighRange[byte - 0x80];
  if (byte == 0xA0) return kEuro;
  return byte;
}

// Alternates between copying a run and converting the one byte that ended it. Bytes from 0x80 up
// end a run even when they map to themselves, because UTF-8 needs more than one byte for them.
std::string decode_pdfdoc(BytesView bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Runs of ASCII bytes that the encoding maps to themselves are copied whole.
  const auto as_is = [](char byte) {
    const auto b = static_cast<unsigned char>(byte);
    return b < 0x80 && pdfdoc_decode_byte(b) == b;
  };
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t run = at;
    while (run < bytes.size() && as_is(bytes[run])) ++run;
    out.append(bytes.substr(at, run - at));
    if (run == bytes.size()) break;
    append_utf8(out, pdfdoc_decode_byte(static_cast<unsigned char>(bytes[run])));
    at = run + 1;
  }
  return out;
}

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A language escape: ESC, a language code of two letters (and optionally a country
// code of two more), ESC. Answers its length in characters, or 0.
std::size_t language_escape_length(const std::u32string& chars, std::size_t at) {
  // The count includes the opening ESC at `at`, which the caller has already checked: 4 is ESC,
  // two letters, ESC. Both forms cannot match at once, as the fourth character is ESC in one and a
  // letter in the other.
  const std::size_t left = chars.size() - at;
  if (left >= 4 && chars[at + 3] == kEscape && is_ascii_letter(chars[at + 1]) &&
      is_ascii_letter(chars[at + 2])) {
    return 4;
  }
  if (left >= 6 && chars[at + 5] == kEscape && is_ascii_letter(chars[at + 1]) &&
      is_ascii_letter(chars[at + 2]) && is_ascii_letter(chars[at + 3]) &&
      is_ascii_letter(chars[at + 4])) {
    return 6;
  }
  return 0;
}

// Takes the bytes after the mark and works in two passes: units become code points first, then
// language escapes are dropped, so escapes are matched on whole characters.
std::string decode_utf16be(BytesView bytes) {
  const bool odd = bytes.size() % 2 != 0;
  std::u32string chars;
  chars.reserve(bytes.size() / 2 + 1);
  const std::size_t units = bytes.size() / 2;
  const auto unit_at = [&](std::size_t i) -> char32_t {
    return (static_cast<unsigned char>(bytes[2 * i]) << 8) |
           static_cast<unsigned char>(bytes[2 * i + 1]);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < units) {
        const char32_t next = unit_at(i + 1);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
          chars.push_back(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
          ++i;
          continue;
        }
      }
      // Only the unpaired high surrogate is replaced; the unit after it is read on its own in the
      // next round.
      chars.push_back(kReplacementCharacter);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      chars.push_back(kReplacementCharacter);
    } else {
      chars.push_back(unit);
    }
  }
  if (odd) chars.push_back(kReplacementCharacter);

  std::string out;
  out.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == kEscape) {
      if (const std::size_t length = language_escape_length(chars, i); length != 0) {
        // One less than the length, because the loop's own increment steps past the closing ESC.
        i += length - 1;
        continue;
      }
      append_utf8(out, kReplacementCharacter);
      continue;
    }
    append_utf8(out, chars[i]);
  }
  return out;
}

void append_utf16be_unit(Bytes& out, char32_t unit) {
  out.push_back(static_cast<char>(unit >> 8));
  out.push_back(static_cast<char>(unit & 0xFF));
}

Bytes encode_utf16be(const std::u32string& chars) {
  Bytes out;
  out.reserve(2 + chars.size() * 2);
  out.append("\xFE\xFF");
  for (const char32_t c : chars) {
    if (c >= 0x10000) {
      // The reverse of the decoder's sum: U+1F600 leaves 0xF600, which splits into 0x3D and 0x200
      // and so D83D DE00.
      const char32_t v = c - 0x10000;
      append_utf16be_unit(out, 0xD800 + (v >> 10));
      append_utf16be_unit(out, 0xDC00 + (v & 0x3FF));
    } else {
      append_utf16be_unit(out, c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::uint8_t> pdfdoc_encode_char(char32_t c) {
  // U+00A0 is left out because byte 0xA0 means the euro sign, and U+00AD because its byte is
  // undefined. Both yield no value, as do control characters other than tab, line feed and
  // carriage return.
  if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E) ||
      (c >= 0xA1 && c <= 0xAC) || (c >= 0xAE && c <= 0xFF)) {
    return static_cast<std::uint8_t>(c);
  }
  for (std::size_t i = 0; i < kAccents.size(); ++i) {
    if (kAccents[i] == c) return static_cast<std::uint8_t>(0x18 + i);
  }
  for (std::size_t i = 0; i < kHighRange.size(); ++i) {
    if (kHighRange[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  }
  if (c == kEuro) return 0xA0;
  return std::nullopt;
}

std::string decode_text_string(BytesView bytes) {
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    return decode_utf16be(bytes.substr(2));
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    return utf8_decode_lossy(bytes.substr(3));
  }
  return decode_pdfdoc(bytes);
}

// A string is decoded by its mark, but a name is read as UTF-8; other types give no text.
std::optional<std::string> object_text(const Object& object) {
  if (const auto* string = object.as_string()) return decode_text_string(string->bytes());
  if (const auto* name = object.as_name()) return utf8_decode_lossy(name->bytes());
  return std::nullopt;
}

Bytes encode_pdf_text_string(std::string_view text) {
  std::u32string chars = utf8_to_code_points(text);
  for (char32_t& c : chars) {
    // A kept ESC could be read back as the start of a language escape. The replacement character
    // has no single-byte form, so such text ends up as UTF-16BE.
    if (c == kEscape) c = kReplacementCharacter;
  }

  Bytes single;
  single.reserve(chars.size());
  for (const char32_t c : chars) {
    const auto byte = pdfdoc_encode_char(c);
    if (!byte) return encode_utf16be(chars);
    single.push_back(static_cast<char>(*byte));
  }
  // Single bytes that happen to look like a mark would be decoded wrongly: U+00FE U+00FF encodes
  // to FE FF, which announces UTF-16BE.
  if (single.starts_with("\xFE\xFF") || single.starts_with("\xEF\xBB\xBF")) {
    return encode_utf16be(chars);
  }
  return single;
}

}  // namespace osmirapdf::syntax
