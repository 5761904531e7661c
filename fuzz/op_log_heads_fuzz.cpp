// Drives the light reader of operation logs over arbitrary bytes. Besides the
// sanitizers, it traps when a log it reads is not JSON the tree parser reads, when
// the heads it gives do not match the tree's operations in number and names, or when
// trailing whitespace changes the answer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"
#include "osmirapdf/engine/edits/op_log_heads.hpp"
#include "osmirapdf/json/parse.hpp"

namespace op_log_heads_fuzz {

namespace {

using osmirapdf::fuzz::check;
namespace json = osmirapdf::json;

// The operations array of a log the reader took, in either of its forms.
const json::Array* tree_ops(const json::Value& log) {
  if (const json::Array* positional = log.as_array()) {
    if (positional->empty()) return nullptr;
    return positional->front().as_array();
  }
  const json::Value* ops = log.find("ops");
  return ops != nullptr ? ops->as_array() : nullptr;
}

std::string_view tree_name(const json::Value& head) {
  const json::Value* name = nullptr;
  if (const json::Array* positional = head.as_array()) {
    name = &positional->front();
  } else {
    name = head.find("op");
  }
  return name != nullptr && name->as_text() != nullptr ? name->as_text()->view() : "";
}

}  // namespace

OSMIRA_FUZZ_TARGET(op_log_heads)(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto heads = osmirapdf::engine::decode_op_log(text);
  check(heads.has_value() ==
        osmirapdf::engine::decode_op_log(std::string(text) + " \n").has_value());
  if (!heads) return 0;
  const auto tree = json::parse(text);
  check(tree.has_value());
  const json::Array* ops = tree_ops(*tree);
  check(ops != nullptr ? ops->size() == heads->size() : heads->empty());
  for (std::size_t i = 0; i < heads->size(); ++i) check(tree_name((*ops)[i]) == (*heads)[i].op);
  return 0;
}

}  // namespace op_log_heads_fuzz
