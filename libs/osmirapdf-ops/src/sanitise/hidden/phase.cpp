/*
 * Runs the removal of hidden content in a fixed order: content streams, pages, annotations, then
 * hidden text in forms. If form text was written, streams and pages are gone through a second
 * time, because the first page analysis no longer describes the document. Layers and leftover
 * alternate text come last, since they depend on what the earlier steps removed. Positions in the
 * report's list of kept entries mark what each step added, so that the second round can replace
 * the entries of the first. A separate count repeats the analyses without writing and sums the
 * removals still possible.
 */
#include "osmirapdf/ops/sanitise/hidden/phase.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "osmirapdf/content/write/scrub.hpp"
#include "osmirapdf/model/off_page.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/sanitise/alt_text.hpp"
#include "osmirapdf/ops/sanitise/hidden/finder.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_rewrite.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_text.hpp"
#include "osmirapdf/ops/sanitise/hidden/hidden_annotations.hpp"
#include "osmirapdf/ops/sanitise/hidden/page_rewrite.hpp"
#include "osmirapdf/ops/sanitise/hidden/stream_layers.hpp"
#include "osmirapdf/ops/sanitise/layers.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

bool is_alternate_text_kept(const HiddenKept& entry) { return entry.kind == HiddenKeptKind::AlternateTextKept; }

// The pages are about to be analysed again: of what their first analysis kept, only the
// alternate text (which the new analysis may no longer meet) stays, moved to the end.
void forget_first_page_pass(std::vector<HiddenKept>& kept, std::size_t from, std::size_t to) {
  // Copied out before the erase, which would destroy the entries.
  std::vector<HiddenKept> alternate;
  std::copy_if(kept.begin() + static_cast<std::ptrdiff_t>(from), kept.begin() + static_cast<std::ptrdiff_t>(to),
               std::back_inserter(alternate), is_alternate_text_kept);
  kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(from), kept.begin() + static_cast<std::ptrdiff_t>(to));
  kept.insert(kept.end(), alternate.begin(), alternate.end());
}

// The second page pass files every page's entries in turn; its alternate text goes
// after the rest and folds into what the earlier steps kept of the same.
void file_second_page_pass(std::vector<HiddenKept>& kept, std::size_t mark) {
  const auto from = kept.begin() + static_cast<std::ptrdiff_t>(mark);
  const auto alternate = std::stable_partition(from, kept.end(), [](const HiddenKept& entry) {
    return !is_alternate_text_kept(entry);
  });
  merge_hidden_kept(kept, static_cast<std::size_t>(alternate - kept.begin()));
}

// Looks only at the given range, so entries that other steps filed do not set off the form text
// step.
bool files_hidden_text_in_form(const std::vector<HiddenKept>& kept, std::size_t from, std::size_t to) {
  return std::any_of(kept.begin() + static_cast<std::ptrdiff_t>(from), kept.begin() + static_cast<std::ptrdiff_t>(to),
                     [](const HiddenKept& entry) { return entry.kind == HiddenKeptKind::HiddenTextInForm; });
}

// Nothing here records which pages draw a rewritten stream, so every page counts as touched.
std::expected<void, OpError> touch_every_page(const cos::ObjectStore& store, std::set<records::ElementId>& touched) {
  OSMIRA_TRY(const model::PageTree tree, sanitise_page_list(store));
  touched.insert(tree.ids.begin(), tree.ids.end());
  return {};
}

// The items are reported after the pruning has gone through, so a failure leaves no claim of a
// removed layer.
std::expected<void, OpError> prune_off_layers(cos::ObjectStore& store, SanitiseReport& report, WorkBudget& budget) {
  OSMIRA_TRY(const LayerPruning pruning, decide_layer_pruning(store, budget));
  OSMIRA_TRY_VOID(prune_oc_properties(store, pruning.removed, budget));
  push_ocg_items(report.hidden_content, pruning.removed);
  push_layers_in_use(report.hidden_kept, pruning.in_use);
  return {};
}

