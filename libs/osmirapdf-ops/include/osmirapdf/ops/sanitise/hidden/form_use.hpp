#pragma once

// Which forms something other than the walked page content draws or points at: an
// annotation's appearance, a tiling pattern, a glyph procedure, a page outside the
// page tree, a page template, any other object. Rewriting such a form would change
// what those places show, so the answer names them; when the content that stays
// cannot be read, or draws by name with nothing to look the name up in, the answer
// is incomplete and no form may be rewritten at all.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/hidden/streams.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The inventory's forms by object number.
using FormCandidates = std::map<std::uint32_t, ContentStreamEntry>;

struct FormUse {
  // Every object drawn or referred to from outside the walked pages, and all they
  // draw in turn.
  std::set<std::uint32_t> used;
  // False when what stays could not be read: then no form may be rewritten.
  bool complete = true;
  friend bool operator==(const FormUse&, const FormUse&) = default;
};

// Nesting below one object that a reference search follows at most.
inline constexpr std::size_t kMaxFormReferenceDepth = 256;

// `other_streams` are the inventory's patterns and glyph procedures; `pages` the
// page list the analysis walked.
[[nodiscard]] std::expected<FormUse, OpError> find_forms_used_elsewhere(const cos::ObjectStore& store,
                                                                      const FormCandidates& candidates,
                                                                      std::span<const ContentStreamEntry> other_streams,
                                                                      const model::PageTree& pages,
                                                                      WorkBudget& budget);

// The objects every annotation's appearance dictionary names, states included.
[[nodiscard]] std::expected<std::set<std::uint32_t>, OpError> appearance_stream_objects(const cos::ObjectStore& store,
                                                                                      WorkBudget& budget);

// The candidates the value points at, other than through an XObject resource
// dictionary (there a form counts only when something draws it), a structure
// element's content reference or page-piece data.
[[nodiscard]] std::expected<void, OpError> collect_form_references(const syntax::Object& value, bool in_xobject_dict,
                                                                 const FormCandidates& candidates, WorkBudget& budget,
                                                                 std::size_t depth, std::vector<std::uint32_t>& found);

// Appends what the operations draw; false when they draw by name with no resources
// to look the name up in.
[[nodiscard]] std::expected<bool, OpError> record_drawn_xobjects(const cos::ObjectStore& store,
                                                               std::span<const content::ContentOp> ops,
                                                               const syntax::Dictionary* resources,
                                                               WorkBudget& budget, std::vector<std::uint32_t>& found);

// A copy of the dictionary the key leads to (a stream's dictionary for a stream);
// none when it is missing, unreadable or something else.
[[nodiscard]] std::expected<std::optional<syntax::Dictionary>, OpError> resolve_dict_value(
    const cos::ObjectStore& store, const syntax::Dictionary& dict, syntax::BytesView key);

// The object numbers of the pages from `first` up to `end`, those that are objects
// of their own.
std::set<std::uint32_t> page_object_numbers(const model::PageTree& pages, std::size_t first, std::size_t end);

}  // namespace osmirapdf::ops
