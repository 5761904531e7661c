#pragma once

// The Adler-32 checksum that ends a zlib stream: the same value as zlib's adler32,
// taken sixteen bytes a step where the processor has the vector unit for it. Every
// FlateDecode stream that is read whole is checked with it, so its speed is the
// reader's.

#include <cstdint>

#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::syntax {

inline constexpr std::uint32_t kAdler32Start = 1;

// The checksum of the bytes that `adler` was taken over followed by `data`.
std::uint32_t adler32(std::uint32_t adler, BytesView data);

}  // namespace osmirapdf::syntax
