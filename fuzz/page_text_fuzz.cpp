// Opens arbitrary bytes as a PDF file (repair allowed), extracts the text of its first
// pages with the ink inspector riding along, walks each page once more with a paint
// inspector, tests every span against the covering areas and writes the page-text
// answers, under small limits so that one hostile input costs little time and
// memory. Besides the sanitizers, it traps when an answer is not the JSON object it
// must be, a span's glyphs lie outside the page, or a covering area is not a
// rectangle of positive size. The hidden-content finder then judges the same pages
// and its plan is applied; a glyph cut whose mask does not match its table traps. The
// hidden text of the forms those pages draw is planned too, and a planned rewrite the
// content scrub then refuses traps.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/page_contents.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/sanitise/hidden/finder.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_text.hpp"
#include "osmirapdf/text/covered_text.hpp"
#include "osmirapdf/text/page_text.hpp"
#include "osmirapdf/text/page_text_answer.hpp"
#include "osmirapdf/text/painted_areas.hpp"

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"

namespace page_text_fuzz {

namespace {

using namespace osmirapdf;

using fuzz::check;

cos::OpenOptions fuzz_options() {
  cos::OpenOptions options = fuzz::fuzz_open_options();
  options.limits.max_content_operations = 200'000;
  options.limits.max_form_nesting = 8;
  return options;
}

constexpr std::size_t kPages = 3;

void check_areas(const text::PaintedAreas& areas) {
  for (const text::CoveringArea& area : areas.covering)
    check(area.rect.x2 - area.rect.x1 > 0 && area.rect.y2 - area.rect.y1 > 0);
}

// The page's own content once more, with a paint inspector alone.
void inspect_alone(const Document& document, const model::PageHandle& page,
                   const model::PageGeometry& geometry) {
  auto content = model::page_content_bytes(document.reader(), page.entry->dict);
  if (!content) return;
  text::PaintInspector inspector(geometry);
  inspector.collect_rules = true;
  const syntax::SharedObject resources =
      model::inherited_resources(page).value_or(nullptr);
  if (!text::run_paint_inspection(inspector, document.reader(), *content, resources)) return;
  check_areas(text::finish_paint_inspection(std::move(inspector)));
}

// Every page the text walk read, through the finder under a small budget, with its
// plan applied to the parsed content.
void find_hidden(const Document& document, const model::PageTree& tree) {
  auto options = ops::sanitise_options(document.store());
  if (!options) return;
  ops::WorkBudget budget(2'000'000);
  ops::UnreadableContentCache unreadable;
  for (std::size_t i = 0; i < tree.pages.size() && i < kPages; ++i) {
    auto found = ops::find_hidden_content(document, tree, i, *options, budget, unreadable);
    if (!found) return;
    if (!found->plan) continue;
    for (const auto& [id, cut] : found->findings.text_cuts) check(cut.glyphs.size() == cut.mask.size());
    (void)content::scrub_page_content(found->plan->content, ops::removal_request(found->findings));
  }
  // Then the forms those pages draw, with each planned rewrite applied.
  auto planned = ops::plan_form_text_removal(document, budget, options->fonts);
  if (!planned) return;
  for (std::size_t i = 0; i < planned->plans.size(); ++i) {
    ops::FormRewritePlan& form = planned->plans[i];
    check(i == 0 || planned->plans[i - 1].form < form.form);
    for (const auto& [id, cut] : form.findings.text_cuts) check(cut.glyphs.size() == cut.mask.size());
    if (form.content)
      check(content::scrub_page_content(*form.content, ops::removal_request(form.findings)).empty());
  }
}

}  // namespace

OSMIRA_FUZZ_TARGET(page_text)(const std::uint8_t* data, std::size_t size) {
  auto reader = cos::open_reader(
      cos::share_source(std::make_shared<cos::MemoryByteSource>(
          std::string(reinterpret_cast<const char*>(data), size))),
      fuzz_options());
  if (!reader) return 0;
  Document document(cos::ObjectStore(std::move(*reader)), DocumentServices{});
  auto tree = model::read_page_tree(document.reader());
  if (!tree) return 0;
  // One font cache for every page, as the engine keeps one per document.
  text::FontCache& fonts = text::page_text_fonts(document);
  for (std::size_t i = 0; i < tree->pages.size() && i < kPages; ++i) {
    const model::PageHandle handle = model::page_at(*tree, i);
    auto geometry = model::page_geometry(handle);
    if (!geometry) continue;
    text::PageInkInspector ink(*geometry);
    ink.paint.collect_rules = true;
    ink.paint.collect_outlined_rects = true;
    auto page = text::extract_page_text(document, fonts, handle, &ink);
    if (!page) continue;
    const text::PaintedAreas areas = text::finish_paint_inspection(std::move(ink.paint));
    check_areas(areas);
    const text::CoverGrid grid = text::cover_grid(page->glyphs, areas.covering);
    for (const text::ExtractedSpan& span : page->spans) {
      check(span.glyph_start < span.glyph_end && span.glyph_end <= page->glyphs.size());
      const text::CoverAnswer answer =
          text::glyphs_covered(page->glyphs, text::cover_run(span), areas.covering, grid);
      if (const auto* glyphs = std::get_if<text::CoveredGlyphs>(&answer))
        check(glyphs->covered.size() == span.glyph_end - span.glyph_start);
    }
    inspect_alone(document, handle, *geometry);
    const std::string answer = text::page_text_answer(*page);
    check(answer.size() >= 2 && answer.front() == '{' && answer.back() == '}');
  }
  find_hidden(document, *tree);
  return 0;
}

}  // namespace page_text_fuzz
