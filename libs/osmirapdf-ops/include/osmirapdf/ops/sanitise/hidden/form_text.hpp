#pragma once

// Hidden text that pages show through a form XObject. The page finder cannot take it
// out: the form may be drawn on other pages, several times, or by things that are no
// page content. This analysis follows every form's text through every place a page
// draws it and plans a rewrite of the form's own content only where every one of
// those places hides the same glyphs, nothing else draws the form, and the cut comes
// out byte for byte the same whatever text state the form is entered with. The forms
// whose hidden text has to stay are named.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/hidden/findings.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_walk.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/text/font_cache.hpp"

namespace osmirapdf::ops {

struct FormRewritePlan {
  // The content to write back with the findings applied; none when the form stays.
  std::optional<content::PageContent> content;
  HiddenFindings findings;
  std::uint32_t form = 0;
};

struct FormTextPlan {
  std::vector<FormRewritePlan> plans;  // ascending by form
  std::set<std::uint32_t> left_forms;  // forms whose hidden text stays, wholly or in part
};

// Walks every page. A page whose text cannot be examined (other than for a hard read
// failure, which is returned) makes the answer empty: no form is rewritten on the
// strength of pages not seen. `fonts` are the run's decoded fonts. The pages `known`
// holds a record of are taken from it, not walked: the caller vouches that nothing
// the record was read from has been written since.
[[nodiscard]] std::expected<FormTextPlan, OpError> plan_form_text_removal(const Document& document,
                                                                        WorkBudget& budget, text::FontCache& fonts,
                                                                        const FormPageRecords* known = nullptr);

// The removals the plans outside `skip` would make, plans without content included.
[[nodiscard]] std::expected<std::uint64_t, OpError> count_form_text_removals(const Document& document,
                                                                           const std::set<std::uint32_t>& skip,
                                                                           WorkBudget& budget,
                                                                           text::FontCache& fonts,
                                                                           const FormPageRecords* known = nullptr);

}  // namespace osmirapdf::ops
