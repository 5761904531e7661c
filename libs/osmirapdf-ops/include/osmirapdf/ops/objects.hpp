#pragma once

// The small object helpers every executor shares, and the three the save's
// conformance check calls on the change lists the edits left.
//
// What a deep copy means here: an Object owns its containers by value, so a copy
// of one already shares nothing; shared immutable values (SharedObject) are never
// changed in place, so a copy of the value they point at is the whole clone. The
// clone keeps repeated keys, their order, a stream's stored (still encoded) data and
// a wrong Length as they are, and never follows a reference.

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/page_references.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

class ChangeSets;

syntax::Object clone_object(const syntax::Object& object);

// The dictionary of the object a reference leads to (a stream's dictionary for a
// stream), copied. Anything else, or an object that can't be read, reads as none;
// only the strict, data-pending and source failures reach the caller.
[[nodiscard]] std::expected<std::optional<syntax::Dictionary>, cos::ReadError> resolve_ref(
    const cos::Reader& reader, std::uint32_t number, std::uint16_t generation);

// The value under the key when it is a reference.
std::optional<syntax::ObjectId> reference_at(const syntax::Dictionary& dict, syntax::BytesView key);

// The dictionary object changed by the edit and stored only when it came out
// different. A missing object, or one of another kind (a stream among them, whose
// data a dictionary written back would lose), is left alone.
template <class Edit>
[[nodiscard]] std::expected<void, cos::ReadError> edit_dictionary_object(cos::ObjectStore& store,
                                                                        syntax::ObjectId id, Edit&& edit) {
  auto current = store.get_object(id);
  if (!current) return std::unexpected(std::move(current.error()));
  if (!*current || !**current || !(**current)->is_dictionary()) return {};
  syntax::Object copy = ***current;
  edit(*copy.as_dictionary());
  if (copy == ***current) return {};
  return store.put_object(id, std::move(copy));
}

// How many steps an upward walk over the document's objects (a Parent or P chain) may
// take: one more than the objects the document holds, edits included.
std::uint64_t chain_walk_bound(const cos::ObjectStore& store);

// All four numbers finite and the rectangle shrunk to one point. It takes the
// rectangle as given, not normalised, NaN and infinities included.
bool rect_is_point(const model::Rect& rect);

// A page reference that owns all it holds, to carry from one document into another.
model::PageReference to_owned_entry(const model::PageReference& reference);

// Whether the edits added or updated the attachment.
bool attachment_changed(const ChangeSets& changes, const model::AttachmentRecord& attachment);

// Drops, in place and keeping the order, the attachments that a document, page or
// annotation holds and whose embedded file has both a modification date and a MIME
// type: those are complete; the rest are kept.
void keep_incomplete_attachments(std::vector<const model::AttachmentRecord*>& attachments);

struct WholeObject {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  records::ElementId id;
  friend bool operator==(const WholeObject&, const WholeObject&) = default;
};

// The object an identifier names as a whole: none for the trailer or a key path.
std::optional<WholeObject> object_of_id(const records::ElementId& id);
std::vector<WholeObject> objects_of_ids(const std::vector<records::ElementId>& ids);

}  // namespace osmirapdf::ops
