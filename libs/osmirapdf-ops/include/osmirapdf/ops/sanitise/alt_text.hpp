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
#include <functional>
#include <set>
#include <span>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/page_tree.hpp"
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

// What the content rewrites of one sanitise run hand on to the clean-up of its
// structure tree, owned by the run.
struct ContentRewriteContext {
  ParentTreeCache parent_tree;
  std::vector<RemovedPropertyList> removed_property_lists;
  // The XObjects whose drawing the rewrites took out.
  std::set<std::uint32_t> removed_xobjects;
  // The elements this run took alternate text from. Met again, one is reported
  // again and ends its chain, so the text of an element further up, which still
  // describes what stays, is kept.
  std::set<std::uint32_t> stripped_elements;
};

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
                                                                SanitiseReport& report,
                                                                ContentRewriteContext& context,
                                                                WorkBudget& budget);

// The elements a content holder (a page, a form, an XObject) maps to through its
// StructParents (only the given MCIDs, when given) and StructParent, stripped; what
// leads nowhere is counted as kept under the holder.
[[nodiscard]] std::expected<void, OpError> strip_holder_alt_text(cos::ObjectStore& store, std::uint32_t holder,
                                                               const syntax::Dictionary& holder_dict,
                                                               const std::optional<std::set<std::int64_t>>& mcids,
                                                               SanitiseReport& report,
                                                               ContentRewriteContext& context, WorkBudget& budget);

// The XObjects the object's content draws, when it is a form; nothing otherwise.
[[nodiscard]] std::expected<std::set<std::uint32_t>, OpError> form_xobjects_drawn(const cos::ObjectStore& store,
                                                                                std::uint32_t number,
                                                                                WorkBudget& budget);

enum class PageWalkStep : std::uint8_t { GoOn, Stop };

using PageContentVisitor =
    std::function<std::expected<PageWalkStep, OpError>(const model::PageHandle& page, const content::PageContent& content)>;

// Every page whose content parses, in page order, until the visitor stops; answers
// Stop when it did. A page that does not parse costs what the finder charges for it
// and is skipped.
[[nodiscard]] std::expected<PageWalkStep, OpError> for_each_page_content(const cos::ObjectStore& store,
                                                                       WorkBudget& budget,
                                                                       const PageContentVisitor& visit);

// Adds what each page draws to the set.
PageContentVisitor collect_page_xobjects(const cos::ObjectStore& store, WorkBudget& budget,
                                         std::set<std::uint32_t>& in_use);

// The holders among the removed XObjects, and the forms only they draw, lose the
// alternate text of their elements, unless something that stays still draws them:
// then that is reported as kept. Empties the context's removed XObjects.
[[nodiscard]] std::expected<void, OpError> strip_alt_text_of_removed_objects(cos::ObjectStore& store,
                                                                           SanitiseReport& report,
                                                                           ContentRewriteContext& context,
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
