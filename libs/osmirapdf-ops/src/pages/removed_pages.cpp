/*
 * Handles the destinations that lead to pages being removed, from outline items, annotations, the
 * open action and named destinations. Depending on the mode, each is rewritten to a nearby page
 * that stays or gets an empty replacement, and the changes are returned as a list. The page order
 * passed in must be the one from before the removal, since neighbours are found by it. The page
 * tree itself is not touched here.
 */
#include "osmirapdf/ops/pages/removed_pages.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/destination_rewrite.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// An outline item or annotation holds its destination either directly under Dest or inside the
// action under A.
constexpr std::array<syntax::BytesView, 2> kDestinationKeys{"Dest", "A"};

// The first page after the position that stays, else the last one before it.
std::optional<records::ElementId> nearest_kept(std::span<const records::ElementId> pages,
                                               const std::set<records::ElementId>& removed, std::size_t at) {
  // With pages 1 to 5 and 3 and 4 removed, a target of 3 goes to 5. With 4 and 5 removed, a target
  // of 4 goes back to 3.
  for (std::size_t i = at + 1; i < pages.size(); ++i)
    if (!removed.contains(pages[i])) return pages[i];
  // The test comes before the decrement, so a position of 0 ends the loop at once instead of
  // wrapping round.
  for (std::size_t i = at; i-- > 0;)
    if (!removed.contains(pages[i])) return pages[i];
  return std::nullopt;
}

// Work on a name is held back until the loop over the referrers has ended, so each name is
// rewritten once.
struct NamedWork {
  model::PageReference referrer;
  DestinationReplacement replacement;
};

}  // namespace

// Searches the page list from the start for a single target. A target that is not in the list, or
// a document with no page left, gives no result.
std::optional<records::ElementId> retarget_page(std::span<const records::ElementId> pages_before,
                                                const std::set<records::ElementId>& removed,
                                                const records::ElementId& target) {
  const auto at = std::find(pages_before.begin(), pages_before.end(), target);
  if (at == pages_before.end()) return std::nullopt;
  return nearest_kept(pages_before, removed, static_cast<std::size_t>(at - pages_before.begin()));
}

std::expected<std::vector<ReferenceChange>, cos::ReadError> remove_pages_and_references(
    cos::ObjectStore& store, std::span<const model::PageReference> referrers,
    std::span<const records::ElementId> pages_before, std::span<const records::ElementId> removed,
    RemovedPageReferences mode) {
  const std::set<records::ElementId> removed_set(removed.begin(), removed.end());
  // The page that takes over from a removed page, computed once per page; the pages'
  // places are looked up rather than searched, for deletions of thousands of pages.
  std::map<records::ElementId, std::size_t> place;
  std::map<records::ElementId, std::optional<records::ElementId>> successors;
  const auto successor = [&](const records::ElementId& target) -> const std::optional<records::ElementId>& {
    // An empty result is cached too, so a page without a successor is not searched for again. The
    // table of places is filled on the first request, which means modes other than Retarget never
    // build it.
    auto [found, fresh] = successors.try_emplace(target);
    if (fresh) {
      if (place.empty())
        for (std::size_t i = 0; i < pages_before.size(); ++i) place.try_emplace(pages_before[i], i);
      if (const auto at = place.find(target); at != place.end())
        found->second = nearest_kept(pages_before, removed_set, at->second);
      // A destination needs an object reference to its page. If the nearest page has none, the
      // target is treated as having no successor.
      if (found->second && !found->second->whole_object()) found->second.reset();
    }
    return found->second;
  };

  std::vector<ReferenceChange> changes;
  std::map<std::pair<syntax::Bytes, bool>, NamedWork> named;
  for (const model::PageReference& referrer : referrers) {
    std::optional<records::ElementId> page;
    if (mode == RemovedPageReferences::Retarget) page = successor(referrer.page);
    DestinationReplacement replacement;
    // Without a successor the replacement stays empty. Fit shows the whole new page, as
    // coordinates meant for the removed page would not suit it.
    if (page) {
      replacement = syntax::Object(syntax::Array{syntax::Object(*page->whole_object()), syntax::Object(syntax::Name("Fit"))});
    }

    const auto settle = [&](const RewriteHolder& holder, const model::DestSource& source) -> std::expected<void, cos::ReadError> {
      // Here the holder stores just a name. The destination behind it is rewritten where the name
      // is defined, so the holder is neither changed nor reported.
      if (model::reached_through_name(source)) return {};
      OSMIRA_TRY_VOID(rewrite_holder_destination(store, holder, source, replacement, kDestinationKeys));
      changes.push_back(ReferenceChange{to_owned_entry(referrer), page});
      return {};
    };
    if (const auto* item = std::get_if<model::referrer::OutlineItem>(&referrer.referrer)) {
      if (const auto object = item->item.whole_object()) OSMIRA_TRY_VOID(settle(*object, item->source));
    } else if (const auto* annot = std::get_if<model::referrer::Annotation>(&referrer.referrer)) {
      // An annotation on a removed page goes away with that page, so its destination needs no
      // rewrite.
      if (!removed_set.contains(annot->page)) OSMIRA_TRY_VOID(settle(annot->annot, annot->source));
    } else if (const auto* open = std::get_if<model::referrer::OpenAction>(&referrer.referrer)) {
      OSMIRA_TRY_VOID(settle(OpenActionHolder{}, open->source));
    } else if (const auto* name = std::get_if<model::referrer::NamedDestination>(&referrer.referrer)) {
      // The flag is part of the key because the same name can exist both in the Dests dictionary
      // and in the name tree. If a key turns up twice, the later referrer wins.
      named.insert_or_assign(std::pair{name->name, name->in_dests_dictionary},
                             NamedWork{to_owned_entry(referrer), std::move(replacement)});
    }
  }

  TreeRewrites tree;
  // Dests entries are rewritten one by one, while those of the name tree are gathered and applied
  // in one call after the loop.
  for (auto& [key, work] : named) {
    if (key.second)
      OSMIRA_TRY_VOID(rewrite_dests_entry(store, key.first, work.replacement));
    else
      tree.insert_or_assign(key.first, work.replacement);
    std::optional<records::ElementId> page;
    // An empty replacement means there is no new page to report; otherwise the successor comes
    // from the cache.
    if (work.replacement) page = successor(work.referrer.page);
    changes.push_back(ReferenceChange{std::move(work.referrer), std::move(page)});
  }
  OSMIRA_TRY_VOID(apply_tree_rewrites(store, tree));
  return changes;
}

std::vector<model::PageReference> clone_entries(std::span<const model::PageReference> referrers) {
  std::vector<model::PageReference> owned;
  owned.reserve(referrers.size());
  for (const model::PageReference& referrer : referrers) owned.push_back(to_owned_entry(referrer));
  return owned;
}

}  // namespace osmirapdf::ops
