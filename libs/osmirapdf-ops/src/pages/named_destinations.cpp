/*
 * Edits named destinations and finds what refers to one. A destination has one of two forms: an
 * entry of the name tree, referred to by a string, or an entry of the catalog's dictionary,
 * referred to by a name object. Adding and taking change only the DestsLookup in memory, and
 * store_named_destinations must follow to write the chosen form. The search for users goes through
 * outline items, page annotations and the catalog, and notes each use as an object with the path
 * inside it.
 */
#include "osmirapdf/ops/pages/named_destinations.hpp"

#include <set>
#include <string>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using records::ElementId;
using records::PathStep;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

// A chain nested deeper than this is not followed: real chains are a few links long.
constexpr int kActionDepthLimit = 65;

// A stream counts by its dictionary; for other kinds of object the answer is null, and callers
// pass over them.
const Dictionary* holder_dict(const Object& object) {
  if (const Dictionary* dict = object.as_dictionary()) return dict;
  if (const syntax::Stream* stream = object.as_stream()) return &stream->dict();
  return nullptr;
}

// Returns a longer copy, so sibling branches of a walk do not see each other's steps.
std::vector<PathStep> with_step(const std::vector<PathStep>& path, PathStep step) {
  std::vector<PathStep> longer = path;
  longer.push_back(std::move(step));
  return longer;
}

// One holder's search: what it looks for, where it appends, what it entered.
class UseScan {
 public:
  UseScan(const cos::Reader& reader, syntax::BytesView name, DestinationForm form, std::vector<DestinationUse>& uses)
      : reader_(reader), name_(name), form_(form), uses_(uses) {}

  PlainResult scan_holder(ObjectId object, const Dictionary& dict, syntax::BytesView action_key,
                          const DestinationHolder& holder) {
    // Cleared for each holder, so that an action shared by two holders is reported for both.
    entered_.clear();
    holder_ = &holder;
    if (const Object* dest = syntax::dict_get(dict, "Dest"); dest != nullptr && names_destination(*dest, name_, form_))
      record(object, {PathStep::name("Dest")});
    // Action chains hang under a different key by holder: A for outline items and annotations,
    // OpenAction for the catalog.
    if (const Object* action = syntax::dict_get(dict, action_key))
      OSMIRA_TRY_VOID(walk(*action, object, {PathStep::name(std::string(action_key))}, 0));
    const Object* aa = syntax::dict_get(dict, "AA");
    if (aa == nullptr) return {};
    // A use is noted from the object it is written in. For a direct AA, a GoTo under U has the
    // holder as its object and the path AA, U, D; for a referenced AA it has that object and the
    // path U, D.
    ObjectId aa_object = object;
    std::vector<PathStep> aa_path;
    // Keeps the referenced AA object alive while `actions` points into it.
    syntax::SharedObject loaded;
    const Dictionary* actions = nullptr;
    if (const ObjectId* id = aa->as_reference()) {
      OSMIRA_TRY(loaded, cos::resolve_reference(reader_, id->number, id->generation));
      actions = holder_dict(*loaded);
      aa_object = *id;
    } else if (const Dictionary* direct = aa->as_dictionary()) {
      actions = direct;
      aa_path.push_back(PathStep::name("AA"));
    }
    if (actions == nullptr) return {};
    for (const auto& entry : *actions)
      OSMIRA_TRY_VOID(walk(entry.value, aa_object, with_step(aa_path, PathStep::name(entry.key.to_bytes())), 0));
    return {};
  }

 private:
  void record(ObjectId object, std::vector<PathStep> path) {
    uses_.push_back(DestinationUse{object, std::move(path), *holder_});
  }

