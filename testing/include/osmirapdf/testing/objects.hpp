#pragma once

// PDF values written as text in the tests.

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/parser.hpp"

namespace osmirapdf::testing {

// One PDF value written as text; a failure to parse fails the test and gives null.
inline syntax::Object parse(std::string_view text) {
  syntax::Parser parser(text);
  auto value = parser.parse_value_at();
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : syntax::Object{};
}

}  // namespace osmirapdf::testing
