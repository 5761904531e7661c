#pragma once

// Optional content groups listed in the document's /OCProperties with the default
// visibility and the place in the layer list their caller asks for; the properties
// and their default configuration are made when missing.

#include <expected>
#include <optional>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

struct OcgRegistration {
  std::vector<syntax::ObjectId> groups;
  std::vector<syntax::ObjectId> on;
  std::vector<syntax::ObjectId> off;
  // Appended to /D's /Order as given: group references or nested arrays.
  std::vector<syntax::Object> order;
};

// Each group listed once in /OCGs; the visible ones added to /D's /ON under a base
// state of OFF, the hidden ones to /OFF otherwise; the order entries appended to
// /Order, which starts from the groups listed before when /D has none.
[[nodiscard]] std::expected<void, cos::ReadError> ensure_ocg_registered(cos::ObjectStore& store,
                                                                        const OcgRegistration& registration);

// The value's elements when it resolves to an array; none for anything else.
[[nodiscard]] std::expected<syntax::Array, cos::ReadError> resolved_array_items(
    const cos::Reader& reader, const syntax::Object* value);

// The object replaced by a dictionary of the entries; nothing written when it does
// not exist or already is that dictionary.
[[nodiscard]] std::expected<void, cos::ReadError> replace_with_dictionary(cos::ObjectStore& store,
                                                                          syntax::ObjectId id,
                                                                          syntax::Dictionary entries);

}  // namespace osmirapdf::model
