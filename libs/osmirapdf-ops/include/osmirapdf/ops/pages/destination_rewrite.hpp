#pragma once

// Writing a destination where it lives, once a page it led to moved, changed or
// went: the Dest or GoTo action of an outline item or annotation, the catalog's
// OpenAction, an entry of the catalog's old Dests dictionary and the names of the
// Dests name tree. Which destinations lead to a page is page_references' to say;
// these only write. A holder or dictionary of an unexpected kind is left as it is.

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <variant>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/page_references.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The destination to write, or none: the destination goes.
using DestinationReplacement = std::optional<syntax::Object>;

// An outline item or annotation by its object, or the catalog's OpenAction.
struct OpenActionHolder {
  friend bool operator==(OpenActionHolder, OpenActionHolder) = default;
};
using RewriteHolder = std::variant<syntax::ObjectId, OpenActionHolder>;

// Names of the Dests name tree, in the tree's byte order, each with what it becomes.
using TreeRewrites = std::map<syntax::Bytes, DestinationReplacement>;

// A reference replaced by a copy of the object it names; any other value as it is.
[[nodiscard]] std::expected<syntax::Object, cos::ReadError> load_if_reference(const cos::ObjectStore& store,
                                                                             const syntax::Object& value);

// Sets the holder's Dest, or its action's D (inline, or the action object), to the
// replacement. A removal takes the keys out of a holder object (an indirect action
// stays as it is), or takes OpenAction out of the catalog.
[[nodiscard]] std::expected<void, cos::ReadError> rewrite_holder_destination(
    cos::ObjectStore& store, const RewriteHolder& holder, const model::DestSource& location,
    const DestinationReplacement& replacement, std::span<const syntax::BytesView> keys_to_remove);

// The entry of the catalog's Dests dictionary (in the catalog, or in an object of its
// own; a stream's dictionary is written back as a plain one) rewritten or removed.
[[nodiscard]] std::expected<void, cos::ReadError> rewrite_dests_entry(cos::ObjectStore& store,
                                                                     syntax::BytesView name,
                                                                     const DestinationReplacement& replacement);

// What a named destination's value becomes: a dictionary (followed through a
// reference) keeps its other entries and takes the destination as its D; anything
// else gives way to the destination itself.
[[nodiscard]] std::expected<syntax::Object, cos::ReadError> merge_destination_value(const cos::ObjectStore& store,
                                                                                   const syntax::Object& old_value,
                                                                                   syntax::Object destination);

// The Dests name tree rebuilt with the rewrites applied; a name the tree does not
// hold is never added. No rewrite changes nothing; no tree, neither.
[[nodiscard]] std::expected<void, cos::ReadError> apply_tree_rewrites(cos::ObjectStore& store,
                                                                     const TreeRewrites& rewrites);

// The catalog's Names (direct, or the object it names) takes the tree as its Dests.
[[nodiscard]] std::expected<void, cos::ReadError> store_dests_tree(cos::ObjectStore& store, syntax::Object root);

}  // namespace osmirapdf::ops
