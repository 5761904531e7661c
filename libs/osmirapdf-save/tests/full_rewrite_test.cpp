// The full rewrite on small files: numbering, object streams, free entries, the
// header version, the trailer and the failures that leave the sink as it was.

#include <gtest/gtest.h>

#include <string>

#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "support/saves.hpp"

namespace osmirapdf::save {
namespace {

using osmirapdf::testing::PdfFixture;
using syntax::Object;
using testing::open_store;
using testing::rewrite;
using testing::rewrite_options;

// A catalog, a page tree with one page, `extra` small objects that the catalog lists,
// and a content stream.
std::string numbered_file(std::size_t extra, const std::string& header = "%PDF-1.7\n",
                          const std::string& trailer_more = "") {
  PdfFixture pdf(header);
  std::string list;
  // The listed objects start at 5, after the four fixed ones. Being listed in the catalog makes
  // them reachable, so the rewrite keeps them.
  for (std::size_t i = 0; i < extra; ++i) list += std::to_string(5 + i) + " 0 R ";
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Extra [" + list + "] >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>")
      .object(4, "<< /Length 2 >>\nstream\nq\n\nendstream");
  // Object 5 + i holds the text of i, so the last object, 4 + extra, holds extra - 1. The chunk
  // test uses this to recognise it.
  for (std::size_t i = 0; i < extra; ++i) pdf.object(5 + i, "(" + std::to_string(i) + ")");
  // Size is one more than the highest number, 4 + extra. Further trailer keys are appended after
  // Root.
  pdf.table("/Size " + std::to_string(5 + extra) + " /Root 1 0 R" + trailer_more);
  return pdf.bytes();
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The search resumes one character after each match, so overlapping matches would count too.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(FullRewriteTest, RenumberedStreamOutputPacksObjectsInChunksOfAHundred) {
  struct Case {
    std::size_t extra;
    std::size_t streams;
  };
  // 3 + extra non-stream objects: 100 fit one object stream, 101 need two.
  for (const Case& c : {Case{97, 1}, Case{98, 2}, Case{247, 3}}) {
    // For 98 extra objects the numbers run to 102, the two object streams take 103 and 104, the
    // cross-reference stream takes 105, and Size is 106.
    auto store = open_store(numbered_file(c.extra));
    ASSERT_TRUE(store);
    const auto saved = rewrite(*store, rewrite_options(false, true));
    ASSERT_TRUE(saved);
    EXPECT_EQ(count_of(*saved, "/Type /ObjStm"), c.streams) << c.extra;
    auto reopened = open_store(*saved);
    ASSERT_TRUE(reopened);
    const std::uint32_t objects = 4 + static_cast<std::uint32_t>(c.extra);
    const std::uint32_t xref_number = objects + static_cast<std::uint32_t>(c.streams) + 1;
    EXPECT_EQ(syntax::dict_get_int(reopened->trailer(), "Size"), xref_number + 1);
    const auto& entries = reopened->reader().entries();
    // A stream cannot be put inside an object stream, so the content stream has an entry of its
    // own. So does the cross-reference stream.
    ASSERT_TRUE(std::holds_alternative<cos::XrefInUse>(entries.at(4)));  // the stream
    ASSERT_TRUE(std::holds_alternative<cos::XrefInUse>(entries.at(xref_number)));
    const auto& last = std::get<cos::XrefCompressed>(entries.at(objects));
    EXPECT_EQ(last.container, objects + c.streams);
    // The index restarts in each object stream. The objects before the last one, less the content
    // stream, number objects - 2: for 97 extra that is 99, the final place in the first chunk, and
    // for 98 it is 100, which wraps to 0 in the second.
    EXPECT_EQ(last.index, (objects - 2) % 100) << c.extra;
    auto value = reopened->load_base_object(objects);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)->as_string()->bytes(), std::to_string(c.extra - 1));
  }
}

TEST(FullRewriteTest, DeletedAndDanglingTargetsBecomeNullAndFreeEntries) {
  PdfFixture pdf;
  // Stale asks for generation 1 of an object that exists only as generation 0, so it leads
  // nowhere, just as Gone does once 6 is deleted.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Stale 5 1 R /Gone 6 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(4, "<< /Producer (x) >>", 3)
      .object(5, "(only generation 0)")
      .object(6, "(deleted)")
      .object(7, "(unreachable)", 65535);
  pdf.table("/Size 8 /Root 1 0 R /Info 4 3 R");
  auto store = open_store(pdf.bytes());
  ASSERT_TRUE(store);
  // The generation has to be given with the number: object 4 was made with generation 3, and the
  // trailer refers to it as 4 3 R.
  ASSERT_TRUE(store->delete_object({4, 3}));
  ASSERT_TRUE(store->delete_object({6, 0}));
  const auto saved = rewrite(*store, rewrite_options(true, false));
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("/Stale null /Gone null"), std::string::npos);
  EXPECT_NE(saved->find("/Info null"), std::string::npos);
  // Object 5 was never deleted. The only reference to it has the wrong generation, so its content
  // is unreachable and is left out.
  EXPECT_EQ(saved->find("generation 0"), std::string::npos);
  auto reopened = open_store(*saved);
  ASSERT_TRUE(reopened);
  EXPECT_FALSE(reopened->reader().repaired());
  // Free entries: 4 with generation 4, 5 and 6 with 1, 7 stays at 65535.
  EXPECT_NE(saved->find("0000000005 00004 f"), std::string::npos);
  // A free entry holds the number of the next free object and the generation for its next use.
  // This is the entry of 5, pointing to 6; the following one is that of 6, pointing to 7.
  EXPECT_NE(saved->find("0000000006 00001 f"), std::string::npos);
  EXPECT_NE(saved->find("0000000007 00001 f"), std::string::npos);
  // The entry of 7 ends the chain by pointing back to 0. Its generation is already the highest the
  // format allows and cannot go up by one.
  EXPECT_NE(saved->find("0000000000 65535 f"), std::string::npos);
}

