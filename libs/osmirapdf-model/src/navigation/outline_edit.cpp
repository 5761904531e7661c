/*
 * Loads a document's outline into a flat vector of nodes, edits it there, and writes it back as
 * linked objects. Nodes refer to one another by index: kids and top lists hold the order, and the
 * stored Parent, Prev, Next, First, Last and Count entries are derived from those lists, not
 * edited directly. The insert and flag functions change only memory, so write_outline has to run
 * before the store reflects them. Loading and writing share outline_links, one to detect a stored
 * outline that disagrees with the tree, the other to bring it into line.
 */
#include "osmirapdf/model/outline_edit.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "document/catalog_update.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/values.hpp"

namespace osmirapdf::model {

namespace {

using cos::ReadError;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;


// Yields nothing for a node still held as a direct dictionary or for an index outside the list,
// because a link can only name an indirect object.
std::optional<ObjectId> object_of(const std::vector<OutlineEditNode>& nodes, std::size_t node) {
  if (node >= nodes.size()) return std::nullopt;
  if (const auto* id = std::get_if<ObjectId>(&nodes[node].object)) return *id;
  return std::nullopt;
}

// An absent target removes the key, so an item that moves to the front of its list also loses the
// Prev it had before.
void set_link(Dictionary& dict, std::string_view key, const std::optional<ObjectId>& target) {
  if (target) {
    syntax::dict_set_ref(dict, key, target->number, target->generation);
  } else {
    syntax::dict_remove(dict, key);
  }
}

// T of a node: each kid with what it shows below it.
std::int64_t shown_below(const std::vector<OutlineEditNode>& nodes,
                         const std::vector<std::size_t>& kids) {
  // With kid A open over two leaves and kid B closed, the total is (2 + 1) + (0 + 1) = 4. Whether
  // the parent itself is open plays no part here; outline_links turns that into the sign.
  std::int64_t total = 0;
  for (const std::size_t kid : kids) {
    total += static_cast<std::int64_t>(visible_descendants(nodes, kid)) + 1;
  }
  return total;
}

// The size test comes first because std::equal with three iterators would read past the end of a
// shorter b.
bool same_entries(const Dictionary& a, const Dictionary& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The links, and the Count of a node with children from the items shown below it:
// what a reader goes by, so what decides whether the stored outline needs repair.
Dictionary counted_outline_links(const OutlineLinks& links, const Dictionary& stored) {
  Dictionary updated = apply_outline_links(links, stored);
  // A childless node keeps its stored Count here, so a stray value on a leaf does not by itself
  // mark the outline for repair.
  if (links.has_kids) syntax::dict_set_int(updated, "Count", links.count);
  return updated;
}

// The dictionary as writing the tree leaves it: a childless node also loses a Count
// other than 0, which readers ignore.
Dictionary written_outline_entry(const OutlineLinks& links, const Dictionary& stored) {
  Dictionary updated = counted_outline_links(links, stored);
  if (links.has_kids) return updated;
  // A Count that is not an integer goes too; only an integer 0 may stay on a childless node.
  if (const Object* count = syntax::dict_get(updated, "Count");
      count != nullptr && !(count->as_integer() && *count->as_integer() == 0))
    syntax::dict_remove(updated, "Count");
  return updated;
}

}  // namespace

// Copies the reader's outline model into editable nodes and sets needs_repair by comparing the
// stored links with those the tree implies. A failed read at any step is returned as the error,
// with no partial outline.
std::expected<EditableOutline, ReadError> load_outline(const cos::Reader& reader) {
  EditableOutline outline;
  auto cat = cos::catalog(reader);
  if (!cat) return std::unexpected(cat.error());
  if (const Object* stored = syntax::dict_get(**cat, "Outlines")) {
    if (const auto* d = stored->as_dictionary()) {
      outline.root = *d;
    } else if (const auto* ref = stored->as_reference()) {
      auto resolved = cos::resolve_owned(reader, *stored);
      if (!resolved) return std::unexpected(resolved.error());
      // A reference that does not lead to a dictionary leaves root empty, and write_outline then
      // creates a new root if there are top-level items.
      if (*resolved && dict_of(***resolved) != nullptr) outline.root = *ref;
    }
  }

  auto model = read_outline(reader);
  if (!model) return std::unexpected(model.error());

  struct Pending {
    std::size_t item;
    std::optional<std::size_t> parent;
  };
  std::vector<Pending> stack;
  // Pushing in reverse makes the stack pop siblings in document order. Nodes are therefore stored
  // parent first, and at.parent always names a node already in the vector.
  for (auto it = model->roots.rbegin(); it != model->roots.rend(); ++it) stack.push_back({*it, {}});
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    if (at.item >= model->items.size()) continue;
    const OutlineNode& item = model->items[at.item];
    OutlineEditNode node;
    node.parent = at.parent;
    node.id = item.id;
    const auto holder = item.id.holder_object();
    // An item that is an object of its own keeps just its reference. One nested inside something
    // else is copied as a dictionary, which write_outline later stores as a separate object.
    if (item.id.path.empty() && holder) {
      node.object = *holder;
    } else {
      node.object = item.dict ? *item.dict : Dictionary{};
    }
    auto open = outline_count(*model, at.item);
    if (!open) return std::unexpected(open.error());
    node.open = *open;
    // The index is the node's position once pushed; kids carry it as their parent because a
    // pointer would not survive growth of the vector.
    const std::size_t index = outline.nodes.size();
    outline.nodes.push_back(std::move(node));
    if (at.parent) {
      outline.nodes[*at.parent].kids.push_back(index);
    } else {
      outline.top.push_back(index);
    }
    for (auto kid = item.children.rbegin(); kid != item.children.rend(); ++kid) {
      stack.push_back({*kid, index});
    }
  }

