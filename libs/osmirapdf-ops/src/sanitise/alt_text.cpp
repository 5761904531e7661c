/*
 * Removes alternate text from structure elements whose content has gone, and records what has to
 * stay. A holder's key is looked up in the parent tree, which is read once and cached, to find its
 * elements; a climb from there through P strips the nearest one that carries text. For removed
 * XObjects, the set is first widened to the forms they draw, then held against what the document
 * still draws. Property lists are checked and reported but not changed. The work is charged to a
 * shared budget, and hard read failures end it.
 */
#include "osmirapdf/ops/sanitise/alt_text.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "osmirapdf/content/load.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/sanitise/hidden/form_use.hpp"
#include "osmirapdf/ops/sanitise/hidden/streams.hpp"

#include "osmirapdf/ops/sanitise/reachable.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

// The result points into the cache, so it holds only while the cache is left alone. A document
// without StructTreeRoot or ParentTree, or whose tree fails to read in a way that is not a hard
// failure, caches an empty map: the read is not tried again, and keys then count as not found.
std::expected<const ParentTreeMap*, OpError> parent_tree_map(const cos::ObjectStore& store, ParentTreeCache& cache,
                                                           WorkBudget& budget) {
  if (cache) return &*cache;
  const cos::Reader& reader = store.reader();
  auto catalog = cos::catalog(reader);
  if (!catalog) return std::unexpected(OpError(std::move(catalog.error())));
  ParentTreeMap map;
  const auto resolved_dict = [&](const syntax::Dictionary& holder,
                                 std::string_view key) -> std::expected<syntax::SharedObject, OpError> {
    const syntax::Object* entry = syntax::dict_get(holder, key);
    if (entry == nullptr) return nullptr;
    auto value = cos::resolve_owned(reader, *entry);
    if (!value) return std::unexpected(OpError(std::move(value.error())));
    // A value that resolves to nothing or to something other than a dictionary counts as absent,
    // so an odd catalog gives an empty map and not an error.
    if (!*value || **value == nullptr || (**value)->as_dictionary() == nullptr) return nullptr;
    return std::move(**value);
  };
  OSMIRA_TRY(const syntax::SharedObject root, resolved_dict(**catalog, "StructTreeRoot"));
  if (root != nullptr) {
    OSMIRA_TRY(const syntax::SharedObject tree, resolved_dict(*root->as_dictionary(), "ParentTree"));
    if (tree != nullptr) {
      auto entries = parent_tree_entries(reader, *tree);
      if (entries) {
        map = std::move(*entries);
      } else if (is_hard_read_failure(entries.error())) {
        return std::unexpected(OpError(std::move(entries.error())));
      }
    }
  }
  // Charged before the map is stored: if the budget runs out, the cache stays empty and no unpaid
  // map is handed out later.
  OSMIRA_TRY_VOID(budget.take(map.size()));
  cache = std::move(map);
  return &*cache;
}

// Entries that are not references, such as null, are passed over without being counted, because
// the caller is not looking for a particular id here.
void add_element_refs(std::set<syntax::ObjectId>& ids, std::span<const syntax::Object> values) {
  for (const syntax::Object& value : values) {
    if (const syntax::ObjectId* reference = value.as_reference()) ids.insert(*reference);
  }
}

