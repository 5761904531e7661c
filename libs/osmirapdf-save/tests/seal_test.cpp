// Sealing one object for output, and packing objects into object streams.

#include <gtest/gtest.h>

#include <string>

#include "osmirapdf/save/object_stream.hpp"
#include "osmirapdf/save/seal.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "support/saves.hpp"

namespace osmirapdf::save {
namespace {

using osmirapdf::testing::parse;
using syntax::Object;

// Objects 3 and 4 hold filter values for streams to refer to. Both are in the store but outside
// the live set of the test class, so they can be looked up, yet a reference to them is not written
// out.
const std::string fixture = [] {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, "/FlateDecode")
      .object(4, "[/Crypt /FlateDecode]");
  pdf.table("/Size 5 /Root 1 0 R");
  return pdf.bytes();
}();

// Takes text that must parse to a dictionary, since the result is dereferenced unchecked. The data
// is stored beside it as given, so a case can carry a /Length that is wrong or absent.
Object stream(const std::string& dict, std::string data) {
  return Object(syntax::Stream(*parse(dict).as_dictionary(), std::move(data)));
}

class SealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests can dereference store_
    // without checking it.
    auto opened = testing::open_store(fixture);
    ASSERT_TRUE(opened);
    store_.emplace(std::move(*opened));
  }
  // With strip set, the context also carries the store, which lets a /Filter given as a reference
  // be looked up. The pointer goes to store_, so a context must not outlive the test object.
  MappingContext live(bool strip = false) const {
    return {ReferenceMapping::live(live_, false), 256, strip ? &*store_ : nullptr};
  }
  // Seals the value as object 7, generation 0, and returns the bytes. The writer's position must
  // match what reached the sink.
  std::string sealed(const Object& value, bool strip = false) {
    std::string sink;
    HashingWriter writer(sink);
    EXPECT_TRUE(seal_object(writer, 7, 0, value, live(strip), nullptr, *store_));
    EXPECT_EQ(writer.position(), sink.size());
    return sink;
  }
  std::optional<cos::ObjectStore> store_;
  // Pairs of object number and generation: object 2 is live at generation 0, so "2 1 R" does not
  // match.
  LiveNumbers live_{{{1, 0}, {2, 0}}};
};

// An existing /Length is replaced where it stands, even when it was a reference; a missing one
// goes at the end. Empty data still gets the line break before endstream.
TEST_F(SealTest, StreamLengthIsWrittenDirectly) {
  EXPECT_EQ(sealed(stream("<< /Length 12 0 R /A 1 >>", "abc")),
            "7 0 obj\n<< /Length 3 /A 1 >>\nstream\nabc\nendstream\nendobj\n");
  EXPECT_EQ(sealed(stream("<< /A 1 >>", "abcd")),
            "7 0 obj\n<< /A 1 /Length 4 >>\nstream\nabcd\nendstream\nendobj\n");
  EXPECT_EQ(sealed(stream("<< >>", "")),
            "7 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj\n");
}

TEST_F(SealTest, ReferencesOutsideTheLiveSetBecomeNull) {
  EXPECT_EQ(sealed(parse("<< /A 1 0 R /B 9 0 R /C [2 0 R 2 1 R 5 0 R] >>")),
            "7 0 obj\n<< /A 1 0 R /B null /C [2 0 R null null] >>\nendobj\n");
}

// The first value wins and keeps its place: /Title (first) comes before /A, and (second) is
// dropped.
TEST_F(SealTest, RepeatedKeyIsWrittenOnceWithTheValueTheEngineReads) {
  // The parser folds repeated keys; an edit can still make them.
  const syntax::Dictionary repeated{
      {syntax::new_name("Title"), Object(syntax::PdfString{"first", false})},
      {syntax::new_name("A"), Object(1)},
      {syntax::new_name("Title"), Object(syntax::PdfString{"second", false})}};
  EXPECT_EQ(sealed(Object(repeated)),
            "7 0 obj\n<< /Title (first) /A 1 >>\nendobj\n");
}

TEST_F(SealTest, CryptFiltersAreStrippedForAnUnencryptedOutput) {
  struct Case {
    std::string dict;
    std::string written;
  };
  // When a filter is removed, /Filter and /DecodeParms are rebuilt after the other keys, which is
  // why /A moves to the front. A parameter array loses the same index as the filter array, a lone
  // parameter dictionary for /Crypt goes with it, and a filter list left empty drops both keys. A
  // list reached through 4 0 R is written out directly.
  const std::vector<Case> cases{
      {"<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> null] /A 1 >>",
       "<< /A 1 /Filter [/FlateDecode] /DecodeParms [null] /Length 1 >>"},
      {"<< /Filter [/Crypt /FlateDecode] /DecodeParms << /Name /Identity >> >>",
       "<< /Filter [/FlateDecode] /Length 1 >>"},
      {"<< /Filter /Crypt /DecodeParms << /Name /Identity >> /A 1 >>", "<< /A 1 /Length 1 >>"},
      {"<< /Filter 4 0 R >>", "<< /Filter [/FlateDecode] /Length 1 >>"},
      // Nothing to strip: the entry stays as it was, mapped (3 is not live here).
      {"<< /Filter 3 0 R /A 1 >>", "<< /Filter null /A 1 /Length 1 >>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sealed(stream(c.dict, "x"), true),
              "7 0 obj\n" + c.written + "\nstream\nx\nendstream\nendobj\n")
        << c.dict;
}

TEST_F(SealTest, NestingAtTheLimitFails) {
  Object deep(syntax::Array{});
  // One empty array wrapped four times gives five levels, so a depth of 5 just suffices and 4
  // fails.
  for (int i = 0; i < 4; ++i) deep = Object(syntax::Array{deep});
  const MappingContext context{ReferenceMapping::identity(), 5, nullptr};
  EXPECT_TRUE(map_value(deep, context, 5));
  auto failed = map_value(deep, context, 4);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "limit-exceeded");
}

TEST_F(SealTest, ObjectStreamLaysOutHeaderAndBody) {
  const std::vector<ObjectStreamMember> members{
      {7, std::make_shared<const Object>(parse("<< /A 1 0 R >>"))},
      {9, std::make_shared<const Object>(parse("[5 0 R (text)]"))}};
  auto built = write_object_stream(20, members, live());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->entries, (std::vector<std::pair<std::uint32_t, XrefEntry>>{
                                {7, XrefEntry::compressed(20, 0)},
                                {9, XrefEntry::compressed(20, 1)}}));
  const syntax::Dictionary& dict = built->stream.dict();
  EXPECT_EQ(dict.entries().front().key, syntax::BytesView("Type"));
  EXPECT_EQ(syntax::dict_get_int(dict, "N"), 2);
  // /First is the length of the header "7 0 9 15" with its line break, 9 bytes. Member 9 starts at
  // 15 because "<< /A 1 0 R >>" takes 14 bytes and a line break follows.
  EXPECT_EQ(syntax::dict_get_int(dict, "First"), 9);
  std::uint64_t budget = 1 << 20;
  // Decoding through the stream's own dictionary keeps the test independent of the filter chosen.
  // The body shows that members are mapped too: 5 0 R is not live and becomes null.
  auto decoded = syntax::decode_filters(dict, built->stream.data(), 1 << 20, 8, budget);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bytes, "7 0 9 15\n<< /A 1 0 R >>\n[null (text)]\n");
}

}  // namespace
}  // namespace osmirapdf::save
