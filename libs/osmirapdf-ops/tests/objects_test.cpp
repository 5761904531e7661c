/*
 * Checks the two object helpers: resolve_ref, which looks up an object number and yields a
 * dictionary or nothing, and clone_object, which makes an independent copy. The lookup tests share
 * one small file with deliberate damage, opened leniently or strictly, while the clone test builds
 * its objects in memory.
 */
#include <gtest/gtest.h>

#include <string>

#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::ops {
namespace {

// Objects 4 and 5 refer to each other, stream 7 declares 50 bytes but holds 3, and object 8
// reaches stream 6 through a reference.
std::string damaged_file() {
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, "42")
      .object(4, "5 0 R")
      .object(5, "4 0 R")
      .object(6, "<< /Length 3 /Filter /FlateDecode >>\nstream\nabc\nendstream")
      .object(7, "<< /Length 50 >>\nstream\nabc\nendstream")
      .object(8, "6 0 R");
  pdf.table("/Size 9 /Root 1 0 R");
  return pdf.bytes();
}

// EXPECT is used because ASSERT needs a function that returns void.
cos::Reader open(bool strict) {
  cos::OpenOptions options;
  options.strict = strict;
  auto reader = cos::open_reader(::osmirapdf::testing::memory_source(damaged_file()), std::move(options));
  EXPECT_TRUE(reader.has_value());
  return std::move(*reader);
}

TEST(ObjectHelpersTest, ResolveRef) {
  const cos::Reader reader = open(false);
  // Finding no dictionary is not an error: the call succeeds with an empty value for an integer, a
  // missing number or a cycle.
  const struct {
    const char* label;
    std::uint32_t number;
    bool dictionary;
  } cases[] = {
      {"a dictionary", 1, true},     {"an integer object", 3, false}, {"a missing object", 40, false},
      {"a reference cycle", 4, false}, {"a stream's dictionary", 6, true}, {"through a reference", 8, true},
  };
  for (const auto& c : cases) {
    auto found = resolve_ref(reader, c.number, 0);
    ASSERT_TRUE(found.has_value()) << c.label << ": " << found.error().message();
    EXPECT_EQ(found->has_value(), c.dictionary) << c.label;
  }
  auto stream = resolve_ref(reader, 6, 0);
  EXPECT_EQ(syntax::object_to_bytes(syntax::Object(**stream)), "<< /Length 3 /Filter /FlateDecode >>");
}

TEST(ObjectHelpersTest, ResolveRefPassesOnAStrictFailure) {
  const cos::Reader reader = open(true);
  // Opening strictly still succeeds; the wrong Length of object 7 comes out as an error only when
  // that object is resolved.
  auto damaged = resolve_ref(reader, 7, 0);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().kind(), cos::ReadError::Kind::Strict);
}

syntax::Name name(const char* text) { return syntax::Name(syntax::Bytes(text)); }

TEST(ObjectHelpersTest, CloneKeepsRepeatedKeysAndStoredData) {
  syntax::Dictionary twice{{name("Type"), syntax::Object(name("A"))}, {name("Type"), syntax::Object(name("B"))}};
  const syntax::Object dict(twice);
  syntax::Object copy = clone_object(dict);
  EXPECT_EQ(syntax::object_to_bytes(copy), "<< /Type /A /Type /B >>");

  // The explicit size 4 keeps the final zero byte, at which a plain C string would end. Length
  // says 99 so that a clone which corrected it would compare unequal.
  const syntax::Object stream(syntax::Stream(syntax::Dictionary{{name("Length"), syntax::Object(99)}},
                                             syntax::Bytes("x\x9c\x03\x00", 4)));
  syntax::Object cloned = clone_object(stream);
  EXPECT_EQ(cloned, stream) << "the wrong Length and the encoded data as stored";
  // The copy is independent of its source.
  copy.as_dictionary()->entries().front().value = syntax::Object(1);
  EXPECT_EQ(syntax::object_to_bytes(dict), "<< /Type /A /Type /B >>");
}

}  // namespace
}  // namespace osmirapdf::ops
