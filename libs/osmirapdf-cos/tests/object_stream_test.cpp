#include "osmirapdf/cos/object_stream.hpp"

#include <gtest/gtest.h>

#include <string>

namespace osmirapdf::cos {
namespace {

using syntax::Dictionary;
using syntax::Object;

Dictionary header(std::optional<std::int64_t> n, std::optional<std::int64_t> first) {
  Dictionary dict;
  dict.push_back({syntax::Name("Type"), Object(syntax::Name("ObjStm"))});
  if (n) dict.push_back({syntax::Name("N"), Object(*n)});
  if (first) dict.push_back({syntax::Name("First"), Object(*first)});
  return dict;
}

std::string invalid_message(const std::expected<std::vector<ObjectStreamEntry>, ReadError>& r) {
  if (r) return "(parsed)";
  const auto* structure = r.error().get_if<ReadError::InvalidStructure>();
  if (structure == nullptr) return std::string(r.error().code());
  EXPECT_EQ(structure->context, "object stream");
  return structure->message;
}

TEST(ObjectStreamTest, EntriesFollowTheHeader) {
  // The header names two objects though /N says three; the second is damaged, and
  // the first skipped a key.
  const std::string data = "12 0 13 18 << /A 1 ) /B 2 >> [1 (x";
  const auto parsed = parse_object_stream(header(3, 11), data, 256, 1 << 20);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0].number, 12u);
  const auto* first = std::get_if<syntax::SharedObject>(&(*parsed)[0].value);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(syntax::dict_get_int(*(*first)->as_dictionary(), "B"), 2);
  EXPECT_TRUE((*parsed)[0].key_skipped);
  EXPECT_EQ((*parsed)[1].number, 13u);
  const auto* failure = std::get_if<syntax::SyntaxError>(&(*parsed)[1].value);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->kind(), syntax::SyntaxError::Kind::UnexpectedEof);
}

TEST(ObjectStreamTest, HeaderStopsAtTheFirstBadPair) {
  // The third pair has a negative offset, and the header ends at /First even though
  // more integers follow it.
  const std::string data = "1 0 2 5 3 -1 5 6 true false";
  const auto parsed = parse_object_stream(header(4, 17), data, 256, 1 << 20);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ(*std::get<syntax::SharedObject>((*parsed)[0].value), Object(true));
  EXPECT_EQ(*std::get<syntax::SharedObject>((*parsed)[1].value), Object(false));
  // An offset that runs past the data fails that entry only.
  const auto far = parse_object_stream(header(1, 4), "1 99true", 256, 1 << 20);
  ASSERT_TRUE(far.has_value());
  EXPECT_TRUE(std::holds_alternative<syntax::SyntaxError>((*far)[0].value));
}

TEST(ObjectStreamTest, BadContainersFail) {
  EXPECT_EQ(invalid_message(parse_object_stream(header(std::nullopt, 0), "", 256, 1024)), "bad /N");
  EXPECT_EQ(invalid_message(parse_object_stream(header(-1, 0), "", 256, 1024)), "bad /N");
  EXPECT_EQ(invalid_message(parse_object_stream(header(1, std::nullopt), "", 256, 1024)),
            "bad /First");
  EXPECT_EQ(invalid_message(parse_object_stream(header(1, 500), std::string(400, ' '), 256, 1024)),
            "/First is past the end of the data");
  EXPECT_EQ(invalid_message(parse_object_stream(header(2, 4), "x y null", 256, 1024)),
            "empty header");
  // /N 0 is an empty container.
  const auto empty = parse_object_stream(header(0, 0), "", 256, 1024);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace osmirapdf::cos
