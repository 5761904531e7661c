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

TEST(EscapeTest, TheAsciiFormEscapesEveryCharacterBeyondAscii) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {.text = "plain / text \x7f", .written = "plain / text \x7f"},
      {.text = "say \"hi\" \\ \b\t\n\f\r\x01\0"sv, .written = "say \\\"hi\\\" \\\\ \\b\\t\\n\\f\\r\\u0001\\u0000"},
      // Two, three and four bytes: é, the euro sign and an emoji as its surrogate pair.
      {.text = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80!", .written = "caf\\u00e9 \\u20ac \\ud83d\\ude00!"},
      {.text = "\xef\xbf\xbf\xf4\x8f\xbf\xbf", .written = "\\uffff\\udbff\\udfff"},
      // Each maximal ill-formed run is one replacement character: a lone continuation
      // byte, a cut three-byte character, and a surrogate's encoding (three runs).
      {.text = "a\x80" "b\xe2\x82" "c\xed\xa0\x80", .written = "a\\ufffdb\\ufffdc\\ufffd\\ufffd\\ufffd"},
      {.text = "", .written = ""},
  };
  for (const auto& c : cases) {
    std::string buffer = "[";
    write_json_string_ascii(buffer, c.text);
    EXPECT_EQ(buffer, "[" + std::string(c.written)) << c.written;
  }
}

}  // namespace
}  // namespace osmirapdf::json
