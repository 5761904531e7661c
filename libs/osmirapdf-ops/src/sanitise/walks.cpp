/*
 * Loads, walks, rewrites and deletes objects on behalf of the sanitising steps.
 * rewrite_all_objects loads all objects, lets walk_value_dicts show each dictionary of a copy to
 * the visitor, and stores only the copies that changed. Hard read failures end an operation,
 * whereas load_all_objects skips other unreadable objects. The loading and walking are paid for
 * from one WorkBudget, which bounds the total effort.
 */
#include "osmirapdf/ops/sanitise/walks.hpp"

#include <algorithm>
#include <variant>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/document_scan.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

OpError limit_reached() {
  return OpError(OpError::Kind::SanitiseLimit, "sanitising needs more work than one operation may spend");
}

bool holds_nested(const syntax::Object& value) {
  return value.is_array() || value.is_dictionary() || value.is_stream();
}

}  // namespace

// Separates failures that must stop the work from those that concern a single object and allow it
// to be skipped.
bool is_hard_read_failure(const cos::ReadError& error) {
  using enum cos::ReadError::Kind;
  const auto kind = error.kind();
  return kind == Strict || kind == DataPending || kind == Source;
}

// Spending exactly what is left succeeds. A refusal empties the budget, so it is final: with 5
// units left, taking 8 fails and a later request for 1 fails too.
std::expected<void, OpError> WorkBudget::take(std::uint64_t units) {
  if (units_ < units || units_ == 0) {
    units_ = 0;
    return std::unexpected(limit_reached());
  }
  units_ -= units;
  return {};
}

// Calls the visitor for every dictionary inside one object, stream dictionaries included, and
// returns whether any call changed something. References are not followed, so the holder stays the
// number of the enclosing object at every depth.
std::expected<bool, OpError> walk_value_dicts(syntax::Object& value, std::size_t depth, WorkBudget& budget,
                                              std::uint32_t holder, const DictVisitor& visitor) {
  OSMIRA_TRY_VOID(budget.take());
  if (depth > kMaxWalkDepth) return std::unexpected(limit_reached());
  bool changed = false;
  // Serves arrays and dictionaries alike; value_of returns a reference, so changes reach the
  // object itself and not a temporary.
  const auto walk_children = [&](auto& children, auto&& value_of) -> std::expected<void, OpError> {
    for (auto& child : children) {
      syntax::Object& nested = value_of(child);
      if (!holds_nested(nested)) continue;
      OSMIRA_TRY(const bool child_changed, walk_value_dicts(nested, depth + 1, budget, holder, visitor));
      changed = changed || child_changed;
    }
    return {};
  };
  if (syntax::Array* array = value.as_array()) {
    OSMIRA_TRY_VOID(walk_children(*array, [](syntax::Object& element) -> syntax::Object& { return element; }));
    return changed;
  }
  syntax::Dictionary* dict = value.as_dictionary();
  if (syntax::Stream* stream = value.as_stream()) dict = &stream->dict();
  if (dict == nullptr) return false;
  // The visitor runs before the children are walked, so entries it removes are neither visited nor
  // charged for.
  OSMIRA_TRY(changed, visitor(holder, *dict));
  OSMIRA_TRY_VOID(
      walk_children(dict->entries(), [](syntax::DictEntry& entry) -> syntax::Object& { return entry.value; }));
  return changed;
}

std::expected<std::vector<NumberedObject>, OpError> load_all_objects(const cos::ObjectStore& store,
                                                                     WorkBudget& budget) {
  std::vector<std::uint32_t> numbers = model::collect_object_numbers(store.reader());
  // Numbers edits created come after the file's; the walk is in ascending order.
  std::ranges::sort(numbers);
  // Each number is kept once, so no object is loaded or rewritten twice.
  numbers.erase(std::ranges::unique(numbers).begin(), numbers.end());
  std::vector<NumberedObject> objects;
  objects.reserve(numbers.size());
  for (const std::uint32_t number : numbers) {
    OSMIRA_TRY_VOID(budget.take());
    auto loaded = store.load_base_object(number);
    if (!loaded) {
      if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
      continue;
    }
    // The pointer can be null, which users of the list have to test for.
    objects.emplace_back(number, std::move(*loaded));
  }
  return objects;
}

