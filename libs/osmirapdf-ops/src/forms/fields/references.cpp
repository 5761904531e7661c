/*
 * Brings references to a field up to date after the field is deleted, renamed or replaced, or only
 * reports them. Each field, widget and annotation object is walked once, through its action, its
 * additional actions and its lock, down to the lists of fields they hold. Rewrites travel back up
 * as optional values: an empty one means the holder keeps what it has, while parts stored as
 * objects of their own are written where they are. What cannot be rewritten, such as calculation
 * scripts that read the name, becomes a note for the caller.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "osmirapdf/model/document_scripts.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/forms/field_references.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

// Nine levels of nested arrays and Next links are looked at, the top one being 0.
constexpr int kDeepestActionLevel = 8;

// What one walked object's rewrites owe it: its own dictionary stored again, an
// entry in the answer.
struct HolderFlags {
  // Set when a direct part of the dictionary was replaced; changes in separate objects are stored
  // on the spot and do not set it.
  bool changed = false;
  // Set when a reference to the field was found but left in place.
  bool report = false;
};

// The state of one walked object: action objects already followed, by number.
struct HolderWalk {
  // Both references must outlive the walk, which lasts for one holder.
  cos::ObjectStore& store;
  const FieldRefTarget& target;
  std::set<std::uint32_t> followed;
  HolderFlags flags;
};

// A dictionary written back only over a plain dictionary object, so that a stream
// never loses its data to its own dictionary.
std::expected<void, OpError> store_dictionary(cos::ObjectStore& store, ObjectId id, Dictionary dict) {
  OSMIRA_TRY(const auto current, store.get_object(id));
  if (!current || !(*current)->is_dictionary()) return {};
  OSMIRA_TRY_VOID(store.put_object(id, Object(std::move(dict))));
  return {};
}

bool string_names(const syntax::PdfString& text, std::string_view name) {
  // An empty target name matches nothing; otherwise an empty string in a list would count as a hit
  // for an unnamed field.
  return !name.empty() && syntax::decode_text_string(text.bytes()) == name;
}

// An entry can name the field by text, by a reference to one of its objects, or by a reference to
// a text string.
std::expected<bool, OpError> entry_names_target(const cos::Reader& reader, const Object& entry,
                                                const FieldRefTarget& target) {
  if (const syntax::PdfString* text = entry.as_string()) return string_names(*text, target.name);
  const ObjectId* reference = entry.as_reference();
  if (reference == nullptr) return false;
  // The ids are compared before the entry is resolved, so a reference to a field that is already
  // deleted is still recognised.
  if (std::ranges::find(target.objects, *reference) != target.objects.end()) return true;
  OSMIRA_TRY(const auto resolved, model::resolve_lenient(reader, entry));
  if (!resolved) return false;
  const syntax::PdfString* text = resolved->get().as_string();
  return text != nullptr && string_names(*text, target.name);
}

// A copy of the list, with the id of the array object it came from; a direct list has no id.
struct FieldsList {
  syntax::Array items;
  std::optional<ObjectId> array_object;
};

// An absent list and one that is not an array both give none, which callers take as nothing to do.
std::expected<std::optional<FieldsList>, OpError> read_fields_list(const cos::Reader& reader, const Dictionary& dict) {
  const Object* fields = syntax::dict_get(dict, "Fields");
  if (fields == nullptr) return std::nullopt;
  if (const syntax::Array* items = fields->as_array()) return FieldsList{*items, std::nullopt};
  const ObjectId* reference = fields->as_reference();
  if (reference == nullptr) return std::nullopt;
  OSMIRA_TRY(const auto resolved, model::resolve_lenient(reader, *fields));
  if (!resolved || resolved->get().as_array() == nullptr) return std::nullopt;
  return FieldsList{*resolved->get().as_array(), *reference};
}

// Must be called for a replacement or a rename only: std::get throws for the other kinds, which
// the list rewriting handles before it gets here.
Object replacement_entry(const FieldRefChange& change) {
  if (const auto* replace = std::get_if<field_ref_change::Replace>(&change)) return Object(replace->object);
  return Object(syntax::pdf_text_string(std::get<field_ref_change::Rename>(change).name));
}

// The list rewritten as the change asks; answers whether the dictionary itself
// changed (a list held in an array object of its own is stored there).
std::expected<bool, OpError> rewrite_fields_list(HolderWalk& walk, Dictionary& dict) {
  const cos::Reader& reader = walk.store.reader();
  OSMIRA_TRY(const auto list, read_fields_list(reader, dict));
  if (!list) return false;
  const bool report_only = std::holds_alternative<field_ref_change::ReportOnly>(walk.target.change);
  const bool drop = std::holds_alternative<field_ref_change::Delete>(walk.target.change);
  syntax::Array rewritten;
  bool matched = false;
  for (const Object& entry : list->items) {
    OSMIRA_TRY(const bool names, entry_names_target(reader, entry, walk.target));
    if (!names) {
      rewritten.push_back(entry);
      continue;
    }
    matched = true;
    // One hit is enough for a report, and returning here keeps the partly built list from being
    // stored.
    if (report_only) {
      walk.flags.report = true;
      return false;
    }
    // For the list a, b, deleting a gives b, and renaming a to c gives c, b. An entry that was a
    // reference becomes text on a rename.
    if (!drop) rewritten.push_back(replacement_entry(walk.target.change));
  }
  if (!matched) return false;
  // Only a deletion can end up here, since the other changes put one entry in for each one they
  // take out.
  if (rewritten.empty()) {
    // A list that named only this field would, emptied, mean every field.
    walk.flags.report = true;
    return false;
  }
  // The array object is stored directly, and false tells the caller that the dictionary still
  // holds the same reference.
  if (list->array_object) {
    OSMIRA_TRY_VOID(walk.store.put_object(*list->array_object, Object(std::move(rewritten))));
    return false;
  }
  syntax::dict_set_object(dict, "Fields", Object(std::move(rewritten)));
  return true;
}

// Declared ahead because the two functions call each other: an action leads to its Next entry,
// which is again an action or an array of them.
std::expected<std::optional<Object>, OpError> rewrite_action(HolderWalk& walk, const Object& value, int depth);

// Works on its own copy and returns it only if something in it changed.
std::expected<std::optional<Dictionary>, OpError> rewrite_action_dict(HolderWalk& walk, Dictionary dict, int depth) {
  bool changed = false;
  if (const Object* type = syntax::dict_get(dict, "S"); type != nullptr && type->as_name() != nullptr) {
    const syntax::BytesView name = type->as_name()->bytes();
    // Of the action types, these two have their field list rewritten; Next is followed whatever
    // the type.
    if (name == "ResetForm" || name == "SubmitForm") {
      OSMIRA_TRY(changed, rewrite_fields_list(walk, dict));
    }
  }
  if (const Object* next = syntax::dict_get(dict, "Next")) {
    // The entry is cloned so that the rewrite does not read from the dictionary that is changed
    // right after.
    OSMIRA_TRY(auto rewritten, rewrite_action(walk, clone_object(*next), depth + 1));
    if (rewritten) {
      syntax::dict_set_object(dict, "Next", std::move(*rewritten));
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return dict;
}

std::expected<std::optional<Object>, OpError> rewrite_action(HolderWalk& walk, const Object& value, int depth) {
  // Arrays use up a level as well: an action inside a Next array at level 1 is at level 2. What
  // lies deeper stays untouched and is not reported.
  if (depth > kDeepestActionLevel) return std::nullopt;
  if (const syntax::Array* items = value.as_array()) {
    syntax::Array rewritten = *items;
    bool changed = false;
    for (Object& item : rewritten) {
      OSMIRA_TRY(auto done, rewrite_action(walk, item, depth + 1));
      if (done) {
        item = std::move(*done);
        changed = true;
      }
    }
    if (!changed) return std::nullopt;
    return Object(std::move(rewritten));
  }
  if (const Dictionary* dict = value.as_dictionary()) {
    OSMIRA_TRY(auto done, rewrite_action_dict(walk, *dict, depth));
    if (!done) return std::nullopt;
    return Object(std::move(*done));
  }
  if (const ObjectId* reference = value.as_reference()) {
    // An action object already seen in this walk is not entered again, which ends loops of Next
    // links and avoids repeated work on shared actions.
    if (!walk.followed.insert(reference->number).second) return std::nullopt;
    OSMIRA_TRY(auto dict, resolve_ref(walk.store.reader(), reference->number, reference->generation));
    if (!dict) return std::nullopt;
    // The depth is passed on unchanged, as following a reference is not a level of its own.
    OSMIRA_TRY(auto done, rewrite_action_dict(walk, std::move(*dict), depth));
    // The changed action is stored under its own id. The function then answers none, because the
    // reference in the holder remains right.
    if (done) OSMIRA_TRY_VOID(store_dictionary(walk.store, *reference, std::move(*done)));
  }
  return std::nullopt;
}

// Each trigger's action rewritten; answers the changed dictionary, or none.
std::expected<std::optional<Dictionary>, OpError> rewrite_triggers(HolderWalk& walk, const Dictionary& triggers) {
  Dictionary rewritten = triggers;
  bool changed = false;
  for (syntax::DictEntry& entry : rewritten) {
    // Each trigger starts at level 0, but all share the set of followed actions.
    OSMIRA_TRY(auto done, rewrite_action(walk, entry.value, 0));
    if (done) {
      entry.value = std::move(*done);
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return rewritten;
}

// A direct trigger dictionary is put back into the holder and marks it as changed; one in its own
// object is stored there and leaves the holder alone.
std::expected<void, OpError> walk_triggers(HolderWalk& walk, Dictionary& holder) {
  const Object* triggers = syntax::dict_get(holder, "AA");
  if (triggers == nullptr) return {};
  if (const Dictionary* direct = triggers->as_dictionary()) {
    OSMIRA_TRY(auto done, rewrite_triggers(walk, *direct));
    if (done) {
      syntax::dict_set_object(holder, "AA", Object(std::move(*done)));
      walk.flags.changed = true;
    }
    return {};
  }
  const ObjectId* reference = triggers->as_reference();
  if (reference == nullptr) return {};
  OSMIRA_TRY(const auto dict, resolve_ref(walk.store.reader(), reference->number, reference->generation));
  if (!dict) return {};
  OSMIRA_TRY(auto done, rewrite_triggers(walk, *dict));
  if (done) OSMIRA_TRY_VOID(store_dictionary(walk.store, *reference, std::move(*done)));
  return {};
}

// A signed field's lock is part of what was signed: it is only looked at.
std::expected<void, OpError> walk_lock(HolderWalk& walk, Dictionary& holder, bool is_signed) {
  const Object* lock = syntax::dict_get(holder, "Lock");
  if (lock == nullptr) return {};
  const cos::Reader& reader = walk.store.reader();
  std::optional<Dictionary> dict;
  const ObjectId* reference = lock->as_reference();
  if (const Dictionary* direct = lock->as_dictionary()) {
    dict = *direct;
  } else if (reference != nullptr) {
    OSMIRA_TRY(dict, resolve_ref(reader, reference->number, reference->generation));
  }
  if (!dict) return {};
  if (is_signed) {
    OSMIRA_TRY(const auto list, read_fields_list(reader, *dict));
    if (!list) return {};
    // The first matching entry settles the report; nothing is written on this path.
    for (const Object& entry : list->items) {
      OSMIRA_TRY(const bool names, entry_names_target(reader, entry, walk.target));
      if (names) {
        walk.flags.report = true;
        break;
      }
    }
    return {};
  }
  OSMIRA_TRY(const bool changed, rewrite_fields_list(walk, *dict));
  if (!changed) return {};
  // A referenced lock is stored as its own object, while a direct one is put back into the holder,
  // which must then be stored too.
  if (reference != nullptr) return store_dictionary(walk.store, *reference, std::move(*dict));
  syntax::dict_set_object(holder, "Lock", Object(std::move(*dict)));
  walk.flags.changed = true;
  return {};
}

// Answers whether the holder still has a reference that needs a note. An object that yields no
// dictionary is skipped.
std::expected<bool, OpError> walk_holder(cos::ObjectStore& store, const FieldRefTarget& target, ObjectId object,
                                         bool is_signed) {
  OSMIRA_TRY(auto dict, resolve_ref(store.reader(), object.number, object.generation));
  if (!dict) return false;
  HolderWalk walk{store, target, {}, {}};
  if (const Object* action = syntax::dict_get(*dict, "A")) {
    OSMIRA_TRY(auto done, rewrite_action(walk, clone_object(*action), 0));
    if (done) {
      syntax::dict_set_object(*dict, "A", std::move(*done));
      walk.flags.changed = true;
    }
  }
  OSMIRA_TRY_VOID(walk_triggers(walk, *dict));
  OSMIRA_TRY_VOID(walk_lock(walk, *dict, is_signed));
  // The holder is stored once, after all three parts had their chance to change the same copy.
  if (walk.flags.changed) OSMIRA_TRY_VOID(store_dictionary(store, object, std::move(*dict)));
  return walk.flags.report;
}

void add_whole(std::set<ObjectId>& objects, const records::ElementId& id) {
  if (const auto whole = object_of_id(id)) objects.insert({whole->number, whole->generation});
}

std::string holder_text(ObjectId object) {
  return model::element_id_text(records::ElementId::of_object(records::IdKind::Field, object));
}

bool list_reads(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// Calculation scripts are searched only when the name goes out of use, by a deletion or a rename.
bool runs_calculations(const FieldRefChange& change) {
  return std::holds_alternative<field_ref_change::Delete>(change) ||
         std::holds_alternative<field_ref_change::Rename>(change);
}

}  // namespace

// Returns one note for each holder that keeps a reference, followed by notes for scripts that read
// the name. The form is read at the start, so a field deleted before the call is normally no
// longer among the holders.
std::expected<std::vector<finding::NameStillUsed>, OpError> clean_field_references(cos::ObjectStore& store,
                                                                                    const FieldRefTarget& target) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(reader));
  // A set, because a field and its widget are often one object and widgets turn up again in the
  // page annotations; each object is walked and reported once.
  std::set<ObjectId> walked;
  std::set<ObjectId> signed_objects;
  for (const model::FieldRecord& field : form.fields) {
    add_whole(walked, field.id);
    for (const records::ElementId& merged : field.merged_ids) add_whole(walked, merged);
    for (const model::WidgetRecord& widget : field.widgets) add_whole(walked, widget.id);
    if (field.is_signed) {
      // Only the field's own dictionaries are marked as signed, since the mark governs how their
      // lock is treated.
      add_whole(signed_objects, field.id);
      for (const records::ElementId& merged : field.merged_ids) add_whole(signed_objects, merged);
    }
  }
  OSMIRA_TRY(const auto inventory, collect_annotation_records(reader));
  // Annotations outside the form are walked too, as a link, for example, can carry a reset or
  // submit action.
  for (const PageAnnotations& page : inventory)
    for (const model::AnnotRecord& annotation : page.annotations) add_whole(walked, annotation.id);

  std::vector<finding::NameStillUsed> notes;
  for (const ObjectId object : walked) {
    OSMIRA_TRY(const bool report, walk_holder(store, target, object, signed_objects.contains(object)));
    if (report) notes.push_back({target.name, holder_text(object)});
  }
  if (!runs_calculations(target.change) || target.name.empty()) return notes;
  for (const model::FieldRecord& field : form.fields) {
    OSMIRA_TRY(const model::FieldScripts scripts, model::field_scripts(store.reader(), field));
    // A script is not rewritten; a calculation that reads the old name is only noted.
    if (!scripts.calculate || !list_reads(scripts.calculate->field_names, target.name)) continue;
    const auto own = object_of_id(field.id);
    // The changed field's own script gives no note, as this looks for other fields that depend on
    // it.
    if (own && std::ranges::find(target.objects, ObjectId{own->number, own->generation}) != target.objects.end())
      continue;
    notes.push_back({target.name, model::element_id_text(field.id)});
  }
  return notes;
}

std::vector<TextPair> reference_note_pairs(const std::vector<finding::NameStillUsed>& notes) {
  std::vector<TextPair> pairs;
  pairs.reserve(notes.size());
  for (const finding::NameStillUsed& note : notes) pairs.push_back({note.name, note.holder});
  return pairs;
}

}  // namespace osmirapdf::ops
