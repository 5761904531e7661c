/*
 * Checks and writes the two dictionaries a signature field can refer to, its lock under /Lock and
 * its seed values under /SV, and tells whether a document is already signed or certified.
 * validate_lock and check_seed_value judge the input alone and change nothing. write_lock_and_seed
 * finds out which existing objects may be overwritten, builds the new dictionaries through
 * sig_field_lock_dict and seed_value_dict, and then points the field at them. Reuse rests on
 * find_referrers, which searches objects and the trailer for references to a number.
 */
#include "osmirapdf/ops/forms/signature_lock.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/document_scan.hpp"
#include "osmirapdf/model/embedded_file.hpp"
#include "osmirapdf/model/referrers.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/forms/field_definition.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;

std::unexpected<OpError> refuse_signing(std::string_view message) {
  return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(message)));
}

// Accepts non-empty parts joined by single dots, without control characters: "a.b" passes, while
// "", ".a", "a." and "a..b" fail.
bool is_fully_qualified(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, count as
    // below 0x20 and refuse every non-ASCII name.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    // U+0085 is C2 85 and is refused, while U+00E9 is C3 A9 and passes. In valid UTF-8 a C2 byte
    // can only start a character, so the pair never spans two of them.
    if (static_cast<unsigned char>(name[i]) == 0xc2 && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9f)
      return false;
  }
  return !name.starts_with('.') && !name.ends_with('.') && !name.contains("..");
}

constexpr std::array<std::string_view, 4> kLockKeys{"Type", "Action", "Fields", "P"};
constexpr std::array<std::string_view, 14> kSeedKeys{"Type",    "Ff",       "Filter",           "SubFilter",
                                                     "DigestMethod", "V",   "Cert",             "Reasons",
                                                     "MDP",     "TimeStamp", "LegalAttestation", "AddRevInfo",
                                                     "LockDocument", "AppearanceFilter"};

// The object the field's entry refers to when it reads as a dictionary of that kind:
// named by its type, or untyped with only keys of that kind.
std::expected<std::optional<syntax::ObjectId>, OpError> reuse_candidate(const cos::ObjectStore& store,
                                                                  const syntax::Dictionary& field,
                                                                  SignatureDictKind kind) {
  const bool lock = kind == SignatureDictKind::Lock;
  const Object* entry = syntax::dict_get(field, lock ? "Lock" : "SV");
  // A dictionary written inline has no object of its own to overwrite, so only a reference can
  // give a candidate.
  if (entry == nullptr || entry->as_reference() == nullptr) return std::nullopt;
  const syntax::ObjectId id = *entry->as_reference();
  OSMIRA_TRY(const auto stored, store.get_object(id));
  if (!stored || !*stored || (*stored)->as_dictionary() == nullptr) return std::nullopt;
  const syntax::Dictionary& dict = *(*stored)->as_dictionary();
  // A Type that reads as a name decides alone, and the other keys aren't looked at.
  if (const auto type = syntax::dict_get_name(dict, "Type")) {
    if (*type != (lock ? "SigFieldLock" : "SV"))
      return std::nullopt;
    return id;
  }
  const auto known = [&](const syntax::DictEntry& e) {
    const std::string_view key = e.key.bytes();
    return lock ? std::ranges::find(kLockKeys, key) != kLockKeys.end()
                : std::ranges::find(kSeedKeys, key) != kSeedKeys.end();
  };
  // {Action, Fields} counts as a lock, and one key outside the list rules a dictionary out. An
  // empty dictionary passes, since all_of holds for no entries.
  if (!std::ranges::all_of(dict.entries(), known)) return std::nullopt;
  return id;
}

// Reusable only when the one reference to it is the field's own entry.
bool only_the_field_refers(const cos::ObjectStore& store, syntax::ObjectId candidate, syntax::ObjectId field,
                           std::string_view key) {
  const auto referrers = find_referrers(store, candidate.number);
  // A failed search counts as shared, so the caller makes a new object rather than overwrite one
  // that something else may use.
  if (!referrers || referrers->size() != 1) return false;
  const Referrer& hit = referrers->front();
  // The path has to be the field's top-level key, such as "/Lock". A reference from deeper inside
  // the field's object doesn't qualify.
  return hit.object == field.number && hit.path == "/" + std::string(key);
}

syntax::Array name_array(std::span<const std::string> names) {
  syntax::Array array;
  for (const std::string& name : names) array.emplace_back(syntax::new_name(name));
  return array;
}

