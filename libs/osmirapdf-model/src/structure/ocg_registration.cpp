/*
 * Registers optional content groups in the catalog's OCProperties and takes them out again. Both
 * operations work on copies of the dictionaries and write the result back at the end. Properties
 * held through a reference are replaced in their own object, and otherwise they are set as a
 * direct catalog entry. Registration extends the group list, the default configuration's state
 * list and its order. Release strips one group from the list and from the default and alternate
 * configurations, and drops the whole entry once no group is left.
 */
#include "osmirapdf/model/ocg_registration.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::model {

namespace {

using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

// The entries of a dictionary held directly or through a reference (a stream's
// dictionary counts); anything else gives none. `ref` names the object it came from.
std::expected<Dictionary, cos::ReadError> entries_of(const cos::Reader& reader, const Object* value,
                                                     std::optional<ObjectId>& ref) {
  // Callers use ref to choose where an edited copy goes: into that object when set, into the
  // parent when empty. It is cleared first so that no earlier value survives the early returns.
  ref.reset();
  if (value == nullptr) return Dictionary{};
  const Object* shown = value;
  // Keeps the resolved object alive while shown points at it; the entries are copied out before it
  // is released.
  syntax::SharedObject loaded;
  if (const ObjectId* id = value->as_reference()) {
    OSMIRA_TRY(loaded, cos::resolve_reference(reader, id->number, id->generation));
    ref = *id;
    shown = loaded.get();
  }
  if (shown == nullptr) return Dictionary{};
  if (const Dictionary* dict = shown->as_dictionary()) return *dict;
  if (const syntax::Stream* stream = shown->as_stream()) return stream->dict();
  return Dictionary{};
}

std::expected<void, cos::ReadError> append_groups(const cos::Reader& reader, Dictionary& config,
                                                  std::string_view key, const std::vector<ObjectId>& groups) {
  // With nothing to add, the key is neither created nor rewritten.
  if (groups.empty()) return {};
  // A list held through a reference is copied into the configuration as a direct array, so the
  // referenced array itself is not changed.
  OSMIRA_TRY(syntax::Array items, resolved_array_items(reader, syntax::dict_get(config, key)));
  for (const ObjectId group : groups) items.push_back(Object(group));
  syntax::dict_set_object(config, key, Object(std::move(items)));
  return {};
}

// A direct array without the group's references; nested direct arrays go the same
// way and stay even when emptied.
syntax::Array without_group(const syntax::Array& items, ObjectId group) {
  // Removing group 5 from [5 [5 6] (Label)], where the numbers stand for references, gives [[6]
  // (Label)]. The whole object ID is compared, generation included.
  syntax::Array kept;
  kept.reserve(items.size());
  for (const Object& item : items) {
    if (const syntax::Array* nested = item.as_array()) {
      kept.push_back(Object(without_group(*nested, group)));
    } else if (const ObjectId* id = item.as_reference(); id == nullptr || *id != group) {
      kept.push_back(item);
    }
  }
  return kept;
}

// A usage-application entry that is a dictionary, direct, without the group in its
// /OCGs; none for anything else.
std::expected<std::optional<Dictionary>, cos::ReadError> usage_without_group(const cos::Reader& reader,
                                                                             const Object& entry, ObjectId group) {
  const Object* shown = &entry;
  syntax::SharedObject loaded;
  if (const ObjectId* id = entry.as_reference()) {
    OSMIRA_TRY(loaded, cos::resolve_reference(reader, id->number, id->generation));
    shown = loaded.get();
  }
  const Dictionary* dict = shown != nullptr ? shown->as_dictionary() : nullptr;
  // The caller drops an entry that gives none from the AS list.
  if (dict == nullptr) return std::nullopt;
  Dictionary usage = *dict;
  if (const Object* groups = syntax::dict_get(usage, "OCGs")) {
    OSMIRA_TRY(Object stripped, strip_group_from_array(reader, *groups, group));
    syntax::dict_set_object(usage, "OCGs", std::move(stripped));
  }
  return usage;
}

}  // namespace

