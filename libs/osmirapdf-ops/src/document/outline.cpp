/*
 * Adds, updates, moves and deletes outline items. Each op loads the outline into nodes that refer
 * to each other by index, checks its targets, changes the nodes in memory and hands the result to
 * commit_outline_edit. A node's place is recorded twice, in its own parent field and in its
 * parent's kids or the top list, and the two must agree before the commit. Title, target and style
 * are written to the item's own object instead.
 */
#include "osmirapdf/ops/document/outline.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/model/outline_edit.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/link_targets.hpp"
#include "osmirapdf/ops/pages/outline_items.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using model::EditableOutline;
using syntax::Dictionary;

// The first two alternatives need no anchor; an index that matches none of the cases is taken as
// kOutlineAfter.
model::OutlinePosition model_position(const OutlinePosition& at) {
  switch (at.index()) {
    case 0: return model::OutlinePosition::first();
    case 1: return model::OutlinePosition::last();
    case kOutlineBefore: return model::OutlinePosition::before(std::get<kOutlineBefore>(at).value.id);
    default: return model::OutlinePosition::after(std::get<kOutlineAfter>(at).value.id);
  }
}

// The item an anchored position names, when it names one.
const ElementId* anchor_of(const OutlinePosition& at) {
  if (at.index() == kOutlineBefore) return &std::get<kOutlineBefore>(at).value.id;
  if (at.index() == kOutlineAfter) return &std::get<kOutlineAfter>(at).value.id;
  return nullptr;
}

// No parent means the top level. The reference points into the outline's own vectors, so adding
// nodes while holding it could leave it dangling.
std::vector<std::size_t>& siblings_of(EditableOutline& outline, std::optional<std::size_t> parent) {
  return parent ? outline.nodes[*parent].kids : outline.top;
}

std::expected<std::size_t, OpError> insert_index(const EditableOutline& outline, std::optional<std::size_t> parent,
                                                 const OutlinePosition& at) {
  auto index = model::outline_insert_index(outline, parent, model_position(at));
  if (!index) return std::unexpected(outline_position_error(index.error()));
  return *index;
}

// Takes the node out of the list holding it and answers where it was.
std::size_t unlink_outline_node(EditableOutline& outline, std::size_t node) {
  std::vector<std::size_t>& list = siblings_of(outline, outline.nodes[node].parent);
  const auto place = std::find(list.begin(), list.end(), node);
  // A node missing from its list gives the list's size, and nothing is erased. The node's parent
  // field stays as it was, for the caller to update.
  const auto index = static_cast<std::size_t>(place - list.begin());
  if (place != list.end()) list.erase(place);
  return index;
}

std::expected<EditableOutline, OpError> loaded_outline(const cos::Reader& reader) {
  auto outline = model::load_outline(reader);
  if (!outline) return std::unexpected(OpError(std::move(outline.error())));
  return std::move(*outline);
}

}  // namespace

ExecuteResult execute(EditContext& context, const AddOutlineItem& args) {
  cos::ObjectStore& store = context.document.store();
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(EditableOutline outline, loaded_outline(reader));
  if (args.parent) OSMIRA_TRY_VOID(outline_target(outline, *args.parent));

  Dictionary item;
  set_optional_text(item, "Title", syntax::Patch<std::string>::set(args.title));
  OSMIRA_TRY_VOID(target_to_action(reader, item, args.target));
  write_outline_style(args.style, item);
  // The node needs the number of a stored object, so the object is added before the position is
  // checked; if the position is refused, the rollback in apply_op takes the object out again.
  OSMIRA_TRY(const syntax::ObjectId object, store.add_object(syntax::Object(std::move(item))));

  auto inserted = model::insert_outline_node(outline, object.number, object.generation, args.parent,
                                             model_position(args.at));
  if (!inserted) return std::unexpected(outline_position_error(inserted.error()));
  OpChangeRecord record;
  record.created_outline_items.push_back(*inserted);
  return commit_outline_edit(store, outline, std::move(record));
}

