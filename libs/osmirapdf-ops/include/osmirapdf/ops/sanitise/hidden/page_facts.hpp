#pragma once

// Glyph by glyph, whether a reader can see a page's text: the page's text extracted
// with boxes, colours and clip in one walk that also gathers where opaque paint
// lands, the opaque annotations laid over the page, and for every glyph the first
// reason it cannot be seen, or that an annotation covers it.

#include <cstdint>
#include <expected>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/text/font_cache.hpp"
#include "osmirapdf/text/page_text.hpp"

namespace osmirapdf::ops {

// The lowest code wins when several hold.
enum class HiddenReason : std::uint8_t {
  Invisible = 0,    // drawn in a mode that paints nothing
  OffPage = 1,      // the run lies wholly outside the page view
  Tiny = 2,         // smaller than one unit
  Clipped = 3,      // wholly outside the clip in force
  LowContrast = 4,  // near-white where nothing is painted
  Covered = 5,      // under content painted after it
  None = 255,
};

struct PageTextFacts {
  text::GlyphRecords glyphs;
  std::vector<text::ExtractedSpan> runs;
  std::vector<HiddenReason> reasons;           // one per glyph
  std::vector<bool> covered_by_annotation;     // one per glyph; never with a reason
  // The view the boxes are given in: [0, width] × [0, height], UserUnit applied.
  double width = 0;
  double height = 0;
  double user_unit = 1;
};

// The page view's size: the visible box scaled by UserUnit, turned by the rotation.
struct ViewSize {
  double width = 0;
  double height = 0;
};
ViewSize view_size(const model::PageGeometry& geometry);

// Whether a box lies wholly outside [0, width] × [0, height]; touching from outside
// counts as outside.
bool outside_view(const ViewSize& view, double x0, double y0, double x1, double y1);

// Walks `content` (the page's decoded content, as the parsed content's source text
// holds it, so that a locator riding along matches its operations) with `extra`
// (which may be null) observing the same walk. Page geometry and walk failures, and
// hard read failures met while loading annotations, are returned; an annotation that
// cannot be read otherwise covers nothing. With `parsed` (the parse of `content`), its
// operations are walked instead of lexing the text again, unless the parse skipped
// bytes, whose warnings only the text's walk gives.
[[nodiscard]] std::expected<PageTextFacts, cos::ReadError> collect_document_facts(
    const Document& document, const model::PageHandle& page, syntax::BytesView content,
    content::ContentVisitor* extra, text::FontCache& fonts, const content::PageContent* parsed = nullptr);

}  // namespace osmirapdf::ops
