#pragma once

// The engine's page-text answer: the spans as "runs", every glyph's quad as 32-bit
// floats, the glyph texts joined, and where each glyph's text lies in them in UTF-16
// units. Fonts, colours, clips, boxes and the artifact flag stay inside the engine.

#include <string>

#include "osmirapdf/text/page_text.hpp"

namespace osmirapdf::text {

// The answer as one compact JSON object with the keys "runs", "quads", "glyphText"
// and "glyphOffsets", in that order, in plain ASCII (other characters as \u escapes).
std::string page_text_answer(const PageText& text);

}  // namespace osmirapdf::text