TEST(FullRewriteTest, HeaderVersionIsKeptOrRaisedForAStream) {
  struct Case {
    std::string header;
    bool classic;
    std::string written;
  };
  // A cross-reference stream needs at least 1.5, so lower versions rise to that, while the classic
  // table leaves 1.4 alone. A version that cannot be used, with a letter or an oversized minor
  // number, becomes 1.7.
  const std::vector<Case> cases{
      {"%PDF-1.4\n", false, "%PDF-1.5\n"}, {"%PDF-1.4\n", true, "%PDF-1.4\n"},
      {"%PDF-2.0\n", false, "%PDF-2.0\n"}, {"%PDF-1.x\n", true, "%PDF-1.7\n"},
      {"%PDF-1.256\n", true, "%PDF-1.7\n"}, {"%PDF-0.9\n", false, "%PDF-1.5\n"},
  };
  for (const Case& c : cases) {
    auto store = open_store(numbered_file(0, c.header));
    ASSERT_TRUE(store) << c.header;
    const auto saved = rewrite(*store, rewrite_options(c.classic, false));
    ASSERT_TRUE(saved);
    // The six extra bytes are the second line: a percent sign, four bytes above 127 that mark the
    // file as binary, and a newline.
    EXPECT_EQ(saved->substr(0, c.written.size() + 6), c.written + "\x25\xE2\xE3\xCF\xD3\n")
        << c.header;
  }
}

