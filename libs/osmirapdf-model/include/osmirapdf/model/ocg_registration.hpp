#pragma once

// Optional content groups listed in the document's /OCProperties with the default
// visibility and the place in the layer list their caller asks for; the properties
// and their default configuration are made when missing. A group nothing draws in
// any more is taken out of every list again.

#include <expected>
#include <optional>
#include <set>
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

// The group out of /OCGs and out of every list of /D and of /Configs, unless the
// caller finds it in `in_use`: the groups the forms of the document's added items
// name under /OC, which only the caller can find. Taking out the last group takes
// /OCProperties out of the catalog.
[[nodiscard]] std::expected<void, cos::ReadError> release_ocg(cos::ObjectStore& store, syntax::ObjectId group,
                                                              const std::set<syntax::ObjectId>& in_use);

// A configuration dictionary, made direct, without the group in its /Order, /ON,
// /OFF, /Locked and /RBGroups, nor in the /OCGs of its /AS entries, which become
// direct dictionaries (those that are none are dropped). Any other value is answered
// as given.
[[nodiscard]] std::expected<syntax::Object, cos::ReadError> strip_group_from_config(const cos::Reader& reader,
                                                                                    const syntax::Object& config,
                                                                                    syntax::ObjectId group);

// The array without references to the group, at any depth of its direct arrays
// (kept even when emptied; references to arrays are not followed). Any other value
// is answered as given.
[[nodiscard]] std::expected<syntax::Object, cos::ReadError> strip_group_from_array(const cos::Reader& reader,
                                                                                   const syntax::Object& value,
                                                                                   syntax::ObjectId group);

}  // namespace osmirapdf::model
