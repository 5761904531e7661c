#include "osmirapdf/json/escape.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "osmirapdf/syntax/utf8.hpp"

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
  // One \uxxxx for a character of the basic plane and for an ill-formed run (U+FFFD),
  // a surrogate pair above it.
  const auto escaped_length = [](const syntax::Utf8Unit& unit) -> std::size_t {
    return unit.code_point > 0xFFFF ? 12 : 6;
  };
  std::size_t length = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const auto byte = static_cast<unsigned char>(rest.front());
    if (byte < 0x80) {
      length += kEscapedLength[byte];
      rest.remove_prefix(1);
      continue;
    }
    const syntax::Utf8Unit unit = syntax::utf8_decode_unit(rest);
    length += escaped_length(unit);
    rest.remove_prefix(unit.length);
  }
  const std::size_t at = buffer.size();
  buffer.resize_and_overwrite(at + length, [&](char* data, std::size_t) {
    char* out = data + at;
    for (std::string_view rest = text; !rest.empty();) {
      const auto byte = static_cast<unsigned char>(rest.front());
      if (byte < 0x80) {
        if (kEscapedLength[byte] == 1) {
          *out++ = static_cast<char>(byte);
        } else {
          out = write_byte_escape(out, byte);
        }
        rest.remove_prefix(1);
        continue;
      }
      const syntax::Utf8Unit unit = syntax::utf8_decode_unit(rest);
      std::uint32_t point = unit.code_point;
      if (point > 0xFFFF) {
        point -= 0x10000;
        out = write_unit_escape(out, 0xD800 + (point >> 10));
        point = 0xDC00 + (point & 0x3FF);
      }
      out = write_unit_escape(out, point);
      rest.remove_prefix(unit.length);
    }
    return at + length;
  });
}

}  // namespace osmirapdf::json
