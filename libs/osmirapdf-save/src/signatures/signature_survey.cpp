/*
 * Collects the signatures of a document together with the place where each was found. The
 * permissions are read first, since their values go into the analysis of every signature; then the
 * form's fields are walked, then signatures named by the permissions alone are added, and, if the
 * store asks for it, all objects are scanned. The list of values already seen links these steps,
 * so a signature found through its field is not taken again later. An entry of the wrong type
 * marks the result malformed and the survey goes on, while a read error that is returned ends it.
 */
#include "osmirapdf/save/signature_survey.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::save {

using records::SignatureKind;

namespace {

using syntax::Dictionary;
using syntax::Object;

// A field waiting to be visited, with what its parent hands down: its path, its depth (1 for the
// entries of Fields) and whether it counts as a signature field when it has no FT of its own.
struct FieldItem {
  ElementPath path;
  Object object;
  std::uint64_t depth = 1;
  bool inherited_signature = false;
};

// What an optional array entry holds.
struct ArrayEntry {
  // None covers both an absent entry and a null one. WrongType is kept apart so that callers can
  // mark the document malformed. The array is set in the Array state alone, so the state must be
  // tested before it is used.
  enum class State : std::uint8_t { None, Array, WrongType } state = State::None;
  syntax::SharedObject array;
};

std::expected<ArrayEntry, cos::ReadError> read_optional_array(const cos::Reader& reader,
                                                              const Dictionary& dict,
                                                              std::string_view key) {
  const Object* entry = syntax::dict_get(dict, key);
  if (entry == nullptr) return ArrayEntry{};
  OSMIRA_TRY(const auto value, cos::resolve(reader, *entry));
  if (value->is_null()) return ArrayEntry{};
  if (!value->is_array()) return ArrayEntry{ArrayEntry::State::WrongType, nullptr};
  return ArrayEntry{ArrayEntry::State::Array, value.share()};
}

class Survey {
 public:
  explicit Survey(const cos::ObjectStore& store) : store_(store), reader_(store.reader()) {}

  std::expected<SignatureAnalysis, SaveError> run() {
    OSMIRA_TRY(const auto catalog, cos::catalog(reader_));
    const ElementPath catalog_path = catalog_location();
    OSMIRA_TRY_VOID(read_perms(*catalog, catalog_path));
    OSMIRA_TRY_VOID(read_form(*catalog, catalog_path));
    OSMIRA_TRY_VOID(walk_fields());
    OSMIRA_TRY_VOID(perms_signatures());
    if (store_.signature_scan()) OSMIRA_TRY_VOID(object_scan());
    // The result is moved out, so a Survey is good for one run.
    return std::move(result_);
  }

 private:
  ElementPath catalog_location() const {
    const Object* root = syntax::dict_get(cos::current_trailer(reader_), "Root");
    if (root != nullptr && root->as_reference() != nullptr) {
      // An indirect catalog is located by its own object number. A direct one has none and is
      // described as the Root step from the trailer.
      return ElementPath::of_object(*root->as_reference());
    }
    return ElementPath{model::TrailerHolder{}, {model::PathStep::name("Root")}};
  }

  std::expected<void, cos::ReadError> read_perms(const Dictionary& catalog,
                                                 const ElementPath& catalog_path) {
    const Object* entry = syntax::dict_get(catalog, "Perms");
    if (entry == nullptr) return {};
    OSMIRA_TRY(const auto perms, cos::resolve(reader_, *entry));
    if (perms->is_null()) return {};
    const auto* dict = perms->as_dictionary();
    if (dict == nullptr) {
      result_.malformed = true;
      return {};
    }
    result_.perms = PermsLocation{child_path(catalog_path, *entry, model::PathStep::name("Perms")),
                                  catalog_path};
    // The values are kept as written, not resolved. That lets was_seen match them against the V
    // entries of fields, where the same signature appears as the same reference.
    if (const Object* docmdp = syntax::dict_get(*dict, "DocMDP")) perms_.docmdp = *docmdp;
    // UR3 takes precedence; UR is read only when UR3 is absent.
    if (const Object* ur = syntax::dict_get(*dict, "UR3")) {
      perms_.ur = *ur;
    } else if (const Object* legacy = syntax::dict_get(*dict, "UR")) {
      perms_.ur = *legacy;
    }
    return {};
  }

