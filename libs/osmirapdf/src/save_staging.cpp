/*
 * Stages in the object store what a save or a signature needs written. commit_saved_changes takes
 * or derives an instance id, opens a transaction and applies the metadata operation; it then
 * compares the journal records made since the mark and leaves the transaction open only if some
 * value really changed. stage_signature builds a signature value, stores it under a newly reserved
 * number, points the field at it and flags the form, but opens no transaction of its own. Both
 * signature edits go through edit_element, which changes a copy and hands it back to the store.
 */
#include "osmirapdf/save_staging.hpp"

#include <map>
#include <memory>
#include <utility>
#include <variant>

#include "osmirapdf/document.hpp"
#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/equivalence.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf {

namespace {

// Fed to the hash ahead of any document data, so the digest differs from a plain hash of the same
// content. Changing these bytes changes every derived id.
constexpr syntax::BytesView id_prefix = "osmira-instance-id\n";

// A FontError is wrapped in an OpError first, since that is the form in which it is carried here.
// An error of any other kind keeps its message but becomes InvalidOp.
SaveError to_save_error(DocumentError error) {
  if (const auto* read = error.get_if<cos::ReadError>()) return SaveError(*read);
  if (const auto* op = error.get_if<OpError>()) return SaveError(*op);
  if (const auto* save = error.get_if<SaveError>()) return *save;
  if (const auto* font = error.get_if<FontError>()) return SaveError(OpError(*font));
  // The transaction code raises nothing else.
  return SaveError(OpError(OpError::Kind::InvalidOp, error.message()));
}

// With no members, any two of these compare equal, so all trailer changes share one key in the map
// beside the object ids.
struct TrailerKey {
  friend auto operator<=>(TrailerKey, TrailerKey) = default;
};
using ChangeKey = std::variant<syntax::ObjectId, TrailerKey>;

// Null stands for an absent object: a null before means it was added, a null after that it was
// removed.
struct NetChange {
  syntax::SharedObject before;
  syntax::SharedObject after;
};

bool same_value(const syntax::SharedObject& before, const syntax::SharedObject& after) {
  if (before == after) return true;  // both absent, or one shared value
  return before && after && syntax::objects_equivalent(*before, *after);
}

// Whether the records after the mark, merged per object (earliest before, latest
// after), change any value.
bool has_net_change(std::span<const cos::JournalRecord> records) {
  std::map<ChangeKey, NetChange> changes;
  auto note = [&](ChangeKey key, syntax::SharedObject before, syntax::SharedObject after) {
    // An entry already there is left alone, so the first before survives while each later record
    // overwrites after. An object added and then removed ends as null and null, and one changed
    // from A to B and back ends as A and A; neither counts as a change.
    auto [slot, fresh] = changes.try_emplace(key, NetChange{before, nullptr});
    slot->second.after = std::move(after);
  };
  for (const auto& record : records) {
    std::visit(
        [&](const auto& change) {
          using T = std::decay_t<decltype(change)>;
          if constexpr (std::is_same_v<T, cos::ObjectAdded>)
            note(change.id, nullptr, change.value);
          else if constexpr (std::is_same_v<T, cos::ObjectModified>)
            note(change.id, change.before, change.after);
          else if constexpr (std::is_same_v<T, cos::ObjectRemoved>)
            note(change.id, change.before, nullptr);
          else
            note(TrailerKey{}, std::make_shared<const syntax::Object>(*change.before),
                 std::make_shared<const syntax::Object>(*change.after));
        },
        record.change);
  }
  // The comparison waits until all records are merged, because a single record may differ while
  // the sum of them does not.
  for (const auto& [key, change] : changes)
    if (!same_value(change.before, change.after)) return true;
  return false;
}

}  // namespace

// Writes lower-case hex with hyphens ahead of bytes 4, 6, 8 and 10. For 16 bytes this gives groups
// of 8, 4, 4, 4 and 12 digits, 41 characters with the prefix.
std::string instance_id_text(const InstanceId& id) {
  constexpr char hex[] = "0123456789abcdef";
  std::string text = "uuid:";
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(hex[id[i] >> 4]);
    text.push_back(hex[id[i] & 0x0F]);
  }
  return text;
}

