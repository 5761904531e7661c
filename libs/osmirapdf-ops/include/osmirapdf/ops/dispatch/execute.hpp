#pragma once

// How an operation reaches its executor. Each area declares its executors as
// overloads of execute(EditContext&, const Record&), answering either the change
// record or, for the executors with a plain result, nothing; the dispatch turns a
// plain result into the empty record. Whether a kind has an executor is never
// guessed at run time: the dispatch unit checks every row of op_kinds.def with
// OSMIRA_CHECK_OP_ROW, and a kind marked `pending` meets its declared refusal.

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

template <HasExecutor R>
ExecuteResult run_executor(EditContext& context, const R& record) {
  auto result = execute(context, record);
  if constexpr (std::same_as<decltype(result), PlainResult>) {
    if (!result) return std::unexpected(std::move(result.error()));
    return OpChangeRecord{};
  } else {
    return result;
  }
}

// A row of op_kinds.def, where every executor is in sight: a kind's record has its
// executor or the kind is marked pending, never neither and never both. The rule is
// written on whether a row is marked pending, so that it can be checked when no kind is.
#define OSMIRA_CHECK_ROW(is_pending, record, what)                                              \
  static_assert((is_pending) || ::osmirapdf::ops::HasExecutor<record>,                            \
                what " has no execute(EditContext&, const Record&) in sight (or its record is "   \
                     "still marked captured) and is not marked pending in op_kinds.def");        \
  static_assert(!(is_pending) || !::osmirapdf::ops::HasExecutor<record>,                          \
                what " has its executor: clear its pending mark in op_kinds.def")

#define OSMIRA_CHECK_OP_ROW(kind, record) \
  OSMIRA_CHECK_ROW(::osmirapdf::ops::has_fact(kind, ::osmirapdf::ops::KindFact::pending), record, #kind)

}  // namespace osmirapdf::ops
