#pragma once

// Small value helpers that the reader, the decryption and the store share.

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "osmirapdf/cos/xref.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::cos::detail {

// What a missing or absorbed object reads as.
inline syntax::SharedObject null_object() { return std::make_shared<const syntax::Object>(); }

// Whether the first value of a dictionary entry is the given name.
inline bool first_name_is(const syntax::Dictionary& dict, syntax::BytesView key,
                          syntax::BytesView name) {
  const auto value = syntax::dict_get_name(dict, key);
  return value && *value == name;
}

// The generation a base entry gives its object: an in-use entry's own, 0 for a
// compressed one; none for a free entry.
inline std::optional<std::uint16_t> entry_generation(const XrefEntry& entry) {
  if (const auto* in_use = std::get_if<XrefInUse>(&entry)) return in_use->generation;
  if (std::holds_alternative<XrefCompressed>(entry)) return std::uint16_t{0};
  return std::nullopt;
}

}  // namespace osmirapdf::cos::detail
