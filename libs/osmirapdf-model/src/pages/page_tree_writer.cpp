/*
 * Writes an edited in-memory page list back to the object store as a page tree, and gives a
 * repaired document whose pages were found by scanning a real tree again. The writer first fixes
 * the shape of the list, then settles object numbers, inherited values and kid counts, and gathers
 * the changed dictionaries before it puts any of them. Node 0 is the root throughout, and nodes
 * and pages refer to one another by index into the list. The recovery path builds a flat list
 * under a fresh root, sends it through the same writer and then points the catalog at that root.
 * Object writes and deletions run after a journal mark, so a failure among them can be rolled
 * back.
 */
#include "osmirapdf/model/page_tree_writer.hpp"

#include <limits>
#include <map>
#include <optional>
#include <set>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::model {

namespace {

// Applied just to nodes whose kids changed: a wide node that was read that way and not edited does
// not set off a rebuild.
constexpr std::size_t kMaxChangedKids = 1024;
// Measured with the root at depth 1, as walk_page_nodes reports it.
constexpr std::uint64_t kMaxTreeDepth = 32;
constexpr std::size_t kNodeSize = 32;
// Totals are summed unsigned but written as a signed 64-bit Count, so they stop at the largest
// value that fits.
constexpr std::uint64_t kMaxCount =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Adds two counts and stops at kMaxCount. Clamping b first keeps the subtraction from wrapping:
// with a = kMaxCount - 1 and b = 5, a exceeds kMaxCount - 5, so the result is kMaxCount.
std::uint64_t add_capped(std::uint64_t a, std::uint64_t b) {
  b = std::min(b, kMaxCount);
  return a > kMaxCount - b ? kMaxCount : a + b;
}

// Tells whether a node in the tree holds a raw kid. page_order leaves such kids out, so a rebuild
// would drop them; the writer does not rebuild a list that has one.
bool has_raw_kid(const PageList& list) {
  for (const PageNode& node : list.nodes)
    if (node.in_tree)
      for (const PageKid& kid : node.kids)
        if (kid.as_raw() != nullptr) return true;
  return false;
}

// Every node but the root leaves the tree; the pages in order are regrouped into
// levels of at most 32 kids, as evenly as the count allows.
void rebuild(PageList& list) {
  // Must be read before the root's kids are replaced below, since the order is found by walking
  // down from them.
  const std::vector<std::size_t> order = page_order(list);
  for (std::size_t n = 1; n < list.nodes.size(); ++n) list.nodes[n].in_tree = false;
  std::vector<PageKid> level;
  level.reserve(order.size());
  for (std::size_t page : order) level.push_back(PageKid::leaf(page));
  // Each pass groups one level under new nodes until what is left fits in the root. With 70 pages
  // there are (70 + 31) / 32 = 3 groups, base 23 and extra 1, giving nodes of 24, 23 and 23 kids;
  // the three nodes then become the root's kids. With 1100 pages the first pass makes 35 nodes,
  // which is still over 32, so a second pass puts them under 2.
  while (level.size() > kNodeSize) {
    const std::size_t n = level.size();
    const std::size_t groups = (n + kNodeSize - 1) / kNodeSize;
    const std::size_t base = n / groups;
    const std::size_t extra = n % groups;
    std::vector<PageKid> next;
    std::size_t at = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::size_t size = base + (g < extra ? 1 : 0);
      PageNode node;
      // A provisional parent; the pass at the end sets the real one once all levels exist.
      node.parent = 0;
      node.kids.assign(level.begin() + static_cast<std::ptrdiff_t>(at),
                       level.begin() + static_cast<std::ptrdiff_t>(at + size));
      node.kids_changed = true;
      node.in_tree = true;
      at += size;
      list.nodes.push_back(std::move(node));
      next.push_back(PageKid::node(list.nodes.size() - 1));
    }
    level = std::move(next);
  }
  list.nodes[0].kids = std::move(level);
  list.nodes[0].kids_changed = true;
  for (std::size_t n = 0; n < list.nodes.size(); ++n) {
    if (!list.nodes[n].in_tree) continue;
    for (const PageKid& kid : list.nodes[n].kids) {
      if (const PageKid::Node* k = kid.as_node(); k && k->index < list.nodes.size()) {
        list.nodes[k->index].parent = n;
      } else if (const PageKid::Leaf* l = kid.as_leaf(); l && l->index < list.pages.size()) {
        list.pages[l->index].parent = n;
        // Marks the page so that the writer copies onto it the values it inherited from nodes that
        // have now left the tree.
        list.pages[l->index].moved = true;
      }
    }
  }
}

