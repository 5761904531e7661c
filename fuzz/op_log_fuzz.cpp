// Drives the operation log reader over arbitrary bytes. Besides the sanitizers, it
// traps when a log that reads does not read again to the same operations from its
// parsed tree written out anew, when trailing white space changes whether it reads,
// or when the light reader of the permission check also takes the text but names
// other operations than the reader's kinds, in order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "osmirapdf/engine/op_log_heads.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/ops/log.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  json::Writer out;
  out.value(*tree);
  const auto again = ops::parse_op_log(std::move(out).take());
  check(again.has_value() && same_ops(*log, *again));

  if (const auto heads = osmirapdf::engine::decode_op_log(text)) {
    check(heads->size() == log->ops.size());
    for (std::size_t i = 0; i < heads->size(); ++i) check((*heads)[i].op == log->ops[i]->name());
  }
  return 0;
}
