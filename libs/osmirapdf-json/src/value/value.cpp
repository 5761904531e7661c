/*
 * Reports a Value's kind, finds object members and compares values, all on the variant in data_.
 */
#include "osmirapdf/json/value.hpp"

namespace osmirapdf::json {

Kind Value::kind() const {
  // Follows the order of the variant's alternatives; 2 to 4 are the number types.
  switch (data_.index()) {
    case 0: return Kind::null;
    case 1: return Kind::boolean;
    case 2:
    case 3:
    case 4: return Kind::number;
    case 5: return Kind::string;
    case 6: return Kind::array;
    default: return Kind::object;
  }
}

const Value* Value::find(std::string_view key) const {
  const auto* object = as_object();
  if (object == nullptr) return nullptr;
  // Of duplicate keys, the first is found.
  for (const auto& member : *object) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

}  // namespace osmirapdf::json
