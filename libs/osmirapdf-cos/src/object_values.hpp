#pragma once

// Small value helpers that the reader, the decryption and the store share.

#include <memory>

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

}  // namespace osmirapdf::cos::detail