// The dictionary of a dictionary or of a stream.
const syntax::Dictionary* own_dictionary(const Object& object) {
  // Both results point into the object passed in, so they must not outlive it.
  if (const auto* dict = object.as_dictionary()) return dict;
  if (const auto* stream = object.as_stream()) return &stream->dict();
  return nullptr;
}

// Whether the object the number holds now is a signature dictionary; one that does
// not read is passed over unless the caller must hear.
std::expected<bool, OpError> holds_signature_dict(const cos::ObjectStore& store, std::uint32_t number) {
  auto loaded = store.load_base_object(number);
  if (!loaded) {
    if (loaded.error().always_reaches_caller()) return std::unexpected(OpError(std::move(loaded.error())));
    return false;
  }
  if (*loaded == nullptr) return false;
  const syntax::Dictionary* dict = own_dictionary(**loaded);
  return dict != nullptr && model::is_signature_dict(*dict);
}

// A signature that no field leads to still counts: the edited objects are looked at
// first, then the base file's objects in use.
std::expected<bool, OpError> any_signature_object(const cos::ObjectStore& store) {
  const cos::StoreState& state = store.state();
  for (const std::uint32_t number : state.slot_numbers()) {
    // A deleted object still has a slot, so the loop over the base file passes it over too, and a
    // deleted signature doesn't count.
    if (state.slot(number)->kind() == cos::OverlaySlot::Kind::Deleted) continue;
    OSMIRA_TRY(const bool found, holds_signature_dict(store, number));
    if (found) return true;
  }
  for (const auto& [number, entry] : store.reader().entries()) {
    // A number with a slot was dealt with in the first loop, so what an edit replaced isn't judged
    // a second time.
    if (std::holds_alternative<cos::XrefFree>(entry) || state.slot(number) != nullptr) continue;
    OSMIRA_TRY(const bool found, holds_signature_dict(store, number));
    if (found) return true;
  }
  return false;
}

// Builds the /Ff flags of a seed value dictionary, where Reasons is the fourth bit and so 8, not
// 4. Filter with Reasons gives 1 | 8 = 9, and a repeated entry changes nothing.
std::int64_t required_bits(std::span<const model::SeedEntry> required) {
  std::int64_t bits = 0;
  for (const model::SeedEntry entry : required) {
    bits |= entry == model::SeedEntry::Filter ? 1 : entry == model::SeedEntry::SubFilter ? 2 : 8;
  }
  return bits;
}

}  // namespace

// sig_field_lock_dict writes what it is given without checking, so a bad name or permission has to
// be stopped here.
std::expected<void, OpError> validate_lock(const LockSpec& lock) {
  if (lock.action == model::LockAction::All && !lock.fields.empty()) return refuse_signing("a lock on every field names no fields");
  // An include or exclude lock with an empty list passes, as all_of holds for no names.
  if (lock.action != model::LockAction::All && !std::ranges::all_of(lock.fields, is_fully_qualified))
    return refuse_signing("a locked field's name isn't a fully qualified name");
  if (lock.permission && (*lock.permission < 1 || *lock.permission > 3)) return refuse_signing("a lock's permission is 1, 2 or 3");
  return {};
}

std::expected<void, OpError> check_seed_value(const model::SeedValue& seed) {
  if ((seed.filter && seed.filter->empty()) || std::ranges::any_of(seed.sub_filters, &std::string::empty))
    return refuse_signing("a seed value's filter and sub-filters are names, not empty");
  // Unlike a lock's permission, 0 is valid here: signing takes it as a call for an approval
  // signature rather than a certification.
  if (seed.mdp && *seed.mdp > 3) return refuse_signing("a seed value's mdp is 0 to 3");
  for (const model::SeedEntry entry : seed.required) {
    // An empty list of sub-filters or reasons counts as no value, so requiring Reasons with none
    // listed is refused.
    const bool has = entry == model::SeedEntry::Filter      ? seed.filter.has_value()
                     : entry == model::SeedEntry::SubFilter ? !seed.sub_filters.empty()
                                                            : !seed.reasons.empty();
    if (!has) return refuse_signing("a required seed value needs a value to require");
  }
  return {};
}

