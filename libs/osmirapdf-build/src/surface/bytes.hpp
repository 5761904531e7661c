/*
 * Reads unsigned numbers, high byte first, at a byte offset; nothing here checks bounds, so
 * callers first make sure that all the bytes read lie inside the view.
 */
#pragma once

// Numbers read from the bytes of image files.

#include <cstddef>
#include <cstdint>

#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::build {

inline std::uint8_t byte_at(syntax::BytesView bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

inline std::uint16_t be16(syntax::BytesView bytes, std::size_t at) {
  return static_cast<std::uint16_t>(byte_at(bytes, at) << 8 | byte_at(bytes, at + 1));
}

// Bytes 00 00 01 02 give 258.
inline std::uint32_t be32(syntax::BytesView bytes, std::size_t at) {
  return std::uint32_t{be16(bytes, at)} << 16 | be16(bytes, at + 2);
}

}  // namespace osmirapdf::build