// The id depends only on the permanent id bytes, the overlay slots and the trailer, so an
// unchanged document gets the same id again. The order and form of what is fed are part of the
// result: altering either gives other ids for the same content.
std::expected<InstanceId, SaveError> derive_instance_id(const cos::ObjectStore& store,
                                                        const SaveServices& save) {
  auto permanent = save.permanent_id_bytes(store.reader(), store.trailer());
  if (!permanent) return std::unexpected(std::move(permanent.error()));

  syntax::Sha256Stream hash;
  hash.feed(id_prefix);
  if (*permanent) hash.feed(**permanent);
  syntax::Bytes text;
  for (const std::uint32_t number : store.state().slot_numbers()) {
    text.clear();
    syntax::append_uint64(text, number);
    text.push_back(' ');
    const cos::OverlaySlot& slot = *store.state().slot(number);
    // A deleted slot still enters the hash, as its number and a fixed word, so deleting an object
    // alters the id as well.
    if (slot.kind() == cos::OverlaySlot::Kind::Deleted)
      text.append("free");
    else
      syntax::object_cos_write(*slot.value(), text);
    hash.feed(text);
  }
  text.clear();
  syntax::object_cos_write(syntax::Object(store.trailer()), text);
  hash.feed(text);

  const auto digest = hash.finish();
  InstanceId id{};
  std::copy_n(digest.begin(), id.size(), id.begin());
  // These two bytes give up some digest bits to mark a version 8 UUID of the standard variant. A
  // digest byte 6 of 0x3C becomes 0x8C, and a digest byte 8 of 0xFF becomes 0xBF.
  id[6] = static_cast<std::uint8_t>(0x80 | (digest[6] & 0x0F));
  id[8] = static_cast<std::uint8_t>(0x80 | (digest[8] & 0x3F));
  return id;
}

// True means the metadata change is staged and the transaction is still open, for the caller to
// commit or abort. False means nothing really changed and the transaction has been rolled back. An
// error after begin() also rolls back.
std::expected<bool, SaveError> commit_saved_changes(Document& document,
                                                    const SaveChoices& request) {
  InstanceId id{};
  if (request.instance_id) {
    id = *request.instance_id;
  } else {
    // The id is derived before the transaction opens, so it reflects the document without the
    // metadata update that will carry it, and a failure here has nothing to undo. The save
    // services must be present on this path.
    auto derived = derive_instance_id(document.store(), *document.services().save);
    if (!derived) return std::unexpected(std::move(derived.error()));
    id = *derived;
  }

  // commit() puts only Ordinary transactions on the undo list, so under this tag the metadata
  // update never becomes an undo step of its own.
  if (auto begun = begin(document, std::nullopt, TagMark::SaveMetadata); !begun)
    return std::unexpected(to_save_error(std::move(begun.error())));
  // Armed only once begin() has succeeded; earlier, it could abort a transaction that somebody
  // else had opened. The exits below disarm it before they abort by hand, so that the result of
  // abort() can be reported and it does not run twice.
  syntax::ScopeGuard guard([&document] { (void)abort(document); });
  const cos::JournalMark mark = document.transaction()->mark;
  // A failure rolls the staging back; a failed rollback is the answer instead.
  auto fail = [&](SaveError error) -> std::expected<bool, SaveError> {
    guard.disarm();
    if (auto aborted = abort(document); !aborted)
      return std::unexpected(to_save_error(std::move(aborted.error())));
    return std::unexpected(std::move(error));
  };

  const EditServices& edit = *document.services().edit;
  // A date would bring back the Info dictionary that stripping metadata took out, and
  // the full rewrite still to come is that strip's: the instance id alone writes
  // nothing where no packet is left.
  const auto& rewrite = document.pending_rewrite();
  const bool metadata_stripped = rewrite && rewrite->sanitised.contains("metadata");
  const OpHandle op =
      edit.save_metadata_op(instance_id_text(id), metadata_stripped ? std::nullopt : request.metadata_date);
  // Operations that make no metadata update leave nothing to stage.
  if (op) {
    if (auto applied = op->apply(document); !applied)
      return fail(SaveError(std::move(applied.error())));
  }

  const cos::Journal& journal = document.store().journal();
  // The mark is checked before its count is used as an offset, since subspan requires an offset
  // within the records.
  if (auto good = journal.check_mark(mark); !good) return fail(SaveError(std::move(good.error())));
  if (!has_net_change(journal.records().subspan(static_cast<std::size_t>(mark.count)))) {
    guard.disarm();
    if (auto aborted = abort(document); !aborted)
      return std::unexpected(to_save_error(std::move(aborted.error())));
    return false;
  }
  // Disarming without an abort is what keeps the transaction open for the caller.
  guard.disarm();
  return true;
}

