#pragma once

// Early return of a failed std::expected, so a chain of fallible steps reads as the
// steps themselves. The error converts to the caller's error type on the way out
// (a family error wrapping a lower one, say), so each step keeps its own type.
//
//   OSMIRA_TRY(auto object, reader.resolve(id));   // declares `object`
//   OSMIRA_TRY(value, parse_number(token));        // assigns an existing `value`
//   OSMIRA_TRY_VOID(store.put(id, std::move(object)));
//
// The expression is evaluated once; its value is moved into the target.

#include <expected>
#include <utility>

#define OSMIRA_TRY_CONCAT_INNER(a, b) a##b
#define OSMIRA_TRY_CONCAT(a, b) OSMIRA_TRY_CONCAT_INNER(a, b)
#define OSMIRA_TRY_TEMP OSMIRA_TRY_CONCAT(osmira_try_result_, __LINE__)

#define OSMIRA_TRY(target, expression) OSMIRA_TRY_IMPL(target, expression, OSMIRA_TRY_TEMP)
#define OSMIRA_TRY_IMPL(target, expression, temp)                \
  auto temp = (expression);                                      \
  if (!temp.has_value()) return std::unexpected(std::move(temp).error()); \
  target = *std::move(temp)

#define OSMIRA_TRY_VOID(expression) OSMIRA_TRY_VOID_IMPL(expression, OSMIRA_TRY_TEMP)
#define OSMIRA_TRY_VOID_IMPL(expression, temp) \
  do {                                         \
    auto temp = (expression);                  \
    if (!temp.has_value()) return std::unexpected(std::move(temp).error()); \
  } while (false)