syntax::Object reference(syntax::ObjectId id) { return syntax::Object(id); }

// Writes onto a page that moved the values it would otherwise stop inheriting, or
// neutral values where it would start inheriting something it never had.
std::expected<void, cos::ReadError> push_down(const cos::Reader& reader, const PageLeaf& page,
                                              const InheritableValues& parent,
                                              syntax::Dictionary& dict) {
  // `dict` holds the page's own entries: each pass sets only its own key, so the
  // keys after it read as the page stated them.
  for (std::size_t i = 0; i < InheritableValues::keys.size(); ++i) {
    const std::string_view key = InheritableValues::keys[i];
    // A value the page states itself wins over any ancestor's, so a move does not affect it.
    auto own = own_inheritable_value(reader, dict, key);
    if (!own) return std::unexpected(std::move(own.error()));
    if (*own) continue;
    const std::optional<syntax::Object>& old_value = page.inherited.values[i];
    const std::optional<syntax::Object>& new_value = parent.values[i];
    // Equal values under the old and the new parent can stay inherited, which keeps the page's
    // dictionary as it was.
    if (old_value == new_value) continue;
    if (old_value) {
      syntax::dict_set_object(dict, key, *old_value);
      continue;
    }
    // From here on the page had no value but the new parent gives one. An empty dictionary keeps
    // the parent's resources out, and a Rotate of 0 keeps its rotation out. MediaBox has no
    // branch, so a page that had none takes the parent's.
    if (key == "Resources") {
      syntax::dict_set_dict(dict, key, syntax::Dictionary{});
    } else if (key == "CropBox") {
      if (page.inherited.media_box()) syntax::dict_set_object(dict, key, *page.inherited.media_box());
    } else if (key == "Rotate") {
      syntax::dict_set_int(dict, key, 0);
    }
  }
  return {};
}

}  // namespace

// Walks the tree depth first from node 0 and gives its kids in document order: a page index for a
// leaf, and a single empty entry for a raw kid that stands for at least one page, whatever its
// count. Leaf indices are not checked against the page list, so callers must do that.
std::vector<std::optional<std::size_t>> page_kids_in_order(const PageList& list) {
  std::vector<std::optional<std::size_t>> order;
  if (list.nodes.empty()) return order;
  // Each entry is a node and the next kid of it to look at.
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, 0}};
  std::set<std::size_t> entered{0};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const std::vector<PageKid>& kids = list.nodes[node].kids;
    if (next >= kids.size()) {
      stack.pop_back();
      continue;
    }
    // The position is advanced before a child is pushed, because the push can reallocate the stack
    // and leave `node` and `next` dangling.
    const PageKid& kid = kids[next++];
    if (const PageKid::Leaf* leaf = kid.as_leaf()) {
      order.emplace_back(leaf->index);
    } else if (const PageKid::Node* child = kid.as_node()) {
      // A node reached a second time (only an in-memory edit can make one) is not
      // entered again, so that the walk ends.
      if (child->index < list.nodes.size() && entered.insert(child->index).second)
        stack.emplace_back(child->index, 0);
    } else if (const PageKid::Raw* raw = kid.as_raw(); raw != nullptr && raw->count > 0) {
      order.emplace_back(std::nullopt);
    }
  }
  return order;
}

// Drops the empty entries of page_kids_in_order: kids of leaf 4, a raw kid counting 3 and leaf 2
// give {4, 2}. Positions here therefore differ from page numbers when raw kids are present.
std::vector<std::size_t> page_order(const PageList& list) {
  std::vector<std::size_t> order;
  for (const std::optional<std::size_t>& kid : page_kids_in_order(list))
    if (kid) order.push_back(*kid);
  return order;
}

