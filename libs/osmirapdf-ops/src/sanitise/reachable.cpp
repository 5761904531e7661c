/*
 * Collects the numbers of all objects that can be reached from the trailer, walking depth first
 * with an explicit stack instead of recursion. One key of the catalog can be left out, which shows
 * what is reachable without it. A number is recorded before its object is loaded, so the result
 * can hold numbers of missing or unreadable objects.
 */
#include "osmirapdf/ops/sanitise/reachable.hpp"

#include <utility>
#include <vector>

#include "osmirapdf/ops/sanitise/leftover.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

std::expected<std::set<std::uint32_t>, OpError> reachable_objects(
    const cos::ObjectStore& store, WorkBudget& budget, std::optional<std::string_view> excluded_catalog_key) {
  const syntax::Object* root = syntax::dict_get(store.trailer(), "Root");
  const syntax::ObjectId* catalog = root != nullptr ? root->as_reference() : nullptr;
  // Without a catalog reference there is no number to match the exclusion against, so the walk
  // leaves nothing out.
  if (catalog == nullptr) excluded_catalog_key.reset();

  std::set<std::uint32_t> reached;
  // Keeps each loaded object alive until the walk ends, because the stack holds plain pointers
  // into them.
  std::vector<syntax::SharedObject> loaded_objects;
  WalkStack stack = trailer_root_values(store.trailer());
  const auto push_children = [&stack](const syntax::Object& value, std::optional<std::string_view> skipped) {
    if (const syntax::Array* array = value.as_array()) {
      for (const syntax::Object& item : *array) stack.push_back(&item);
      return;
    }
    const syntax::Dictionary* dict = value.as_dictionary();
    if (const syntax::Stream* stream = value.as_stream()) dict = &stream->dict();
    if (dict == nullptr) return;
    for (const syntax::DictEntry& entry : *dict) {
      if (skipped && entry.key.bytes() == *skipped) continue;
      stack.push_back(&entry.value);
    }
  };
  while (!stack.empty()) {
    const syntax::Object* value = stack.back();
    stack.pop_back();
    if (const syntax::ObjectId* reference = value->as_reference()) {
      // A number seen before is not expanded again, which ends cycles such as a child that points
      // back to its parent.
      if (!reached.insert(reference->number).second) continue;
      auto loaded = store.load_base_object(reference->number);
      if (!loaded) {
        if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
        continue;
      }
      if (*loaded == nullptr) continue;
      OSMIRA_TRY_VOID(budget.take());
      loaded_objects.push_back(std::move(*loaded));
      // The key is skipped only at the top level of the catalog; the same key in another
      // dictionary is followed.
      const bool is_catalog = catalog != nullptr && reference->number == catalog->number;
      push_children(*loaded_objects.back(), is_catalog ? excluded_catalog_key : std::nullopt);
      continue;
    }
    if (!value->is_array() && !value->is_dictionary() && !value->is_stream()) continue;
    OSMIRA_TRY_VOID(budget.take());
    push_children(*value, std::nullopt);
  }
  return reached;
}

}  // namespace osmirapdf::ops
