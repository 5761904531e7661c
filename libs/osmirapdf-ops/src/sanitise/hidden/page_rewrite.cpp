/*
 * Analyses the document's pages for hidden content, rewrites those with something to remove, and
 * analyses the rewritten ones again for a limited number of passes. Within a pass the pages go
 * through in batches: a batch is analysed in full against a freshly read page tree before any of
 * its pages is written. One scrubber object carries the state across passes, holding back the kept
 * entries per page so that a later analysis replaces an earlier one, and they reach the report
 * only after the last pass. The caller gets the indexes of the pages whose first analysis planned
 * no removal.
 */
#include "osmirapdf/ops/sanitise/hidden/page_rewrite.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/content/edit/resource_usage.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/content/write/scrub.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/content/page_structure.hpp"
#include "osmirapdf/ops/content/resources.hpp"
#include "osmirapdf/ops/sanitise/hidden/finder.hpp"
#include "osmirapdf/ops/sanitise/hidden/stream_layers.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using KeptKey = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;

// What one page's analyses filed: the latest of every kind but alternate-text-kept,
// and the alternate-text-kept entries of every pass, each place once at its largest.
struct PageKept {
  // Replaced whole at each analysis of the page, so the report shows the state after the last one.
  std::vector<HiddenKept> latest;
  // Never cleared between passes. Counts of 2, 5 and 3 for one place over three passes leave a
  // single entry with 5.
  std::map<KeptKey, HiddenKept> alternate_text;
};

// An index that does not fit 32 bits gives no index rather than a wrapped one that would name
// another page.
std::optional<std::uint32_t> page_index_of(std::size_t index) {
  return index <= 0xFFFFFFFF ? std::optional(static_cast<std::uint32_t>(index)) : std::nullopt;
}

// The elements the MCIDs point at in the page's array.
std::set<syntax::ObjectId> elements_of(const PageStructArray& array, const std::set<std::int64_t>& mcids) {
  // A set, so several MCIDs that lead to one element yield it once. With three entries in the
  // array and MCIDs -1, 1 and 7, only entry 1 is looked up.
  std::set<syntax::ObjectId> elements;
  for (const std::int64_t mcid : mcids) {
    if (mcid < 0 || static_cast<std::uint64_t>(mcid) >= array.entries.size()) continue;
    // Entries that are not references, such as a null, name no element and are passed over.
    if (const syntax::ObjectId* reference = array.entries[static_cast<std::size_t>(mcid)].as_reference())
      elements.insert(*reference);
  }
  return elements;
}

// Serves one run() call: the sets and per-page records start empty at construction and run() moves
// the result out. It keeps references to its arguments, so they must outlive it.
class HiddenPageScrubber {
 public:
  HiddenPageScrubber(Document& document, SanitiseOptions& options, SanitiseReport& report,
                     std::set<records::ElementId>& touched, ContentRewriteContext& context, WorkBudget& budget,
                     FormPageRecords* form_walks)
      : document_(document),
        store_(document.store()),
        options_(options),
        report_(report),
        touched_(touched),
        context_(context),
        budget_(budget),
        form_walks_(form_walks) {}

