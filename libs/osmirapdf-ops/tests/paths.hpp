#pragma once

// One operation's arguments read on both paths: in object form ({"op":…,"args":…},
// the buffered path) and in array form ([…, …], the value path). A record's tests
// add rows here rather than readers of their own.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "osmirapdf/ops/log.hpp"

namespace osmirapdf::ops::testing {

// Empty where the arguments read.
struct PathRow {
  std::string_view args;
  std::string_view buffered;
  std::string_view value;
};

inline std::string object_form_log(std::string_view op, std::string_view args) {
  return std::string(R"({"v":1,"ops":[{"op":")") + std::string(op) + R"(","args":)" + std::string(args) + "}]}";
}
inline std::string array_form_log(std::string_view op, std::string_view args) {
  return std::string(R"({"v":1,"ops":[[")") + std::string(op) + R"(",)" + std::string(args) + "]]}";
}

// The refusal's message, or empty with the operations read.
inline std::string outcome(const std::string& log, OpLog* read) {
  auto parsed = parse_op_log(log);
  if (!parsed) return parsed.error().message();
  *read = std::move(*parsed);
  return {};
}

inline void expect_both_paths(std::string_view op, std::initializer_list<PathRow> rows) {
  for (const PathRow& row : rows) {
    SCOPED_TRACE(std::string(op) + " " + std::string(row.args));
    OpLog buffered;
    OpLog value;
    EXPECT_EQ(outcome(object_form_log(op, row.args), &buffered), row.buffered);
    EXPECT_EQ(outcome(array_form_log(op, row.args), &value), row.value);
    if (row.buffered.empty() && row.value.empty() && buffered.ops.size() == 1 && value.ops.size() == 1) {
      EXPECT_EQ(*buffered.ops[0], *value.ops[0]) << "the two paths read different arguments";
      EXPECT_EQ(buffered.ops[0]->name(), op);
    }
  }
}

}  // namespace osmirapdf::ops::testing