// Each start climbs through P until it meets an element with one of the text keys. That one is
// stripped and the climb ends, so text further up stays, as it may describe other content too.
// From 30 without text, with parent 20 and grandparent 10 both carrying text, only 20 is changed.
std::expected<void, OpError> strip_element_alt_text(cos::ObjectStore& store, const std::set<syntax::ObjectId>& elements,
                                                    std::optional<std::uint32_t> page_index, SanitiseReport& report,
                                                    ContentRewriteContext& context, WorkBudget& budget) {
  // Shared by all starts and keyed by object number: siblings climb through a common parent once,
  // and a P chain that loops back on itself ends.
  std::set<std::uint32_t> seen;
  for (const syntax::ObjectId start : elements) {
    syntax::ObjectId element = start;
    for (std::size_t depth = 0;;) {
      if (!seen.insert(element.number).second) break;
      // Past the limit the rest of the chain is not looked at, so the element reached is reported
      // as kept instead of being dropped in silence. With a limit of 3, three elements are
      // examined and the fourth is reported.
      if (depth == kStructureWalkLimit) {
        report.hidden_kept.push_back(HiddenKept{HiddenKeptKind::AlternateTextKept, element.number, page_index, 1});
        break;
      }
      OSMIRA_TRY_VOID(budget.take());
      auto loaded = store.load_base_object(element.number);
      if (!loaded) {
        if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
        break;
      }
      const syntax::Object* object = loaded->get();
      const syntax::Dictionary* dict = object == nullptr ? nullptr
                                       : object->as_stream() != nullptr ? &object->as_stream()->dict()
                                                                         : object->as_dictionary();
      if (dict == nullptr) break;
      OSMIRA_TRY(const auto type, dict_resolved_name(store, *dict, "Type"));
      // The tree root is no element, so it ends the climb before it adds to the depth.
      if (type && *type == "StructTreeRoot") break;
      ++depth;
      const bool holds_text =
          std::ranges::any_of(kAltTextKeys, [&](std::string_view key) { return syntax::dict_contains(*dict, key); });
      // An element stripped earlier no longer has the keys, yet it was the nearest one with text.
      // Stopping and reporting it again for this call keeps the climb from going on to strip an
      // ancestor instead.
      if (!holds_text && context.stripped_elements.contains(element.number)) {
        report.hidden_content.push_back(SanitiseItem{SanitiseItemKind::AlternateText, element.number, std::nullopt,
                                                     page_index, std::string("structure"), std::nullopt});
        break;
      }
      if (holds_text) {
        auto current = store.get_object(element);
        if (!current) return std::unexpected(OpError(std::move(current.error())));
        if (*current && **current != nullptr) {
          syntax::Object copy = ***current;
          syntax::Dictionary* target = copy.as_stream() != nullptr ? &copy.as_stream()->dict() : copy.as_dictionary();
          if (target != nullptr) {
            for (const std::string_view key : kAltTextKeys) syntax::dict_remove(*target, key);
          }
          // If the keys are already gone from this copy, nothing is written, but the element is
          // still recorded and reported below.
          if (copy != ***current) {
            if (auto written = store.put_object(element, std::move(copy)); !written)
              return std::unexpected(OpError(std::move(written.error())));
          }
        }
        context.stripped_elements.insert(element.number);
        report.hidden_content.push_back(SanitiseItem{SanitiseItemKind::AlternateText, element.number, std::nullopt,
                                                     page_index, std::string("structure"), std::nullopt});
        break;
      }
      const syntax::Object* parent = syntax::dict_get(*dict, "P");
      const syntax::ObjectId* up = parent != nullptr ? parent->as_reference() : nullptr;
      // A P that is missing or not a reference gives no object to go on to, so the climb ends
      // without a report.
      if (up == nullptr) break;
      element = *up;
    }
  }
  return {};
}

// mcids chooses which entries of the StructParents array are followed: no value means the whole
// array, a set means just those ids, and an empty set skips the array. StructParent is looked up
// in each of these cases.
std::expected<void, OpError> strip_holder_alt_text(cos::ObjectStore& store, std::uint32_t holder,
                                                   const syntax::Dictionary& holder_dict,
                                                   const std::optional<std::set<std::int64_t>>& mcids,
                                                   SanitiseReport& report, ContentRewriteContext& context,
                                                   WorkBudget& budget) {
  std::set<syntax::ObjectId> elements;
  std::uint64_t unresolved = 0;
  if (const auto key = syntax::dict_get_int(holder_dict, "StructParents"); key && (!mcids || !mcids->empty())) {
    OSMIRA_TRY_VOID(budget.take());
    OSMIRA_TRY(const ParentTreeMap* map, parent_tree_map(store, context.parent_tree, budget));
    const auto found = map->find(*key);
    const syntax::Array* array = nullptr;
    // Keeps the resolved value alive, because array points into it until the elements have been
    // gathered.
    std::optional<cos::Resolved> held;
    if (found != map->end()) {
      auto resolved = cos::resolve(store.reader(), found->second);
      if (resolved) {
        held.emplace(std::move(*resolved));
        array = (*held)->as_array();
      } else if (is_hard_read_failure(resolved.error())) {
        return std::unexpected(OpError(std::move(resolved.error())));
      }
    }
    if (array == nullptr) {
      // Without an array no id can be traced, so each one counts as unresolved; with no id list
      // the holder counts once.
      unresolved += mcids ? mcids->size() : 1;
    } else if (mcids) {
      // The id is the index into the array. For ids 0, 2 and 7 and an array of three whose slot 2
      // is null, 0 gives an element, while 2 and 7 are counted as unresolved.
      for (const std::int64_t mcid : *mcids) {
        OSMIRA_TRY_VOID(budget.take());
        const syntax::ObjectId* reference =
            mcid >= 0 && static_cast<std::uint64_t>(mcid) < array->size() ? (*array)[static_cast<std::size_t>(mcid)].as_reference()
                                                                          : nullptr;
        if (reference != nullptr) {
          elements.insert(*reference);
        } else {
          ++unresolved;
        }
      }
    } else {
      OSMIRA_TRY_VOID(budget.take(array->size()));
      add_element_refs(elements, *array);
    }
  }
  // This key stands for the holder as a whole, so its tree entry has to be a reference to one
  // element and not an array.
  if (const auto key = syntax::dict_get_int(holder_dict, "StructParent")) {
    OSMIRA_TRY_VOID(budget.take());
    OSMIRA_TRY(const ParentTreeMap* map, parent_tree_map(store, context.parent_tree, budget));
    const auto found = map->find(*key);
    const syntax::ObjectId* reference = found != map->end() ? found->second.as_reference() : nullptr;
    if (reference != nullptr) {
      elements.insert(*reference);
    } else {
      ++unresolved;
    }
  }
  // Content that could not be traced may still have text in the tree, so it is reported as kept,
  // in one entry whose count is clamped to 32 bits.
  if (unresolved > 0) {
    report.hidden_kept.push_back(HiddenKept{HiddenKeptKind::AlternateTextKept, holder, std::nullopt,
                                            static_cast<std::uint32_t>(std::min<std::uint64_t>(unresolved, 0xFFFFFFFF))});
  }
  return strip_element_alt_text(store, elements, std::nullopt, report, context, budget);
}

