#pragma once

// A page's text: the glyph records of one walk with the extraction device, grouped
// into runs of like glyphs along one baseline, each run a span whose text has spaces
// where the gaps ask for them, marks kept with their bases, right-to-left text in
// reading order and ActualText in place of the glyphs it covers.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/text/extraction_device.hpp"
#include "osmirapdf/text/font_cache.hpp"

namespace osmirapdf::text {

struct SpanBox {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  friend bool operator==(const SpanBox&, const SpanBox&) = default;
};

struct ExtractedSpan {
  std::optional<std::int64_t> mcid;
  std::optional<model::Rect> clip;
  std::optional<Rgb> colour;
  // With a space first when the run carries on a line after a word space: a
  // consumer joining spans by their boxes cannot tell a shrunk word space there.
  std::string text;
  std::shared_ptr<const std::string> font_name;
  std::uint64_t glyph_start = 0;  // the run's glyphs are [glyph_start, glyph_end)
  std::uint64_t glyph_end = 0;
  double size = 0;
  SpanBox box;  // around every quad corner; NaN ignored; all 0 when nothing is left
  std::optional<FontObject> font_object;
  bool vertical = false;
  bool actual_text = false;  // the glyphs lie in marked content with an ActualText
  bool invisible = false;
  bool artifact = false;
};

struct PageText {
  GlyphRecords glyphs;
  std::vector<ExtractedSpan> spans;
  std::vector<std::string> actual_texts;
  model::PageGeometry geometry;
  std::uint64_t unmapped_glyphs = 0;
};

// Walks the page with a fresh extraction device (and `inner`, which may be null,
// riding along) and builds its spans. Geometry, content and walk failures, and the
// first failure the device kept, are returned; nothing partial is.
[[nodiscard]] std::expected<PageText, cos::ReadError> extract_page_text(
    const Document& document, FontCache& fonts, const model::PageHandle& page,
    content::ContentVisitor* inner = nullptr);

// What a reader sees of the page's text: only the glyphs whose quad meets the visible
// box as shown, the spans built again from them. Text drawn wholly past the edges
// (lines of a table that run on for pages, text parked outside the box) is no part of
// the page to find or select, and other readers leave it out too. Analyses that look
// for such text keep every glyph of extract_page_text.
void keep_text_on_page(PageText& text);

// Groups glyphs into runs and builds one span per run; extract_page_text's last step.
std::vector<ExtractedSpan> build_spans(const GlyphRecords& glyphs,
                                       const std::vector<std::string>& actual_texts);

// The decoded fonts page-text requests share on one open document; dropped with the
// document's other derived caches whenever the document changes.
struct PageTextFonts {
  FontCache fonts;
  // The document's change counter when the fonts were filled, and whether a query has
  // them out: a change that left the cache in place still empties it.
  std::uint64_t tag = 0;
  bool borrowed = false;
};
inline FontCache& page_text_fonts(const Document& document) {
  return document.derived<PageTextFonts>().fonts;
}

}  // namespace osmirapdf::text
