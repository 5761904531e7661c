#pragma once

// Writing one catalog entry through the object store, wherever the catalog lives:
// an indirect catalog is replaced under its own number, a catalog written inside
// the trailer goes into a new trailer override.

#include <expected>
#include <optional>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model::detail {

// Sets the key to the value (the first entry replaced in place, else appended), or
// removes the first entry with the key when there is no value.
void apply_catalog_change(syntax::Dictionary& dict, syntax::BytesView key,
                          std::optional<syntax::Object> value);

// missing-root without a usable /Root; type ("dictionary" at "/Root") when /Root
// leads to something else; the store's errors pass on.
[[nodiscard]] std::expected<void, cos::ReadError> update_catalog_entry(cos::ObjectStore& store,
                                                         syntax::BytesView key,
                                                         std::optional<syntax::Object> value);

}  // namespace osmirapdf::model::detail