  std::expected<void, cos::ReadError> read_form(const Dictionary& catalog,
                                                const ElementPath& catalog_path) {
    const Object* entry = syntax::dict_get(catalog, "AcroForm");
    if (entry == nullptr) return {};
    OSMIRA_TRY(const auto form, cos::resolve(reader_, *entry));
    if (form->is_null()) return {};
    const auto* dict = form->as_dictionary();
    if (dict == nullptr) {
      result_.malformed = true;
      return {};
    }
    const ElementPath form_path =
        child_path(catalog_path, *entry, model::PathStep::name("AcroForm"));
    const Object* fields_entry = syntax::dict_get(*dict, "Fields");
    OSMIRA_TRY(const auto fields, read_optional_array(reader_, *dict, "Fields"));
    if (fields.state == ArrayEntry::State::WrongType) result_.malformed = true;
    if (fields.state != ArrayEntry::State::Array) return {};
    const ElementPath fields_path =
        child_path(form_path, *fields_entry, model::PathStep::name("Fields"));
    push_children(fields_path, *fields.array->as_array(), 1, false);
    return {};
  }

  void push_children(const ElementPath& array_path, const syntax::Array& children,
                     std::uint64_t depth, bool inherited) {
    // The worklist is a stack, so children go on in reverse to come off in document order: entries
    // 0, 1, 2 are pushed as 2, 1, 0 and visited as 0, 1, 2. The test happens before the decrement,
    // so an empty array runs no iteration.
    for (std::size_t index = children.size(); index-- > 0;) {
      worklist_.push_back(FieldItem{
          child_path(array_path, children[index], model::PathStep::index(index)),
          children[index], depth, inherited});
    }
  }

  std::expected<void, cos::ReadError> walk_fields() {
    // An explicit stack takes the place of recursion, and a field's kids are visited before its
    // next sibling.
    while (!worklist_.empty()) {
      FieldItem item = std::move(worklist_.back());
      worklist_.pop_back();
      syntax::SharedObject resolved;
      if (const auto* id = item.object.as_reference()) {
        // An object number is visited once, which ends cycles and skips fields listed twice.
        // Direct fields have no number and are not tracked.
        if (!visited_.insert(id->number).second) continue;
        OSMIRA_TRY(resolved, cos::resolve_reference(reader_, id->number, id->generation));
      } else {
        // This moves the object out of the item; its path and depth remain valid and are used
        // below.
        resolved = std::make_shared<const Object>(std::move(item.object));
      }
      if (resolved->is_null()) continue;
      const auto* field = resolved->as_dictionary();
      if (field == nullptr) {
        result_.malformed = true;
        continue;
      }
      const auto type = syntax::dict_get_name(*field, "FT");
      // A field's own FT decides, and the parent's answer counts only when it is missing. Under a
      // Sig parent, a kid without FT is a signature field, while a kid with another type is not,
      // nor are its kids unless they say Sig themselves.
      const bool signature = type ? *type == "Sig" : item.inherited_signature;
      if (signature) OSMIRA_TRY_VOID(read_signature_field(*field, item.path));

      const Object* kids_entry = syntax::dict_get(*field, "Kids");
      OSMIRA_TRY(const auto kids, read_optional_array(reader_, *field, "Kids"));
      if (kids.state == ArrayEntry::State::WrongType) result_.malformed = true;
      if (kids.state != ArrayEntry::State::Array || kids.array->as_array()->empty()) continue;
      // The field itself has been read by now; just its kids are dropped. With a limit of 50, a
      // field at depth 50 is still examined and its kids are not.
      if (item.depth >= reader_.limits().max_tree_depth) {
        result_.malformed = true;
        continue;
      }
      push_children(child_path(item.path, *kids_entry, model::PathStep::name("Kids")),
                    *kids.array->as_array(), item.depth + 1, signature);
    }
    return {};
  }

  std::expected<void, cos::ReadError> read_signature_field(const Dictionary& field,
                                                           const ElementPath& path) {
    const Object* written = syntax::dict_get(field, "V");
    if (written == nullptr) return {};
    OSMIRA_TRY(const auto value, cos::resolve(reader_, *written));
    if (value->is_null()) return {};
    const auto* dict = value->as_dictionary();
    if (dict == nullptr) {
      result_.malformed = true;
      return {};
    }
    OSMIRA_TRY(auto info, analyse_signature_value(reader_, *dict, *written, perms_));
    // Locks written on the field are added to the transforms of the signature value, so later
    // checks treat both sources alike.
    OSMIRA_TRY(auto locks, read_field_lock(reader_, field));
    std::move(locks.begin(), locks.end(), std::back_inserter(info.transforms));
    // Two fields may share one signature value; the first one visited supplies the entry and its
    // path.
    if (was_seen(*written)) return {};
    seen_.push_back(*written);
    result_.signatures.push_back(SignatureEntry{std::move(info), path, *written});
    return {};
  }

