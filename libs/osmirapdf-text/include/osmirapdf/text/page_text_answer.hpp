#pragma once

// The engine's page-text answer: the spans as "runs", every glyph's quad as 32-bit
// floats, the glyph texts joined, and where each glyph's text lies in them in UTF-16
// units. Fonts, colours, clips, boxes and the artifact flag stay inside the engine.

#include <string>

#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/text/page_text.hpp"

namespace osmirapdf::text {

// Writes the answer as one JSON object with the keys "runs", "quads", "glyphText"
// and "glyphOffsets", in that order.
void write_page_text_answer(json::Writer& writer, const PageText& text);

// The same answer as compact JSON text.
std::string page_text_answer(const PageText& text);

}  // namespace osmirapdf::text
