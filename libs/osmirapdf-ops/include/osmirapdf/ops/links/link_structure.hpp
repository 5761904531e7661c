#pragma once

// The structure element a new link gets in a tagged document: a Link element over the
// link text's marked content with an OBJR to the annotation, the annotation's
// StructParent, and structure tab order on a page that has none.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// Where the new element goes: the parent it joins, the marked content it takes over
// from it, and the existing Link element it follows, when there is one.
struct LinkTagPlan {
  std::vector<std::uint32_t> mcids;
  syntax::ObjectId parent;
  std::optional<syntax::ObjectId> anchor;
};

// Tags the link over the marked content named. In a document without a structure
// tree nothing is written, but a PDF/UA claim refuses with link-not-tagged.
[[nodiscard]] std::expected<void, OpError> tag_link(cos::ObjectStore& store, syntax::ObjectId page,
                                                    syntax::ObjectId annotation,
                                                    std::span<const std::uint32_t> marked);

// Puts a reference to the element into the parent's K, in place of the first kid
// taken over or after the anchor, else at the end, and answers the kids taken out.
[[nodiscard]] std::expected<std::vector<syntax::Object>, cos::ReadError> place_link_element(
    cos::ObjectStore& store, const LinkTagPlan& plan, syntax::ObjectId page, syntax::ObjectId element);

// The identifiers of marked, in their order, whose entry in the page's ParentTree
// array refers to the element; those beyond the array are skipped.
std::vector<std::uint32_t> marked_mcids_of(std::span<const std::uint32_t> marked,
                                           std::span<const syntax::Object> page_array, syntax::ObjectId element);

// StructParent of a dictionary object set to the key, written only when it changed;
// a missing object or one of another kind is left alone.
[[nodiscard]] std::expected<void, cos::ReadError> set_struct_parent(cos::ObjectStore& store, syntax::ObjectId object,
                                                                   std::int64_t key);

// The page's Tabs set to S, in the same way.
[[nodiscard]] std::expected<void, cos::ReadError> set_tabs_structure(cos::ObjectStore& store,
                                                                    syntax::ObjectId page);

// A dictionary whose S is the name Link.
bool is_link_element(const syntax::Dictionary& element);

}  // namespace osmirapdf::ops
