#include "osmirapdf/ops/sanitise/alt_text.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"

#include "osmirapdf/ops/sanitise/reachable.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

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
  OSMIRA_TRY_VOID(budget.take(map.size()));
  cache = std::move(map);
  return &*cache;
}

void add_element_refs(std::set<syntax::ObjectId>& ids, std::span<const syntax::Object> values) {
  for (const syntax::Object& value : values) {
    if (const syntax::ObjectId* reference = value.as_reference()) ids.insert(*reference);
  }
}

std::expected<void, OpError> strip_element_alt_text(cos::ObjectStore& store, const std::set<syntax::ObjectId>& elements,
                                                    std::optional<std::uint32_t> page_index, SanitiseReport& report,
                                                    WorkBudget& budget) {
  std::set<std::uint32_t> seen;
  for (const syntax::ObjectId start : elements) {
    syntax::ObjectId element = start;
    for (std::size_t depth = 0;;) {
      if (!seen.insert(element.number).second) break;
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
      if (type && *type == "StructTreeRoot") break;
      ++depth;
      if (std::ranges::any_of(kAltTextKeys, [&](std::string_view key) { return syntax::dict_contains(*dict, key); })) {
        auto current = store.get_object(element);
        if (!current) return std::unexpected(OpError(std::move(current.error())));
        if (*current && **current != nullptr) {
          syntax::Object copy = ***current;
          syntax::Dictionary* target = copy.as_stream() != nullptr ? &copy.as_stream()->dict() : copy.as_dictionary();
          if (target != nullptr) {
            for (const std::string_view key : kAltTextKeys) syntax::dict_remove(*target, key);
          }
          if (copy != ***current) {
            if (auto written = store.put_object(element, std::move(copy)); !written)
              return std::unexpected(OpError(std::move(written.error())));
          }
        }
        report.hidden_content.push_back(SanitiseItem{SanitiseItemKind::AlternateText, element.number, std::nullopt,
                                                     page_index, std::string("structure"), std::nullopt});
        break;
      }
      const syntax::Object* parent = syntax::dict_get(*dict, "P");
      const syntax::ObjectId* up = parent != nullptr ? parent->as_reference() : nullptr;
      if (up == nullptr) break;
      element = *up;
    }
  }
  return {};
}

std::expected<void, OpError> strip_holder_alt_text(cos::ObjectStore& store, std::uint32_t holder,
                                                   const syntax::Dictionary& holder_dict,
                                                   const std::optional<std::set<std::int64_t>>& mcids,
                                                   SanitiseReport& report, ParentTreeCache& cache, WorkBudget& budget) {
  std::set<syntax::ObjectId> elements;
  std::uint64_t unresolved = 0;
  if (const auto key = syntax::dict_get_int(holder_dict, "StructParents"); key && (!mcids || !mcids->empty())) {
    OSMIRA_TRY_VOID(budget.take());
    OSMIRA_TRY(const ParentTreeMap* map, parent_tree_map(store, cache, budget));
    const auto found = map->find(*key);
    const syntax::Array* array = nullptr;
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
      unresolved += mcids ? mcids->size() : 1;
    } else if (mcids) {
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
  if (const auto key = syntax::dict_get_int(holder_dict, "StructParent")) {
    OSMIRA_TRY_VOID(budget.take());
    OSMIRA_TRY(const ParentTreeMap* map, parent_tree_map(store, cache, budget));
    const auto found = map->find(*key);
    const syntax::ObjectId* reference = found != map->end() ? found->second.as_reference() : nullptr;
    if (reference != nullptr) {
      elements.insert(*reference);
    } else {
      ++unresolved;
    }
  }
  if (unresolved > 0) {
    report.hidden_kept.push_back(HiddenKept{HiddenKeptKind::AlternateTextKept, holder, std::nullopt,
                                            static_cast<std::uint32_t>(std::min<std::uint64_t>(unresolved, 0xFFFFFFFF))});
  }
  return strip_element_alt_text(store, elements, std::nullopt, report, budget);
}

DictVisitor mark_alt_text_dict(DirectPropertyLists& lists) {
  return [&lists](std::uint32_t /*holder*/, syntax::Dictionary& dict) -> std::expected<bool, OpError> {
    for (const std::string_view key : kAltTextKeys) {
      if (!syntax::dict_contains(dict, key)) continue;
      const auto found = lists.find(syntax::object_to_bytes(syntax::Object(dict)));
      if (found != lists.end()) found->second = true;
      break;
    }
    return false;
  };
}

std::expected<void, OpError> report_property_alt_text_kept(const cos::ObjectStore& store,
                                                           std::span<const RemovedPropertyList> removed,
                                                           SanitiseReport& report, WorkBudget& budget) {
  if (removed.empty()) return {};
  OSMIRA_TRY(const std::set<std::uint32_t> reached, reachable_objects(store, budget));

  DirectPropertyLists direct;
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
    if (present && reported.emplace(object, list.index).second)
      report.hidden_kept.push_back(HiddenKept{HiddenKeptKind::AlternateTextKept, object, list.index, 1});
  }
  return {};
}

}  // namespace osmirapdf::ops