// Gives what one form draws itself, one level deep; callers loop over the result to reach nested
// forms. An object that is missing, is no stream, is not a Form or does not parse gives an empty
// set, and only a hard read failure in loading it is passed on.
std::expected<std::set<std::uint32_t>, OpError> form_xobjects_drawn(const cos::ObjectStore& store, std::uint32_t number,
                                                                    WorkBudget& budget) {
  auto loaded = store.load_base_object(number);
  if (!loaded) {
    if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
    return std::set<std::uint32_t>{};
  }
  const syntax::Stream* stream = *loaded != nullptr ? (*loaded)->as_stream() : nullptr;
  if (stream == nullptr) return std::set<std::uint32_t>{};
  OSMIRA_TRY(const auto subtype, dict_resolved_name(store, stream->dict(), "Subtype"));
  if (!subtype || *subtype != "Form") return std::set<std::uint32_t>{};
  const ContentStreamEntry entry{number, current_generation(store, number), stream->dict(), stream->data(), {},
                                 ContentStreamKind::Form};
  OSMIRA_TRY(const std::optional<content::PageContent> parsed, parse_for_sanitise(store, entry, budget));
  if (!parsed) return std::set<std::uint32_t>{};
  OSMIRA_TRY_VOID(budget.take(parsed->ops.size()));
  OSMIRA_TRY(const std::optional<syntax::Dictionary> resources, resolve_dict_value(store, stream->dict(), "Resources"));
  // Names in the operators are looked up in the form's own Resources. A form without any passes
  // null; no page resources are put in their place.
  return xobjects_drawn(store, parsed->ops, resources ? &*resources : nullptr, budget);
}

// Calls the visitor for the pages in order and returns Stop as soon as it asks for that. A page
// whose content fails to load without a hard failure is skipped but still charged, and the visitor
// does not hear of it.
std::expected<PageWalkStep, OpError> for_each_page_content(const cos::ObjectStore& store, WorkBudget& budget,
                                                           const PageContentVisitor& visit) {
  OSMIRA_TRY(const model::PageTree tree, sanitise_page_list(store));
  const cos::Reader& reader = store.reader();
  // The dictionaries and ids are parallel lists, so an index has to lie within both.
  for (std::size_t index = 0; index < tree.pages.size() && index < tree.ids.size(); ++index) {
    auto loaded = content::load_page_content(reader, tree.pages[index].dict, tree.ids[index]);
    if (!loaded) {
      if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
      // Content that ran into a parse limit is charged by the reader's limits, as much may have
      // been read before it failed; another failure costs one unit.
      OSMIRA_TRY_VOID(budget.take(is_parse_limit_failure(loaded.error()) ? unreadable_content_charge(reader.limits()) : 1));
      continue;
    }
    OSMIRA_TRY(const PageWalkStep step, visit(model::page_at(tree, index), *loaded));
    if (step == PageWalkStep::Stop) return PageWalkStep::Stop;
  }
  return PageWalkStep::GoOn;
}

