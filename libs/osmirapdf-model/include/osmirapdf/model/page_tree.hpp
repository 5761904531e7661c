#pragma once

// A document's pages as one flat list in document order, each with what it inherits
// from the nodes above it, its identifier and a cache for the answers computed about
// it later. The number of pages is the number the walk finds, never the stored
// /Count. Broken nodes are skipped with a warning; only failures that make further
// reading meaningless (strict mode, bytes not delivered yet, a failing source, a
// node reached twice) end the read.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// The /Resources values a page may inherit, nearest first, as written. Opening a
// document never needs them, so the walk does not read the objects they name: a
// value that is a reference leaves the nodes' values beneath it in reach, for the
// case where its target reads as null and the key counts as absent.
struct WrittenResources {
  syntax::SharedObject value;  // never null
  std::shared_ptr<const WrittenResources> below;  // only under a reference
};

// The raw values of the inheritable keys as found on the nearest node, the page
// included, that has them; a reference stays a reference. Shared: a node that sets
// none of the keys passes its parent's record on unchanged.
struct InheritedAttributes {
  syntax::SharedObject media_box;
  syntax::SharedObject crop_box;
  syntax::SharedObject rotate;
  // Read through inherited_resources, which follows what the walk did not.
  std::shared_ptr<const WrittenResources> written_resources;
};

using SharedInheritedAttributes = std::shared_ptr<const InheritedAttributes>;

// A page dictionary shared with the parsed object it was read from, read as the
// dictionary itself: a copy per page would hold every page of a large document
// twice.
class PageDictionary {
 public:
  PageDictionary();
  explicit PageDictionary(syntax::SharedDictionary dict) : dict_(std::move(dict)) {}

  operator const syntax::Dictionary&() const { return *dict_; }
  const syntax::Dictionary& get() const { return *dict_; }
  auto begin() const { return dict_->begin(); }
  auto end() const { return dict_->end(); }
  std::size_t size() const { return dict_->size(); }
  bool empty() const { return dict_->empty(); }

  friend bool operator==(const PageDictionary& a, const syntax::Dictionary& b) { return a.get() == b; }

 private:
  syntax::SharedDictionary dict_;  // never null
};

// Where a dictionary that is not an indirect object is written: the nearest
// enclosing indirect object (or the trailer) and the steps from there to it.
struct PageLocation {
  IdHolder holder = syntax::ObjectId{};
  std::vector<PathStep> path;
  friend bool operator==(const PageLocation&, const PageLocation&) = default;
};

struct PageEntry {
  // The page dictionary as found (empty for a page that could not be read); lookups
  // take the first entry of a key.
  PageDictionary dict;
  // Only for a page dictionary that is not an indirect object.
  std::optional<PageLocation> location;
  // What it inherits; its /Resources are read by page_resources.
  SharedInheritedAttributes inherited;
  // Only for a page dictionary that is an indirect object.
  std::optional<syntax::ObjectId> object;
};

// Answers computed about one page on first use; each slot is filled once.
struct PageCache {
  std::optional<PageBoxes> boxes;
  std::optional<double> user_unit;
  std::optional<PageGeometry> geometry;
  std::optional<std::uint8_t> rotation;
};

// Borrows the reader it was read from, which must outlive it. Shows the document as
// it was when read; after an edit the caller reads the tree again.
struct PageTree {
  std::vector<PageEntry> pages;
  // Kind Page, one per page, in page order.
  std::vector<ElementId> ids;
  // A later page with an equal identifier replaces an earlier one.
  std::map<ElementId, std::size_t> index_by_id;
  // One per page. Filled on demand on the worker thread that owns the document.
  mutable std::vector<PageCache> caches;
  const cos::Reader* reader = nullptr;
  // The tree of a repaired file led to no page: the pages are the page objects the
  // repair scan found, in object order.
  bool recovered = false;

  std::size_t page_count() const { return pages.size(); }
};

// The address of one page of a tree; valid while the tree is.
struct PageHandle {
  const PageTree* tree = nullptr;
  const PageEntry* entry = nullptr;
  const ElementId* id = nullptr;
  std::size_t index = 0;
};

// Walks the tree under the catalog's /Pages with an explicit stack, down to
// Limits::max_page_tree_depth levels below the root. Runs as one reader operation.
[[nodiscard]] std::expected<PageTree, cos::ReadError> read_page_tree(const cos::Reader& reader);

// The number of pages read_page_tree finds, with the same failures, warnings and
// skipped nodes, without keeping the pages: what opening a document asks.
[[nodiscard]] std::expected<std::uint64_t, cos::ReadError> count_pages(const cos::Reader& reader);

// The /Resources value a page inherits as written (a reference stays a reference):
// that of the nearest node whose value does not read as null; null when there is none.
// Follows the references the walk left unread, so a broken target warns here; a
// failure of the kind that ends the walk reaches the caller.
[[nodiscard]] std::expected<syntax::SharedObject, cos::ReadError> inherited_resources(
    const cos::Reader& reader, const InheritedAttributes& inherited);

// A page's effective /Resources as a dictionary; null when absent, unresolvable or of
// another type. Fails as inherited_resources does.
[[nodiscard]] std::expected<syntax::SharedDictionary, cos::ReadError> page_resources(
    const cos::Reader& reader, const PageEntry& page);

// The page at an index below page_count().
PageHandle page_at(const PageTree& tree, std::size_t index);

// page_resources and inherited_resources of a page of a tree, with the tree's reader.
[[nodiscard]] std::expected<syntax::SharedDictionary, cos::ReadError> page_resources(const PageHandle& page);
[[nodiscard]] std::expected<syntax::SharedObject, cos::ReadError> inherited_resources(const PageHandle& page);

// None when no page has the identifier.
std::optional<PageHandle> page_by_id(const PageTree& tree, const ElementId& id);

// What read_page_tree finds of each page, in page order, without the pages
// themselves: its identifier and, for a page that is an object of its own, the object.
struct PageIndex {
  std::vector<ElementId> ids;
  std::vector<std::optional<syntax::ObjectId>> objects;
  // A later page with an equal identifier replaces an earlier one.
  std::map<ElementId, std::size_t> index_by_id;
};

// The page index of the document as the store holds it now. It is kept with the reader
// and read again only after an edit changed an object the tree was read from; an edit
// of a page object that leaves it a page keeps it. Fails as read_page_tree does.
[[nodiscard]] std::expected<std::shared_ptr<const PageIndex>, cos::ReadError> kept_page_index(
    const cos::Reader& reader);

// None when no page has the identifier.
std::optional<std::size_t> page_position(const PageIndex& index, const ElementId& id);

}  // namespace osmirapdf::model
