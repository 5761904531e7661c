/*
 * Maintains the document's EmbeddedFiles name tree and the /AF arrays that refer to file
 * specifications. The tree is read whole into a map, changed there and written back whole, so a
 * change to the map reaches the document only through the final write. Beside its entries the map
 * keeps the decoded names in use and a counter for each repeated name; inserting and erasing
 * through the functions here keeps them in step. An /AF array belongs to the catalog, to a
 * numbered object or to a value inside one, and is edited where it is held.
 */
#include "osmirapdf/ops/attachments/embedded_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/embedded_file.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using syntax::Object;

constexpr std::string_view kAf = "AF";

// A stream gives its own dictionary, since a holder can be either. The pointer leads into the
// value passed in and is good only while that value lives.
syntax::Dictionary* dictionary_of(Object& value) {
  if (syntax::Dictionary* dict = value.as_dictionary()) return dict;
  if (syntax::Stream* stream = value.as_stream()) return &stream->dict();
  return nullptr;
}

cos::ReadError no_holder() { return cos::ReadError::type("a dictionary", "the holder of an /AF array"); }

// The holder's value as it now reads: a dictionary or a stream.
std::expected<Object, cos::ReadError> holder_value(const AfTarget& target, cos::ObjectStore& store) {
  if (const auto* object = std::get_if<syntax::ObjectId>(&target)) {
    OSMIRA_TRY(const auto current, store.get_object(*object));
    if (!current || !*current) return std::unexpected(no_holder());
    return **current;
  }
  if (const auto* place = std::get_if<records::ElementId>(&target)) {
    OSMIRA_TRY(auto current, model::element_value(store.reader(), *place));
    if (!current) return std::unexpected(no_holder());
    return std::move(*current);
  }
  OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
  return Object(*catalog);
}

// Returns /AF unresolved, so that callers can tell a direct array from a reference and edit the
// array where it lives. A holder without the entry gives none, while an absent holder is an error.
std::expected<std::optional<Object>, cos::ReadError> current_af(const AfTarget& target, cos::ObjectStore& store) {
  OSMIRA_TRY(Object holder, holder_value(target, store));
  const syntax::Dictionary* dict = dictionary_of(holder);
  if (dict == nullptr) return std::unexpected(no_holder());
  const Object* af = syntax::dict_get(*dict, kAf);
  return af != nullptr ? std::optional<Object>(*af) : std::nullopt;
}

// Sets the holder's /AF (none removes it) and writes the holder back where it lives.
std::expected<void, cos::ReadError> set_af(const AfTarget& target, cos::ObjectStore& store,
                                           std::optional<Object> af) {
  if (std::holds_alternative<CatalogTarget>(target)) return model::set_catalog_entry(store, kAf, std::move(af));
  OSMIRA_TRY(Object holder, holder_value(target, store));
  syntax::Dictionary* dict = dictionary_of(holder);
  if (dict == nullptr) return std::unexpected(no_holder());
  model::apply_entry(*dict, kAf, std::move(af));
  if (const auto* object = std::get_if<syntax::ObjectId>(&target)) return store.put_object(*object, std::move(holder));
  // The catalog and numbered objects have returned by now, so the target is a place inside another
  // object and is written through its path.
  return model::set_at_path(store, std::get<records::ElementId>(target), std::move(holder));
}

// The array object an /AF refers to, when it is one.
std::expected<std::optional<syntax::Array>, cos::ReadError> array_object(cos::ObjectStore& store,
                                                                         syntax::ObjectId id) {
  OSMIRA_TRY(const auto held, store.get_object(id));
  // Anything but an array gives none rather than an error, which lets callers go on to handle /AF
  // on the holder itself.
  if (!held || !*held || !(*held)->is_array()) return std::nullopt;
  return *(*held)->as_array();
}

}  // namespace

std::expected<EmbeddedFilesMap, cos::ReadError> read_embedded_files(const cos::Reader& reader) {
  EmbeddedFilesMap map;
  OSMIRA_TRY(const auto root, model::catalog_name_tree(reader, "EmbeddedFiles"));
  if (!root) return map;
  OSMIRA_TRY(auto pairs, model::name_tree_entries(reader, *root));
  for (model::NameTreeEntry& pair : pairs) {
    const std::string text = syntax::decode_text_string(pair.key);
    // Keys that decode to the same text would clash, so a later one is renamed and both entries
    // survive: two entries named a.txt are read as "a.txt" and "a.txt (2)".
    syntax::Bytes key = map.names_in_use.contains(text) ? unique_attachment_key(map, text) : std::move(pair.key);
    insert_attachment_entry(map, std::move(key), std::move(pair.value));
  }
  return map;
}

// A free name is returned as it is, a taken one with the first free number from 2 up. With "a.txt"
// and "a.txt (2)" in use the result is "a.txt (3)", and the counter notes 2, so the next search
// starts at 3. Nothing is reserved: until the caller inserts the key, asking again gives the same
// one.
syntax::Bytes unique_attachment_key(const EmbeddedFilesMap& map, std::string_view name) {
  const std::string text(name);
  if (!map.names_in_use.contains(text)) return syntax::encode_pdf_text_string(text);
  auto [known, added] = map.last_number.try_emplace(text, 1);
  // Asking without inserting leaves the number given free, so only those below it
  // count as known to be in use.
  for (std::uint64_t n = known->second + 1;; ++n) {
    std::string candidate = fmt::format("{} ({})", text, n);
    if (map.names_in_use.contains(candidate)) continue;
    known->second = n - 1;
    return syntax::encode_pdf_text_string(candidate);
  }
}