ExecuteResult execute(EditContext& context, const UpdateOutlineItem& args) {
  cos::ObjectStore& store = context.document.store();
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(EditableOutline outline, loaded_outline(reader));
  OSMIRA_TRY(const syntax::ObjectId object, outline_target(outline, args.item));

  if (args.title || args.target || args.style) {
    OSMIRA_TRY(const auto stored, store.get_object(object));
    const Dictionary* current = stored && *stored ? (*stored)->as_dictionary() : nullptr;
    Dictionary item = current != nullptr ? *current : Dictionary{};
    if (args.title) set_optional_text(item, "Title", syntax::Patch<std::string>::set(*args.title));
    if (args.target) OSMIRA_TRY_VOID(target_to_action(reader, item, *args.target));
    if (args.style) write_outline_style(*args.style, item);
    // Equal dictionaries are not written again. A missing object, or one that isn't a dictionary,
    // is written from what was set on an empty one.
    if (current == nullptr || item != *current) OSMIRA_TRY_VOID(store.put_object(object, syntax::Object(std::move(item))));
  }
  // The open state is set on the loaded node, not in the dictionary above, and is left to
  // commit_outline_edit to store.
  if (args.open) {
    auto set = model::set_outline_item_flag(outline.nodes, args.item, *args.open);
    if (!set) return std::unexpected(outline_position_error(set.error()));
  }
  return commit_outline_edit(store, outline, OpChangeRecord{});
}

ExecuteResult execute(EditContext& context, const MoveOutlineItem& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(EditableOutline outline, loaded_outline(store.reader()));
  OSMIRA_TRY_VOID(outline_target(outline, args.item));
  const std::size_t node = *model::find_outline_item(outline.nodes, args.item);

  std::optional<std::size_t> parent;
  if (args.parent) {
    parent = model::find_outline_item(outline.nodes, *args.parent);
    if (!parent) return std::unexpected(outline_position_error({model::OutlineEditError::Kind::UnknownItem, *args.parent}));
    // Placing an item under one of its own descendants would cut the branch off from the top list
    // and close it into a loop.
    const std::vector<std::size_t> below = model::outline_subtree(outline.nodes, node);
    if (std::ranges::find(below, *parent) != below.end()) return std::unexpected(outline_move_into_itself(args.item));
  }
  // The item can't be its own anchor, since it has left the list when the final index is asked
  // for.
  if (const ElementId* anchor = anchor_of(args.at); anchor != nullptr && *anchor == args.item)
    return std::unexpected(outline_move_into_itself(args.item));

  // Asked once with the item in place, so that a bad anchor is reported as given.
  OSMIRA_TRY_VOID(insert_index(outline, parent, args.at));
  unlink_outline_node(outline, node);
  // Unlinking shifts later siblings, so the index is asked for again. Moving A before C in A, B, C
  // gives 2 at first and 1 once A is out; inserting at 1 yields B, A, C, where 2 would yield B, C,
  // A.
  OSMIRA_TRY(const std::size_t index, insert_index(outline, parent, args.at));
  std::vector<std::size_t>& list = siblings_of(outline, parent);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), node);
  outline.nodes[node].parent = parent;
  return commit_outline_edit(store, outline, OpChangeRecord{});
}

ExecuteResult execute(EditContext& context, const DeleteOutlineItem& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(EditableOutline outline, loaded_outline(store.reader()));
  OSMIRA_TRY_VOID(outline_target(outline, args.item));
  const std::size_t node = *model::find_outline_item(outline.nodes, args.item);

  const std::optional<std::size_t> parent = outline.nodes[node].parent;
  const std::size_t index = unlink_outline_node(outline, node);
  if (args.children == OutlineChildrenMode::Promote) {
    // The children take the item's old place in their order: deleting B from A, B, C when B holds
    // x and y gives A, x, y, C. Clearing kids keeps the removed node from claiming them as well.
    std::vector<std::size_t> children = std::move(outline.nodes[node].kids);
    outline.nodes[node].kids.clear();
    for (const std::size_t child : children) outline.nodes[child].parent = parent;
    std::vector<std::size_t>& list = siblings_of(outline, parent);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), children.begin(), children.end());
    outline.nodes[node].removed = true;
  } else {
    // Nodes are only marked, not erased, so the indexes that other nodes hold stay valid.
    for (const std::size_t gone : model::outline_subtree(outline.nodes, node)) outline.nodes[gone].removed = true;
  }
  return commit_outline_edit(store, outline, OpChangeRecord{});
}

}  // namespace osmirapdf::ops
