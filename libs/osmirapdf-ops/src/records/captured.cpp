/*
 * Fetches an argument by key from an object or by position from an array; absent arguments, other
 * kinds and short arrays give null.
 */
#include "osmirapdf/ops/records/captured.hpp"

namespace osmirapdf::ops {

const json::Value* captured_argument(const json::Value* args, std::string_view key, std::size_t position) {
  if (args == nullptr) return nullptr;
  if (args->as_object() != nullptr) return args->find(key);
  if (const json::Array* items = args->as_array(); items != nullptr && position < items->size()) {
    return &(*items)[position];
  }
  return nullptr;
}

}  // namespace osmirapdf::ops