// The visitor holds references to the store, the budget and in_use, so all three must outlive it.
// It never asks to stop, so the walk goes on to the last page.
PageContentVisitor collect_page_xobjects(const cos::ObjectStore& store, WorkBudget& budget,
                                         std::set<std::uint32_t>& in_use) {
  return [&store, &budget, &in_use](const model::PageHandle& page,
                                    const content::PageContent& content) -> std::expected<PageWalkStep, OpError> {
    OSMIRA_TRY_VOID(budget.take(content.ops.size()));
    OSMIRA_TRY(const syntax::SharedDictionary resources, model::page_resources(page));
    OSMIRA_TRY(const std::set<std::uint32_t> drawn, xobjects_drawn(store, content.ops, resources.get(), budget));
    in_use.insert(drawn.begin(), drawn.end());
    return PageWalkStep::GoOn;
  };
}

namespace {

// The dictionary is a copy, so it stays valid after the loaded object is let go and while the
// store is edited.
struct RemovedHolder {
  std::uint32_t number = 0;
  syntax::Dictionary dict;
};

// The removed XObjects and the forms only they draw that map to structure elements,
// in the order met.
std::expected<std::vector<RemovedHolder>, OpError> removed_holders(const cos::ObjectStore& store,
                                                                  std::set<std::uint32_t> removed, WorkBudget& budget) {
  // Used as a stack, with the highest number taken first. If 4 and 9 were removed and 9 draws 5
  // and 6, which draw nothing, the order is 9, 6, 5, 4.
  std::vector<std::uint32_t> work(removed.begin(), removed.end());
  std::set<std::uint32_t> seen;
  std::vector<RemovedHolder> holders;
  while (!work.empty()) {
    const std::uint32_t number = work.back();
    work.pop_back();
    OSMIRA_TRY_VOID(budget.take());
    // A form drawn twice, or one that draws itself, turns up again and is dropped here, after it
    // has been charged.
    if (!seen.insert(number).second) continue;
    auto loaded = store.load_base_object(number);
    if (!loaded) {
      if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
      continue;
    }
    const syntax::Object* object = loaded->get();
    const syntax::Dictionary* dict = object == nullptr ? nullptr
                                     : object->as_stream() != nullptr ? &object->as_stream()->dict()
                                                                       : object->as_dictionary();
    if (dict != nullptr && (syntax::dict_contains(*dict, "StructParents") || syntax::dict_contains(*dict, "StructParent")))
      holders.push_back(RemovedHolder{number, *dict});
    // A form that something else draws as well is also gathered; the caller sets it aside by what
    // is in use.
    OSMIRA_TRY(const std::set<std::uint32_t> drawn, form_xobjects_drawn(store, number, budget));
    work.insert(work.end(), drawn.begin(), drawn.end());
  }
  return holders;
}

// What something that stays still draws: appearances, pages, tiling patterns and
// glyph procedures, and every form those draw in turn.
std::expected<std::set<std::uint32_t>, OpError> xobjects_in_use(const cos::ObjectStore& store, WorkBudget& budget) {
  OSMIRA_TRY(std::set<std::uint32_t> in_use, appearance_stream_objects(store, budget));
  OSMIRA_TRY_VOID(for_each_page_content(store, budget, collect_page_xobjects(store, budget, in_use)));
  OSMIRA_TRY(const std::vector<ContentStreamEntry> streams, collect_content_streams(store, budget));
  for (const ContentStreamEntry& entry : streams) {
    // A form being in the document does not prove that anything shows it. Counting its draws here
    // would let a removed form keep its inner forms in use, so forms are followed below, from what
    // draws them.
    if (entry.kind == ContentStreamKind::Form) continue;
    OSMIRA_TRY(const std::optional<content::PageContent> parsed, parse_for_sanitise(store, entry, budget));
    if (!parsed) continue;
    OSMIRA_TRY_VOID(budget.take(parsed->ops.size()));
    OSMIRA_TRY(const std::set<std::uint32_t> drawn, xobjects_drawn(store, parsed->ops, entry.resources.get(), budget));
    in_use.insert(drawn.begin(), drawn.end());
  }
  std::vector<std::uint32_t> work(in_use.begin(), in_use.end());
  while (!work.empty()) {
    const std::uint32_t number = work.back();
    work.pop_back();
    OSMIRA_TRY_VOID(budget.take());
    OSMIRA_TRY(const std::set<std::uint32_t> drawn, form_xobjects_drawn(store, number, budget));
    for (const std::uint32_t inner : drawn) {
      // in_use is also the visited set: a form joins the list only when new, so forms that draw
      // each other do not loop for ever.
      if (in_use.insert(inner).second) work.push_back(inner);
    }
  }
  return in_use;
}

}  // namespace