// An entry already under this key loses its value, so a caller that must keep it takes a key from
// unique_attachment_key first. The name is decoded before the key is moved away.
void insert_attachment_entry(EmbeddedFilesMap& map, syntax::Bytes key, Object value) {
  map.names_in_use.insert(syntax::decode_text_string(key));
  map.entries.insert_or_assign(std::move(key), std::move(value));
}

// A key not in the map changes nothing. The counters are cleared for each name, because the erased
// key may be a numbered form of another: with "a (2)" and "a (3)" noted, erasing "a (2)" would
// otherwise leave the next search at 4.
void erase_attachment_entry(EmbeddedFilesMap& map, const syntax::Bytes& key) {
  if (map.entries.erase(key) == 0) return;
  map.names_in_use.erase(syntax::decode_text_string(key));
  map.last_number.clear();  // a number below a last one may be free now
}

// Searches by value, not by name. An attachment that is an object of its own is matched by its
// reference without a lookup; one inside another object is looked up first and matched by its file
// specification. The first match in map order is returned.
std::expected<std::optional<syntax::Bytes>, cos::ReadError> find_attachment_key(const EmbeddedFilesMap& map,
                                                                                const cos::Reader& reader,
                                                                                const records::ElementId& attachment) {
  Object wanted;
  const auto object = attachment.holder_object();
  if (object && attachment.path.empty()) {
    wanted = Object(*object);
  } else {
    OSMIRA_TRY(const auto found, model::attachment_by_id(reader, attachment));
    if (!found) return std::nullopt;
    wanted = Object(found->filespec);
  }
  for (const auto& [key, value] : map.entries)
    if (same_object(value, wanted)) return key;
  return std::nullopt;
}

std::expected<void, cos::ReadError> write_embedded_files(const EmbeddedFilesMap& map, cos::ObjectStore& store) {
  // With no entries left, the names entry is removed instead of pointing at an empty tree.
  if (map.entries.empty()) return model::set_names_entry(store, "EmbeddedFiles", std::nullopt);
  OSMIRA_TRY(const syntax::ObjectId root, model::write_name_tree(store, map.entries));
  return model::set_names_entry(store, "EmbeddedFiles", Object(root));
}

// When /AF refers to an array object, only that object is rewritten, so each holder that shares it
// sees the new file. Otherwise a copy of the direct array is extended and set on the holder; an
// /AF that is neither is replaced by a new array.
std::expected<void, cos::ReadError> add_af_reference(const AfTarget& target, cos::ObjectStore& store,
                                                     syntax::ObjectId filespec) {
  OSMIRA_TRY(const auto af, current_af(target, store));
  if (const syntax::ObjectId* own = af ? af->as_reference() : nullptr) {
    const syntax::ObjectId where = *own;
    OSMIRA_TRY(auto items, array_object(store, where));
    if (items) {
      items->emplace_back(filespec);
      return store.put_object(where, Object(std::move(*items)));
    }
  }
  syntax::Array items;
  if (af && af->is_array()) items = *af->as_array();
  items.emplace_back(filespec);
  return set_af(target, store, Object(std::move(items)));
}

// An array object is kept even when it ends up empty, since the holder still refers to it. A
// direct array that ends up empty is removed together with its /AF key, as is an /AF that leads to
// no array.
std::expected<void, cos::ReadError> remove_af_value(const AfTarget& target, cos::ObjectStore& store,
                                                    const Object& value) {
  OSMIRA_TRY(const auto af, current_af(target, store));
  if (const syntax::ObjectId* own = af ? af->as_reference() : nullptr) {
    const syntax::ObjectId where = *own;
    OSMIRA_TRY(auto items, array_object(store, where));
    if (items) {
      remove_matching_values(*items, value);
      return store.put_object(where, Object(std::move(*items)));
    }
  }
  if (!af || !af->is_array()) return set_af(target, store, std::nullopt);
  syntax::Array items = *af->as_array();
  remove_matching_values(items, value);
  if (items.empty()) return set_af(target, store, std::nullopt);
  return set_af(target, store, Object(std::move(items)));
}

void remove_matching_values(syntax::Array& list, const Object& value) {
  std::erase_if(list, [&value](const Object& element) { return same_object(element, value); });
}

// References are equal when their ids are, and direct values when their contents are. A reference
// never equals a direct value, even one with the same content, because nothing is resolved here.
bool same_object(const Object& a, const Object& b) {
  const syntax::ObjectId* first = a.as_reference();
  const syntax::ObjectId* second = b.as_reference();
  if (first != nullptr && second != nullptr) return *first == *second;
  if (first != nullptr || second != nullptr) return false;
  return a == b;
}

}  // namespace osmirapdf::ops