// Lists nodes with their depth, a parent ahead of the nodes reached through it. Siblings come out
// last first because of the stack, so this order suits passing values down or totals up, not
// finding page order.
std::vector<std::pair<std::size_t, std::uint64_t>> walk_page_nodes(const PageList& list) {
  std::vector<std::pair<std::size_t, std::uint64_t>> out;
  if (list.nodes.empty()) return out;
  std::vector<std::pair<std::size_t, std::uint64_t>> stack{{0, 1}};
  std::set<std::size_t> entered{0};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    out.emplace_back(node, depth);
    if (node >= list.nodes.size()) continue;
    for (const PageKid& kid : list.nodes[node].kids) {
      const PageKid::Node* child = kid.as_node();
      if (child == nullptr) continue;
      // An index beyond the list skips the repeat check and is still listed, though not descended
      // into; callers have to test the index before using it.
      if (child->index < list.nodes.size() && !entered.insert(child->index).second) continue;
      stack.emplace_back(child->index, depth + 1);
    }
  }
  return out;
}

// Takes the list by value because pruning, regrouping and renumbering all change it. Nodes and
// pages whose entries already match the list are not written again.
std::expected<void, cos::ReadError> write_page_tree(PageList list) {
  if (list.store == nullptr)
    return std::unexpected(cos::ReadError::invalid_structure("page list", "not read from a document"));
  cos::ObjectStore& store = *list.store;
  const cos::Reader& reader = store.reader();
  std::vector<PageNode>& nodes = list.nodes;
  std::vector<PageLeaf>& pages = list.pages;

  // Prune nodes left without kids; a parent emptied by that goes in turn, since
  // parents come before their kids in the list.
  for (std::size_t n = nodes.size(); n-- > 1;) {
    // Going from the highest index down lets an emptied chain collapse in one pass: if node 3 was
    // the sole kid of node 2, it is erased from node 2 before node 2 is looked at. The loop stops
    // at index 1, so the root stays even when it has no kids.
    if (!nodes[n].in_tree || !nodes[n].kids.empty()) continue;
    nodes[n].in_tree = false;
    if (nodes[n].parent && *nodes[n].parent < nodes.size()) {
      PageNode& parent = nodes[*nodes[n].parent];
      std::erase_if(parent.kids, [n](const PageKid& kid) {
        const PageKid::Node* node = kid.as_node();
        return node != nullptr && node->index == n;
      });
      // Forces the parent's Kids array to be written anew without the pruned node.
      parent.kids_changed = true;
    }
  }

  bool too_wide = false;
  for (const PageNode& node : nodes)
    if (node.in_tree && node.kids_changed && node.kids.size() > kMaxChangedKids) too_wide = true;
  bool too_deep = false;
  for (const auto& [node, depth] : walk_page_nodes(list))
    if (depth > kMaxTreeDepth) too_deep = true;
  if ((too_deep || too_wide) && !nodes.empty() && !has_raw_kid(list)) rebuild(list);

  // Read after the possible rebuild, so that it follows the final shape. The scan below warns once
  // for each listing of an object beyond its first.
  const std::vector<std::size_t> order = page_order(list);
  {
    std::set<syntax::ObjectId> met;
    for (std::size_t index : order) {
      if (index >= pages.size()) continue;
      if (met.insert(pages[index].id).second) continue;
      std::optional<std::uint32_t> object;
      if (const auto parent = pages[index].parent; parent && *parent < nodes.size() && nodes[*parent].id)
        object = nodes[*parent].id->number;
      if (auto warned = cos::warn(reader, cos::warning::InvalidEntry{object, "Kids"}); !warned)
        return std::unexpected(std::move(warned.error()));
    }
  }

  // Numbers are settled for the whole tree before any dictionary is built, since parents and kids
  // name each other by reference. A node that already has an object keeps its number.
  std::map<std::size_t, syntax::ObjectId> node_ids;
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    if (!nodes[n].in_tree) continue;
    if (nodes[n].id) {
      node_ids[n] = *nodes[n].id;
    } else {
      auto reserved = store.reserve_object_number();
      if (!reserved) return std::unexpected(std::move(reserved.error()));
      node_ids[n] = *reserved;
    }
  }

  const auto walk = walk_page_nodes(list);
  // Filled along the walk, so a parent's values are ready when its kids ask for them. The root, or
  // a node whose parent has no entry here, starts from no values.
  std::map<std::size_t, InheritableValues> computed;
  for (const auto& [n, depth] : walk) {
    if (n >= nodes.size()) continue;
    InheritableValues parent_values;
    if (n != 0 && nodes[n].parent) {
      if (auto found = computed.find(*nodes[n].parent); found != computed.end())
        parent_values = found->second;
    }
    auto values = inheritable_values_of(reader, parent_values, nodes[n].dict);
    if (!values) return std::unexpected(std::move(values.error()));
    computed[n] = std::move(*values);
  }

  std::vector<std::pair<syntax::ObjectId, syntax::Dictionary>> writes;
  {
    std::set<syntax::ObjectId> met;
    // Counts listings per page record and stops at 2, as the code below just needs to tell one
    // from several.
    std::vector<std::uint8_t> listings(pages.size(), 0);
    for (const std::size_t index : order)
      if (index < pages.size() && listings[index] < 2) ++listings[index];
    for (const std::size_t index : order) {
      if (index >= pages.size()) continue;
      PageLeaf& page = pages[index];
      if (!page.parent || *page.parent >= nodes.size()) continue;
      const auto parent_id = node_ids.find(*page.parent);
      if (parent_id == node_ids.end()) continue;
      const bool repeated = !met.insert(page.id).second;
      const syntax::Object* stated = syntax::dict_get(page.dict, "Parent");
      const bool parent_wrong = stated == nullptr || *stated != reference(parent_id->second);
      // A page listed once, not moved and already naming the right parent is left out of the
      // writes.
      if (!repeated && !parent_wrong && !page.moved) continue;
      // The list is this function's own and no later step reads a page's entries, so
      // a record's are taken, unless the tree lists the record more than once.
      syntax::Dictionary dict = listings[index] > 1 ? page.dict : std::move(page.dict);
      // Uses the new parent's computed values, so it can run only after the node pass above.
      if (page.moved) {
        const auto values = computed.find(*page.parent);
        const InheritableValues parent_values =
            values != computed.end() ? values->second : InheritableValues{};
        if (auto pushed = push_down(reader, page, parent_values, dict); !pushed)
          return std::unexpected(std::move(pushed.error()));
      }
      syntax::dict_set_object(dict, "Parent", reference(parent_id->second));
      if (repeated) {
        // The later listing becomes a page of its own; annotations and the structure
        // link belong to the first listing only.
        syntax::dict_remove(dict, "Annots");
        syntax::dict_remove(dict, "StructParents");
        auto reserved = store.reserve_object_number();
        if (!reserved) return std::unexpected(std::move(reserved.error()));
        page.id = *reserved;
        // The page's number has changed, so a Kids array as read would still name the old object.
        nodes[*page.parent].kids_changed = true;
      }
      writes.emplace_back(page.id, std::move(dict));
    }
  }

  // Totals are built along the reversed walk, so that kids are summed before the node holding
  // them. A root with nodes of 24 and 23 pages and a raw kid counting 5 gets 24 + 23 + 5 = 52.
  std::map<std::size_t, std::uint64_t> counts;
  for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
    const std::size_t n = it->first;
    if (n >= nodes.size()) continue;
    std::uint64_t total = 0;
    for (const PageKid& kid : nodes[n].kids) {
      if (const PageKid::Node* child = kid.as_node()) {
        const auto found = counts.find(child->index);
        total = add_capped(total, found != counts.end() ? found->second : 0);
      } else if (kid.as_leaf() != nullptr) {
        total = add_capped(total, 1);
      } else {
        total = add_capped(total, kid.as_raw()->count);
      }
    }
    counts[n] = total;
  }

  for (const auto& [n, depth] : walk) {
    // node_ids holds just indices inside the list, so a hit here also makes the access to nodes[n]
    // valid.
    const auto own_id = node_ids.find(n);
    if (own_id == node_ids.end()) continue;
    const PageNode& node = nodes[n];
    std::optional<syntax::ObjectId> parent_ref;
    if (n != 0 && node.parent) {
      if (const auto found = node_ids.find(*node.parent); found != node_ids.end())
        parent_ref = found->second;
    }
    // The cast cannot overflow, since add_capped keeps totals within the signed range.
    const auto count = static_cast<std::int64_t>(counts[n]);
    const std::optional<std::int64_t> stated_count = syntax::dict_get_int(node.dict, "Count");
    bool changed = !stated_count || *stated_count != count;
    if (parent_ref) {
      const syntax::Object* stated = syntax::dict_get(node.dict, "Parent");
      if (stated == nullptr || *stated != reference(*parent_ref)) changed = true;
    }
    const bool is_new = !node.id;
    // Pages added deep in the tree change the Count of every ancestor, so those are written even
    // if their own Kids did not change.
    if (!node.kids_changed && !changed && !is_new) continue;
    // Starting from the node's own entries carries over what is not set below, such as the boxes
    // its pages inherit.
    syntax::Dictionary dict = node.dict;
    syntax::dict_set_name(dict, "Type", "Pages");
    // With unchanged kids the Kids entry stays as it was read, whether an array or a reference to
    // one.
    if (node.kids_changed || is_new) {
      syntax::Array kids;
      kids.reserve(node.kids.size());
      for (const PageKid& kid : node.kids) {
        if (const PageKid::Node* child = kid.as_node()) {
          const auto found = node_ids.find(child->index);
          kids.push_back(found != node_ids.end() ? reference(found->second) : syntax::Object{});
        } else if (const PageKid::Leaf* leaf = kid.as_leaf()) {
          // The id is read here, after the page pass, because that pass may have given the page a
          // new number.
          kids.push_back(leaf->index < pages.size() ? reference(pages[leaf->index].id)
                                                    : syntax::Object{});
        } else {
          // A raw kid goes back exactly as it was held.
          kids.push_back(kid.as_raw()->value);
        }
      }
      syntax::dict_set_object(dict, "Kids", syntax::Object(std::move(kids)));
    }
    syntax::dict_set_int(dict, "Count", count);
    if (parent_ref) syntax::dict_set_object(dict, "Parent", reference(*parent_ref));
    writes.emplace_back(own_id->second, std::move(dict));
  }

  // Covers nodes that left the tree and have an object. Pages dropped from the list are not
  // deleted here.
  std::vector<syntax::ObjectId> deletions;
  for (const PageNode& node : nodes)
    if (!node.in_tree && node.id) deletions.push_back(*node.id);

  // The puts and deletions below all follow this mark, so a failure in the middle takes back those
  // already made. If the rollback itself fails, its error is returned in place of the first one.
  const cos::JournalMark mark = store.take_mark();
  auto fail = [&](cos::ReadError error) -> std::expected<void, cos::ReadError> {
    if (auto undone = store.rollback_to_mark(mark); !undone)
      return std::unexpected(std::move(undone.error()));
    return std::unexpected(std::move(error));
  };
  for (auto& [id, dict] : writes)
    if (auto put = store.put_object(id, syntax::Object(std::move(dict))); !put)
      return fail(std::move(put.error()));
  for (const syntax::ObjectId& id : deletions) {
    auto current = store.get_object(id);
    if (!current) return fail(std::move(current.error()));
    // The store holds no such object, so there is nothing to delete.
    if (!*current) continue;
    if (auto deleted = store.delete_object(id); !deleted) return fail(std::move(deleted.error()));
  }
  return {};
}