  PlainResult walk(const Object& value, ObjectId object, const std::vector<PathStep>& path, int depth) {
    // An array, a reference and a Next each use up one level. Past the limit the walk ends without
    // an error, and uses further down are not reported.
    if (depth >= kActionDepthLimit) return {};
    if (const syntax::Array* array = value.as_array()) {
      for (std::size_t i = 0; i < array->size(); ++i)
        OSMIRA_TRY_VOID(walk((*array)[i], object, with_step(path, PathStep::index(i)), depth + 1));
      return {};
    }
    if (const ObjectId* id = value.as_reference()) {
      // Each object is entered once for a holder, so a chain that leads back to itself comes to an
      // end.
      if (!entered_.insert(*id).second) return {};
      OSMIRA_TRY(const syntax::SharedObject loaded, cos::resolve_reference(reader_, id->number, id->generation));
      // The path starts afresh, since the steps that follow are counted from this object.
      return walk(*loaded, *id, {}, depth + 1);
    }
    const Dictionary* action = value.as_dictionary();
    if (action == nullptr) return {};
    const auto kind = syntax::dict_get_name(*action, "S");
    // Only GoTo actions are checked for the name, but Next is followed after the other kinds too,
    // as a GoTo may come later in the chain.
    if (kind && *kind == "GoTo")
      if (const Object* d = syntax::dict_get(*action, "D"); d != nullptr && names_destination(*d, name_, form_))
        record(object, with_step(path, PathStep::name("D")));
    if (const Object* next = syntax::dict_get(*action, "Next"))
      return walk(*next, object, with_step(path, PathStep::name("Next")), depth + 1);
    return {};
  }

  const cos::Reader& reader_;
  syntax::BytesView name_;
  DestinationForm form_;
  std::vector<DestinationUse>& uses_;
  // Points at the argument of scan_holder, so it is good only during that call; record copies the
  // holder into each use.
  const DestinationHolder* holder_ = nullptr;
  std::set<ObjectId> entered_;
};

}  // namespace

void put_named_destination(DestsLookup& lookup, DestinationForm form, syntax::BytesView name, Object value) {
  if (form == DestinationForm::Tree) {
    lookup.tree.insert_or_assign(syntax::Bytes(name), std::move(value));
    return;
  }
  // A dictionary made here has no object id, so it is later stored directly in the catalog.
  if (!lookup.dictionary) lookup.dictionary = DestsDictionary{};
  Dictionary& entries = lookup.dictionary->entries;
  // An existing entry is replaced where it stands, which keeps the order of the entries and avoids
  // a second one with the same name.
  if (Object* existing = syntax::dict_get(entries, name)) {
    *existing = std::move(value);
    return;
  }
  entries.push_back(syntax::DictEntry{syntax::Name(name), std::move(value)});
}

// Removes the entry and hands its value out, so that it can be put back under another name. An
// unknown name gives nullopt and changes nothing.
std::optional<Object> take_named_destination(DestsLookup& lookup, DestinationForm form, syntax::BytesView name) {
  if (form == DestinationForm::Tree) {
    const auto found = lookup.tree.find(syntax::Bytes(name));
    if (found == lookup.tree.end()) return std::nullopt;
    Object value = std::move(found->second);
    lookup.tree.erase(found);
    return value;
  }
  if (!lookup.dictionary) return std::nullopt;
  return syntax::dict_remove(lookup.dictionary->entries, name);
}

bool remove_named_destination(DestsLookup& lookup, DestinationForm form, syntax::BytesView name) {
  return take_named_destination(lookup, form, name).has_value();
}

// Writes only the form asked for; changes made to both need two calls.
PlainResult store_named_destinations(cos::ObjectStore& store, const DestsLookup& lookup, DestinationForm form) {
  if (form == DestinationForm::Dictionary) {
    if (!lookup.dictionary) return {};
    Object entries(lookup.dictionary->entries);
    // Written back under its old number, so the catalog's reference to it stays valid.
    if (lookup.dictionary->object) {
      OSMIRA_TRY_VOID(store.put_object(*lookup.dictionary->object, std::move(entries)));
      return {};
    }
    OSMIRA_TRY_VOID(model::set_catalog_entry(store, "Dests", std::move(entries)));
    return {};
  }
  // For an empty tree no root is written; the Dests entry is set to nothing instead. An emptied
  // dictionary, by contrast, is still stored, as an empty one.
  if (lookup.tree.empty()) {
    OSMIRA_TRY_VOID(model::set_names_entry(store, "Dests", std::nullopt));
    return {};
  }
  // The tree comes first, because the entry needs the number of its root.
  OSMIRA_TRY(const ObjectId root, model::write_name_tree(store, lookup.tree));
  OSMIRA_TRY_VOID(model::set_names_entry(store, "Dests", Object(root)));
  return {};
}

