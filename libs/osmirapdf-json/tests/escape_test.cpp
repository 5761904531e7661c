#include "osmirapdf/json/escape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace osmirapdf::json {
namespace {

TEST(EscapeTest, EscapesOnlyQuotesBackslashAndControlBytes) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {.text = "plain / text \x7f", .written = "plain / text \x7f"},
      {.text = "say \"hi\" \\ there", .written = "say \\\"hi\\\" \\\\ there"},
      {.text = "\b\t\n\f\r", .written = "\\b\\t\\n\\f\\r"},
      {.text = "\x01\x1f\x0b"sv, .written = "\\u0001\\u001f\\u000b"},
      {.text = "\0"sv, .written = "\\u0000"},
      {.text = "caf\xc3\xa9 \xe2\x82\xac", .written = "caf\xc3\xa9 \xe2\x82\xac"},
      {.text = "", .written = ""},
  };
  for (const auto& c : cases) {
    std::string buffer = "[";
    write_json_string(buffer, c.text);
    EXPECT_EQ(buffer, "[" + std::string(c.written)) << c.written;
  }
}

}  // namespace
}  // namespace osmirapdf::json
