#pragma once

#include <array>
#include <cstdint>

namespace osmirapdf {

// The SHA-256 digest of bytes sent with an edit (a source document, a file to
// attach, an image, a font), by which operations find them.
using BlobId = std::array<std::uint8_t, 32>;

}  // namespace osmirapdf
