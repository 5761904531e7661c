/*
 * Writes a wanted rotation into one page's dictionary, or nothing when the page already shows it.
 * The page and its inherited rotation come from a climb along the /Parent chain, or from the page
 * tree when the climb gives no answer. A caller that already holds a tree passes it in and skips
 * the climb. Both ways end in the same comparison and write.
 */
#include "osmirapdf/ops/pages/rotation.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

// The page as found, with the rotation it inherits from the nodes above it.
struct FoundPage {
  ObjectId object;
  Dictionary dict;
  // In quarter turns, and used just when the page has no /Rotate of its own.
  std::uint8_t inherited = 0;
};

// A /Rotate entry that is present and not null, resolved; a broken reference reads
// as absent, as the PDF reads a null value.
std::expected<std::optional<syntax::SharedObject>, cos::ReadError> rotate_entry(const cos::Reader& reader,
                                                                                const Dictionary& dict) {
  const Object* entry = syntax::dict_get(dict, "Rotate");
  if (entry == nullptr) return std::nullopt;
  OSMIRA_TRY(auto resolved, cos::resolve_owned(reader, *entry));
  if (!resolved || !*resolved || (*resolved)->is_null()) return std::nullopt;
  return resolved;
}

// When /Type is present its name alone decides. Without it, a node that has no /Kids counts as a
// page, because the inner nodes of a page tree carry /Kids.
bool is_page(const Dictionary& dict) {
  if (syntax::dict_get(dict, "Type") != nullptr) return syntax::dict_get_name(dict, "Type") == "Page";
  return syntax::dict_get(dict, "Kids") == nullptr;
}

// Whether the node's resolved /Kids is an array holding a reference to the child.
std::expected<bool, cos::ReadError> lists_kid(const cos::Reader& reader, const Dictionary& node, ObjectId child) {
  const Object* kids = syntax::dict_get(node, "Kids");
  if (kids == nullptr) return false;
  OSMIRA_TRY(const auto resolved, cos::resolve_owned(reader, *kids));
  const syntax::Array* array = resolved && *resolved ? (*resolved)->as_array() : nullptr;
  if (array == nullptr) return false;
  return std::ranges::any_of(*array, [&](const Object& kid) {
    const ObjectId* reference = kid.as_reference();
    return reference != nullptr && *reference == child;
  });
}

// Up the /Parent chain to the catalog's /Pages, every parent listing the node it was
// reached from; none when a link is broken or the chain outgrows the page tree's
// depth limit (a cycle included), and the page tree decides.
std::expected<std::optional<FoundPage>, cos::ReadError> page_by_parents(const cos::Reader& reader,
                                                                        const records::ElementId& id) {
  // The climb starts from an object, so an id of another kind, with a path or without a holder
  // object goes to the tree lookup instead.
  const auto object = id.holder_object();
  if (id.kind != records::IdKind::Page || !id.path.empty() || !object) return std::nullopt;
  OSMIRA_TRY(auto page, resolve_ref(reader, object->number, object->generation));
  if (!page || !is_page(*page)) return std::nullopt;

  auto root_catalog = cos::catalog(reader);
  if (!root_catalog) {
    // Some errors have to reach the caller whatever happens. Any other catalog failure merely ends
    // the climb, and the full tree read settles the matter.
    if (root_catalog.error().always_reaches_caller()) return std::unexpected(std::move(root_catalog.error()));
    return std::nullopt;
  }
  const Object* pages = syntax::dict_get(**root_catalog, "Pages");
  const ObjectId* root = pages != nullptr ? pages->as_reference() : nullptr;
  if (root == nullptr) return std::nullopt;

  // Empty until an ancestor with a /Rotate is met. The nearest one wins, so later ancestors are
  // not asked once this is filled.
  std::optional<std::uint8_t> inherited;
  ObjectId current = *object;
  Dictionary node = *page;
  for (std::uint64_t step = 0; step < reader.limits().max_page_tree_depth; ++step) {
    const Object* parent_entry = syntax::dict_get(node, "Parent");
    const ObjectId* parent = parent_entry != nullptr ? parent_entry->as_reference() : nullptr;
    if (parent == nullptr) return std::nullopt;
    const ObjectId parent_id = *parent;
    OSMIRA_TRY(auto loaded, resolve_ref(reader, parent_id.number, parent_id.generation));
    if (!loaded) return std::nullopt;
    OSMIRA_TRY(const bool listed, lists_kid(reader, *loaded, current));
    // A page dropped from its parent's /Kids can still carry a /Parent entry. Without this test
    // the climb would accept a page that the tree does not hold.
    if (!listed) return std::nullopt;
    if (!inherited) {
      OSMIRA_TRY(const auto rotate, rotate_entry(reader, *loaded));
      // A value that is no rotation counts as 0 and still ends the search, so a /Rotate higher up
      // does not show through it.
      if (rotate) inherited = model::parse_rotate(**rotate).value_or(0);
    }
    // The root is recognised only after its own /Rotate has been read, since a rotation set there
    // applies to the pages below as well.
    if (parent_id == *root) return FoundPage{*object, std::move(*page), inherited.value_or(0)};
    current = parent_id;
    node = std::move(*loaded);
  }
  return std::nullopt;
}

