#include "osmirapdf/ops/sanitise/alt_text.hpp"

#include <set>
#include <utility>

#include "osmirapdf/ops/sanitise/reachable.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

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
