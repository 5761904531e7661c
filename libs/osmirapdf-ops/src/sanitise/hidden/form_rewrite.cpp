/*
 * Rewrites form streams whose hidden text can be removed, then scrubs again the streams that lead
 * to rewritten forms. scrub_hidden_form_text plans and writes in cycles and returns the numbers of
 * the forms it wrote. rescrub_content_streams takes such a set and follows a graph of which stream
 * draws which XObject.
 */
#include "osmirapdf/ops/sanitise/hidden/form_rewrite.hpp"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/ops/sanitise/hidden/form_text.hpp"
#include "osmirapdf/ops/sanitise/hidden/stream_layers.hpp"
#include "osmirapdf/ops/sanitise/hidden/streams.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

std::expected<std::set<std::uint32_t>, OpError> scrub_hidden_form_text(Document& document, SanitiseReport& report,
                                                                       ContentRewriteContext& context,
                                                                       WorkBudget& budget, text::FontCache& fonts) {
  std::set<std::uint32_t> written;
  cos::ObjectStore& store = document.store();
  // Each cycle plans afresh and lists the streams again, because a rewrite changes the content the
  // last plan was made from. An empty plan ends the cycles early.
  for (int cycle = 0; cycle < kFormTextCycles; ++cycle) {
    OSMIRA_TRY(FormTextPlan plan, plan_form_text_removal(document, budget, fonts));
    if (plan.plans.empty()) break;
    OSMIRA_TRY(std::vector<ContentStreamEntry> streams, collect_content_streams(store, budget));
    std::map<std::uint32_t, const ContentStreamEntry*> inventory;
    // The map points into streams, which must not grow or move while the plans are written.
    for (const ContentStreamEntry& entry : streams) inventory.emplace(entry.number, &entry);
    for (FormRewritePlan& form : plan.plans) {
      // plan_form leaves the content out when it found nothing to remove or gave the form up; such
      // a form stays as it is.
      if (!form.content) continue;
      const auto entry = inventory.find(form.form);
      if (entry == inventory.end()) continue;
      StreamScan scan{std::move(form.findings), std::move(form.content)};
      OSMIRA_TRY_VOID(write_scrubbed_stream(store, *entry->second, scan, report, context, budget));
      written.insert(form.form);
    }
  }
  return written;
}

std::expected<void, OpError> rescrub_content_streams(Document& document, SanitiseOptions& options,
                                                     const std::set<std::uint32_t>& rewritten, SanitiseReport& report,
                                                     ContentRewriteContext& context, WorkBudget& budget) {
  cos::ObjectStore& store = document.store();
  OSMIRA_TRY(const std::vector<ContentStreamEntry> streams, collect_content_streams(store, budget));
  ReferenceGraph graph;
  for (const ContentStreamEntry& entry : streams) {
    OSMIRA_TRY(const std::optional<content::PageContent> parsed, parse_for_sanitise(store, entry, budget));
    if (!parsed) continue;
    OSMIRA_TRY_VOID(budget.take(parsed->ops.size()));
    OSMIRA_TRY(const std::set<std::uint32_t> drawn, xobjects_drawn(store, parsed->ops, entry.resources.get(), budget));
    graph[entry.number].assign(drawn.begin(), drawn.end());
  }
  OSMIRA_TRY(const std::set<std::uint32_t> reaching, objects_reaching(rewritten, graph, budget));
  // Must come before the scrub, which is handed these same options.
  options.tracked_xobjects.insert(reaching.begin(), reaching.end());
  // Marks where this scrub's entries begin, so that the merge knows them from the earlier ones.
  const std::size_t mark = report.hidden_kept.size();
  OSMIRA_TRY_VOID(scrub_listed_forms(store, options, graph, reaching, report, context, budget));
  merge_hidden_kept(report.hidden_kept, mark);
  return {};
}

}  // namespace osmirapdf::ops
