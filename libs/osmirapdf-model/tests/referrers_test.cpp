/*
 * Checks the search that lists where a value refers to a given object number. Each hit is written
 * as a path of /Key and [index] steps, in the order the walk meets it. The caller owns both the
 * path buffer and the result list: the walk adds to the list and leaves the path as it found it.
 */
#include "osmirapdf/model/referrers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/syntax/parser.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::parse;

TEST(ReferencePathsTest, FindsEveryReferenceInWalkOrder) {
  struct Case {
    std::string value;
    std::uint32_t target;
    std::vector<std::string> paths;
  };
  // Only the object number is compared, so 12 1 R matches too. The key bytes C3 28 are not valid
  // UTF-8 and come out as U+FFFD followed by "(".
  const std::vector<Case> cases = {
      {"12 0 R", 12, {""}},
      {"12 0 R", 13, {}},
      {"[12 0 R 12 1 R]", 12, {"[0]", "[1]"}},
      {"<< /Parent << /Kids [3 0 R 12 0 R] >> /A [[1 12 0 R]] /B 12 0 R >>",
       12,
       {"/Parent/Kids[1]", "/A[0][1]", "/B"}},
      {"<< /k#C3#28 12 0 R >>", 12, {"/k\xEF\xBF\xBD("}},
      {"(12 0 R)", 12, {}},
  };
  for (const auto& c : cases) {
    // A prefix and an earlier entry show that hits extend the path and that old results survive.
    std::string path = "pre";
    std::vector<std::string> out = {"kept"};
    reference_paths(parse(c.value), c.target, path, out);
    std::vector<std::string> expected = {"kept"};
    for (const auto& p : c.paths) expected.push_back("pre" + p);
    EXPECT_EQ(out, expected) << c.value;
    EXPECT_EQ(path, "pre") << c.value;
  }
}

TEST(ReferencePathsTest, StreamsAreSearchedInTheirDictionaryOnly) {
  syntax::Dictionary dict;
  syntax::dict_set_object(dict, "Resources", parse("<< /XObject << /Im1 12 0 R >> >>"));
  const syntax::Object stream(syntax::Stream(dict, "12 0 R"));
  std::string path;
  std::vector<std::string> out;
  reference_paths(stream, 12, path, out);
  EXPECT_EQ(out, (std::vector<std::string>{"/Resources/XObject/Im1"}));

  // Duplicate keys are each walked.
  dict.push_back(syntax::DictEntry{syntax::Name("Resources"), syntax::Object(syntax::ObjectId{12, 0})});
  // Results are appended, so the first search's hit would otherwise remain.
  out.clear();
  dict_reference_paths(dict, 12, path, out);
  EXPECT_EQ(out, (std::vector<std::string>{"/Resources/XObject/Im1", "/Resources"}));
  EXPECT_TRUE(path.empty());
}

TEST(ReferencePathsTest, DeepNestingNeedsNoStack) {
  syntax::Object value(syntax::ObjectId{7, 0});
  // Each round moves the value into a new array, which avoids copying the nest built so far.
  for (int i = 0; i < 5000; ++i) {
    syntax::Array wrap;
    wrap.push_back(std::move(value));
    value = syntax::Object(std::move(wrap));
  }
  std::string path;
  std::vector<std::string> out;
  reference_paths(value, 7, path, out);
  ASSERT_EQ(out.size(), 1u);
  // 5,000 levels of "[0]", three characters each.
  EXPECT_EQ(out[0].size(), 15000u);
}

}  // namespace
}  // namespace osmirapdf::model
