#pragma once

// Documents opened with the operation library's services, for the tests that apply
// logs to them, and the written form of their objects.

#include <cstdint>
#include <string>

#include "osmirapdf/document.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/syntax/serialiser.hpp"

namespace osmirapdf::ops::testing {

inline DocumentServices ops_services() {
  return DocumentServices{model::model_services(), edit_services(), change_record_services(), nullptr};
}

// The object's current value as written; "none" when it has none.
inline std::string object_text(const Document& document, std::uint32_t number) {
  auto value = document.store().get_object(syntax::ObjectId{number, 0});
  return value && *value ? syntax::object_to_bytes(***value) : "none";
}

}  // namespace osmirapdf::ops::testing