std::expected<FoundPage, OpError> page_in_tree(const model::PageTree& tree, const records::ElementId& id) {
  OSMIRA_TRY(const model::PageHandle page, own_page_by_id(tree, id));
  // This is the rotation the page shows, which equals the inherited one when the page has no entry
  // of its own, the one case in which it is used.
  OSMIRA_TRY(const std::uint8_t inherited, model::page_rotation(tree, *page.entry));
  return FoundPage{*page.entry->object, page.entry->dict, inherited};
}

// The climb loads the nodes above one page, where the tree read covers the whole document, so it
// goes first. No result from it means undecided, not unknown: the tree gives the final answer or
// the error.
std::expected<FoundPage, OpError> find_page(const cos::Reader& reader, const records::ElementId& id) {
  OSMIRA_TRY(auto quick, page_by_parents(reader, id));
  if (quick) return std::move(*quick);
  auto tree = model::read_page_tree(reader);
  if (!tree) return std::unexpected(OpError(std::move(tree.error())));
  return page_in_tree(*tree, id);
}

std::expected<std::vector<records::ElementId>, OpError> rotate_found_page(Document& document, FoundPage page,
                                                                          const RotatePage& request) {
  const cos::Reader& reader = document.reader();
  OSMIRA_TRY(const auto own, rotate_entry(reader, page.dict));
  // An own value that is no rotation (45) differs from every wanted one.
  const std::optional<std::uint8_t> shown =
      own ? model::parse_rotate(**own) : std::optional<std::uint8_t>(page.inherited);
  // An inherited angle counts too: a page without /Rotate under a parent at 90 degrees, asked for
  // 90, is left as it is and the list comes back empty.
  if (shown == request.rotate.quarter_turns) return std::vector<records::ElementId>{};
  // The entry goes on the page itself, never on the parent it may inherit from, so the other pages
  // under that parent keep their angle.
  syntax::dict_set_object(page.dict, "Rotate", Object(static_cast<std::int64_t>(request.rotate.degrees())));
  OSMIRA_TRY_VOID(document.store().put_object(page.object, Object(std::move(page.dict))));
  return std::vector<records::ElementId>{request.page};
}

}  // namespace

std::expected<std::vector<records::ElementId>, OpError> set_page_rotation(Document& document,
                                                                          const RotatePage& request) {
  OSMIRA_TRY(FoundPage page, find_page(document.reader(), request.page));
  return rotate_found_page(document, std::move(page), request);
}

// The dictionary written back is the one held in the tree, so the tree must be current: a change
// made to this page after the tree was read would be overwritten.
std::expected<std::vector<records::ElementId>, OpError> set_page_rotation(Document& document,
                                                                          const model::PageTree& tree,
                                                                          const RotatePage& request) {
  OSMIRA_TRY(FoundPage page, page_in_tree(tree, request.page));
  return rotate_found_page(document, std::move(page), request);
}

}  // namespace osmirapdf::ops
