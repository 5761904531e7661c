/*
 * Reads the document's page tree into a flat PageList whose nodes and pages refer to each other by
 * index. page_refs walks down from the catalog's /Pages with an explicit stack, while
 * inheritable_values_of carries inherited entries from node to kid. Kids that get no record of
 * their own (direct objects, references that do not load as dictionaries, kids at the depth limit)
 * stay as raw values with a page count, which count_pages works out recursively for the direct
 * ones. Both walks share one visited set, so what one has counted or opened is known to the other.
 */
#include "osmirapdf/model/page_list.hpp"

#include <limits>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::model {

namespace {

constexpr std::uint64_t kMaxPageCount = std::numeric_limits<std::uint64_t>::max();

// Saturating sum. Comparing a with the maximum less b avoids the overflow itself: with a one below
// the maximum and b = 5 the test holds and the maximum is returned instead of a wrapped 3.
std::uint64_t add_counts(std::uint64_t a, std::uint64_t b) {
  return a > kMaxPageCount - b ? kMaxPageCount : a + b;
}

}  // namespace

std::expected<std::optional<syntax::Object>, cos::ReadError> own_inheritable_value(
    const cos::Reader& reader, const syntax::Dictionary& dict, std::string_view key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_reference()) {
    auto resolved = cos::resolve_owned(reader, *value);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // A reference to null counts as no entry, so the parent's value shows through. For other
    // references the reference itself is returned, not the object it leads to.
    if (*resolved && **resolved && (**resolved)->is_null()) return std::nullopt;
  }
  return *value;
}

std::expected<InheritableValues, cos::ReadError> inheritable_values_of(
    const cos::Reader& reader, const InheritableValues& parent, const syntax::Dictionary& dict) {
  // Starts from the parent's values and overwrites only the entries the dictionary has itself, so
  // the nearest definition on the way down wins.
  InheritableValues out = parent;
  for (std::size_t i = 0; i < InheritableValues::keys.size(); ++i) {
    auto own = own_inheritable_value(reader, dict, InheritableValues::keys[i]);
    if (!own) return std::unexpected(std::move(own.error()));
    if (*own) out.values[i] = std::move(**own);
  }
  return out;
}

// Counts the pages below a value that gets no record. A non-dictionary counts 0 and a page 1; a
// node counts the sum of its kids, or 0 when it lies at the depth limit or has no /Kids.
std::expected<std::uint64_t, cos::ReadError> count_pages(const cos::Reader& reader,
                                                         const syntax::Object& value,
                                                         std::uint64_t level,
                                                         std::set<std::uint32_t>& visited) {
  const syntax::Dictionary* dict = value.as_dictionary();
  if (dict == nullptr) return 0;
  if (!is_pages_node(*dict)) return 1;
  if (level >= reader.limits().max_page_tree_depth || !syntax::dict_contains(*dict, "Kids"))
    return 0;
  OSMIRA_TRY(const auto kids, entry_array(reader, *dict, "Kids"));
  if (!kids) return 0;
  std::uint64_t total = 0;
  for (const syntax::Object& kid : **kids) {
    std::uint64_t count = 0;
    if (kid.is_dictionary()) {
      auto n = count_pages(reader, kid, level + 1, visited);
      if (!n) return n;
      count = *n;
    } else if (const syntax::ObjectId* id = kid.as_reference()) {
      // Entered before the object is loaded, so a loop in the tree ends here. An object number met
      // a second time adds nothing to the total.
      if (!visited.insert(id->number).second) continue;
      auto loaded = load_object_dict(reader, *id);
      if (!loaded) return std::unexpected(std::move(loaded.error()));
      if (*loaded) {
        auto n = count_pages(reader, syntax::Object(std::move(**loaded)), level + 1, visited);
        if (!n) return n;
        count = *n;
      } else {
        // A kid that does not load as a dictionary may still hold a page's place, and then counts
        // as one page.
        OSMIRA_TRY(const bool unreadable, stands_for_unreadable_page(reader, *id));
        count = unreadable ? 1 : 0;
      }
    }
    total = add_counts(total, count);
  }
  return total;
}

