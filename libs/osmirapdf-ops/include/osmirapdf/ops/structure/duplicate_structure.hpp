#pragma once

// Structure elements for pages duplicated within a tagged document. A copy shares its
// source's content stream, and with it the marked-content identifiers; each element
// that owns content or an annotation on the source page gets a copy for the new page,
// placed right after it, and the new page and annotations get ParentTree keys of
// their own.

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/ops/pages/duplicate_annotations.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct DuplicatedPage {
  AnnotationCopyMap annotation_copies;
  syntax::ObjectId source_page;
  syntax::ObjectId new_page;
  // A form XObject of the page's resources carries StructParents: its content is
  // shared with the source, so the copy's tags can't be complete.
  bool tagged_forms = false;
};

// (source element, new page) -> the element's copy, or none when it can't be carried.
using ElementCopyMemo = std::map<std::pair<syntax::ObjectId, syntax::ObjectId>, std::optional<syntax::ObjectId>>;

// The new pages whose tagging stays incomplete. Without a structure tree nothing is
// written; the ParentTree is written once, and only when a key was added.
[[nodiscard]] std::expected<std::set<syntax::ObjectId>, cos::ReadError> carry_duplicate_structure(
    cos::ObjectStore& store, std::span<const DuplicatedPage> pages);

// The element's copy for the page, holding only the kids that belong to it, placed
// after the element in its parent; none when the element is no dictionary or has no
// referenced P.
[[nodiscard]] std::expected<std::optional<syntax::ObjectId>, cos::ReadError> copy_element_for_page(
    ElementCopyMemo& memo, cos::ObjectStore& store, syntax::ObjectId element, const DuplicatedPage& page);

// A marked-content or object reference kid for the copy; none when it belongs to
// another page, names an annotation that was not copied, or marks nothing.
std::optional<syntax::Dictionary> carry_content_item(const syntax::Dictionary& kid,
                                                     std::optional<syntax::ObjectId> element_page,
                                                     const DuplicatedPage& page);

// A reference to the copy right after the first reference to the element, or at the
// end; in an array object, or in the parent's K.
[[nodiscard]] std::expected<void, cos::ReadError> insert_after_in_array_object(cos::ObjectStore& store,
                                                                              syntax::ObjectId array,
                                                                              syntax::ObjectId element,
                                                                              syntax::ObjectId copy);
[[nodiscard]] std::expected<void, cos::ReadError> insert_after_in_parent_k(cos::ObjectStore& store,
                                                                          syntax::ObjectId parent,
                                                                          syntax::ObjectId element,
                                                                          syntax::ObjectId copy);

}  // namespace osmirapdf::ops
