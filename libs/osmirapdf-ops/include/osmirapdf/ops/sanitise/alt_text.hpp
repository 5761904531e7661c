#pragma once

// Alternate text that outlives the content it described. The structure elements of
// removed content lose their ActualText, Alt and E (the nearest element up the parent
// chain that has any), or are reported as kept when they cannot be told. A
// marked-content property list removed with hidden content may still be an object of
// the file, or an equal dictionary may still be held by what stays: such text is
// reported as kept, once per place.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/hidden/findings.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::ops {

// Elements walked up one parent chain at most: a deeper chain is a loop or hostile,
// and its alternate text is reported as kept.
inline constexpr std::size_t kStructureWalkLimit = 65;

// The ParentTree flattened, read at most once per sanitise run; none until then.
using ParentTreeCache = std::optional<ParentTreeMap>;

// The cached map, read and charged (one unit per entry) on first use. A ParentTree
// that is missing or no number tree reads as empty; hard read failures pass on.
[[nodiscard]] std::expected<const ParentTreeMap*, OpError> parent_tree_map(const cos::ObjectStore& store,
                                                                          ParentTreeCache& cache,
                                                                          WorkBudget& budget);

// The ids of the references among the values.
void add_element_refs(std::set<syntax::ObjectId>& ids, std::span<const syntax::Object> values);

// For each element, ascending: the first element up its parent chain (the structure
// root never) holding alternate text loses all three keys, written back only when
// the copy differs, with one alternate-text item per chain.
[[nodiscard]] std::expected<void, OpError> strip_element_alt_text(cos::ObjectStore& store,
                                                                const std::set<syntax::ObjectId>& elements,
                                                                std::optional<std::uint32_t> page_index,
                                                                SanitiseReport& report, WorkBudget& budget);

// The elements a content holder (a page, a form, an XObject) maps to through its
// StructParents (only the given MCIDs, when given) and StructParent, stripped; what
// leads nowhere is counted as kept under the holder.
[[nodiscard]] std::expected<void, OpError> strip_holder_alt_text(cos::ObjectStore& store, std::uint32_t holder,
                                                               const syntax::Dictionary& holder_dict,
                                                               const std::optional<std::set<std::int64_t>>& mcids,
                                                               SanitiseReport& report, ParentTreeCache& cache,
                                                               WorkBudget& budget);

// A removed direct property list, as the serialiser writes it (so key order counts),
// to whether an equal dictionary is still held somewhere.
using DirectPropertyLists = std::map<syntax::Bytes, bool>;

// Marks the lists equal to a dictionary that holds alternate text; never changes
// the dictionary.
DictVisitor mark_alt_text_dict(DirectPropertyLists& lists);

// One alternate-text-kept entry per (object, index) of the removed lists still
// present: a list of its own still reached from the trailer, or a direct one equal to
// a dictionary a reached object holds. An empty list reads nothing.
[[nodiscard]] std::expected<void, OpError> report_property_alt_text_kept(const cos::ObjectStore& store,
                                                                       std::span<const RemovedPropertyList> removed,
                                                                       SanitiseReport& report, WorkBudget& budget);

}  // namespace osmirapdf::ops
