// Drives the operation log reader over arbitrary bytes. Besides the sanitizers, it
// traps when a log that reads does not read again to the same operations from its
// parsed tree written out anew, when trailing white space changes whether it reads,
// or when the light reader of the permission check also takes the text but names
// other operations than the reader's kinds, in order. The log with every operation
// turned into the other form ({"op", "args"} into [name, args] and back) is read
// too: the two paths may refuse apart, but where both read they give the same
// operations. Each operation read from the log is also read alone from the parsed
// tree, which must give the same operation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"
#include "osmirapdf/engine/edits/op_log_heads.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/ops/log.hpp"

namespace op_log_fuzz {

namespace {

using osmirapdf::fuzz::check;
namespace json = osmirapdf::json;
namespace ops = osmirapdf::ops;

bool same_ops(const ops::OpLog& a, const ops::OpLog& b) {
  if (a.ops.size() != b.ops.size()) return false;
  for (std::size_t i = 0; i < a.ops.size(); ++i) {
    if (!(*a.ops[i] == *b.ops[i])) return false;
  }
  return true;
}

// [name, args] as {"args": args, "op": name}, in the parse's key order, and such an
// object as [name, args]; anything else as it stands.
json::Value in_other_form(json::Value op) {
  if (json::Array* array = op.as_array(); array != nullptr && array->size() == 2 && array->front().as_text()) {
    json::Object object;
    object.push_back({json::Text("args"), std::move((*array)[1])});
    object.push_back({json::Text("op"), std::move((*array)[0])});
    return json::Value(std::move(object));
  }
  json::Object* object = op.as_object();
  if (object == nullptr || object->size() != 2 || (*object)[0].key != "args" || (*object)[1].key != "op") return op;
  // The array form names its operation by a string: {name: null} becomes the name.
  const json::Object* named = (*object)[1].value.as_object();
  const bool unit_name = named != nullptr && named->size() == 1 && named->front().value.is_null();
  if (!unit_name && (*object)[1].value.as_text() == nullptr) return op;
  json::Array array;
  array.push_back(unit_name ? json::Value(named->front().key) : std::move((*object)[1].value));
  array.push_back(std::move((*object)[0].value));
  return json::Value(std::move(array));
}

std::string with_other_forms(json::Value tree) {
  if (json::Object* log = tree.as_object()) {
    for (json::Member& member : *log) {
      if (json::Array* ops = member.key == "ops" ? member.value.as_array() : nullptr) {
        for (json::Value& op : *ops) op = in_other_form(std::move(op));
      }
    }
  }
  json::Writer out;
  out.value(tree);
  return std::move(out).take();
}

}  // namespace

OSMIRA_FUZZ_TARGET(op_log)(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto log = ops::parse_op_log(text);
  const auto padded = ops::parse_op_log(std::string(text) + " \r\n\t");
  check(log.has_value() == padded.has_value());
  if (!log) {
    const auto kind = log.error().kind();
    check(kind == osmirapdf::OpError::Kind::InvalidOpLog || kind == osmirapdf::OpError::Kind::UnsupportedVersion);
    // The same fault, though a fault at the end of the text is told at another place.
    check(kind == padded.error().kind());
    return 0;
  }
  check(log->v == ops::kOpLogVersion && same_ops(*log, *padded));

  const auto tree = json::parse(text, {.key_order = json::KeyOrder::sorted_last_wins});
  check(tree.has_value());
  // Most logs are read straight from their text: each operation reads alike from the tree.
  const json::Value* tree_ops = tree->find("ops");
  check(tree_ops != nullptr && tree_ops->as_array() != nullptr && tree_ops->as_array()->size() == log->ops.size());
  for (std::size_t i = 0; i < log->ops.size(); ++i) {
    const auto op = ops::read_op((*tree_ops->as_array())[i]);
    check(op.has_value() && **op == *log->ops[i]);
  }
  json::Writer out;
  out.value(*tree);
  const auto again = ops::parse_op_log(std::move(out).take());
  check(again.has_value() && same_ops(*log, *again));

  if (const auto other = ops::parse_op_log(with_other_forms(*tree))) check(same_ops(*log, *other));

  if (const auto heads = osmirapdf::engine::decode_op_log(text)) {
    check(heads->size() == log->ops.size());
    for (std::size_t i = 0; i < heads->size(); ++i) check((*heads)[i].op == log->ops[i]->name());
  }
  return 0;
}

}  // namespace op_log_fuzz
