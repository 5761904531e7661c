#include "osmirapdf/json/escape.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace osmirapdf::json {

namespace {

// The length each byte takes once escaped: 1 as it stands, 2 for a short escape, 6 for
// \u00xx.
constexpr std::array<std::uint8_t, 256> kEscapedLength = [] {
  std::array<std::uint8_t, 256> lengths{};
  for (std::size_t byte = 0; byte < lengths.size(); ++byte) lengths[byte] = byte < 0x20 ? 6 : 1;
  for (unsigned char byte : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) lengths[byte] = 2;
  return lengths;
}();

// The same for the ASCII form: a multi-byte character's lead byte counts its whole
// escape (one \uxxxx, or two for a surrogate pair) and its continuation bytes nothing.
constexpr std::array<std::uint8_t, 256> kAsciiEscapedLength = [] {
  std::array<std::uint8_t, 256> lengths = kEscapedLength;
  for (std::size_t byte = 0x80; byte < 0xC0; ++byte) lengths[byte] = 0;
  for (std::size_t byte = 0xC0; byte < 0xF0; ++byte) lengths[byte] = 6;
  for (std::size_t byte = 0xF0; byte < 0x100; ++byte) lengths[byte] = 12;
  return lengths;
}();

constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

char* write_unit_escape(char* out, std::uint32_t unit) {
  *out++ = '\\';
  *out++ = 'u';
  *out++ = kHex[(unit >> 12) & 0x0F];
  *out++ = kHex[(unit >> 8) & 0x0F];
  *out++ = kHex[(unit >> 4) & 0x0F];
  *out++ = kHex[unit & 0x0F];
  return out;
}

// The escape of an ASCII byte that is not copied as it stands.
char* write_byte_escape(char* out, unsigned char byte) {
  switch (byte) {
    case '"': *out++ = '\\'; *out++ = '"'; return out;
    case '\\': *out++ = '\\'; *out++ = '\\'; return out;
    case 0x08: *out++ = '\\'; *out++ = 'b'; return out;
    case 0x09: *out++ = '\\'; *out++ = 't'; return out;
    case 0x0A: *out++ = '\\'; *out++ = 'n'; return out;
    case 0x0C: *out++ = '\\'; *out++ = 'f'; return out;
    case 0x0D: *out++ = '\\'; *out++ = 'r'; return out;
    default: return write_unit_escape(out, byte);
  }
}

}  // namespace

// Two passes: the escaped length first, so the text is written into room made once;
// a long answer with a quotation mark every few bytes is not appended piece by piece.
void write_json_string(std::string& buffer, std::string_view text) {
  std::size_t length = 0;
  for (const char c : text) length += kEscapedLength[static_cast<unsigned char>(c)];
  const std::size_t at = buffer.size();
  // The size handed to the callback is not used: libstdc++ 12 passes the capacity.
  buffer.resize_and_overwrite(at + length, [&](char* data, std::size_t) {
    char* out = data + at;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (kEscapedLength[byte] == 1) {
        *out++ = c;
      } else {
        out = write_byte_escape(out, byte);
      }
    }
    return at + length;
  });
}

void write_json_string_ascii(std::string& buffer, std::string_view text) {
  std::size_t length = 0;
  for (const char c : text) length += kAsciiEscapedLength[static_cast<unsigned char>(c)];
  const std::size_t at = buffer.size();
  buffer.resize_and_overwrite(at + length, [&](char* data, std::size_t) {
    char* out = data + at;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
      const unsigned char byte = bytes[i];
      if (byte < 0x80) {
        if (kEscapedLength[byte] == 1) {
          *out++ = static_cast<char>(byte);
        } else {
          out = write_byte_escape(out, byte);
        }
        ++i;
        continue;
      }
      // Well-formed by contract: the lead byte gives the length.
      std::uint32_t point = 0;
      if (byte < 0xE0) {
        point = (byte & 0x1Fu) << 6 | (bytes[i + 1] & 0x3Fu);
        i += 2;
      } else if (byte < 0xF0) {
        point = (byte & 0x0Fu) << 12 | (bytes[i + 1] & 0x3Fu) << 6 | (bytes[i + 2] & 0x3Fu);
        i += 3;
      } else {
        point = (byte & 0x07u) << 18 | (bytes[i + 1] & 0x3Fu) << 12 | (bytes[i + 2] & 0x3Fu) << 6 |
                (bytes[i + 3] & 0x3Fu);
        i += 4;
      }
      if (point > 0xFFFF) {
        point -= 0x10000;
        out = write_unit_escape(out, 0xD800 + (point >> 10));
        point = 0xDC00 + (point & 0x3FF);
      }
      out = write_unit_escape(out, point);
    }
    return at + length;
  });
}

}  // namespace osmirapdf::json