std::expected<PageList, cos::ReadError> page_refs(cos::ObjectStore& store) {
  const cos::Reader& reader = store.reader();
  auto catalog = cos::catalog(reader);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  const syntax::Object* pages = syntax::dict_get(**catalog, "Pages");
  const syntax::ObjectId* root_id = pages != nullptr ? pages->as_reference() : nullptr;
  if (root_id == nullptr)
    return std::unexpected(cos::ReadError::type("indirect reference", "/Pages"));
  const syntax::ObjectId root_ref = *root_id;
  auto root = load_object_dict(reader, root_ref);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root) return std::unexpected(cos::ReadError::type("dictionary", "/Pages"));

  PageList list;
  list.store = &store;
  auto root_values = inheritable_values_of(reader, InheritableValues{}, **root);
  if (!root_values) return std::unexpected(std::move(root_values.error()));
  // The root is always node 0 and the only node without a parent; page placement relies on this
  // when it falls back to the root.
  list.nodes.push_back(PageNode{std::nullopt, std::move(**root), {}, std::move(*root_values),
                                root_ref, false, true});
  std::set<std::uint32_t> visited{root_ref.number};
  std::vector<std::pair<std::size_t, std::uint64_t>> stack{{0, 0}};
  const std::uint64_t limit = reader.limits().max_page_tree_depth;

  // The stack is last in, first out, so records are not in document order. With root kids A, p, B,
  // where A and B are nodes, p becomes page 0, then B's pages are added, then A's. The true order
  // lies in the kids lists.
  while (!stack.empty()) {
    const auto [node, level] = stack.back();
    stack.pop_back();
    // A copy: the loop adds nodes, which moves the dictionary the array came from.
    OSMIRA_TRY(const auto held, entry_array(reader, list.nodes[node].dict, "Kids"));
    std::optional<syntax::Array> elements;
    if (held) elements = **held;
    std::vector<PageKid> kids;
    if (elements) {
      for (syntax::Object& element : *elements) {
        const syntax::ObjectId* id = element.as_reference();
        if (id == nullptr) {
          auto count = count_pages(reader, element, level + 1, visited);
          if (!count) return std::unexpected(std::move(count.error()));
          kids.push_back(PageKid::raw(std::move(element), *count));
          continue;
        }
        // Copied because id points into element, which may be moved into a raw kid below.
        const syntax::ObjectId kid_id = *id;
        auto loaded = load_object_dict(reader, kid_id);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        if (!*loaded) {
          // An unreadable page keeps its place, as the page tree reader keeps it.
          OSMIRA_TRY(const bool unreadable, stands_for_unreadable_page(reader, kid_id));
          kids.push_back(PageKid::raw(std::move(element), unreadable ? 1 : 0));
          continue;
        }
        syntax::Dictionary& dict = **loaded;
        const bool is_node = is_pages_node(dict);
        // At the limit nothing further is opened: a page counts 1, and a node counts what its
        // /Count says, with 0 for a missing, non-integer or negative value. The root is level 0,
        // so with a limit of 2 the kids of level 2 nodes stay raw.
        if (level >= limit) {
          std::uint64_t count = 1;
          if (is_node) {
            count = 0;
            if (const syntax::Object* c = syntax::dict_get(dict, "Count")) {
              auto resolved = cos::resolve_owned(reader, *c);
              if (!resolved) return std::unexpected(std::move(resolved.error()));
              if (*resolved && **resolved)
                if (const std::int64_t* n = (**resolved)->as_integer())
                  count = *n < 0 ? 0 : static_cast<std::uint64_t>(*n);
            }
          }
          kids.push_back(PageKid::raw(std::move(element), count));
          continue;
        }
        auto values = inheritable_values_of(reader, list.nodes[node].inherited, dict);
        if (!values) return std::unexpected(std::move(values.error()));
        if (!is_node) {
          // Pages are not entered in visited here, so a page listed twice gets two records with
          // the same object id.
          list.pages.push_back(PageLeaf{node, std::move(dict), std::move(*values), kid_id, false});
          kids.push_back(PageKid::leaf(list.pages.size() - 1));
          continue;
        }
        // A second reference to the same node is an error even when it comes from a different
        // parent, whereas count_pages just skips it.
        if (!visited.insert(kid_id.number).second)
          return std::unexpected(cos::ReadError::reference_cycle(kid_id.number));
        list.nodes.push_back(
            PageNode{node, std::move(dict), {}, std::move(*values), kid_id, false, true});
        kids.push_back(PageKid::node(list.nodes.size() - 1));
      }
    }
    for (const PageKid& kid : kids)
      if (const PageKid::Node* n = kid.as_node()) stack.emplace_back(n->index, level + 1);
    // The node is indexed afresh because adding nodes in the loop may have moved the vector's
    // storage; a reference taken earlier would dangle.
    list.nodes[node].kids = std::move(kids);
  }
  return list;
}

}  // namespace osmirapdf::model