namespace signature_staging {

using syntax::Dictionary;
using syntax::Object;

SaveError field_gone(const records::PendingSignature& request) {
  return SaveError(OpError(OpError::Kind::UnknownField, "the field to sign is gone", request.field));
}

// The dictionary the steps reach inside the value, or null.
Dictionary* reach(Object& value, const records::PathSteps& steps) {
  // Each step goes one level down: a name into a dictionary, an index into an array. A missing
  // key, an index past the end or a step that does not suit the value gives null. References are
  // not followed, as no store is at hand, and an empty path yields the value itself if it is a
  // dictionary.
  Object* at = &value;
  for (const records::PathStep& step : steps) {
    Object* next = nullptr;
    if (const std::string* key = step.as_name()) {
      if (Dictionary* dict = at->as_dictionary()) next = syntax::dict_get(*dict, *key);
    } else if (syntax::Array* array = at->as_array()) {
      if (*step.as_index() < array->size()) next = &(*array)[static_cast<std::size_t>(*step.as_index())];
    }
    if (next == nullptr) return nullptr;
    at = next;
  }
  return at->as_dictionary();
}

// Edits the dictionary an element names, in its holder; false when there is none.
template <class Edit>
std::expected<bool, SaveError> edit_element(cos::ObjectStore& store, const records::ElementId& element, Edit edit) {
  // The trailer is not a numbered object, so it has its own way in and out of the store. In both
  // branches a path that leads nowhere returns before anything is written.
  if (element.held_by_trailer()) {
    Object trailer(store.trailer());
    Dictionary* dict = reach(trailer, element.path);
    if (dict == nullptr) return false;
    edit(*dict);
    store.set_trailer(std::move(*trailer.as_dictionary()));
    return true;
  }
  const syntax::ObjectId holder = *element.holder_object();
  auto loaded = store.get_object(holder);
  if (!loaded) return std::unexpected(SaveError(std::move(loaded.error())));
  if (!*loaded || !**loaded) return false;
  // The edit is made on a copy, because the loaded value is shared; the store learns of the change
  // through put_object alone.
  Object value = ***loaded;
  Dictionary* dict = reach(value, element.path);
  if (dict == nullptr) return false;
  edit(*dict);
  if (auto put = store.put_object(holder, std::move(value)); !put) return std::unexpected(SaveError(std::move(put.error())));
  return true;
}

// Both signature flags: the document holds signatures, and its file is to be changed
// only by appending, so that they stay valid.
void set_signature_flags(Dictionary& form) {
  // Flags already set are kept: a missing entry becomes 3, and 4 becomes 7.
  const std::int64_t flags = syntax::dict_get_int(form, "SigFlags").value_or(0);
  syntax::dict_set_int(form, "SigFlags", flags | 3);
}

// The catalog must be reached by reference, since its object id is needed to write the form back
// when the form lies directly inside it.
std::expected<void, SaveError> flag_form(cos::ObjectStore& store) {
  const SaveError no_form(OpError(OpError::Kind::InvalidOp, "the document has no form to sign in"));
  const Object* root = syntax::dict_get(store.trailer(), "Root");
  const syntax::ObjectId* catalog_id = root != nullptr ? root->as_reference() : nullptr;
  if (catalog_id == nullptr) return std::unexpected(no_form);
  auto catalog = store.get_object(*catalog_id);
  if (!catalog) return std::unexpected(SaveError(std::move(catalog.error())));
  const Dictionary* catalog_dict = *catalog && **catalog ? (**catalog)->as_dictionary() : nullptr;
  const Object* form = catalog_dict != nullptr ? syntax::dict_get(*catalog_dict, "AcroForm") : nullptr;
  // The form is edited where it stands: its own object, or inside the catalog.
  records::ElementId where = records::ElementId::of_object(records::IdKind::Field, *catalog_id, {records::PathStep::name("AcroForm")});
  if (form != nullptr && form->is_reference()) {
    where = records::ElementId::of_object(records::IdKind::Field, *form->as_reference());
  } else if (form == nullptr || !form->is_dictionary()) {
    return std::unexpected(no_form);
  }
  auto flagged = edit_element(store, where, set_signature_flags);
  if (!flagged) return std::unexpected(std::move(flagged.error()));
  // False here means that a referenced form turned out to be absent or not a dictionary.
  if (!*flagged) return std::unexpected(no_form);
  return {};
}

// An absent text leaves the key out, while an empty one is still written as an empty string.
void set_text(Dictionary& dict, std::string_view key, const std::optional<std::string>& text) {
  if (text) syntax::dict_set_string(dict, key, syntax::pdf_text_string(*text));
}

}  // namespace signature_staging

