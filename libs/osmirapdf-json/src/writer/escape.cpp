#include "osmirapdf/json/escape.hpp"

#include <array>
#include <cstddef>

namespace osmirapdf::json {

namespace {

constexpr bool needs_escape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

}  // namespace

void write_json_string(std::string& buffer, std::string_view text) {
  static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!needs_escape(byte)) continue;
    buffer.append(text.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (byte) {
      case '"': buffer.append("\\\""); break;
      case '\\': buffer.append("\\\\"); break;
      case 0x08: buffer.append("\\b"); break;
      case 0x09: buffer.append("\\t"); break;
      case 0x0A: buffer.append("\\n"); break;
      case 0x0C: buffer.append("\\f"); break;
      case 0x0D: buffer.append("\\r"); break;
      default:
        buffer.append("\\u00");
        buffer.push_back(hex[byte >> 4]);
        buffer.push_back(hex[byte & 0x0F]);
    }
  }
  buffer.append(text.substr(run_start));
}

}  // namespace osmirapdf::json
