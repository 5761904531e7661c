#include "osmirapdf/cos/object_stream.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/testing/objects.hpp"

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

// A damaged file's container that lost /N or /First: its header is read from the data,
// pairs while the offsets rise, the first object starting at the token after them.
TEST(ObjectStreamTest, DamagedDictionaryIndexReadFromTheData) {
  const std::string data = "7 0 8 11 9 15\n<< /A 1 >>\n(x)\n[3 4]";
  struct Case {
    const char* name;
    std::optional<std::int64_t> n;
    std::optional<std::int64_t> first;
    std::string data;
    std::vector<std::pair<std::uint32_t, std::string>> entries;  // number, value text
  };
  const Case cases[] = {
      {"both lost", std::nullopt, std::nullopt, data,
       {{7, "<< /A 1 >>"}, {8, "(x)"}, {9, "[3 4]"}}},
      // /N keeps integers that open the first object out of the header.
      {"/N kept", 2, std::nullopt, "4 0 5 3 10 20", {{4, "10"}, {5, "20"}}},
      {"/First kept", std::nullopt, 14, data, {{7, "<< /A 1 >>"}, {8, "(x)"}, {9, "[3 4]"}}},
      // Integers that open the first object are no pair once their offset falls back,
      // nor once it would start the object past the data.
      {"falling offset", std::nullopt, std::nullopt, "4 0 5 2 1 0 true false", {{4, "1"}, {5, "0"}}},
      {"offset past the data", std::nullopt, std::nullopt, "4 0 5 90 true", {{4, "5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_object_stream(header(c.n, c.first), c.data, 256, 1 << 20, true);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    ASSERT_EQ(parsed->size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ((*parsed)[i].number, c.entries[i].first);
      const auto* value = std::get_if<syntax::SharedObject>(&(*parsed)[i].value);
      ASSERT_NE(value, nullptr) << i;
      EXPECT_EQ(**value, osmirapdf::testing::parse(c.entries[i].second)) << i;
    }
    // A sound file's containers keep the strict reading.
    EXPECT_FALSE(parse_object_stream(header(c.n, c.first), c.data, 256, 1 << 20).has_value());
  }
  EXPECT_EQ(invalid_message(parse_object_stream(header(std::nullopt, std::nullopt), "(x) 1 2",
                                                256, 1024, true)),
            "empty header");
  const auto empty = parse_object_stream(header(0, std::nullopt), "1 0 (x)", 256, 1024, true);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace osmirapdf::cos
