#pragma once

// One operation's record as read from its arguments, for tests that look inside:
// read on both paths, which must agree.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "osmirapdf/ops/log.hpp"
#include "osmirapdf/ops/records/args.hpp"
#include "paths.hpp"

namespace osmirapdf::ops::testing {

template <OpKind K>
Args<K> read_args(std::string_view args) {
  const std::string_view name = op_name(K);
  Args<K> read{};
  bool first = true;
  for (const std::string& log : {object_form_log(name, args), array_form_log(name, args)}) {
    auto parsed = parse_op_log(log);
    EXPECT_TRUE(parsed) << log << ": " << (parsed ? "" : parsed.error().message());
    if (!parsed) return read;
    const auto* op = op_as<K>(*parsed->ops.at(0));
    EXPECT_NE(op, nullptr) << log;
    if (op == nullptr) return read;
    if (first) read = op->args();
    EXPECT_TRUE(op->args() == read) << "the two paths read different arguments: " << args;
    first = false;
  }
  return read;
}

}  // namespace osmirapdf::ops::testing