// The page's planned removals the scrub would carry out: what it refuses stays, and is
// no removal left undone.
std::uint64_t page_removals_left(const HiddenContentResult& found) {
  if (!found.plan) return 0;
  const content::ScrubRequest request = removal_request(found.findings);
  // Spares the copy of the content when there is nothing to try.
  if (request.delete_objects.empty() && request.glyph_removals.empty() && request.drop_ops.empty()) return 0;
  // The scrub changes its argument, so it works on a copy and the result under count stays as
  // found.
  content::PageContent trial = found.plan->content;
  std::set<std::uint32_t> refused;
  for (const content::ScrubRefusal& refusal : content::scrub_page_content(trial, request)) refused.insert(refusal.id);
  // An object both deleted and cut counts once. With 3 and 5 to delete, cuts in 5 and 8, two
  // operations to drop and 8 refused, the count is 2 for the operations plus 1 each for 3 and 5,
  // so 4.
  std::set<std::uint32_t> objects = request.delete_objects;
  for (const auto& [id, cut] : request.glyph_removals) objects.insert(id);
  std::uint64_t count = request.drop_ops.size();
  for (const std::uint32_t id : objects) count += refused.contains(id) ? 0 : 1;
  return count;
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  // Compares before adding, as the sum itself would wrap: UINT64_MAX - 1 plus 3 gives UINT64_MAX,
  // not 1.
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

// The options are read once and passed through the steps, which also cache answers in them, and
// then go back to the caller with the clean pages and the form walks.
std::expected<HiddenPhaseOutcome, OpError> strip_hidden_content(Document& document, SanitiseReport& report,
                                                                std::set<records::ElementId>& touched,
                                                                WorkBudget& budget, const HiddenPasses& passes) {
  cos::ObjectStore& store = document.store();
  OSMIRA_TRY(SanitiseOptions options, sanitise_options(store));
  ContentRewriteContext context;
  std::vector<HiddenKept>& kept = report.hidden_kept;

  // The stream step returns no flag; growth of the list of removed items tells that it removed
  // something.
  const std::size_t items_before = report.hidden_content.size();
  OSMIRA_TRY_VOID(scrub_stream_layers(store, options, report, context, budget));
  bool content_written = report.hidden_content.size() > items_before;
  // Together with first_pass_end this brackets what the first page pass kept. Positions are used
  // because the vector may reallocate as it grows.
  const std::size_t first_pass = kept.size();
  const std::size_t touched_before = touched.size();
  FormPageRecords form_walks;
  OSMIRA_TRY(std::set<std::uint64_t> clean_pages,
             scrub_hidden_pages(document, options, report, touched, context, budget, &form_walks));
  content_written = content_written || touched.size() > touched_before;
  const std::size_t first_pass_end = kept.size();

  // May append to the kept entries, but must not remove or reorder earlier ones: the two positions
  // above are still used below.
  OSMIRA_TRY_VOID(passes.annotations(store, options, report, touched, budget));

  if (files_hidden_text_in_form(kept, first_pass, first_pass_end)) {
    OSMIRA_TRY(const std::set<std::uint32_t> written,
               scrub_hidden_form_text(document, report, context, budget, options.fonts));
    if (!written.empty()) {
      content_written = true;
      // Has to come before the rescrub and the second page pass add their entries, and before
      // second_pass is taken, because it shortens the list.
      forget_first_page_pass(kept, first_pass, first_pass_end);
      OSMIRA_TRY_VOID(rescrub_content_streams(document, options, written, report, context, budget));
      const std::size_t second_pass = kept.size();
      // The second pass stores walks only for pages it leaves unwritten, so an old walk of any
      // other page would otherwise survive although the forms have changed.
      form_walks.clear();
      // Assigns to the existing variable, so the set from the first pass is replaced and not
      // merged.
      OSMIRA_TRY(clean_pages, scrub_hidden_pages(document, options, report, touched, context, budget, &form_walks));
      file_second_page_pass(kept, second_pass);
    }
  }
  if (content_written) OSMIRA_TRY_VOID(touch_every_page(store, touched));

  // Decided on the store as it stands after the content removals, so that uses which are gone by
  // now do not count.
  OSMIRA_TRY_VOID(prune_off_layers(store, report, budget));
  // This step and the next read what the earlier ones collected in context, so they cannot move
  // up.
  OSMIRA_TRY_VOID(strip_alt_text_of_removed_objects(store, report, context, budget));
  OSMIRA_TRY_VOID(report_property_alt_text_kept(store, context.removed_property_lists, report, budget));
  return HiddenPhaseOutcome{std::move(options), std::move(clean_pages), std::move(form_walks)};
}

// Takes the walks by value because it adds to them. The clean pages and walks must belong to the
// document as it is now.
std::expected<std::uint64_t, OpError> count_hidden_left(const Document& document, SanitiseOptions& options,
                                                        const std::set<std::uint64_t>& clean_pages,
                                                        WorkBudget& budget, FormPageRecords form_walks) {
  const cos::ObjectStore& store = document.store();
  std::uint64_t left = 0;
  {
    OSMIRA_TRY(const model::PageTree tree, sanitise_page_list(store));
    UnreadableContentCache unreadable;
    for (std::size_t index = 0; index < tree.pages.size(); ++index) {
      // The scrub planned no removal on such a page, so it adds nothing, and the walk handed in
      // for it, if there is one, stays in use.
      if (clean_pages.contains(index)) continue;
      FormPageRecord walk;
      OSMIRA_TRY(const HiddenContentResult found,
                 find_hidden_content(document, tree, index, options, budget, unreadable, &walk));
      left = saturating_sum(left, page_removals_left(found));
      // Nothing here writes, so the walk is the one the form-text planner would make.
      if (found.plan) form_walks.insert_or_assign(index, std::move(walk));
    }
  }

  auto inventory = collect_annotation_records(store.reader());
  if (!inventory) return std::unexpected(OpError(std::move(inventory.error())));
  auto placements = model::off_page_annotations(store.reader());
  if (!placements) return std::unexpected(OpError(std::move(placements.error())));
  for (const auto& page : *inventory) {
    for (const model::AnnotRecord& record : page.annotations) {
      OSMIRA_TRY_VOID(budget.take());
      // Redact annotations are left out of the count before any verdict is asked for.
      if (record.kind.is(model::AnnotKindTag::Redact)) continue;
      OSMIRA_TRY(const HiddenAnnotationVerdict verdict,
                 annotation_hidden_verdict(store, record, *placements, options, budget));
      if (verdict == HiddenAnnotationVerdict::Remove) left = saturating_sum(left, 1);
    }
  }

  // Comes last because it uses the walks completed in the page loop.
  OSMIRA_TRY(const std::uint64_t forms, count_form_text_removals(document, {}, budget, options.fonts, &form_walks));
  return saturating_sum(left, forms);
}

}  // namespace osmirapdf::ops