  bool was_seen(const Object& value) const {
    return std::find(seen_.begin(), seen_.end(), value) != seen_.end();
  }

  std::expected<void, cos::ReadError> perms_signatures() {
    const std::pair<const std::optional<Object>*, SignatureKind> named[] = {
        {&perms_.docmdp, SignatureKind::Certification},
        {&perms_.ur, SignatureKind::UsageRights},
    };
    // These signatures have no field path. DocMDP comes first, so a value named under both keys is
    // listed once, as a certification. Its kind is set from the key, replacing what the analysis
    // found.
    for (const auto& [written, kind] : named) {
      if (!*written || was_seen(**written)) continue;
      OSMIRA_TRY(const auto value, cos::resolve(reader_, **written));
      if (const auto* dict = value->as_dictionary()) {
        OSMIRA_TRY(auto info, analyse_signature_value(reader_, *dict, **written, perms_));
        info.kind = kind;
        result_.signatures.push_back(SignatureEntry{std::move(info), std::nullopt, **written});
      } else if (!value->is_null()) {
        result_.malformed = true;
      }
      // Recorded even when the value was null or of the wrong type, so the second key does not
      // examine it again.
      seen_.push_back(**written);
    }
    return {};
  }

  // Once the store asks for it (a repaired file's fields may have lost their link
  // to a signature, which must still be respected), every object that looks like
  // one is taken.
  std::expected<void, cos::ReadError> object_scan() {
    std::set<std::uint32_t> seen_numbers;
    // Only references carry an object number to compare. A direct value is part of another object
    // and has no entry of its own in the scan below.
    for (const Object& value : seen_) {
      if (const auto* id = value.as_reference()) seen_numbers.insert(id->number);
    }
    for (const auto& [number, entry] : reader_.entries()) {
      std::uint16_t generation = 0;
      if (const auto* in_use = std::get_if<cos::XrefInUse>(&entry)) {
        // Compressed entries keep generation 0, as objects in object streams do. Entries that are
        // neither in use nor compressed are skipped.
        generation = in_use->generation;
      } else if (!std::holds_alternative<cos::XrefCompressed>(entry)) {
        continue;
      }
      const auto* slot = store_.state().slot(number);
      // The cross-reference entries can still list an object that the overlay has deleted, so the
      // overlay is asked first.
      if (slot != nullptr && slot->kind() == cos::OverlaySlot::Kind::Deleted) continue;
      if (seen_numbers.contains(number)) continue;
      cos::VisitedList visited;
      const cos::NestingGuard guard(reader_);
      auto loaded = cos::load_by_xref(reader_, number, cos::GenerationCheck::Off, generation, visited);
      if (!loaded) {
        // An object that cannot be loaded is passed over, so that one damaged object does not stop
        // the scan, unless the error is of the kind that must reach the caller.
        if (loaded.error().always_reaches_caller()) return std::unexpected(loaded.error());
        continue;
      }
      const Object& object = **loaded;
      const Dictionary* dict = object.as_dictionary();
      // A stream's dictionary is accepted as well as a plain one.
      if (dict == nullptr && object.as_stream() != nullptr) dict = &object.as_stream()->dict();
      if (dict == nullptr || !is_signature_value(*dict)) continue;
      const Object written{syntax::ObjectId{number, generation}};
      OSMIRA_TRY(auto info, analyse_signature_value(reader_, *dict, written, perms_));
      result_.signatures.push_back(SignatureEntry{std::move(info), std::nullopt, written});
    }
    return {};
  }

  const cos::ObjectStore& store_;
  const cos::Reader& reader_;
  SignatureAnalysis result_;
  PermsValues perms_;
  std::vector<FieldItem> worklist_;
  std::set<std::uint32_t> visited_;
  std::vector<Object> seen_;
};

}  // namespace

// A reference starts a new path at the object it names; a direct child extends its parent's path
// by the step. For a direct Kids array in object 12, a direct second kid is object 12 with the
// steps Kids and 1, while a reference to object 15 gives object 15 with no steps.
ElementPath child_path(const ElementPath& parent, const Object& child, model::PathStep step) {
  if (const auto* id = child.as_reference()) return ElementPath::of_object(*id);
  ElementPath path = parent;
  path.steps.push_back(std::move(step));
  return path;
}

std::expected<SignatureAnalysis, SaveError> survey_signatures(const cos::ObjectStore& store) {
  return Survey(store).run();
}

}  // namespace osmirapdf::save