// Goes from the cheap test to the costly one: the catalog's Perms, then the field records passed
// in, then a walk over the objects. The walk runs only if the store's signature_scan is on.
std::expected<bool, OpError> is_certified_or_signed(const cos::ObjectStore& store,
                                                    std::span<const model::FieldRecord> fields) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto catalog, cos::catalog(reader));
  auto perms = model::entry_dict(reader, *catalog, "Perms");
  // Perms that can't be read count as absent, unless the error is of the kind that has to reach
  // the caller.
  if (!perms && perms.error().always_reaches_caller()) return std::unexpected(OpError(std::move(perms.error())));
  if (perms && *perms) {
    const syntax::Dictionary& held = ***perms;
    if (syntax::dict_contains(held, "DocMDP") || syntax::dict_contains(held, "UR3") || syntax::dict_contains(held, "UR"))
      return true;
  }
  if (std::ranges::any_of(fields, &model::FieldRecord::is_signed)) return true;
  if (!store.signature_scan()) return false;
  return any_signature_object(store);
}

std::expected<void, OpError> check_certification_seed(const cos::ObjectStore& store,
                                                      std::span<const model::FieldRecord> fields,
                                                      const std::optional<model::SeedValue>& seed) {
  // Only an mdp above 0 asks for a certification. With none, or with 0, the document isn't
  // searched at all.
  if (!seed || !seed->mdp || *seed->mdp == 0) return {};
  OSMIRA_TRY(const bool already, is_certified_or_signed(store, fields));
  if (already) return refuse_signing("a certification signature is the first and only one: this file is certified or signed already");
  return {};
}

// Gives one entry per path that leads to the number, so an object that refers to it under two keys
// appears twice.
std::expected<std::vector<Referrer>, OpError> find_referrers(const cos::ObjectStore& store, std::uint32_t number) {
  std::vector<Referrer> referrers;
  std::string path;
  std::vector<std::string> paths;
  for (const std::uint32_t object : model::collect_object_numbers(store.reader())) {
    auto loaded = store.load_base_object(object);
    if (!loaded) {
      if (loaded.error().always_reaches_caller()) return std::unexpected(OpError(std::move(loaded.error())));
      continue;
    }
    if (*loaded == nullptr) continue;
    paths.clear();
    model::reference_paths(**loaded, number, path, paths);
    // The strings are moved out but their emptied slots stay in the vector, which is why it is
    // cleared before each search.
    for (auto& p : paths) referrers.push_back({object, std::move(p)});
  }
  paths.clear();
  // The trailer has no object number, so its hits go under 0, which PDF keeps for the head of the
  // free list and no real object can have.
  model::dict_reference_paths(store.trailer(), number, path, paths);
  for (auto& p : paths) referrers.push_back({0, std::move(p)});
  return referrers;
}

// Overwrites the reusable object if there is one, so that the field's reference keeps its ID.
// Otherwise it adds an object, and the caller has to link the ID it returns.
std::expected<syntax::ObjectId, OpError> store_signature_dict(cos::ObjectStore& store, const ReusableSlots& slots,
                                                              SignatureDictKind kind, syntax::Dictionary dict) {
  const auto& reuse = kind == SignatureDictKind::Lock ? slots.lock : slots.seed;
  if (reuse) {
    OSMIRA_TRY_VOID(store.put_object(*reuse, Object(std::move(dict))));
    return *reuse;
  }
  OSMIRA_TRY(const syntax::ObjectId added, store.add_object(Object(std::move(dict))));
  return added;
}

std::expected<syntax::ObjectId, OpError> sig_field_lock_dict(cos::ObjectStore& store, const ReusableSlots& slots,
                                                             const LockSpec& lock) {
  syntax::Dictionary dict;
  syntax::dict_set_name(dict, "Type", "SigFieldLock");
  syntax::dict_set_name(dict, "Action", lock.action == model::LockAction::All       ? "All"
                                        : lock.action == model::LockAction::Include ? "Include"
                                                                                    : "Exclude");
  // Include and exclude locks get a Fields array even when it is empty; a lock on all fields never
  // does.
  if (lock.action != model::LockAction::All) syntax::dict_set_object(dict, "Fields", Object(text_string_array(lock.fields)));
  if (lock.permission) syntax::dict_set_int(dict, "P", *lock.permission);
  return store_signature_dict(store, slots, SignatureDictKind::Lock, std::move(dict));
}

