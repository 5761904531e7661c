/*
 * Reads what a signature value or a field's /Lock says it permits, locks and covers.
 * analyse_signature_value walks the /Reference array, turns each known method into a transform,
 * and fills gaps from the signatures named in /Perms; it then works out how far the signed bytes
 * reach and which revision that is. read_field_lock gives the same kinds of transform for a
 * field's /Lock and shares the parsing helpers with it. Unclear lock data is mostly read as the
 * wider lock. lock_covers_field applies a lock that has been read to one field name.
 */
#include "osmirapdf/save/signature_value.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::save {

using records::SignatureKind;

namespace {

using syntax::Dictionary;
using syntax::Object;

// The dictionary of a dictionary or a stream; null for anything else.
const Dictionary* dictionary_of(const Object& object) {
  if (const auto* dict = object.as_dictionary()) return dict;
  if (const auto* stream = object.as_stream()) return &stream->dict();
  return nullptr;
}

// The name elements of a direct array under the key; other elements are ignored.
std::vector<std::string_view> rights_names(const Dictionary& params, std::string_view key) {
  // The views point into the names held by params, so the list must not outlive that dictionary.
  std::vector<std::string_view> names;
  const Object* entry = syntax::dict_get(params, key);
  if (entry == nullptr) return names;
  const auto* array = entry->as_array();
  if (array == nullptr) return names;
  for (const Object& element : *array) {
    if (const auto* name = element.as_name()) names.push_back(name->bytes());
  }
  return names;
}

// Turns right names into the numbers Ur keeps, ignoring names it does not know. For example,
// /Annots [/Create /Delete] gives annots {0, 2} and, through the check further down, capability 2.
// Null parameters give no rights at all.
Ur usage_rights_of(const Dictionary* params) {
  Ur rights;
  if (params == nullptr) return rights;
  for (const auto name : rights_names(*params, "Form")) {
    if (name == "Add") rights.form.insert(0);
    else if (name == "Delete") rights.form.insert(1);
    else if (name == "FillIn") rights.capabilities.insert(1);
  }
  for (const auto name : rights_names(*params, "Annots")) {
    if (name == "Create") rights.annots.insert(0);
    else if (name == "Modify") rights.annots.insert(1);
    else if (name == "Delete") rights.annots.insert(2);
  }
  // Derived from the set just filled, so it must stay after the /Annots loop; an array of unknown
  // names alone does not grant the capability.
  if (!rights.annots.empty()) rights.capabilities.insert(2);
  for (const auto name : rights_names(*params, "EF")) {
    if (name == "Create") rights.embedded_files.insert(0);
    else if (name == "Modify") rights.embedded_files.insert(1);
    else if (name == "Delete") rights.embedded_files.insert(2);
  }
  const auto signature = rights_names(*params, "Signature");
  if (std::find(signature.begin(), signature.end(), "Modify") != signature.end()) {
    rights.capabilities.insert(3);
  }
  return rights;
}

// A /P value of a DocMDP dictionary or a /Lock.
DocMdp docmdp_level(const Object& level) {
  // Valid levels are stored one lower: /P 3 becomes {2, false}. A value that is not an integer
  // reads like /P 2, {1, false}, while an integer out of range, such as 0 or 4, gives {0, true}.
  const auto* integer = level.as_integer();
  if (integer == nullptr) return {1, false};
  if (*integer >= 1 && *integer <= 3) return {static_cast<std::uint8_t>(*integer - 1), false};
  return {0, true};
}

template <class T>
bool holds(const std::vector<SignatureTransform>& transforms) {
  return std::any_of(transforms.begin(), transforms.end(),
                     [](const SignatureTransform& t) { return std::holds_alternative<T>(t); });
}

// Resolves a value the lenient way: a broken object reads as absent.
std::expected<std::optional<syntax::SharedObject>, cos::ReadError> lenient(
    const cos::Reader& reader, const Object& value) {
  return cos::resolve_owned(reader, value);
}

}  // namespace

// Keeps two absences apart: no parameters dictionary gives the caller's preset, but a dictionary
// without /P gives {1, false}, the same as /P 2.
DocMdp read_docmdp_params(const Dictionary* params, DocMdp preset) {
  if (params == nullptr) return preset;
  const Object* level = syntax::dict_get(*params, "P");
  if (level == nullptr) return {1, false};
  return docmdp_level(*level);
}

