#pragma once

// The built-in encoding of an embedded Type 1 font program (FontFile): the glyph
// names its clear-text part puts into /Encoding. TeX's math and symbol fonts carry
// their only code-to-name mapping there.

#include <array>
#include <optional>
#include <string>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/text/font_encoding.hpp"

namespace osmirapdf::text {

// The names by code; none for a program that names StandardEncoding or none at all.
GlyphNameTable type1_builtin_encoding(syntax::BytesView program);

}  // namespace osmirapdf::text
