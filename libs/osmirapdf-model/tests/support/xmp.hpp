#pragma once

// Packet texts of the XMP tests in other encodings, and packets read from them.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model::testing {

// The UTF-8 text as UTF-16 in either byte order, with or without a byte order mark.
inline std::string utf16(std::string_view utf8, bool big_endian, bool mark) {
  std::string out;
  auto put = [&](char32_t unit) {
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  if (mark) put(0xFEFF);
  for (const char32_t c : syntax::utf8_to_code_points(utf8)) {
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

// The packet read from the bytes; a refusal fails the running test.
inline ParsedPacket parsed(std::string_view bytes) {
  auto packet = parse_xmp_packet(bytes);
  if (!packet) {
    ADD_FAILURE() << "refused: " << xmp_error_name(packet.error().kind) << " at "
                  << packet.error().position.value_or(0);
    return {};
  }
  return std::move(*packet);
}

}  // namespace osmirapdf::model::testing
