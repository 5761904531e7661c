#include <algorithm>
#include <utility>

#include "log/op_table.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/read.hpp"
#include "osmirapdf/ops/log.hpp"

namespace osmirapdf::ops {

namespace {

static_assert(std::ranges::equal(log::kWireNameList, kOpWireNames));

constexpr std::string_view kNoVersion = "`v` is missing or not a version number";

}  // namespace

std::expected<OpLog, OpError> parse_op_log(std::string_view text) {
  auto tree = json::parse(text, {.key_order = json::KeyOrder::sorted_last_wins});
  if (!tree) return std::unexpected(OpError::invalid_op_log(std::move(tree.error().message)));
  const json::Value* v = tree->find("v");
  const std::uint64_t* version = v != nullptr ? v->as_uint() : nullptr;
  if (version == nullptr) return std::unexpected(OpError::invalid_op_log(std::string(kNoVersion)));
  if (*version != kOpLogVersion) return std::unexpected(OpError::unsupported_version(*version));

  auto read = json::read_value<log::LogRecord>(std::move(*tree));
  if (!read) return std::unexpected(OpError::invalid_op_log(std::move(read.error().message)));
  OpLog out;
  out.v = read->v;
  out.ops.reserve(read->ops.size());
  for (auto& slot : read->ops) out.ops.push_back(std::move(slot.op));
  return out;
}

std::expected<OpPtr, std::string> read_op(json::Value element) {
  auto read = json::read_value<log::OpSlot>(std::move(element));
  if (!read) return std::unexpected(std::move(read.error().message));
  return std::move(read->op);
}

}  // namespace osmirapdf::ops