// An absent value and a value that is no array both give an empty list. The elements are not
// resolved, because groups are told apart by their references.
std::expected<syntax::Array, cos::ReadError> resolved_array_items(const cos::Reader& reader, const Object* value) {
  if (value == nullptr) return syntax::Array{};
  OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, *value));
  if (const syntax::Array* array = resolved->as_array()) return *array;
  return syntax::Array{};
}

std::expected<void, cos::ReadError> replace_with_dictionary(cos::ObjectStore& store, ObjectId id,
                                                            Dictionary entries) {
  OSMIRA_TRY(const std::optional<syntax::SharedObject> current, store.get_object(id));
  // An ID with no object behind it is left alone; nothing is created under it.
  if (!current || !*current) return {};
  Object replacement(std::move(entries));
  // Equal content is not stored again, so put_object runs only for a real change.
  if (**current == replacement) return {};
  return store.put_object(id, std::move(replacement));
}

std::expected<void, cos::ReadError> ensure_ocg_registered(cos::ObjectStore& store,
                                                          const OcgRegistration& registration) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto catalog, cos::catalog(reader));
  std::optional<ObjectId> properties_ref;
  OSMIRA_TRY(Dictionary properties, entries_of(reader, syntax::dict_get(*catalog, "OCProperties"), properties_ref));

  OSMIRA_TRY(syntax::Array groups, resolved_array_items(reader, syntax::dict_get(properties, "OCGs")));
  // Taken before the additions, because it seeds Order when the configuration has none. The
  // extended list would show a new group twice if registration.order names it as well.
  const syntax::Array listed_before = groups;
  for (const ObjectId group : registration.groups) {
    const Object entry(group);
    // The search also covers entries added in this loop, so a group repeated in the registration
    // is listed once. With 4 listed, registering 4, 9 and 9 gives 4, 9.
    if (std::ranges::find(groups, entry) == groups.end()) groups.push_back(entry);
  }

  std::optional<ObjectId> config_ref;
  OSMIRA_TRY(Dictionary config, entries_of(reader, syntax::dict_get(properties, "D"), config_ref));
  if (!syntax::dict_contains(config, "Name"))
    syntax::dict_set_string(config, "Name", syntax::PdfString{syntax::Bytes("Default")});
  // Only exceptions to the base state are listed. Under OFF a group is hidden unless ON names it,
  // so the shown groups are recorded; under any other or absent base state the hidden ones go into
  // OFF.
  if (syntax::dict_get_name(config, "BaseState") == std::optional<syntax::BytesView>("OFF"))
    OSMIRA_TRY_VOID(append_groups(reader, config, "ON", registration.on));
  else
    OSMIRA_TRY_VOID(append_groups(reader, config, "OFF", registration.off));

  syntax::Array order;
  // A stored Order is extended, never rebuilt, so its nesting and labels stay in front of the new
  // elements.
  if (const Object* stored = syntax::dict_get(config, "Order")) {
    OSMIRA_TRY(order, resolved_array_items(reader, stored));
  } else {
    order = listed_before;
  }
  order.insert(order.end(), registration.order.begin(), registration.order.end());
  syntax::dict_set_object(config, "Order", Object(std::move(order)));

  // The configuration has to be placed before properties is moved out below. When D is a
  // reference, its object is replaced and properties keeps the reference.
  if (config_ref)
    OSMIRA_TRY_VOID(replace_with_dictionary(store, *config_ref, std::move(config)));
  else
    syntax::dict_set_dict(properties, "D", std::move(config));
  syntax::dict_set_object(properties, "OCGs", Object(std::move(groups)));
  // The catalog is written only when OCProperties is absent or held directly; otherwise its
  // reference still leads to the updated object.
  if (properties_ref) return replace_with_dictionary(store, *properties_ref, std::move(properties));
  return set_catalog_entry(store, "OCProperties", Object(std::move(properties)));
}