  // Each pass takes the pages on which the pass before planned a removal, since removing content
  // can change what the next analysis finds. The first pass takes them all, and the loop ends
  // early once no page is left to look at again.
  std::expected<std::set<std::uint64_t>, OpError> run() {
    OSMIRA_TRY(const model::PageTree first, sanitise_page_list(store_));
    std::vector<std::size_t> list(first.pages.size());
    for (std::size_t index = 0; index < list.size(); ++index) list[index] = index;
    // Indexed by page index, not by position in the shrinking list, so the entries of one page
    // meet in the same slot in every pass.
    kept_.resize(list.size());
    for (int pass = 1; pass <= kHiddenPagePasses && !list.empty(); ++pass) {
      std::vector<std::size_t> next;
      // The last batch may be short: with a batch size of 4, say, 10 pages are taken as 0 to 3, 4
      // to 7 and 8 to 9.
      for (std::size_t start = 0; start < list.size(); start += kHiddenPageBatch) {
        const std::size_t end = std::min(list.size(), start + kHiddenPageBatch);
        std::vector<std::pair<std::size_t, HiddenContentResult>> results;
        std::vector<records::ElementId> ids;
        // Only the first pass can find a page clean.
        const bool record_forms = form_walks_ != nullptr && pass == 1;
        // One slot per page of the batch, addressed by at - start. It stays empty when no walks
        // are recorded, and the analysis then gets a null pointer instead of a slot.
        std::vector<FormPageRecord> walks(record_forms ? end - start : 0);
        {
          // Earlier batches may have changed pages.
          OSMIRA_TRY(const model::PageTree tree, sanitise_page_list(store_));
          // Analysis only. The results and ids gathered here outlive the tree, which goes out of
          // scope before the first page of the batch is rewritten.
          for (std::size_t at = start; at < end; ++at) {
            OSMIRA_TRY(HiddenContentResult found,
                       find_hidden_content(document_, tree, list[at], options_, budget_, cache_,
                                           record_forms ? &walks[at - start] : nullptr));
            results.emplace_back(list[at], std::move(found));
            // Pushed in step with results, so that position at in both means the same page. A page
            // beyond the end of the tree's ids gets a default id.
            ids.push_back(list[at] < tree.ids.size() ? tree.ids[list[at]] : records::ElementId{});
          }
        }
        for (std::size_t at = 0; at < results.size(); ++at) {
          auto& [index, found] = results[at];
          OSMIRA_TRY(const bool planned, process(index, ids[at], found, pass));
          // Must follow process(), which decides whether the page belongs in unwritten_. The walk
          // of a page that was rewritten would describe content that no longer exists, so it is
          // not stored.
          if (record_forms && unwritten_.contains(index)) form_walks_->insert_or_assign(index, std::move(walks[at]));
          // A page is not queued after the last pass, even if it planned a removal.
          if (planned && pass < kHiddenPagePasses) next.push_back(index);
        }
      }
      list = std::move(next);
    }
    // Entries come out in page order, whatever pass they stem from, with a page's alternate text
    // after its other kinds.
    for (PageKept& page : kept_) {
      report_.hidden_kept.insert(report_.hidden_kept.end(), page.latest.begin(), page.latest.end());
      for (const auto& [key, entry] : page.alternate_text) report_.hidden_kept.push_back(entry);
    }
    // A member is not moved implicitly on return, so without the move the set would be copied.
    return std::move(untouched_);
  }

 private:
  // Files the page's findings and rewrites it when they plan a change; answers
  // whether the page was readable and planned a removal.
  std::expected<bool, OpError> process(std::size_t index, const records::ElementId& id, HiddenContentResult& found,
                                       int pass) {
    HiddenFindings& findings = found.findings;
    PageKept& kept = kept_[index];
    // Cleared before anything else is decided, so a later analysis that keeps nothing, or has no
    // plan, also takes away the entries of the earlier one.
    kept.latest.clear();
    for (const HiddenKept& entry : findings.hidden_kept) {
      if (entry.kind != HiddenKeptKind::AlternateTextKept) {
        kept.latest.push_back(entry);
        continue;
      }
      // The first entry for a place is stored as it is; a later one with the same object and index
      // only raises the count.
      const auto [slot, fresh] = kept.alternate_text.try_emplace(KeptKey{entry.object, entry.index}, entry);
      if (!fresh) slot->second.count = std::max(slot->second.count, entry.count);
    }
    // Without a plan nothing can be rewritten. The page enters neither untouched_ nor unwritten_
    // and is not queued again, but its kept entries are already filed above.
    if (!found.plan) return false;
    // Built before rewrite(), which drops refused items from the findings.
    const content::ScrubRequest request = removal_request(findings);
    // Asks about removals alone: a page with nothing but property rewrites counts as untouched
    // here, yet it is written below and so does not enter unwritten_.
    if (pass == 1 && request.empty()) untouched_.insert(index);
    // Handed over before the branches below, so the lists are recorded for pages that are not
    // rewritten too.
    std::ranges::move(findings.removed_property_lists, std::back_inserter(context_.removed_property_lists));
    findings.removed_property_lists.clear();
    if (request.empty() && findings.property_rewrites.empty()) {
      // Neither the page's content nor its resources change: its walk stays true.
      if (pass == 1) unwritten_.insert(index);
      // The content stays, so the ParentTree must keep its entries for these MCIDs; only the
      // elements' alternate text goes, hence false.
      if (!findings.removed_mcids.empty()) OSMIRA_TRY_VOID(strip_structure(id, index, findings.removed_mcids, false));
      return false;
    }
    OSMIRA_TRY_VOID(rewrite(index, id, findings, request, *found.plan));
    // Property rewrites alone remove no content and give no reason for another pass.
    return !request.empty();
  }

