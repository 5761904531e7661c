#include "osmirapdf/model/ocg_registration.hpp"

#include <algorithm>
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
  ref.reset();
  if (value == nullptr) return Dictionary{};
  const Object* shown = value;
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
  if (groups.empty()) return {};
  OSMIRA_TRY(syntax::Array items, resolved_array_items(reader, syntax::dict_get(config, key)));
  for (const ObjectId group : groups) items.push_back(Object(group));
  syntax::dict_set_object(config, key, Object(std::move(items)));
  return {};
}

}  // namespace

std::expected<syntax::Array, cos::ReadError> resolved_array_items(const cos::Reader& reader, const Object* value) {
  if (value == nullptr) return syntax::Array{};
  OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, *value));
  if (const syntax::Array* array = resolved->as_array()) return *array;
  return syntax::Array{};
}

std::expected<void, cos::ReadError> replace_with_dictionary(cos::ObjectStore& store, ObjectId id,
                                                            Dictionary entries) {
  OSMIRA_TRY(const std::optional<syntax::SharedObject> current, store.get_object(id));
  if (!current || !*current) return {};
  Object replacement(std::move(entries));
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
  const syntax::Array listed_before = groups;
  for (const ObjectId group : registration.groups) {
    const Object entry(group);
    if (std::ranges::find(groups, entry) == groups.end()) groups.push_back(entry);
  }

  std::optional<ObjectId> config_ref;
  OSMIRA_TRY(Dictionary config, entries_of(reader, syntax::dict_get(properties, "D"), config_ref));
  if (!syntax::dict_contains(config, "Name"))
    syntax::dict_set_string(config, "Name", syntax::PdfString{syntax::Bytes("Default")});
  if (syntax::dict_get_name(config, "BaseState") == std::optional<syntax::BytesView>("OFF"))
    OSMIRA_TRY_VOID(append_groups(reader, config, "ON", registration.on));
  else
    OSMIRA_TRY_VOID(append_groups(reader, config, "OFF", registration.off));

  syntax::Array order;
  if (const Object* stored = syntax::dict_get(config, "Order")) {
    OSMIRA_TRY(order, resolved_array_items(reader, stored));
  } else {
    order = listed_before;
  }
  order.insert(order.end(), registration.order.begin(), registration.order.end());
  syntax::dict_set_object(config, "Order", Object(std::move(order)));

  if (config_ref)
    OSMIRA_TRY_VOID(replace_with_dictionary(store, *config_ref, std::move(config)));
  else
    syntax::dict_set_dict(properties, "D", std::move(config));
  syntax::dict_set_object(properties, "OCGs", Object(std::move(groups)));
  if (properties_ref) return replace_with_dictionary(store, *properties_ref, std::move(properties));
  return set_catalog_entry(store, "OCProperties", Object(std::move(properties)));
}

}  // namespace osmirapdf::model
