// Cross-reference tables and streams, the free list and the document ID.

#include <gtest/gtest.h>

#include <string>

#include "osmirapdf/save/id.hpp"
#include "osmirapdf/save/xref.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "support/saves.hpp"

namespace osmirapdf::save {
namespace {

using syntax::Object;

// Numbers 0, 1 and 2 form one run of three, and the gap before 5 starts a second run of one.
TEST(XrefSectionTest, SubsectionsAreRunsOfConsecutiveNumbers) {
  XrefEntries entries{{0, XrefEntry::free(65535, 0)},
                      {1, XrefEntry::in_use(0, 10)},
                      {2, XrefEntry::in_use(0, 20)},
                      {5, XrefEntry::in_use(0, 30)}};
  EXPECT_EQ(xref_subsections(entries), (std::vector<Subsection>{{0, 3}, {5, 1}}));
  // At the highest 32-bit number, adding one would wrap round to 0, and the run must still come
  // out with a count of one.
  XrefEntries top{{0xFFFFFFFF, XrefEntry::in_use(0, 1)}};
  EXPECT_EQ(xref_subsections(top), (std::vector<Subsection>{{0xFFFFFFFF, 1}}));
}

// The free list is rebuilt from the entries: each free one names the next free number, and the
// last names the number passed as the second argument. Entry 0 is added when it is absent, as
// here, where it is also the last and so names 42.
TEST(XrefSectionTest, FreeEntriesChainInAscendingOrder) {
  XrefEntries only_zero{{3, XrefEntry::in_use(0, 9)}};
  link_free_entries(only_zero, 42);
  EXPECT_EQ(only_zero.at(0), XrefEntry::free(65535, 42));
  // A damaged document's object 0 in use still leaves object 0 the list's head.
  XrefEntries zero_in_use{{0, XrefEntry::in_use(0, 9)}, {3, XrefEntry::free(2, 99)}};
  link_free_entries(zero_in_use, 0);
  EXPECT_EQ(zero_in_use.at(0), XrefEntry::free(65535, 3));
  EXPECT_EQ(zero_in_use.at(3), XrefEntry::free(2, 0));

  XrefEntries entries{{2, XrefEntry::free(1, 99)}, {4, XrefEntry::in_use(0, 1)},
                      {7, XrefEntry::free(3, 99)}};
  link_free_entries(entries, 0);
  EXPECT_EQ(entries.at(0).number, 2u);
  EXPECT_EQ(entries.at(2).number, 7u);
  EXPECT_EQ(entries.at(7).number, 0u);
}

// Ten digits, a space, five digits, a space, the letter and a two-byte line end make 20 bytes, the
// fixed length by which readers find a line. The flag chooses space and LF over CR and LF. The
// offset is the largest that ten digits can hold.
TEST(XrefSectionTest, TableLinesAreTwentyBytesWithEitherLineEnd) {
  XrefEntries entries{{0, XrefEntry::free(65535, 0)},
                      {1, XrefEntry::in_use(3, 9'999'999'999ull)}};
  auto crlf = write_xref_section(entries, false);
  ASSERT_TRUE(crlf);
  EXPECT_EQ(*crlf, "xref\n0 2\n0000000000 65535 f\r\n9999999999 00003 n\r\n");
  auto space = write_xref_section(entries, true);
  ASSERT_TRUE(space);
  EXPECT_EQ(*space, "xref\n0 2\n0000000000 65535 f \n9999999999 00003 n \n");
}

TEST(XrefSectionTest, TableRefusesWhatItCannotHold) {
  struct Case {
    XrefEntry entry;
    std::string message;
  };
  // The first offset is one more than ten digits can hold, and a table has no line form for an
  // object-stream member. Both must give an error, not a cut-off or misleading line.
  for (const Case& c : {Case{XrefEntry::in_use(0, 10'000'000'000ull), "offset over ten digits"},
                        Case{XrefEntry::compressed(4, 0), "object-stream member in a table"}}) {
    auto table = write_xref_section({{1, c.entry}}, false);
    ASSERT_FALSE(table);
    const auto* invalid = std::get_if<cos::ReadError::InvalidStructure>(&table.error().payload());
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->context, "xref section");
    EXPECT_EQ(invalid->message, c.message);
  }
}

TEST(XrefStreamTest, FieldWidthGrowsWithTheLargestValue) {
  const auto width = [](std::uint64_t offset) {
    const XrefStreamData data = xref_stream_data({{1, XrefEntry::in_use(0, offset)}});
    return *syntax::dict_get(data.dict, "W");
  };
  // The largest offset that fits in four bytes keeps the width at 4, and the next one up needs 5.
  // The type always takes one byte and the last field two.
  EXPECT_EQ(width(0xFFFFFFFF), Object(syntax::Array{1, 4, 2}));
  EXPECT_EQ(width(std::uint64_t{1} << 32), Object(syntax::Array{1, 5, 2}));
  EXPECT_EQ(xref_stream_data({}).rows, "");

  const XrefStreamData data = xref_stream_data(
      {{0, XrefEntry::free(65535, 0)}, {1, XrefEntry::compressed(9, 2)}, {9, XrefEntry::in_use(0, 258)}});
  // Each row is seven bytes: 1 for the type, 4 and 2. Entry 1 is type 2 with container 9 and index
  // 2; entry 9 is type 1 with offset 258, which is 01 02 in hex. The length is given because the
  // rows contain zero bytes.
  EXPECT_EQ(data.rows, std::string("\0\0\0\0\0\xFF\xFF\2\0\0\0\x09\0\x02\1\0\0\x01\x02\0\0", 21));
  EXPECT_EQ(*syntax::dict_get(data.dict, "Index"), Object(syntax::Array{0, 2, 9, 1}));
}

// The null Filter entry only holds the place: its value is replaced where it stands, ahead of
// Size, while Length was absent and is added at the end.
TEST(XrefStreamTest, ObjectIsDeflatedWithFilterInPlace) {
  syntax::Dictionary dict{{syntax::new_name("Filter"), Object(syntax::Null{})},
                          {syntax::new_name("Size"), Object(3)}};
  const std::string out = write_xref_stream_object(12, dict, "rows");
  EXPECT_TRUE(out.starts_with("12 0 obj\n<< /Filter /FlateDecode /Size 3 /Length "));
  EXPECT_TRUE(out.ends_with("\nendstream\nendobj\n"));
  const std::string deflated = syntax::flate_encode("rows");
  EXPECT_NE(out.find(deflated), std::string::npos);
  EXPECT_EQ(static_cast<unsigned char>(deflated[0]), 0x78u);  // zlib header
}

// Only the first A changes, the second keeps its 3, and the missing C is appended. Order matters
// because dictionaries are written out in the order of their entries.
TEST(XrefStreamTest, DictSetReplacesTheFirstEntryInPlace) {
  syntax::Dictionary dict{{syntax::new_name("A"), Object(1)},
                          {syntax::new_name("B"), Object(2)},
                          {syntax::new_name("A"), Object(3)}};
  syntax::dict_set_object(dict, "A", Object(9));
  syntax::dict_set_object(dict, "C", Object(4));
  EXPECT_EQ(dict, (syntax::Dictionary{{syntax::new_name("A"), Object(9)},
                                      {syntax::new_name("B"), Object(2)},
                                      {syntax::new_name("A"), Object(3)},
                                      {syntax::new_name("C"), Object(4)}}));
}

// Object 3 is an ID array that a trailer can refer to indirectly. Its two strings differ in form,
// one hex and one literal.
std::string with_trailer(const std::string& entries) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, "[<0A0B> (x)]");
  pdf.table("/Size 4 /Root 1 0 R " + entries);
  return pdf.bytes();
}

// The first ID is kept with its bytes and its hex or literal form, also when the array is reached
// through a reference. An empty array, a value that is no array, an empty string and a missing
// entry all count as having none.
TEST(DocumentIdTest, FirstElementIsKeptOrFresh) {
  Sha256State hash;
  hash.update("bytes");
  struct Case {
    std::string trailer;
    std::optional<syntax::PdfString> first;
  };
  const std::vector<Case> cases{
      {"/ID [<0102> <0304>]", syntax::PdfString{"\x01\x02", true}},
      {"/ID [(ab) <0304>]", syntax::PdfString{"ab", false}},
      {"/ID 3 0 R", syntax::PdfString{"\x0A\x0B", true}},
      {"/ID []", std::nullopt},
      {"/ID 5", std::nullopt},
      {"/ID [()]", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto store = testing::open_store(with_trailer(c.trailer));
    ASSERT_TRUE(store) << c.trailer;
    auto first = kept_first_id(*store, store->trailer(), nullptr);
    ASSERT_TRUE(first) << c.trailer;
    EXPECT_EQ(*first, c.first) << c.trailer;
    const Object id = document_id(*first, hash);
    const auto& elements = *id.as_array();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[1].as_string()->bytes().size(), 16u);
    EXPECT_TRUE(elements[1].as_string()->hex());
    // With no first ID to keep, the fresh value is used for both elements.
    if (!c.first) {
      EXPECT_EQ(elements[0], elements[1]) << c.trailer;
    }
  }
}

// Up to revision 4 the file key is derived from the first ID, so the ID kept in the handler must
// win over the trailer's, or the password would no longer yield the right key. From revision 5 the
// key does not depend on it, and the trailer's value is kept.
TEST(DocumentIdTest, KeyDerivedBelowRevisionFiveKeepsTheKeysId) {
  auto store = testing::open_store(with_trailer("/ID [<0102> <0304>]"));
  ASSERT_TRUE(store);
  EncryptionContext context;
  context.handler.r = 4;
  context.handler.id0 = "\x05\x06";
  auto first = kept_first_id(*store, store->trailer(), &context);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (syntax::PdfString{"\x05\x06", true}));
  context.handler.r = 6;
  first = kept_first_id(*store, store->trailer(), &context);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (syntax::PdfString{"\x01\x02", true}));
}

// Asking for the digest must not finish the running hash: a second call gives the same value, and
// more bytes can still be added afterwards.
TEST(DocumentIdTest, DigestIsTakenFromACopyOfTheRunningState) {
  Sha256State hash;
  hash.update("abc");
  const std::string once = hash.digest();
  EXPECT_EQ(hash.digest(), once);
  EXPECT_EQ(once.substr(0, 4), std::string("\xBA\x78\x16\xBF", 4));  // SHA-256("abc")
  hash.update("d");
  EXPECT_NE(hash.digest(), once);
}

}  // namespace
}  // namespace osmirapdf::save
