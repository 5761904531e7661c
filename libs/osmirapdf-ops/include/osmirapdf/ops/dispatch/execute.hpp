#pragma once

// How an operation reaches its executor. Each area declares its executors as
// overloads of execute(EditContext&, const Record&), answering either the change
// record or, for the executors with a plain result, nothing; the dispatch turns a
// plain result into the empty record. A record without an overload meets one
// refusal, before anything is read.

#include <concepts>
#include <expected>
#include <utility>

#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/op_kinds.hpp"

namespace osmirapdf::ops {

struct EditContext;

using ExecuteResult = std::expected<OpChangeRecord, OpError>;
using PlainResult = std::expected<void, OpError>;

// invalid-op: "{name} is not available in this engine yet".
OpError unavailable(OpKind kind);

template <class R>
concept HasExecutor = requires(EditContext& context, const R& record) {
  { execute(context, record) };
};

template <class R>
ExecuteResult run_executor(OpKind kind, EditContext& context, const R& record) {
  if constexpr (HasExecutor<R>) {
    auto result = execute(context, record);
    if constexpr (std::same_as<decltype(result), PlainResult>) {
      if (!result) return std::unexpected(std::move(result.error()));
      return OpChangeRecord{};
    } else {
      return result;
    }
  } else {
    return std::unexpected(unavailable(kind));
  }
}

}  // namespace osmirapdf::ops