  // Direct items cannot be the target of a link, so a single one is enough to require repair
  // without comparing anything.
  const bool any_direct = std::any_of(outline.nodes.begin(), outline.nodes.end(), [](const auto& n) {
    return std::holds_alternative<Dictionary>(n.object);
  });
  if (any_direct || std::holds_alternative<Dictionary>(outline.root)) {
    outline.needs_repair = true;
  } else if (std::holds_alternative<std::monostate>(outline.root)) {
    // With no usable root there is something to repair only if items were found anyway.
    outline.needs_repair = !outline.top.empty();
  } else {
    // Root and items are all indirect here, so each stored dictionary can be checked against its
    // derived links; the first mismatch or non-dictionary settles it.
    for (const auto& links : outline_links(outline, std::get<ObjectId>(outline.root))) {
      auto stored = cos::resolve_owned(reader, Object(links.object));
      if (!stored) return std::unexpected(stored.error());
      const Dictionary* dict = *stored ? dict_of(***stored) : nullptr;
      if (dict == nullptr || !same_entries(counted_outline_links(links, *dict), *dict)) {
        outline.needs_repair = true;
        break;
      }
    }
  }
  return outline;
}

// Counts the items a reader sees below a node, excluding the node itself. An open node with kids A
// (open, two leaves) and B (closed, three leaves) gives A, B and A's two leaves, so 4; a closed
// node gives 0.
std::size_t visible_descendants(const std::vector<OutlineEditNode>& nodes, std::size_t node) {
  if (node >= nodes.size() || !nodes[node].open) return 0;
  std::size_t count = 0;
  std::vector<std::size_t> stack(nodes[node].kids.rbegin(), nodes[node].kids.rend());
  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    ++count;
    // A closed item is counted, but nothing below it is.
    if (at < nodes.size() && nodes[at].open) {
      stack.insert(stack.end(), nodes[at].kids.rbegin(), nodes[at].kids.rend());
    }
  }
  return count;
}