namespace {

// Copies the value as written, without following a reference, so pages given the same resources go
// on sharing one object. A null pointer becomes no value.
std::optional<syntax::Object> raw_value(const syntax::SharedObject& value) {
  if (value == nullptr) return std::nullopt;
  return *value;
}

// The catalog with /Pages naming the node: the catalog object replaced, or the
// trailer's own dictionary.
std::expected<void, cos::ReadError> point_catalog_at(cos::ObjectStore& store,
                                                     syntax::ObjectId node) {
  // A copy: the store sees a change only through put_object or set_trailer. A catalog that is an
  // object of its own is replaced under its number; one written inside the trailer goes back with
  // the whole trailer.
  syntax::Dictionary trailer = store.trailer();
  const syntax::Object* root = syntax::dict_get(trailer, "Root");
  if (root != nullptr && root->is_reference()) {
    const syntax::ObjectId catalog_id = *root->as_reference();
    OSMIRA_TRY(const auto current, store.get_object(catalog_id));
    const syntax::Dictionary* catalog =
        current && *current != nullptr ? (*current)->as_dictionary() : nullptr;
    if (catalog == nullptr)
      return std::unexpected(cos::ReadError::type("dictionary", "/Root"));
    syntax::Dictionary updated = *catalog;
    syntax::dict_set_ref(updated, "Pages", node.number, node.generation);
    return store.put_object(catalog_id, syntax::Object(std::move(updated)));
  }
  const syntax::Dictionary* catalog = root != nullptr ? root->as_dictionary() : nullptr;
  if (catalog == nullptr) return std::unexpected(cos::ReadError::type("dictionary", "/Root"));
  syntax::Dictionary updated = *catalog;
  syntax::dict_set_ref(updated, "Pages", node.number, node.generation);
  syntax::dict_set_dict(trailer, "Root", std::move(updated));
  store.set_trailer(std::move(trailer));
  return {};
}

}  // namespace