  std::expected<void, OpError> rewrite(std::size_t index, const records::ElementId& id, HiddenFindings& findings,
                                       const content::ScrubRequest& request, PageRewritePlan& plan) {
    content::PageContent& content = plan.content;
    // Must be taken before the scrub, which changes content in place; the difference from the
    // state afterwards shows which MCIDs are really gone.
    const std::set<std::int64_t> painted_before = content::painted_mcids(content);
    std::vector<std::uint32_t> refused;
    for (const content::ScrubRefusal& refusal : content::scrub_page_content(content, request))
      refused.push_back(refusal.id);
    // Given the refusals so that an object the scrub left in place is reported as kept and not as
    // removed.
    record_page_removals(findings, refused, report_, context_, PageLocation{std::nullopt, page_index_of(index)});

    // Owns the loaded resources for as long as the plain pointer taken from it below is in use.
    syntax::SharedObject held_resources;
    if (plan.inherited) {
      OSMIRA_TRY(held_resources, model::inherited_resources(store_.reader(), *plan.inherited));
    }
    const syntax::Object* resources = held_resources.get();
    // Forms and glyph procedures without resources of their own draw with the page's.
    const bool shared_resources = resources != nullptr && resources->as_dictionary() != nullptr &&
                                  resources_use_forms_or_type3(store_.reader(), resources);
    auto edit = content::open_page_edit(store_, plan.page);
    if (!edit) return std::unexpected(OpError(std::move(edit.error())));
    const std::vector<content::SegmentOutput> outputs = content::serialize_page_content(content, false);
    if (auto replaced = content::replace_content_streams(*edit, content.segments, outputs); !replaced)
      return std::unexpected(OpError(std::move(replaced.error())));
    if (!shared_resources) {
      const content::ResourceUsage used = content::resource_usage(content.ops);
      std::set<content::ResourceKey> unused;
      // A removed object may share a font or image with what stays. If it used F1 and F2 and the
      // remaining operations still use F1, only F2 is dropped.
      for (const ResourceName& name : findings.removed_resources) {
        if (!used.contains(name)) unused.insert(name);
      }
      if (auto committed = content::commit_page_edit(*edit, unused); !committed)
        return std::unexpected(OpError(std::move(committed.error())));
    }
    OSMIRA_TRY_VOID(replace_property_lists(*edit, index, content, findings.property_rewrites));

    std::set<std::int64_t> removed;
    // Both sides must be sorted, which sets are. With 0, 1 and 2 painted before and 0 and 2 after,
    // MCID 1 is removed. Taking the difference, rather than the MCIDs the findings planned, leaves
    // the structure of refused content alone.
    std::ranges::set_difference(painted_before, content::painted_mcids(content), std::inserter(removed, removed.end()));
    OSMIRA_TRY_VOID(strip_structure(id, index, removed, true));
    // Reached only when each step above succeeded.
    touched_.insert(id);
    return {};
  }

