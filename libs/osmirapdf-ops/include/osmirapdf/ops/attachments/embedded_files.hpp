#pragma once

// The embedded-files name tree while one operation edits it, and the associated-file
// (/AF) arrays of the catalog, pages and annotations. The tree is read whole into a
// map, changed there, and written back as a new tree; the old nodes stay unreferenced.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct EmbeddedFilesMap {
  // Key bytes (a text string) to a reference to a file specification or a file
  // specification written in the tree; ordered bytewise, the order a tree needs.
  std::map<syntax::Bytes, syntax::Object> entries;
  // The keys decoded as text.
  std::set<std::string> names_in_use;
  // Per name, the last number unique_attachment_key gave it while no entry was taken
  // out: every number below it is in use, so the search for the next starts there.
  mutable std::map<std::string, std::uint64_t, std::less<>> last_number;
};

// The catalog's /Names /EmbeddedFiles in tree order; a key whose text is already in
// use gets unique_attachment_key of that text instead. No tree gives an empty map.
[[nodiscard]] std::expected<EmbeddedFilesMap, cos::ReadError> read_embedded_files(const cos::Reader& reader);

// The name as a text string when it is free, else the first free "name (n)", n = 2, 3, ...
[[nodiscard]] syntax::Bytes unique_attachment_key(const EmbeddedFilesMap& map, std::string_view name);

// Replaces an entry with the same key bytes.
void insert_attachment_entry(EmbeddedFilesMap& map, syntax::Bytes key, syntax::Object value);
void erase_attachment_entry(EmbeddedFilesMap& map, const syntax::Bytes& key);

// The first key whose value is the attachment: a reference to its object, or for an
// attachment written inside another object, its file specification as it now reads.
[[nodiscard]] std::expected<std::optional<syntax::Bytes>, cos::ReadError> find_attachment_key(
    const EmbeddedFilesMap& map, const cos::Reader& reader, const records::ElementId& attachment);

// The map as a new tree under /Names /EmbeddedFiles; an empty map removes the entry.
[[nodiscard]] std::expected<void, cos::ReadError> write_embedded_files(const EmbeddedFilesMap& map,
                                                                       cos::ObjectStore& store);

// What holds an /AF array: the catalog, an object of its own, or a dictionary written
// inside another object (an identifier with a path).
struct CatalogTarget {
  friend bool operator==(CatalogTarget, CatalogTarget) = default;
};
using AfTarget = std::variant<CatalogTarget, syntax::ObjectId, records::ElementId>;

// Appends a reference to the file specification to the target's /AF. An /AF held in
// an array object of its own changes that object only; anything but an array (a
// reference to something else included) is replaced by a new array.
[[nodiscard]] std::expected<void, cos::ReadError> add_af_reference(const AfTarget& target, cos::ObjectStore& store,
                                                                   syntax::ObjectId filespec);

// Takes every entry that is the value out of the target's /AF. An array object of its
// own is rewritten, even empty; a direct array left empty, or an /AF that is not an
// array, is removed from the target.
[[nodiscard]] std::expected<void, cos::ReadError> remove_af_value(const AfTarget& target, cos::ObjectStore& store,
                                                                  const syntax::Object& value);

// Removes, keeping the order of the rest, every element that is the value.
void remove_matching_values(syntax::Array& list, const syntax::Object& value);

// Two references with equal number and generation, or two values equal as PDF values;
// a reference is never the same as a value written out.
bool same_object(const syntax::Object& a, const syntax::Object& b);

}  // namespace osmirapdf::ops
