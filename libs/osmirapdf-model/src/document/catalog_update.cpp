/*
 * Changes the catalog by copy: the dictionary found through the trailer's Root is duplicated, one
 * entry is set or removed, and the copy is handed back to the store whole. An error found on the
 * way therefore returns before anything is written.
 */
#include "document/catalog_update.hpp"

#include <string>
#include <utility>

namespace osmirapdf::model::detail {

void apply_catalog_change(syntax::Dictionary& dict, syntax::BytesView key,
                          std::optional<syntax::Object> value) {
  if (value)
    syntax::dict_set_object(dict, key, std::move(*value));
  else
    syntax::dict_remove(dict, key);
}

std::expected<void, cos::ReadError> update_catalog_entry(cos::ObjectStore& store,
                                                         syntax::BytesView key,
                                                         std::optional<syntax::Object> value) {
  const syntax::Dictionary& trailer = store.trailer();
  const syntax::Object* root = syntax::dict_get(trailer, "Root");
  if (root == nullptr) return std::unexpected(cos::ReadError::missing_root());
  if (const syntax::Dictionary* direct = root->as_dictionary()) {
    // The catalog is part of the trailer here, so both are copied: the changed catalog goes into a
    // new trailer, which then replaces the old one.
    syntax::Dictionary catalog = *direct;
    apply_catalog_change(catalog, key, std::move(value));
    syntax::Dictionary next = trailer;
    syntax::dict_set_object(next, "Root", syntax::Object(std::move(catalog)));
    store.set_trailer(std::move(next));
    return {};
  }
  const syntax::ObjectId* id = root->as_reference();
  if (id == nullptr) return std::unexpected(cos::ReadError::missing_root());
  // The id is copied out, so the later store calls do not depend on a pointer into the trailer.
  const syntax::ObjectId where = *id;
  auto current = store.get_object(where);
  if (!current) return std::unexpected(std::move(current.error()));
  // A Root that leads to no object is reported like an absent Root; an object of the wrong kind
  // gets the type error below.
  if (!*current || !**current) return std::unexpected(cos::ReadError::missing_root());
  const syntax::Dictionary* dict = (**current)->as_dictionary();
  if (dict == nullptr) return std::unexpected(cos::ReadError::type("dictionary", "/Root"));
  syntax::Dictionary catalog = *dict;
  apply_catalog_change(catalog, key, std::move(value));
  return store.put_object(where, syntax::Object(std::move(catalog)));
}

}  // namespace osmirapdf::model::detail