// The type must fit the form as well as the bytes: a string that spells the name does not refer to
// the dictionary's entry, nor a name object to the tree's.
bool names_destination(const Object& value, syntax::BytesView name, DestinationForm form) {
  if (form == DestinationForm::Dictionary) {
    const syntax::Name* held = value.as_name();
    return held != nullptr && held->bytes() == name;
  }
  const syntax::PdfString* held = value.as_string();
  return held != nullptr && held->bytes() == name;
}

std::expected<std::vector<DestinationUse>, OpError> named_destination_users(const cos::Reader& reader,
                                                                            syntax::BytesView name,
                                                                            DestinationForm form) {
  std::vector<DestinationUse> uses;
  UseScan scan(reader, name, form, uses);

  OSMIRA_TRY(const model::DocModel outline, model::read_outline(reader));
  for (const model::OutlineNode& item : outline.items) {
    const auto object = item.id.holder_object();
    // A use is noted by object number, so items without an object of their own are passed over.
    if (!item.id.path.empty() || !object) continue;
    OSMIRA_TRY(const syntax::SharedObject loaded, cos::resolve_reference(reader, object->number, object->generation));
    if (const Dictionary* dict = holder_dict(*loaded))
      OSMIRA_TRY_VOID(scan.scan_holder(*object, *dict, "A", DestinationHolder(item.id)));
  }

  OSMIRA_TRY(const model::PageTree pages, model::read_page_tree(reader));
  for (std::size_t i = 0; i < pages.pages.size(); ++i) {
    const Object* annots = syntax::dict_get(pages.pages[i].dict, "Annots");
    if (annots == nullptr) continue;
    // Annots may be an array or a reference to one; `list` has to stay in scope while `array`
    // points into it.
    OSMIRA_TRY(const cos::Resolved list, cos::resolve(reader, *annots));
    const syntax::Array* array = list->as_array();
    if (array == nullptr) continue;
    for (const Object& entry : *array) {
      const ObjectId* id = entry.as_reference();
      // An annotation written directly in the array has no number to be noted by, so it is
      // skipped.
      if (id == nullptr) continue;
      const ObjectId annotation = *id;
      OSMIRA_TRY(const syntax::SharedObject loaded,
                 cos::resolve_reference(reader, annotation.number, annotation.generation));
      if (const Dictionary* dict = holder_dict(*loaded)) {
        // ids and pages run in parallel, so index i names the page that this annotation belongs
        // to.
        const AnnotationHolder holder{ElementId::of_object(records::IdKind::Annot, annotation), pages.ids[i]};
        OSMIRA_TRY_VOID(scan.scan_holder(annotation, *dict, "A", DestinationHolder(holder)));
      }
    }
  }

  // The catalog's own number appears only in the trailer's Root reference; without that reference
  // the catalog is not searched.
  const Object* root = syntax::dict_get(cos::current_trailer(reader), "Root");
  if (const ObjectId* catalog_id = root != nullptr ? root->as_reference() : nullptr) {
    const ObjectId catalog_object = *catalog_id;
    OSMIRA_TRY(const auto catalog, cos::catalog(reader));
    OSMIRA_TRY_VOID(scan.scan_holder(catalog_object, *catalog, "OpenAction", DestinationHolder(CatalogHolder{})));
  }
  return uses;
}

}  // namespace osmirapdf::ops