TEST(FullRewriteTest, TrailerKeepsItsOwnKeysInOrderAfterSize) {
  auto store = open_store(numbered_file(
      0, "%PDF-1.7\n", " /Prev 1 /XRefStm 2 /W [1 2 3] /Index [0 1] /Custom (c) /ID [<01> <02>]"));
  ASSERT_TRUE(store);
  const auto saved = rewrite(*store, rewrite_options(true, false));
  ASSERT_TRUE(saved);
  const auto at = saved->find("trailer\n");
  ASSERT_NE(at, std::string::npos);
  const std::string trailer = saved->substr(at);
  // The expected text stops inside the second ID string, because only the first is bound to stay
  // the same. Custom directly after Root also shows that W and Index are gone.
  EXPECT_TRUE(trailer.starts_with("trailer\n<< /Size 5 /Root 1 0 R /Custom (c) /ID [<01> <"))
      << trailer;
  EXPECT_EQ(trailer.find("/Prev"), std::string::npos);
  EXPECT_EQ(trailer.find("/XRefStm"), std::string::npos);
}

TEST(FullRewriteTest, FailuresLeaveTheSinkAsItWas) {
  auto store = open_store(numbered_file(2));
  ASSERT_TRUE(store);
  std::string sink = "12345";
  // The sink must be empty on entry. The error reports the length found, five here, and the
  // content stays untouched.
  auto busy = full_rewrite(FullRewriteRequest{*store, {}, {}, {}, rewrite_options()}, sink);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code(), "sink-not-empty");
  const auto* reason = busy.error().get_if<SinkError>();
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(std::get<SinkError::NotEmpty>(reason->reason).length, 5u);
  EXPECT_EQ(sink, "12345");

  // The largest live number is 6: an object stream and the cross-reference stream
  // need two more.
  cos::Limits limits;
  limits.max_object_number = 7;
  auto tight = open_store(numbered_file(2), "", limits);
  ASSERT_TRUE(tight);
  std::string empty;
  // The object stream could take 7, but the cross-reference stream would then need 8, which is
  // over the limit.
  auto exhausted = full_rewrite(FullRewriteRequest{*tight, {}, {}, {}, rewrite_options()}, empty);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().code(), "invalid-structure");
  EXPECT_NE(exhausted.error().message().find("object numbers exhausted"), std::string::npos)
      << exhausted.error().message();
  EXPECT_TRUE(empty.empty());
  // The classic table needs neither extra stream, so the same store fits the same limit. The sink
  // can be used again because the failed call left it empty.
  EXPECT_TRUE(full_rewrite(FullRewriteRequest{*tight, {}, {}, {}, rewrite_options(true)}, empty));

  limits = {};
  limits.max_nesting_depth = 3;
  auto shallow = open_store(numbered_file(2), "", limits);
  ASSERT_TRUE(shallow);
  std::string out;
  auto deep = full_rewrite(FullRewriteRequest{*shallow, {}, {}, {}, rewrite_options()}, out);
  // Catalog → Extra array sits at depth 1; a page's MediaBox at 1 too: within 3.
  EXPECT_TRUE(deep) << deep.error().code();
  // An empty array wrapped three times gives four levels, too deep for a limit of 3. It replaces
  // object 5 only after opening, so the rewrite meets the limit and not the reader.
  syntax::Object nested(syntax::Array{});
  for (int i = 0; i < 3; ++i) nested = syntax::Object(syntax::Array{nested});
  ASSERT_TRUE(shallow->put_object({5, 0}, nested));
  // The successful rewrite filled this sink, and a sink with content would be refused before the
  // depth is looked at.
  out.clear();
  deep = full_rewrite(FullRewriteRequest{*shallow, {}, {}, {}, rewrite_options()}, out);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().code(), "limit-exceeded");
  EXPECT_TRUE(out.empty());
}

TEST(FullRewriteTest, SameEntropyGivesTheSameBytes) {
  auto store = open_store(numbered_file(3));
  ASSERT_TRUE(store);
  // The options are built anew for each run, so equality also shows that the first rewrite left
  // nothing in the store that changes the second.
  const auto one = rewrite(*store, rewrite_options());
  const auto two = rewrite(*store, rewrite_options());
  ASSERT_TRUE(one && two);
  EXPECT_EQ(*one, *two);
  EXPECT_TRUE(is_dropped_trailer_key("DL"));
  EXPECT_FALSE(is_dropped_trailer_key("Root"));
}

}  // namespace
}  // namespace osmirapdf::save
