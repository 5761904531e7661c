#pragma once

// Pages rewritten without what the finder planned away: their content scrubbed, the
// resources only removed content used dropped, property lists whose alternate text
// went replaced by cleaned copies, and the structure tree kept in step with the
// marked content that no longer paints. Taking content away can expose other
// content, so a rewritten page is analysed again, three times at most.

#include <cstdint>
#include <expected>
#include <set>

#include "osmirapdf/document.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/alt_text.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_walk.hpp"
#include "osmirapdf/ops/sanitise/hidden/oc_states.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

// Pages analysed together, the page tree read once for them.
inline constexpr std::size_t kHiddenPageBatch = 64;
inline constexpr int kHiddenPagePasses = 3;

// Answers the pages whose first analysis planned nothing. The rewritten pages join
// the touched set; the findings of every pass are filed into the report, page by
// page, once all passes are done. With `form_walks`, those pages' walks are also
// recorded there for the form-text analysis.
[[nodiscard]] std::expected<std::set<std::uint64_t>, OpError> scrub_hidden_pages(
    Document& document, SanitiseOptions& options, SanitiseReport& report, std::set<records::ElementId>& touched,
    ContentRewriteContext& context, WorkBudget& budget, FormPageRecords* form_walks = nullptr);

}  // namespace osmirapdf::ops
