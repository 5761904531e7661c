#pragma once

// Reading a PNG file whole: every colour type and depth, palettes, transparency and
// Adam7 interlacing, within a 256 MiB bound on the decoded image.

#include "osmirapdf/build/surface/image.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::build {

// The image, or null when the bytes are refused.
SharedImage read_png(syntax::BytesView bytes);

}  // namespace osmirapdf::build