// Derives the links for the root, which comes first, and then for the items reachable from top,
// parents before kids. Nodes that no list mentions get no entry, so taking an index out of its
// list is what unlinks it.
std::vector<OutlineLinks> outline_links(const EditableOutline& outline, ObjectId root) {
  const auto& nodes = outline.nodes;
  std::vector<OutlineLinks> out;
  OutlineLinks head;
  head.object = root;
  head.is_root = true;
  if (!outline.top.empty()) {
    head.first = object_of(nodes, outline.top.front());
    head.last = object_of(nodes, outline.top.back());
  }
  head.has_kids = !outline.top.empty();
  head.count = shown_below(nodes, outline.top);
  out.push_back(head);

  struct Visit {
    std::size_t node;
    // Points into top or a kids vector of the outline, which is const here and so cannot
    // reallocate during the walk.
    const std::vector<std::size_t>* siblings;
    std::size_t place;
  };
  std::vector<Visit> stack;
  for (std::size_t i = outline.top.size(); i-- > 0;) stack.push_back({outline.top[i], &outline.top, i});
  while (!stack.empty()) {
    const Visit at = stack.back();
    stack.pop_back();
    // Skipping a node without an object also skips everything below it, which is why write_outline
    // turns direct nodes into objects before it calls this.
    const auto own = object_of(nodes, at.node);
    if (!own) continue;  // direct, or an index outside the list
    const OutlineEditNode& node = nodes[at.node];
    OutlineLinks links;
    links.object = *own;
    links.parent = node.parent ? object_of(nodes, *node.parent) : std::nullopt;
    // Top-level items have no parent node, and their Parent is the outline root.
    if (!links.parent) links.parent = root;
    if (at.place > 0) links.prev = object_of(nodes, (*at.siblings)[at.place - 1]);
    if (at.place + 1 < at.siblings->size()) links.next = object_of(nodes, (*at.siblings)[at.place + 1]);
    if (!node.kids.empty()) {
      links.first = object_of(nodes, node.kids.front());
      links.last = object_of(nodes, node.kids.back());
    }
    links.has_kids = !node.kids.empty();
    const std::int64_t shown = shown_below(nodes, node.kids);
    // The sign carries the open state. A closed item with three kids, one of them open over two
    // leaves, shows 3 + 2 = 5 below it when opened and so gets -5.
    links.count = node.open ? shown : -shown;
    out.push_back(links);
    for (std::size_t i = node.kids.size(); i-- > 0;) stack.push_back({node.kids[i], &node.kids, i});
  }
  return out;
}

Dictionary apply_outline_links(const OutlineLinks& links, Dictionary dict) {
  // The root has no parent or siblings, so any such keys in its dictionary are left as they are.
  if (!links.is_root) {
    set_link(dict, "Parent", links.parent);
    set_link(dict, "Prev", links.prev);
    set_link(dict, "Next", links.next);
  }
  set_link(dict, "First", links.first);
  set_link(dict, "Last", links.last);
  return dict;
}

// Works in three steps that depend on their order: give direct items object ids, make sure the
// root is an object the catalog names, then write the links, which need all those ids.
// needs_repair is cleared only on success.
std::expected<void, ReadError> write_outline(EditableOutline& outline, cos::ObjectStore& store) {
  for (auto& node : outline.nodes) {
    const auto* direct = std::get_if<Dictionary>(&node.object);
    if (direct == nullptr) continue;
    auto added = store.add_object(Object(*direct));
    if (!added) return std::unexpected(added.error());
    // Recorded at once, so a later failure does not make a second call add this item again.
    node.object = *added;
    // The id changes with the object, so an id taken for this item before the write no longer
    // finds it.
    node.id = ElementId::of_object(IdKind::OutlineItem, *added);
  }

  // No root and no items means there is nothing to store, so no empty outline is created.
  if (std::holds_alternative<std::monostate>(outline.root) && outline.top.empty()) {
    outline.needs_repair = false;
    return {};
  }
  if (!std::holds_alternative<ObjectId>(outline.root)) {
    Dictionary dict;
    if (const auto* direct = std::get_if<Dictionary>(&outline.root)) {
      dict = *direct;
    } else {
      syntax::dict_set_name(dict, "Type", "Outlines");
    }
    auto added = store.add_object(Object(std::move(dict)));
    if (!added) return std::unexpected(added.error());
    if (auto set = detail::update_catalog_entry(store, "Outlines", Object(*added)); !set) {
      return std::unexpected(set.error());
    }
    outline.root = *added;
  }

  for (const auto& links : outline_links(outline, std::get<ObjectId>(outline.root))) {
    auto stored = store.get_object(links.object);
    if (!stored) return std::unexpected(stored.error());
    const Dictionary* dict = *stored ? dict_of(***stored) : nullptr;
    if (dict == nullptr) continue;
    Dictionary updated = written_outline_entry(links, *dict);
    // Objects whose entries already match are not put back, which keeps an unchanged item out of
    // the store's writes.
    if (same_entries(updated, *dict)) continue;
    if (auto put = store.put_object(links.object, Object(std::move(updated))); !put) {
      return std::unexpected(put.error());
    }
  }
  outline.needs_repair = false;
  return {};
}

