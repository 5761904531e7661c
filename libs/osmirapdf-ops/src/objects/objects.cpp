/*
 * Small helpers over objects and records that keep no state of their own. Some read syntax
 * objects: a reference is resolved to a dictionary, or a dictionary entry is read as a reference
 * without following it. Others test or filter model records and turn element ids into whole
 * objects. An absent or unsuitable value mostly comes back as an empty optional, not as an error.
 */
#include "osmirapdf/ops/objects.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/change/change_sets.hpp"

namespace osmirapdf::ops {

syntax::Object clone_object(const syntax::Object& object) { return object; }

std::expected<std::optional<syntax::Dictionary>, cos::ReadError> resolve_ref(
    const cos::Reader& reader, std::uint32_t number, std::uint16_t generation) {
  auto resolved = cos::resolve_reference(reader, number, generation);
  if (!resolved) {
    // Errors marked as always reaching the caller go up; any other becomes an empty result, which
    // a caller cannot tell from an object that has no dictionary.
    if (resolved.error().always_reaches_caller()) return std::unexpected(std::move(resolved.error()));
    return std::nullopt;
  }
  const syntax::Object& object = **resolved;
  if (const auto* stream = object.as_stream()) return stream->dict();
  if (const auto* dict = object.as_dictionary()) return *dict;
  return std::nullopt;
}

std::optional<syntax::ObjectId> reference_at(const syntax::Dictionary& dict, syntax::BytesView key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr || !value->is_reference()) return std::nullopt;
  return *value->as_reference();
}

std::uint64_t chain_walk_bound(const cos::ObjectStore& store) {
  // With 10 reader entries and 3 slots the bound is 14.
  return static_cast<std::uint64_t>(store.reader().entries().size()) + store.state().slot_count() + 1;
}

bool rect_is_point(const model::Rect& rect) {
  // The finite test matters for infinities: two equal infinite corners would pass the comparison
  // below, while NaN would fail it anyway.
  const bool finite = std::isfinite(rect.x1) && std::isfinite(rect.y1) && std::isfinite(rect.x2) &&
                      std::isfinite(rect.y2);
  return finite && rect.x1 == rect.x2 && rect.y1 == rect.y2;
}

// Every text, name and key path of a page reference is held by value already, so
// a copy owns what it holds.
model::PageReference to_owned_entry(const model::PageReference& reference) { return reference; }

bool attachment_changed(const ChangeSets& changes, const model::AttachmentRecord& attachment) {
  return changes.attachments_added.contains(attachment.id) ||
         changes.attachments_updated.contains(attachment.id);
}

void keep_incomplete_attachments(std::vector<const model::AttachmentRecord*>& attachments) {
  // The holder kinds 1 to 3: the document, a page, an annotation.
  const auto held_in_document = [](const model::AttachmentHolder& holder) {
    // The numbers follow the order of the holder's alternatives, so reordering those changes which
    // attachments are filtered.
    return holder.index() >= 1 && holder.index() <= 3;
  };
  std::erase_if(attachments, [&](const model::AttachmentRecord* attachment) {
    // An attachment goes only when it has such a holder, a modified value and a non-empty mime;
    // one without such a holder stays even when complete.
    return std::ranges::any_of(attachment->holders, held_in_document) && attachment->modified.has_value() &&
           attachment->mime.has_value() && !attachment->mime->empty();
  });
}

std::optional<WholeObject> object_of_id(const records::ElementId& id) {
  const auto whole = id.whole_object();
  if (!whole) return std::nullopt;
  return WholeObject{whole->number, whole->generation, id};
}

std::vector<WholeObject> objects_of_ids(const std::vector<records::ElementId>& ids) {
  std::vector<WholeObject> objects;
  for (const auto& id : ids) {
    // Ids that name no whole object are skipped, so three ids may give two objects and positions
    // need not match the input.
    if (auto object = object_of_id(id)) objects.push_back(std::move(*object));
  }
  return objects;
}

}  // namespace osmirapdf::ops