std::expected<Object, cos::ReadError> strip_group_from_array(const cos::Reader& reader, const Object& value,
                                                            ObjectId group) {
  OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, value));
  const syntax::Array* items = resolved->as_array();
  // A value that is no array comes back as it was given, still a reference if it was one. A
  // stripped array comes back direct.
  if (items == nullptr) return value;
  return Object(without_group(*items, group));
}

// Returns a direct, cleaned copy and writes nothing to the store. A value that is no dictionary
// comes back unchanged.
std::expected<Object, cos::ReadError> strip_group_from_config(const cos::Reader& reader, const Object& config,
                                                             ObjectId group) {
  OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, config));
  const Dictionary* dict = resolved->as_dictionary();
  if (dict == nullptr) return config;
  Dictionary cleaned = *dict;
  // These five hold groups as plain or nested arrays, which one recursive pass handles. Absent
  // keys are skipped and not created.
  for (const std::string_view key : {"Order", "ON", "OFF", "Locked", "RBGroups"}) {
    const Object* list = syntax::dict_get(cleaned, key);
    if (list == nullptr) continue;
    OSMIRA_TRY(Object stripped, strip_group_from_array(reader, *list, group));
    syntax::dict_set_object(cleaned, key, std::move(stripped));
  }
  // AS needs its own pass, since its elements are dictionaries that each carry an OCGs list.
  if (const Object* usages = syntax::dict_get(cleaned, "AS")) {
    OSMIRA_TRY(const syntax::Array entries, resolved_array_items(reader, usages));
    syntax::Array kept;
    for (const Object& entry : entries) {
      OSMIRA_TRY(std::optional<Dictionary> usage, usage_without_group(reader, entry, group));
      if (usage) kept.push_back(Object(std::move(*usage)));
    }
    syntax::dict_set_object(cleaned, "AS", Object(std::move(kept)));
  }
  return Object(std::move(cleaned));
}

std::expected<void, cos::ReadError> release_ocg(cos::ObjectStore& store, ObjectId group,
                                                const std::set<ObjectId>& in_use) {
  // A group that is still in use keeps its registration, and nothing is read or written.
  if (in_use.contains(group)) return {};
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto catalog, cos::catalog(reader));
  const Object* stored = syntax::dict_get(*catalog, "OCProperties");
  std::optional<ObjectId> properties_ref;
  OSMIRA_TRY(Dictionary properties, entries_of(reader, stored, properties_ref));

  OSMIRA_TRY(syntax::Array groups, resolved_array_items(reader, syntax::dict_get(properties, "OCGs")));
  // Removes every equal entry, so a group listed twice goes completely.
  std::erase(groups, Object(group));
  if (groups.empty()) {
    // Nothing left to list: the properties go whole, a referenced object of them
    // left unreferenced in the store.
    if (stored == nullptr) return {};
    return set_catalog_entry(store, "OCProperties", std::nullopt);
  }
  syntax::dict_set_object(properties, "OCGs", Object(std::move(groups)));
  if (const Object* config = syntax::dict_get(properties, "D")) {
    // The cleaned configuration is stored directly in properties, even when D was a reference; the
    // object it referred to is not written.
    OSMIRA_TRY(Object cleaned, strip_group_from_config(reader, *config, group));
    syntax::dict_set_object(properties, "D", std::move(cleaned));
  }
  if (const Object* configs = syntax::dict_get(properties, "Configs")) {
    // Alternate configurations are cleaned like the default one. Entries that are no dictionary
    // pass through, so the count and order of the list stay the same.
    OSMIRA_TRY(const syntax::Array entries, resolved_array_items(reader, configs));
    syntax::Array cleaned;
    cleaned.reserve(entries.size());
    for (const Object& entry : entries) {
      OSMIRA_TRY(Object config, strip_group_from_config(reader, entry, group));
      cleaned.push_back(std::move(config));
    }
    syntax::dict_set_object(properties, "Configs", Object(std::move(cleaned)));
  }
  if (properties_ref) return replace_with_dictionary(store, *properties_ref, std::move(properties));
  return set_catalog_entry(store, "OCProperties", Object(std::move(properties)));
}

}  // namespace osmirapdf::model