std::expected<syntax::ObjectId, OpError> seed_value_dict(cos::ObjectStore& store, const ReusableSlots& slots,
                                                         const model::SeedValue& seed) {
  syntax::Dictionary dict;
  syntax::dict_set_name(dict, "Type", "SV");
  // The test is whether mdp is present, not how large it is: an mdp of 0 is written as MDP with P
  // 0 and raises V to 2 as well.
  syntax::dict_set_int(dict, "V", seed.mdp ? 2 : 1);
  if (seed.filter) syntax::dict_set_name(dict, "Filter", *seed.filter);
  if (!seed.sub_filters.empty()) syntax::dict_set_object(dict, "SubFilter", Object(name_array(seed.sub_filters)));
  if (!seed.reasons.empty()) syntax::dict_set_object(dict, "Reasons", Object(text_string_array(seed.reasons)));
  if (seed.mdp) {
    syntax::Dictionary mdp;
    syntax::dict_set_int(mdp, "P", *seed.mdp);
    syntax::dict_set_dict(dict, "MDP", std::move(mdp));
  }
  if (!seed.required.empty()) syntax::dict_set_int(dict, "Ff", required_bits(seed.required));
  return store_signature_dict(store, slots, SignatureDictKind::Seed, std::move(dict));
}

std::expected<void, OpError> write_lock_and_seed(cos::ObjectStore& store, const UpdateFieldDef& change,
                                                 syntax::ObjectId field) {
  // With both kept there is nothing to write, and the search through the document that reuse needs
  // is spared.
  if (change.lock.is_keep() && change.seed.is_keep()) return {};
  OSMIRA_TRY(const auto before, store.get_object(field));
  // A field that isn't stored as a dictionary is left alone, and the call still succeeds.
  if (!before || !*before || (*before)->as_dictionary() == nullptr) return {};
  // Used only for the two lookups below, before the first write; the field is read again after
  // that.
  const syntax::Dictionary& entries = *(*before)->as_dictionary();

  ReusableSlots slots;
  OSMIRA_TRY(const auto lock_candidate, reuse_candidate(store, entries, SignatureDictKind::Lock));
  OSMIRA_TRY(const auto seed_candidate, reuse_candidate(store, entries, SignatureDictKind::Seed));
  // A lock that something else refers to gets no slot. It is then neither overwritten nor deleted,
  // and a new lock goes into a new object.
  if (lock_candidate && only_the_field_refers(store, *lock_candidate, field, "Lock")) slots.lock = lock_candidate;
  if (seed_candidate && only_the_field_refers(store, *seed_candidate, field, "SV")) slots.seed = seed_candidate;

  struct Planned {
    std::string_view key;
    std::optional<syntax::ObjectId> value;  // none: removed
  };
  // Changes to the field are gathered here and applied in one write. A kept lock or seed adds no
  // step, so its key stays as it is.
  std::vector<Planned> plan;
  if (change.lock.is_clear()) {
    // The object is deleted only when the field alone refers to it, but the field's key is removed
    // either way.
    if (slots.lock) OSMIRA_TRY_VOID(store.delete_object(*slots.lock));
    plan.push_back({"Lock", std::nullopt});
  } else if (change.lock.is_set()) {
    OSMIRA_TRY(const syntax::ObjectId lock, sig_field_lock_dict(store, slots, change.lock.value()));
    plan.push_back({"Lock", lock});
  }
  if (change.seed.is_clear()) {
    if (slots.seed) OSMIRA_TRY_VOID(store.delete_object(*slots.seed));
    plan.push_back({"SV", std::nullopt});
  } else if (change.seed.is_set()) {
    OSMIRA_TRY(const syntax::ObjectId seed, seed_value_dict(store, slots, change.seed.value()));
    plan.push_back({"SV", seed});
  }

  // The plan goes onto a fresh copy of the field, taken after the calls above have changed the
  // store.
  OSMIRA_TRY(const auto stored, store.get_object(field));
  if (!stored || !*stored || (*stored)->as_dictionary() == nullptr) return {};
  syntax::Dictionary dict = *(*stored)->as_dictionary();
  for (const Planned& step : plan) {
    if (step.value) {
      syntax::dict_set_object(dict, step.key, Object(*step.value));
    } else {
      syntax::dict_remove(dict, step.key);
    }
  }
  // Overwriting in place can leave the field as it was: if the lock in object 12 is reused, the
  // entry still reads 12 0 R, and the field needs no write of its own.
  if (dict == *(*stored)->as_dictionary()) return {};
  OSMIRA_TRY_VOID(store.put_object(field, Object(std::move(dict))));
  return {};
}

}  // namespace osmirapdf::ops