// False only for Include with a direct, empty /Fields array. An array given by reference is not
// resolved here and counts as locking something.
bool locks_some_field(const Dictionary& lock) {
  const auto action = syntax::dict_get_name(lock, "Action");
  if (!action || *action != "Include") return true;
  const Object* fields = syntax::dict_get(lock, "Fields");
  if (fields == nullptr) return true;
  const auto* array = fields->as_array();
  return array == nullptr || !array->empty();
}

std::expected<FieldLock, cos::ReadError> read_lock_fields(const cos::Reader& reader,
                                                          const Dictionary& lock) {
  // The fallback for every doubtful case below: a missing or unresolvable /Fields, or one that is
  // not an array, locks all fields instead of none.
  const FieldLock all;
  const auto action_name = syntax::dict_get_name(lock, "Action");
  // Any other action, or none, locks everything.
  const LockAction action = action_name ? model::lock_action_from_pdf_name(*action_name).value_or(LockAction::All)
                                        : LockAction::All;
  if (action == LockAction::All) return all;

  const Object* fields_entry = syntax::dict_get(lock, "Fields");
  if (fields_entry == nullptr) return all;
  OSMIRA_TRY(const auto fields, lenient(reader, *fields_entry));
  if (!fields) return all;
  const auto* array = (*fields)->as_array();
  if (array == nullptr) return all;

  FieldLock result{action, {}};
  for (const Object& element : *array) {
    OSMIRA_TRY(const auto name, lenient(reader, element));
    // One unreadable or non-string name widens the whole lock. Skipping just that name would leave
    // an Include lock narrower than the document states.
    if (!name) return all;
    const auto* text = (*name)->as_string();
    if (text == nullptr) return all;
    result.fields.push_back(syntax::decode_text_string(text->bytes()));
  }
  return result;
}

// Yields at most two transforms, the field lock before the level from /P. The two are independent:
// Include with an empty /Fields and /P 1 gives only the level.
std::expected<std::vector<SignatureTransform>, cos::ReadError> read_field_lock(
    const cos::Reader& reader, const Dictionary& field) {
  std::vector<SignatureTransform> transforms;
  const Object* entry = syntax::dict_get(field, "Lock");
  if (entry == nullptr) return transforms;
  OSMIRA_TRY(const auto lock_object, cos::resolve(reader, *entry));
  const Dictionary* lock = dictionary_of(*lock_object);
  if (lock == nullptr) return transforms;
  if (locks_some_field(*lock)) {
    OSMIRA_TRY(auto fields, read_lock_fields(reader, *lock));
    transforms.emplace_back(FieldMdp{std::move(fields)});
  }
  if (const Object* level = syntax::dict_get(*lock, "P")) {
    transforms.emplace_back(docmdp_level(*level));
  }
  return transforms;
}