syntax::Dictionary signature_value_dictionary(const records::SignParams& params, std::size_t reserve) {
  using signature_staging::set_text;
  syntax::Dictionary value;
  syntax::dict_set_name(value, "Type", "Sig");
  syntax::dict_set_name(value, "Filter", records::kSignatureFilter);
  syntax::dict_set_name(value, "SubFilter", records::sub_filter_name(params.subfilter));
  syntax::dict_set_string(value, "M", syntax::PdfString{syntax::Bytes(syntax::fmt_pdf_date(params.claimed_time)), false});
  set_text(value, "Reason", params.reason);
  set_text(value, "Location", params.location);
  set_text(value, "ContactInfo", params.contact);
  // The ranges and the signature itself depend on the bytes of the finished file, so both stand as
  // zeros here. The reserve counts the bytes of the string's value, and fixes the room the
  // signature has.
  syntax::dict_set_object(value, "ByteRange", syntax::Object(syntax::Array{syntax::Object(0), syntax::Object(0),
                                                                          syntax::Object(0), syntax::Object(0)}));
  syntax::dict_set_string(value, "Contents", syntax::PdfString{syntax::Bytes(reserve, '\0'), true});
  return value;
}

// On an error, whatever was staged before it remains in the store, so the caller has to hold a
// mark or a transaction to roll back to.
std::expected<syntax::ObjectId, SaveError> stage_signature(Document& document,
                                                           const records::PendingSignature& request,
                                                           std::size_t reserve) {
  cos::ObjectStore& store = document.store();
  // The number is taken first because the transforms, the stored value and the field's V entry all
  // need the same id.
  auto number = store.reserve_object_number();
  if (!number) return std::unexpected(SaveError(std::move(number.error())));
  const syntax::ObjectId id = *number;
  syntax::Dictionary value = signature_value_dictionary(request.params, reserve);
  // What the signer allows afterwards goes into the revision the signature signs.
  if (const auto& save = document.services().save) {
    // This has to come before put_object, which moves the value away.
    if (auto transforms = save->stage_signature_transforms(document, value, id, request); !transforms)
      return std::unexpected(std::move(transforms.error()));
  }
  if (auto put = store.put_object(id, syntax::Object(std::move(value))); !put)
    return std::unexpected(SaveError(std::move(put.error())));

  auto named = signature_staging::edit_element(store, request.field,
                                               [&](syntax::Dictionary& field) { syntax::dict_set_ref(field, "V", id.number, id.generation); });
  if (!named) return std::unexpected(std::move(named.error()));
  if (!*named) return std::unexpected(signature_staging::field_gone(request));
  if (auto flagged = signature_staging::flag_form(store); !flagged) return std::unexpected(std::move(flagged.error()));
  return id;
}

}  // namespace osmirapdf
