#pragma once

// The log's decode table: the operation as the JSON layer's adjacently tagged enum
// of the 81 wire names, each alternative the record of the kind at that wire
// position, made into its OpOf once read.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/records/args.hpp"

namespace osmirapdf::ops::log {

struct OpSlot {
  OpPtr op;
};

}  // namespace osmirapdf::ops::log

namespace osmirapdf::json {

template <>
struct Alternatives<ops::log::OpSlot> {
  static constexpr std::size_t size = ops::kOpWireNames.size();
  template <std::size_t I>
  using type = ops::Args<ops::op_kind_at_wire_position(I)>;
  template <std::size_t I>
  static void set(ops::log::OpSlot& out, type<I>&& args) {
    out.op = ops::make_op<ops::op_kind_at_wire_position(I)>(std::move(args));
  }
};

}  // namespace osmirapdf::json

namespace osmirapdf::ops::log {

inline constexpr std::string_view kWireNameList[] = {
#define OSMIRA_OP(kind, name, record, permission, change, facts) name,
#define OSMIRA_OP_INTERNAL(kind, name, record, permission, change, facts)
#include "osmirapdf/ops/op_kinds.def"
#undef OSMIRA_OP_INTERNAL
#undef OSMIRA_OP
};

// The name is a plain name (a string, or {name: null}), never an index; keys other
// than "op" and "args" are refused in their turn; [name, args] is read too.
constexpr auto json_enum(json::Tag<OpSlot>) {
  return json::adjacently_tagged<OpSlot>("Op", "op", "args", kWireNameList,
                                         {.array_form = true,
                                          .unknown_keys = json::AdjacentOptions::UnknownKeys::refuse,
                                          .tag = json::AdjacentOptions::TagForm::plain_name});
}

// The log record, read once the version is known to be 1.
struct LogRecord {
  std::uint64_t v = 0;
  std::vector<OpSlot> ops;
};

constexpr auto json_record(json::Tag<LogRecord>) {
  return json::record<LogRecord>("OpLog", {.refuse_unknown = true}, json::required("v", &LogRecord::v),
                                 json::required("ops", &LogRecord::ops));
}

}  // namespace osmirapdf::ops::log