std::expected<void, OpError> rewrite_all_objects(cos::ObjectStore& store, WorkBudget& budget,
                                                 const DictVisitor& visitor) {
  // Everything is loaded before the first write, so writes cannot change which objects are
  // visited. An error part way leaves the earlier writes in the store.
  OSMIRA_TRY(const auto objects, load_all_objects(store, budget));
  for (const auto& [number, object] : objects) {
    if (object == nullptr) continue;
    // The loaded object is shared, so the visitor must edit a copy.
    syntax::Object copy = clone_object(*object);
    OSMIRA_TRY(const bool changed, walk_value_dicts(copy, 0, budget, number, visitor));
    if (!changed) continue;
    // Keeps the generation the object already has, so that existing references still match it.
    auto written = store.put_object({number, current_generation(store, number)}, std::move(copy));
    if (!written) return std::unexpected(OpError(std::move(written.error())));
  }
  return {};
}

// References pair a number with a generation, so reads, writes and deletions here ask for the
// current one first. A number found neither in the file nor in the overlay gets 0.
std::uint16_t current_generation(const cos::ObjectStore& store, std::uint32_t number) {
  const cos::ObjectLocation where = store.object_slot_state(number);
  if (const auto* in_file = std::get_if<cos::InFile>(&where)) return in_file->generation;
  if (!std::holds_alternative<cos::InOverlay>(where)) return 0;
  // A replaced base object keeps the base generation; a created one has 0.
  const cos::XrefEntry* entry = store.reader().entry(number);
  const auto* in_use = entry != nullptr ? std::get_if<cos::XrefInUse>(entry) : nullptr;
  return in_use != nullptr ? in_use->generation : 0;
}

// Passes on every read failure, including the soft ones that load_all_objects skips.
std::expected<bool, OpError> object_exists(const cos::ObjectStore& store, std::uint32_t number) {
  auto found = store.get_object({number, current_generation(store, number)});
  if (!found) return std::unexpected(OpError(std::move(found.error())));
  return found->has_value();
}

// An absent object counts as success, so deleting the same number twice does no harm.
std::expected<void, OpError> delete_if_present(cos::ObjectStore& store, std::uint32_t number) {
  OSMIRA_TRY(const bool exists, object_exists(store, number));
  if (!exists) return {};
  auto deleted = store.delete_object({number, current_generation(store, number)});
  if (!deleted) return std::unexpected(OpError(std::move(deleted.error())));
  return {};
}

// Follows a reference to the name. A missing key, a target that is gone and a value that is not a
// name all give nullopt, so a caller that must tell them apart has to test for the key itself.
std::expected<std::optional<syntax::Bytes>, OpError> dict_resolved_name(const cos::ObjectStore& store,
                                                                        const syntax::Dictionary& dict,
                                                                        syntax::BytesView key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return std::nullopt;
  auto resolved = cos::resolve_owned(store.reader(), *value);
  if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
  if (!*resolved) return std::nullopt;
  const syntax::Name* name = (**resolved)->as_name();
  if (name == nullptr) return std::nullopt;
  return name->to_bytes();
}

// Lists only references held directly as entry values, in entry order and with repeats; those
// inside nested arrays or dictionaries are left out.
std::vector<std::uint32_t> referenced_objects(const syntax::Dictionary& dict) {
  std::vector<std::uint32_t> numbers;
  for (const syntax::DictEntry& entry : dict.entries()) {
    if (const syntax::ObjectId* id = entry.value.as_reference()) numbers.push_back(id->number);
  }
  return numbers;
}

// Turns a failed read of the page tree into an OpError, so callers can pass it on like the other
// errors here.
std::expected<model::PageTree, OpError> sanitise_page_list(const cos::ObjectStore& store) {
  auto pages = model::read_page_tree(store.reader());
  if (!pages) return std::unexpected(OpError(std::move(pages.error())));
  return std::move(*pages);
}

}  // namespace osmirapdf::ops
