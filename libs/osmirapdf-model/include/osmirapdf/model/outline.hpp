#pragma once

// The document outline as a flat list of items with parent and child links, and the
// model a request reads destinations in: the reader, the page identifiers (read on
// first use) and the named-destination map (built on first use). A model shows the
// document as it was when it was read; after an edit the caller reads it again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/actions.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

struct OutlineNode {
  std::vector<std::size_t> children;  // indexes into DocModel::items, in order
  ElementId id;                       // kind OutlineItem
  syntax::SharedDictionary dict;      // a stream's dictionary for a stream
  std::uint32_t depth = 1;            // 1 for a top-level item
};

// Name bytes (from a name or a string key alike) to the value stored for the name,
// unresolved.
using NamedDestinationMap = std::map<syntax::Bytes, syntax::Object>;

struct DocModel {
  const cos::Reader* reader = nullptr;
  // Depth first: an item before its children, its children before its next sibling.
  std::vector<OutlineNode> items;
  std::vector<std::size_t> roots;
  std::map<ElementId, std::size_t> item_index;

  // The page tree: borrowed from the caller, or read on first use. A read that
  // failed for a reason other than strict, data-pending or source is kept as
  // failed, and every page target is then empty.
  const PageTree* borrowed_pages = nullptr;
  std::optional<std::optional<PageTree>> pages;
  // Built on first use; a failed build is not kept.
  std::optional<NamedDestinationMap> named;
};

// Walks the catalog's Outlines. `pages`, when given, is borrowed for the model's
// lifetime. Errors: strict, data-pending, source, and those of finding the catalog.
[[nodiscard]] std::expected<DocModel, cos::ReadError> read_outline(const cos::Reader& reader,
                                                     const PageTree* pages = nullptr);

// The model's page tree, read on first use; nullptr when it could not be read.
[[nodiscard]] std::expected<const PageTree*, cos::ReadError> model_pages(DocModel& model);

// The raw value under a key of an item's dictionary; nullptr for an index out of
// range or an absent key.
const syntax::Object* outline_item_entry(const DocModel& model, std::size_t item,
                                         syntax::BytesView key);

// The item is open: its Count resolves to an integer above 0.
[[nodiscard]] std::expected<bool, cos::ReadError> outline_count(const DocModel& model, std::size_t item);

// C as three numbers held directly in an array of exactly three elements.
[[nodiscard]] std::expected<std::optional<std::array<double, 3>>, cos::ReadError> outline_item_color(
    const DocModel& model, std::size_t item);

// The item's A, resolved; none when absent or unreadable.
[[nodiscard]] std::expected<std::optional<syntax::SharedObject>, cos::ReadError> outline_item_action(
    const DocModel& model, std::size_t item);

// The kind of an action dictionary, from its S resolved through the model's reader.
[[nodiscard]] std::expected<std::optional<ActionKind>, cos::ReadError> model_action_kind(
    const DocModel& model, const syntax::Dictionary& action);

// The URI of a URI action in A, as UTF-8 with invalid sequences replaced.
[[nodiscard]] std::expected<std::optional<std::string>, cos::ReadError> outline_item_uri(
    const DocModel& model, std::size_t item);

}  // namespace osmirapdf::model