  // The rewrites whose names remaining content still uses replace their lists, as
  // direct dictionaries; the others are dropped with the content that named them.
  std::expected<void, OpError> replace_property_lists(content::PageEdit& edit, std::size_t index,
                                                      const content::PageContent& content,
                                                      const std::vector<PropertyRewrite>& rewrites) {
    if (rewrites.empty()) return {};
    // The content has been scrubbed by now, so a name used only by removed operations no longer
    // counts as used.
    const content::ResourceUsage used = content::resource_usage(content.ops);
    std::vector<const PropertyRewrite*> queued;
    for (const PropertyRewrite& rewrite : rewrites) {
      if (!used.contains(content::ResourceKey{"Properties", rewrite.name})) continue;
      queued.push_back(&rewrite);
      report_.hidden_content.push_back(SanitiseItem{SanitiseItemKind::AlternateText, rewrite.object, std::nullopt,
                                                    page_index_of(index), std::string("marked-content"),
                                                    std::nullopt});
    }
    // Returns before the resources are touched, so a page whose rewrites were all dropped is not
    // written again from here.
    if (queued.empty()) return {};
    // A copy is edited, so an indirect Properties dictionary that other pages may share keeps its
    // lists. With no entry, or one that is not a dictionary, it starts empty and holds just the
    // queued names.
    syntax::Dictionary properties;
    if (const syntax::Object* entry = syntax::dict_get(edit.resources, "Properties")) {
      auto resolved = cos::resolve(store_.reader(), *entry);
      if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
      if (const syntax::Dictionary* dict = (*resolved)->as_dictionary()) properties = *dict;
    }
    for (const PropertyRewrite* rewrite : queued) syntax::dict_set_object(properties, rewrite->name, syntax::Object(rewrite->dict));
    syntax::dict_set_object(edit.resources, "Properties", syntax::Object(std::move(properties)));
    // The changed resources become a direct entry of the page dictionary, which has to happen
    // before the edit is written.
    syntax::dict_set_object(edit.page_dict, "Resources", syntax::Object(edit.resources));
    if (auto written = content::write_page_contents(edit); !written)
      return std::unexpected(OpError(std::move(written.error())));
    return {};
  }

  // The elements of the MCIDs lose their alternate text; after a rewrite the
  // ParentTree first forgets the MCIDs.
  std::expected<void, OpError> strip_structure(const records::ElementId& id, std::size_t index,
                                               const std::set<std::int64_t>& mcids, bool rewritten) {
    if (mcids.empty()) return {};
    auto array = page_parent_tree_array(store_, id);
    if (!array) return std::unexpected(OpError(std::move(array.error())));
    // A page without an array in the ParentTree has no elements to reach from its MCIDs.
    if (!*array) return {};
    // Looked up before update_parent_tree forgets the MCIDs, as they are the only way from here to
    // the elements.
    const std::set<syntax::ObjectId> elements = elements_of(**array, mcids);
    if (rewritten) {
      if (auto updated = update_parent_tree(store_, **array, mcids); !updated)
        return std::unexpected(OpError(std::move(updated.error())));
    }
    return strip_element_alt_text(store_, elements, page_index_of(index), report_, context_, budget_);
  }

  Document& document_;
  cos::ObjectStore& store_;
  SanitiseOptions& options_;
  SanitiseReport& report_;
  std::set<records::ElementId>& touched_;
  ContentRewriteContext& context_;
  WorkBudget& budget_;
  // Null when the caller wants no walks recorded.
  FormPageRecords* form_walks_;
  // Shared by the analyses of all batches and passes in one run.
  UnreadableContentCache cache_;
  std::vector<PageKept> kept_;
  // Pages whose first analysis planned no removal; the result of run().
  std::set<std::uint64_t> untouched_;
  std::set<std::uint64_t> unwritten_;  // of the first pass
};

}  // namespace

// A second call starts with fresh state, so its result speaks only for its own first pass and
// replaces, rather than extends, that of an earlier call.
std::expected<std::set<std::uint64_t>, OpError> scrub_hidden_pages(Document& document, SanitiseOptions& options,
                                                                   SanitiseReport& report,
                                                                   std::set<records::ElementId>& touched,
                                                                   ContentRewriteContext& context, WorkBudget& budget,
                                                                   FormPageRecords* form_walks) {
  HiddenPageScrubber scrubber(document, options, report, touched, context, budget, form_walks);
  return scrubber.run();
}

}  // namespace osmirapdf::ops
