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

}  // namespace

// Two passes: the escaped length first, so the text is written into room made once;
// a long answer with a quotation mark every few bytes is not appended piece by piece.
void write_json_string(std::string& buffer, std::string_view text) {
  static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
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
        continue;
      }
      *out++ = '\\';
      switch (byte) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case 0x08: *out++ = 'b'; break;
        case 0x09: *out++ = 't'; break;
        case 0x0A: *out++ = 'n'; break;
        case 0x0C: *out++ = 'f'; break;
        case 0x0D: *out++ = 'r'; break;
        default:
          *out++ = 'u';
          *out++ = '0';
          *out++ = '0';
          *out++ = hex[byte >> 4];
          *out++ = hex[byte & 0x0F];
      }
    }
    return at + length;
  });
}

}  // namespace osmirapdf::json
