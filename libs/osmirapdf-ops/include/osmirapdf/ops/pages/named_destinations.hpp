#pragma once

// Editing the named destinations of a snapshot in memory, writing one place back,
// and finding the places that name a destination: outline items, annotations and
// the open action, through their actions and action chains.

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/pages/link_targets.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// A dictionary form without a Dests dictionary starts an empty one in the catalog;
// an existing key is replaced in place, a new one appended.
void put_named_destination(DestsLookup& lookup, DestinationForm form, syntax::BytesView name, syntax::Object value);

// The removed value; none when the place does not hold the name. The other keys of
// the dictionary keep their order.
std::optional<syntax::Object> take_named_destination(DestsLookup& lookup, DestinationForm form,
                                                     syntax::BytesView name);
bool remove_named_destination(DestsLookup& lookup, DestinationForm form, syntax::BytesView name);

// The tree as a new tree named by the Names dictionary's Dests, or Dests removed from
// Names when the tree is empty; the dictionary where it lives (a stream becomes a
// plain dictionary), nothing when there is none.
[[nodiscard]] PlainResult store_named_destinations(cos::ObjectStore& store, const DestsLookup& lookup,
                                                   DestinationForm form);

// A string with exactly the name's bytes for the tree, a name object for the
// dictionary.
bool names_destination(const syntax::Object& value, syntax::BytesView name, DestinationForm form);

struct AnnotationHolder {
  records::ElementId annotation;
  records::ElementId page;
  friend bool operator==(const AnnotationHolder&, const AnnotationHolder&) = default;
};
struct CatalogHolder {
  friend bool operator==(CatalogHolder, CatalogHolder) = default;
};
// An outline item, an annotation on its page, or the catalog.
using DestinationHolder = std::variant<records::ElementId, AnnotationHolder, CatalogHolder>;

// One value that names a destination: the object whose value must change to follow
// a rename (an action object of a chain, where the name sits in one) and the path
// of keys and indexes inside it.
struct DestinationUse {
  syntax::ObjectId object;
  std::vector<records::PathStep> path;
  DestinationHolder holder;
  friend bool operator==(const DestinationUse&, const DestinationUse&) = default;
};

// Outline items that are objects of their own, then the referenced annotations of
// every page in page order, then the open action of a catalog that is an object:
// each holder's Dest, its action (A, or OpenAction), its AA actions, the GoTo
// actions of chains followed through Next and references, at most 64 levels deep and
// each object entered once per holder.
[[nodiscard]] std::expected<std::vector<DestinationUse>, OpError> named_destination_users(
    const cos::Reader& reader, syntax::BytesView name, DestinationForm form);

}  // namespace osmirapdf::ops
