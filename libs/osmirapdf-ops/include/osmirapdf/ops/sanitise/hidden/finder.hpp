#pragma once

// For one page, the content a reader cannot see and the plan to take it out: objects
// and text outside the page (beyond what stroke widths and glyph sizes may still
// reach into it), text too small, near-white on a blank area or covered by later
// paint, and content in a hidden layer. Whatever cannot go without changing what a
// reader sees, or cannot be told apart, stays and is counted.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "osmirapdf/content/edit/glyph_runs.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/write/scrub.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/hidden/findings.hpp"
#include "osmirapdf/ops/sanitise/hidden/oc_states.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/text/extraction_device.hpp"
#include "osmirapdf/text/font_cache.hpp"

namespace osmirapdf::ops {

struct FormPageRecord;

// What the findings apply to: the page's parsed content (its objects located) and the
// page as the tree gave it.
struct PageRewritePlan {
  content::PageContent content;
  model::PageEntry page;
  model::SharedInheritedAttributes inherited;
};

struct HiddenContentResult {
  HiddenFindings findings;
  // None when the page's content could not be read: it stays as it is.
  std::optional<PageRewritePlan> plan;
};

// The /Contents object numbers, in order, of pages whose content hit a parse limit:
// a page drawing the same streams again costs the fixed charge without a parse.
using UnreadableContentCache = std::set<std::vector<std::uint32_t>>;

// A page index outside the tree gives unreadable with nothing found. Hard read
// failures and an exhausted budget (sanitise-limit) are errors. With `form_record`,
// a page whose content was read also gets what the form-text analysis takes from
// its walk.
[[nodiscard]] std::expected<HiddenContentResult, OpError> find_hidden_content(const Document& document,
                                                                            const model::PageTree& tree,
                                                                            std::size_t index,
                                                                            SanitiseOptions& options,
                                                                            WorkBudget& budget,
                                                                            UnreadableContentCache& cache,
                                                                            FormPageRecord* form_record = nullptr);

// What the content scrub takes of the findings.
content::ScrubRequest removal_request(const HiddenFindings& findings);

// A shown code with the font object that showed it.
struct ShownGlyph {
  syntax::ObjectId font;
  std::uint32_t code = 0;
  std::uint8_t code_length = 1;
  friend bool operator==(const ShownGlyph&, const ShownGlyph&) = default;
};

// The glyph table of the given glyphs, in their order, for cutting some of them out of
// their text object; none when one of them has no font object or its font does not
// load. Only hard read failures are errors.
[[nodiscard]] std::expected<std::optional<std::vector<content::GlyphEntry>>, OpError> measure_glyph_advances(
    const cos::Reader& reader, text::FontCache& fonts, const text::GlyphRecords& glyphs,
    std::span<const std::uint64_t> indexes);
[[nodiscard]] std::expected<std::optional<std::vector<content::GlyphEntry>>, OpError> measure_glyph_advances(
    const cos::Reader& reader, text::FontCache& fonts, std::span<const ShownGlyph> glyphs);

}  // namespace osmirapdf::ops