// Here written is the value as its holder wrote it, usually a reference, and value is the
// dictionary behind it. The first is compared with /Perms and supplies value_id; the second is
// what gets parsed.
std::expected<SignatureInfo, cos::ReadError> analyse_signature_value(
    const cos::Reader& reader, const Dictionary& value, const Object& written,
    const PermsValues& perms) {
  SignatureInfo info;
  const auto type = syntax::dict_get(value, "Type");
  if (type != nullptr && type->as_name() != nullptr && *type->as_name() == "DocTimeStamp") {
    info.kind = SignatureKind::DocTimeStamp;
  }
  // Compares the written objects, without resolving them, so a match means /Perms holds the same
  // reference as the holder.
  const bool docmdp_named = perms.docmdp && *perms.docmdp == written;
  const bool ur_named = perms.ur && *perms.ur == written;

  if (const Object* reference_entry = syntax::dict_get(value, "Reference")) {
    OSMIRA_TRY(const auto references, cos::resolve(reader, *reference_entry));
    if (const auto* array = references->as_array()) {
      for (const Object& element : *array) {
        OSMIRA_TRY(const auto resolved, cos::resolve(reader, element));
        const Dictionary* reference = dictionary_of(*resolved);
        if (reference == nullptr) continue;

        std::optional<cos::Resolved> params_object;
        if (const Object* params_entry = syntax::dict_get(*reference, "TransformParams")) {
          OSMIRA_TRY(params_object, cos::resolve(reader, *params_entry));
        }
        const Dictionary* params = params_object ? dictionary_of(**params_object) : nullptr;

        const auto method = syntax::dict_get_name(*reference, "TransformMethod");
        // A reference without a method name adds no transform and leaves the kind alone, as does
        // one with a method not listed below.
        if (!method) continue;
        if (*method == "UR" || *method == "UR3") {
          info.transforms.emplace_back(usage_rights_of(params));
          // Each UR or DocMDP reference overwrites the kind, so the last one in the array decides;
          // it also replaces DocTimeStamp. FieldMDP never changes it.
          info.kind = SignatureKind::UsageRights;
        } else if (*method == "DocMDP") {
          info.transforms.emplace_back(read_docmdp_params(params, {0, true}));
          info.kind = SignatureKind::Certification;
        } else if (*method == "FieldMDP") {
          if (params == nullptr) {
            info.transforms.emplace_back(FieldMdp{});
          } else if (locks_some_field(*params)) {
            OSMIRA_TRY(auto fields, read_lock_fields(reader, *params));
            info.transforms.emplace_back(FieldMdp{std::move(fields)});
          }
        }
      }
    }
  }

  // Must follow the loop, because it only fills in for a transform the references did not supply.
  // A level read from a reference is therefore kept, and no second DocMdp is added.
  if (docmdp_named && !holds<DocMdp>(info.transforms)) {
    info.transforms.emplace_back(DocMdp{0, true});
    info.kind = SignatureKind::Certification;
  }
  if (ur_named && !holds<Ur>(info.transforms)) {
    info.transforms.emplace_back(Ur{});
    info.kind = SignatureKind::UsageRights;
  }

  // Given through a reference, a /ByteRange could have been changed without touching
  // the signed bytes, so only a direct array counts.
  if (const Object* range_entry = syntax::dict_get(value, "ByteRange")) {
    const auto* range = range_entry->as_array();
    if (range != nullptr && range->size() == 4) {
      const auto* start = (*range)[2].as_integer();
      const auto* length = (*range)[3].as_integer();
      if (start != nullptr && length != nullptr && *start >= 0 && *length >= 0) {
        // Both numbers are known not to be negative, so their sum as unsigned 64-bit values cannot
        // overflow. For [0 100 300 50] the end is 350.
        const auto end = static_cast<std::uint64_t>(*start) + static_cast<std::uint64_t>(*length);
        info.signed_end = end;
        const auto starts = cos::rising_offsets(reader.xref().section_offsets);
        // The revision is the number of cross-reference sections that start before the signed end:
        // with offsets 200 and 900, an end of 350 gives revision 1 and an end of 1000 gives 2.
        // When none does, the revision stays unset.
        const auto before = static_cast<std::uint64_t>(
            std::count_if(starts.begin(), starts.end(), [end](std::uint64_t at) { return at < end; }));
        if (before >= 1) info.revision = before;
      }
    }
  }
  // A value written directly in its holder has no object id, so value_id is left as it was
  // constructed.
  if (const auto* id = written.as_reference()) info.value_id = *id;
  return info;
}

// A field without a name is covered whatever the action, since no list could include or exclude it
// by name.
bool lock_covers_field(const FieldLock& lock, std::optional<std::string_view> name) {
  if (!name) return true;
  switch (lock.action) {
    case LockAction::All:
      return true;
    case LockAction::Include: {
      // The added dots make only whole name parts match: listed "form" is found in ".form.total."
      // but not in ".format.total.". The match may begin at any part, whereas Exclude below
      // compares from the start of the name.
      const std::string dotted = "." + std::string(*name) + ".";
      return std::any_of(lock.fields.begin(), lock.fields.end(), [&](const std::string& listed) {
        return dotted.find("." + listed + ".") != std::string::npos;
      });
    }
    case LockAction::Exclude:
      // A listed name excludes itself and its descendants. With "form" listed, "form.total" has a
      // dot at index 4 and is left out of the lock; "format" has an "a" there and stays covered.
      return std::none_of(lock.fields.begin(), lock.fields.end(), [&](const std::string& listed) {
        return *name == listed ||
               (name->size() > listed.size() && name->starts_with(listed) &&
                (*name)[listed.size()] == '.');
      });
  }
  return true;
}

// Accepts a dictionary by its /Type, or failing that by its shape. Another or missing /Type does
// not rule it out, but then /ByteRange and /Contents must both be direct values, because no reader
// is at hand to resolve references.
bool is_signature_value(const Dictionary& dict) {
  if (const auto type = syntax::dict_get_name(dict, "Type")) {
    if (*type == "Sig" || *type == "DocTimeStamp") return true;
  }
  const Object* range = syntax::dict_get(dict, "ByteRange");
  const Object* contents = syntax::dict_get(dict, "Contents");
  return range != nullptr && range->is_array() && contents != nullptr && contents->is_string();
}

}  // namespace osmirapdf::save