// Lists the node and all its descendants, parents first, closed branches included. The kids lists
// must form a tree, as visited nodes are not tracked.
std::vector<std::size_t> outline_subtree(const std::vector<OutlineEditNode>& nodes, std::size_t node) {
  std::vector<std::size_t> out;
  std::vector<std::size_t> stack = {node};
  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    out.push_back(at);
    if (at < nodes.size()) stack.insert(stack.end(), nodes[at].kids.rbegin(), nodes[at].kids.rend());
  }
  return out;
}

std::optional<std::size_t> find_outline_item(const std::vector<OutlineEditNode>& nodes,
                                             const ElementId& id) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Removed nodes keep their slot so that other indices stay valid, and they must be passed over
    // here.
    if (!nodes[i].removed && nodes[i].id == id) return i;
  }
  return std::nullopt;
}

std::expected<void, OutlineEditError> set_outline_item_flag(std::vector<OutlineEditNode>& nodes,
                                                            const ElementId& id, bool open) {
  const auto found = find_outline_item(nodes, id);
  if (!found) return std::unexpected(OutlineEditError{OutlineEditError::Kind::UnknownItem, id});
  // Only the flag changes; the sign of Count follows at the next write_outline.
  nodes[*found].open = open;
  return {};
}

// Turns a position into an index in the parent's kids, or in top when the parent is absent or out
// of range. In a list of nodes 4, 7, 9, Before 7 gives 1 and After 7 gives 2.
std::expected<std::size_t, OutlineEditError> outline_insert_index(const EditableOutline& outline,
                                                                  std::optional<std::size_t> parent,
                                                                  const OutlinePosition& position) {
  const std::vector<std::size_t>& list =
      parent && *parent < outline.nodes.size() ? outline.nodes[*parent].kids : outline.top;
  using Kind = OutlinePosition::Kind;
  if (position.kind == Kind::First) return 0;
  if (position.kind == Kind::Last) return list.size();
  const auto found = find_outline_item(outline.nodes, position.item);
  if (!found) {
    return std::unexpected(OutlineEditError{OutlineEditError::Kind::UnknownItem, position.item});
  }
  const auto place = std::find(list.begin(), list.end(), *found);
  // The item exists, but under another parent, which is a different error from an unknown id.
  if (place == list.end()) {
    return std::unexpected(OutlineEditError{OutlineEditError::Kind::NotASibling, position.item});
  }
  const auto i = static_cast<std::size_t>(place - list.begin());
  return position.kind == Kind::Before ? i : i + 1;
}

// Adds a node for an object the caller has already numbered. Parent and position are resolved
// before anything is changed, so an error leaves the outline as it was.
std::expected<ElementId, OutlineEditError> insert_outline_node(EditableOutline& outline,
                                                               std::uint32_t number,
                                                               std::uint16_t generation,
                                                               const std::optional<ElementId>& parent,
                                                               const OutlinePosition& position) {
  std::optional<std::size_t> parent_index;
  if (parent) {
    parent_index = find_outline_item(outline.nodes, *parent);
    if (!parent_index) {
      return std::unexpected(OutlineEditError{OutlineEditError::Kind::UnknownItem, *parent});
    }
  }
  auto at = outline_insert_index(outline, parent_index, position);
  if (!at) return std::unexpected(at.error());
  OutlineEditNode node;
  node.parent = parent_index;
  node.object = ObjectId{number, generation};
  node.id = ElementId::of_object(IdKind::OutlineItem, ObjectId{number, generation});
  const std::size_t index = outline.nodes.size();
  outline.nodes.push_back(node);
  // Taken only after the push_back, which may move the nodes and would leave an earlier reference
  // to a kids list dangling.
  auto& list = parent_index ? outline.nodes[*parent_index].kids : outline.top;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(*at), index);
  return outline.nodes[index].id;
}

}  // namespace osmirapdf::model