// Returns success without touching the store when the document was not repaired, the tree cannot
// be read or the pages did not come from the repair scan.
std::expected<void, cos::ReadError> settle_recovered_pages(cos::ObjectStore& store) {
  const cos::Reader& reader = store.reader();
  if (!reader.repaired()) return {};
  auto tree = read_page_tree(reader);
  if (!tree || !tree->recovered) return {};

  // Node 0 is the fresh root; every page moved into it from the ancestors it lost, so
  // that the writer makes explicit what they gave it.
  PageList list;
  list.store = &store;
  PageNode root;
  // Needed for the Kids array to be written: the root gets its number before the writer runs, so
  // it does not count as new there.
  root.kids_changed = true;
  list.nodes.push_back(std::move(root));
  for (const PageEntry& entry : tree->pages) {
    if (!entry.object) continue;
    PageLeaf leaf;
    leaf.parent = 0;
    leaf.dict = entry.dict;
    leaf.id = *entry.object;
    // The fresh root has no entries of its own, so push_down finds the page's inherited values
    // missing there and writes them onto the page.
    leaf.moved = true;
    const InheritedAttributes& inherited = *entry.inherited;
    auto resources = inherited_resources(reader, inherited);
    // As when the walk itself fails: the pages stay where the repair found them.
    if (!resources) return {};
    // push_down pairs values with InheritableValues::keys by position, so the order here has to
    // match that of the keys.
    leaf.inherited.values = {raw_value(*resources), raw_value(inherited.media_box),
                             raw_value(inherited.crop_box), raw_value(inherited.rotate)};
    // All pages go straight under the root; the writer splits them when there are too many. For
    // 3000 pages, over the limit of 1024, it makes 94 nodes, then 3 above them, and those become
    // the root's kids.
    list.nodes[0].kids.push_back(PageKid::leaf(list.pages.size()));
    list.pages.push_back(std::move(leaf));
  }

  // Spans both the tree and the catalog change, so a failure to repoint the catalog also undoes
  // the tree just written.
  const cos::JournalMark mark = store.take_mark();
  const auto fail = [&](cos::ReadError error) -> std::expected<void, cos::ReadError> {
    if (auto undone = store.rollback_to_mark(mark); !undone)
      return std::unexpected(std::move(undone.error()));
    return std::unexpected(std::move(error));
  };
  auto node = store.reserve_object_number();
  if (!node) return std::unexpected(std::move(node.error()));
  // Fixing the root's number beforehand lets the catalog be pointed at it after the list has been
  // moved into the writer. A rebuild keeps node 0, so the number still names the root.
  list.nodes[0].id = *node;
  if (auto written = write_page_tree(std::move(list)); !written)
    return fail(std::move(written.error()));
  if (auto pointed = point_catalog_at(store, *node); !pointed)
    return fail(std::move(pointed.error()));
  if (auto taken = store.take_since_mark(mark); !taken)
    return std::unexpected(std::move(taken.error()));
  return {};
}

}  // namespace osmirapdf::model
