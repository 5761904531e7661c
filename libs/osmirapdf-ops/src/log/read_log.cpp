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

namespace {

OpLog ops_of(log::LogRecord&& read) {
  OpLog out;
  out.v = read.v;
  out.ops.reserve(read.ops.size());
  for (auto& slot : read.ops) out.ops.push_back(std::move(slot.op));
  return out;
}

}  // namespace

std::expected<OpLog, OpError> parse_op_log(std::string_view text) {
  // Most logs read straight from their text; the tree, built only for the rest,
  // gives every refusal and reads what the direct reading leaves to it.
  // The version is looked up in an object only, though the record reads from an array too.
  const std::size_t start = text.find_first_not_of(" \t\n\r");
  if (start != std::string_view::npos && text[start] == '{') {
    if (auto direct = json::read_sorted_text<log::LogRecord>(text); direct && direct->v == kOpLogVersion) {
      return ops_of(std::move(*direct));
    }
  }
  auto tree = json::parse(text, {.key_order = json::KeyOrder::sorted_last_wins});
  if (!tree) return std::unexpected(OpError::invalid_op_log(std::move(tree.error().message)));
  const json::Value* v = tree->find("v");
  const std::uint64_t* version = v != nullptr ? v->as_uint() : nullptr;
  if (version == nullptr) return std::unexpected(OpError::invalid_op_log(std::string(kNoVersion)));
  if (*version != kOpLogVersion) return std::unexpected(OpError::unsupported_version(*version));

  auto read = json::read_value<log::LogRecord>(std::move(*tree));
  if (!read) return std::unexpected(OpError::invalid_op_log(std::move(read.error().message)));
  return ops_of(std::move(*read));
}

std::expected<OpPtr, std::string> read_op(json::Value element) {
  auto read = json::read_value<log::OpSlot>(std::move(element));
  if (!read) return std::unexpected(std::move(read.error().message));
  return std::move(read->op);
}

}  // namespace osmirapdf::ops
