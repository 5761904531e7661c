/*
 * Checks how page_content_bytes turns a page's Contents, whether one stream, an array or a
 * reference to either, into one string, and how the decode budget applies to repeated calls. Each
 * call is given a page dictionary built in the test, while the streams it refers to live in the
 * reader.
 */
#include "osmirapdf/model/page_contents.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using syntax::Dictionary;
using syntax::Name;
using syntax::Object;
using syntax::ObjectId;
using testing::open_objects;

TEST(PageContentsTest, JoinsTheStreamsOfContents) {
  const cos::Reader reader = open_objects({"<< /Type /Catalog >>",
                                           "<< /Length 3 >> stream\nq 1\nendstream",
                                           "<< /Length 4 >> stream\n2 Q \nendstream",
                                           "[2 0 R null 3 0 R]",
                                           "<< /Length 1 >> stream\nx\nendstream"});
  // Folds a failure into an "error ..." string, so a failed read shows up as a plain mismatch.
  const auto bytes = [&](Object contents) {
    auto got = page_content_bytes(reader, Dictionary{{Name("Contents"), std::move(contents)}});
    return got ? *got : "error " + std::string(got.error().code());
  };
  // Streams are joined by a newline, so tokens at their edges cannot run together. The null
  // between them is skipped and adds no second newline.
  EXPECT_EQ(bytes(syntax::Array{ObjectId{2, 0}, Object(), ObjectId{3, 0}}), "q 1\n2 Q ");
  EXPECT_EQ(bytes(ObjectId{4, 0}), "q 1\n2 Q ");
  EXPECT_EQ(bytes(ObjectId{5, 0}), "x");
  EXPECT_EQ(bytes(syntax::Array{Object(), ObjectId{5, 0}}), "x");
  EXPECT_EQ(bytes(syntax::Array{}), "");
  EXPECT_EQ(bytes(Object()), "");
  EXPECT_EQ(*page_content_bytes(reader, Dictionary{}), "");
  // One element that is not a stream fails the whole read, although the stream before it is good.
  auto wrong =
      page_content_bytes(reader, Dictionary{{Name("Contents"), syntax::Array{ObjectId{5, 0}, 5}}});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), cos::ReadError::type("stream", "/Contents"));
}

TEST(PageContentsTest, EachOuterReadGetsTheWholeBudget) {
  cos::OpenOptions options;
  options.limits.decode_budget = 4;
  const cos::Reader reader = open_objects(
      {"<< /Type /Catalog >>", "<< /Length 6 /Filter /ASCIIHexDecode >> stream\n616263\nendstream"},
      options);
  const Dictionary page{{Name("Contents"), ObjectId{2, 0}}};
  // Each read decodes three bytes under a budget of 4. A budget shared between calls would run out
  // on the second, at six bytes.
  for (int request = 0; request < 3; ++request) {
    auto data = page_content_bytes(reader, page);
    ASSERT_TRUE(data.has_value()) << data.error().message();
    EXPECT_EQ(*data, "abc");
  }
  EXPECT_EQ(reader.nesting_depth, 0u);
}

}  // namespace
}  // namespace osmirapdf::model