std::expected<void, OpError> strip_alt_text_of_removed_objects(cos::ObjectStore& store, SanitiseReport& report,
                                                               ContentRewriteContext& context, WorkBudget& budget) {
  // Moves the set out of the context and leaves it empty, so a second call does not handle the
  // same XObjects again.
  std::set<std::uint32_t> removed = std::exchange(context.removed_xobjects, {});
  OSMIRA_TRY(const std::vector<RemovedHolder> holders, removed_holders(store, std::move(removed), budget));
  // Finding what is in use means parsing page content and streams, so it is left out when no
  // removed object has a structure key.
  if (holders.empty()) return {};
  OSMIRA_TRY(const std::set<std::uint32_t> in_use, xobjects_in_use(store, budget));
  for (const RemovedHolder& holder : holders) {
    // A holder that is still drawn elsewhere keeps its text, since that text describes content
    // still shown.
    if (in_use.contains(holder.number)) {
      report.hidden_kept.push_back(HiddenKept{HiddenKeptKind::AlternateTextKept, holder.number, std::nullopt, 1});
      continue;
    }
    // No id list is given, because the whole holder has gone and its full array is to be followed.
    OSMIRA_TRY_VOID(strip_holder_alt_text(store, holder.number, holder.dict, std::nullopt, report, context, budget));
  }
  return {};
}

// Marks a list as still present when a dictionary with a text key and the same bytes turns up. The
// visitor changes no dictionary and refers to lists, which must outlive it.
DictVisitor mark_alt_text_dict(DirectPropertyLists& lists) {
  return [&lists](std::uint32_t /*holder*/, syntax::Dictionary& dict) -> std::expected<bool, OpError> {
    for (const std::string_view key : kAltTextKeys) {
      // Tested first, so that only dictionaries with a text key are serialised; one key is enough,
      // as further keys would look up the same bytes.
      if (!syntax::dict_contains(dict, key)) continue;
      const auto found = lists.find(syntax::object_to_bytes(syntax::Object(dict)));
      if (found != lists.end()) found->second = true;
      break;
    }
    return false;
  };
}

// Reports removed property lists whose text can still be found, without stripping it. A list with
// source 1 is sought by object number among the reachable objects, and one with source 0 by its
// bytes, as it has no number to go by.
std::expected<void, OpError> report_property_alt_text_kept(const cos::ObjectStore& store,
                                                           std::span<const RemovedPropertyList> removed,
                                                           SanitiseReport& report, WorkBudget& budget) {
  if (removed.empty()) return {};
  OSMIRA_TRY(const std::set<std::uint32_t> reached, reachable_objects(store, budget));

  DirectPropertyLists direct;
  // Lists with equal bytes share one entry, so finding one copy marks them all.
  for (const RemovedPropertyList& list : removed) {
    if (list.source == 0) direct.emplace(syntax::object_to_bytes(syntax::Object(list.dict)), false);
  }
  if (!direct.empty()) {
    const DictVisitor mark = mark_alt_text_dict(direct);
    for (const std::uint32_t number : reached) {
      auto loaded = store.load_base_object(number);
      if (!loaded) {
        if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
        continue;
      }
      if (*loaded == nullptr) continue;
      // The visitor takes a dictionary it could change, so the walk gets a copy and the store is
      // left as it was.
      syntax::Object copy = **loaded;
      OSMIRA_TRY_VOID(walk_value_dicts(copy, 0, budget, number, mark));
    }
  }

  std::set<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>> reported;
  for (const RemovedPropertyList& list : removed) {
    OSMIRA_TRY_VOID(budget.take());
    bool present = false;
    std::optional<std::uint32_t> object = list.object;
    if (list.source == 1) {
      present = list.source_object && reached.contains(*list.source_object);
      object = list.source_object;
    } else {
      const auto found = direct.find(syntax::object_to_bytes(syntax::Object(list.dict)));
      present = found != direct.end() && found->second;
    }
    // The order of the two tests matters: a list that is not present does not claim its pair, so a
    // later one with the same object and index is still reported.
    if (present && reported.emplace(object, list.index).second)
      report.hidden_kept.push_back(HiddenKept{HiddenKeptKind::AlternateTextKept, object, list.index, 1});
  }
  return {};
}

}  // namespace osmirapdf::ops
