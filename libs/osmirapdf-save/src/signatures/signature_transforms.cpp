/*
 * Adds certification and field-lock transforms to a signature dictionary and brings the document
 * into line with them. stage_signature_transforms chooses the lock through signing_lock, builds
 * one reference dictionary for each transform that applies, and appends them to the caller's
 * signature. A certification is also named in the catalog's /Perms, and the fields a lock covers
 * get the read-only flag in the store. Certification goes first because it can refuse the request,
 * and at that point neither the signature nor any field has been changed.
 */
#include "osmirapdf/save/signature_transforms.hpp"

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::save {

namespace transform_staging {

using syntax::Dictionary;
using syntax::Object;

constexpr std::uint32_t kReadOnlyFlag = 1;

std::string_view action_name(LockAction action) {
  switch (action) {
    case LockAction::Include:
      return "Include";
    case LockAction::Exclude:
      return "Exclude";
    case LockAction::All:
      break;
  }
  // Reached by All and by a value outside the enum, so an unknown action is written as the widest
  // lock.
  return "All";
}

// The transforms are written as ISO 32000-2 describes them, version 1.2.
Dictionary transform_params() {
  Dictionary params;
  syntax::dict_set_name(params, "Type", "TransformParams");
  return params;
}

Dictionary signature_reference(std::string_view method, Dictionary params) {
  // Set here rather than in transform_params, so both kinds of reference carry the same version
  // whatever else their parameters hold.
  syntax::dict_set_name(params, "V", "1.2");
  Dictionary reference;
  syntax::dict_set_name(reference, "Type", "SigRef");
  syntax::dict_set_name(reference, "TransformMethod", method);
  syntax::dict_set_dict(reference, "TransformParams", std::move(params));
  return reference;
}

Dictionary docmdp_reference(records::CertifyPermission permission) {
  Dictionary params = transform_params();
  syntax::dict_set_int(params, "P", records::docmdp_level(permission));
  return signature_reference("DocMDP", std::move(params));
}

// ISO 32000 asks a field lock's reference for /Data, the object whose fields the
// lock is about: the catalog, when it is an object of its own.
Dictionary fieldmdp_reference(const FieldLock& lock, const syntax::Dictionary& trailer) {
  Dictionary params = transform_params();
  syntax::dict_set_name(params, "Action", action_name(lock.action));
  // Include and Exclude write /Fields even when the list is empty: locks_some_field reads Include
  // with an empty array as locking nothing, but Include without /Fields as locking everything.
  if (lock.action != LockAction::All) {
    syntax::Array names;
    names.reserve(lock.fields.size());
    for (const std::string& name : lock.fields) names.emplace_back(syntax::pdf_text_string(name));
    syntax::dict_set_object(params, "Fields", Object(std::move(names)));
  }
  Dictionary reference = signature_reference("FieldMDP", std::move(params));
  if (const Object* root = syntax::dict_get(trailer, "Root"); root != nullptr && root->is_reference())
    syntax::dict_set_object(reference, "Data", *root);
  return reference;
}

void append_references(Dictionary& signature, std::vector<Dictionary> added) {
  syntax::Array references;
  if (const Object* held = syntax::dict_get(signature, "Reference"); held != nullptr && held->as_array() != nullptr)
    references = *held->as_array();
  // New references go behind those already held, so references staged earlier in a direct array
  // keep their place.
  for (Dictionary& reference : added) references.emplace_back(std::move(reference));
  syntax::dict_set_object(signature, "Reference", Object(std::move(references)));
}

// The catalog's /Perms, as a copy, and the object that holds it when it is one of its own.
struct PermsSlot {
  Dictionary perms;
  std::optional<syntax::ObjectId> object;
};

std::expected<PermsSlot, cos::ReadError> read_perms(const cos::ObjectStore& store) {
  OSMIRA_TRY(const auto root, cos::catalog(store.reader()));
  PermsSlot slot;
  const Object* entry = syntax::dict_get(*root, "Perms");
  if (entry == nullptr) return slot;
  if (const syntax::ObjectId* id = entry->as_reference()) {
    OSMIRA_TRY(const auto held, store.get_object(*id));
    // A reference that leads to no dictionary leaves the slot empty and without an object id, so
    // the caller writes a fresh /Perms straight into the catalog.
    if (held && *held && (*held)->as_dictionary() != nullptr) {
      slot.perms = *(*held)->as_dictionary();
      slot.object = *id;
    }
  } else if (const Dictionary* direct = entry->as_dictionary()) {
    slot.perms = *direct;
  }
  return slot;
}

// A document holds one certification: a /DocMDP that still names a signature value
// is never replaced, whatever let the request through.
std::expected<void, SaveError> name_certification(cos::ObjectStore& store, syntax::ObjectId signature_id) {
  OSMIRA_TRY(PermsSlot slot, read_perms(store));
  if (const Object* earlier = syntax::dict_get(slot.perms, "DocMDP")) {
    OSMIRA_TRY(const auto named, cos::resolve_owned(store.reader(), *earlier));
    // Staging the same signature again is allowed: its own reference under /DocMDP does not count
    // as an earlier certification. Neither does an entry that resolves to nothing or to something
    // other than a dictionary.
    const bool ours = earlier->as_reference() != nullptr && *earlier->as_reference() == signature_id;
    if (!ours && named && *named && (*named)->as_dictionary() != nullptr)
      return std::unexpected(SaveError(OpError(OpError::Kind::SignCertifyNotFirst, "")));
  }
  // Only this entry changes; the others in the copied /Perms are written back as they were.
  syntax::dict_set_ref(slot.perms, "DocMDP", signature_id.number, signature_id.generation);
  // A /Perms with its own object is rewritten under the same id, so the catalog's reference to it
  // stays valid and the catalog need not be touched.
  if (slot.object) {
    OSMIRA_TRY_VOID(store.put_object(*slot.object, Object(std::move(slot.perms))));
    return {};
  }
  OSMIRA_TRY_VOID(model::set_catalog_entry(store, "Perms", Object(std::move(slot.perms))));
  return {};
}

// The field object's own /Ff when it holds a usable one; else what it inherits.
std::uint32_t flags_of(const Dictionary& field, std::uint32_t inherited) {
  const Object* own = syntax::dict_get(field, "Ff");
  const std::int64_t* value = own != nullptr ? own->as_integer() : nullptr;
  // The range is tested before the cast: 4294967296 would otherwise wrap to 0 and drop the
  // inherited flags.
  if (value == nullptr || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) return inherited;
  return static_cast<std::uint32_t>(*value);
}

// Writes an own /Ff with the read-only bit added to the flags in force. The inherited flags must
// be merged in, since an own /Ff hides them: with 2 inherited and no own entry, 3 is written, not
// 1. An id without a whole object, or one whose object is missing or no dictionary, is passed over
// without an error.
std::expected<void, cos::ReadError> make_read_only(cos::ObjectStore& store, const model::ElementId& id,
                                                   std::uint32_t inherited) {
  const auto object = id.whole_object();
  if (!object) return {};
  OSMIRA_TRY(const auto held, store.get_object(*object));
  if (!held || !*held || (*held)->as_dictionary() == nullptr) return {};
  Dictionary field = *(*held)->as_dictionary();
  const std::uint32_t flags = flags_of(field, inherited);
  // A field that is already read-only, by its own flags or inherited ones, is not written again.
  if ((flags & kReadOnlyFlag) != 0) return {};
  syntax::dict_set_int(field, "Ff", flags | kReadOnlyFlag);
  return store.put_object(*object, Object(std::move(field)));
}

}  // namespace transform_staging

// A lock in the request wins outright over the field's own /Lock; the two are never combined. No
// lock in either place gives nullopt, which means no FieldMDP reference and no field made
// read-only.
std::optional<FieldLock> signing_lock(const records::PendingSignature& request,
                                      const model::FieldRecord* signed_field) {
  if (const auto& asked = request.params.lock) return FieldLock{asked->action, asked->fields};
  if (signed_field == nullptr || !signed_field->lock) return std::nullopt;
  const model::LockSpec& held = *signed_field->lock;
  if (!held.action) return FieldLock{};
  // Names held beside an All action are dropped, as they would not narrow it.
  return FieldLock{*held.action, held.action == LockAction::All ? std::vector<std::string>{} : held.fields};
}

std::expected<void, SaveError> stage_signature_transforms(
    cos::ObjectStore& store, syntax::Dictionary& signature, syntax::ObjectId signature_id,
    const records::PendingSignature& request, const model::FormModel& form) {
  using namespace transform_staging;
  const model::FieldRecord* signed_field = model::find_field(form.fields, request.field);
  const std::optional<FieldLock> lock = signing_lock(request, signed_field);

  std::vector<Dictionary> references;
  if (request.params.certify) {
    references.push_back(docmdp_reference(*request.params.certify));
    OSMIRA_TRY_VOID(name_certification(store, signature_id));
  }
  if (lock) references.push_back(fieldmdp_reference(*lock, store.trailer()));
  if (references.empty()) return {};
  append_references(signature, std::move(references));
  if (!lock) return {};

  for (const model::FieldRecord& field : form.fields) {
    // The signed field is recognised by address, not by name, so signed_field must point into this
    // same form.fields. When no field was found it is null and nothing is exempted.
    if (&field == signed_field || !lock_covers_field(*lock, field.name)) continue;
    OSMIRA_TRY_VOID(make_read_only(store, field.id, field.flags));
    // Each merged object is written as well, with the record's flags standing in where it has no
    // usable /Ff of its own.
    for (const model::ElementId& namesake : field.merged_ids)
      OSMIRA_TRY_VOID(make_read_only(store, namesake, field.flags));
  }
  return {};
}

}  // namespace osmirapdf::save
