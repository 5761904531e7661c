/*
 * Balances the content of small PDF pages built in memory and checks that the page is wrapped
 * between a stream holding "q" and one closing what the content left open. The tests open an
 * object store on the file, open a page edit on the store, run the balancing, and then compare the
 * report, the edit's list of content streams and the store's journal. The journal shows whether
 * anything was stored, so it must stay empty after a refusal. Where looks matter, the saved file
 * is rendered next to the one it came from. Pages that share streams are balanced with and without
 * remembered readings, and the two runs must agree.
 */
#include "osmirapdf/content/write/balance.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/content/write/resources.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "support/page_edit.hpp"

namespace osmirapdf::content {
namespace {

namespace fs = std::filesystem;
using syntax::Object;
using syntax::ObjectId;
using osmirapdf::testing::Renderer;
using namespace testing;

// A page of 200 by 200 points drawing the content, with Helvetica as F1.
std::string one_page(const std::string& content) {
  // The object numbers are fixed because the tests look the objects up by them: 3 is the page, 10
  // its content.
  return document({3}, {{3, page_body("/Contents 10 0 R /Resources << /Font << /F1 20 0 R >> >>")},
                        {10, stream_body(content)},
                        {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
}

// The entry must be a reference, since the result of as_reference is dereferenced unchecked.
std::string stream_of(const cos::ObjectStore& store, const Object& entry) {
  return stream_text(store, *entry.as_reference());
}

// Both renderers draw page (from 1) of the two files alike.
void expect_renders_equal(const std::string& before, const std::string& after, int page) {
  osmirapdf::testing::TempDir dir;
  const fs::path before_file = dir.path() / "before.pdf";
  const fs::path after_file = dir.path() / "after.pdf";
  osmirapdf::testing::write_file(before_file, before);
  osmirapdf::testing::write_file(after_file, after);
  for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
    SCOPED_TRACE(renderer == Renderer::Pdftoppm ? "pdftoppm" : "mutool");
    const auto old_render = osmirapdf::testing::render_page(renderer, before_file, page);
    const auto new_render = osmirapdf::testing::render_page(renderer, after_file, page);
    // A failed ASSERT leaves this helper and not the test that called it, so later checks of the
    // test still run.
    ASSERT_TRUE(old_render && new_render);
    // The empty list excepts no region, so one differing pixel anywhere fails.
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(*old_render, *new_render, {}), 0u);
  }
}

TEST(BalanceTest, ClosesWhatThePageLeavesOpenAndRendersAsBefore) {
  // The closing text holds one Q more than the report's depth, because the q of the opening stream
  // needs its own Q but is not something the page left open.
  struct Case {
    std::string content;
    std::string closing;
    BalanceReport report;
  };
  // In the second case the content leaves a q and a BT open: the closing is ET, Q for the page's q
  // and Q for the wrapper, reported as depth 1 with the text flag set. EMC comes before ET
  // whichever of the two was opened first, as the third and fourth cases show. The newline in
  // front ends a comment left open, which would otherwise swallow the Q.
  const std::vector<Case> cases{
      {"q 0 0 1 rg 1 0 0 1 20 20 cm 0 0 50 50 re f", "\nQ\nQ\n", {{}, 1, 0, false}},
      {"q 0 0 1 rg BT /F1 24 Tf 20 100 Td (Hi) Tj", "\nET\nQ\nQ\n", {{}, 1, 0, true}},
      {"BT /F1 24 Tf 20 100 Td /P << /MCID 0 >> BDC (Hi) Tj", "\nEMC\nET\nQ\n", {{}, 0, 1, true}},
      {"/P << /MCID 0 >> BDC BT /F1 24 Tf 20 100 Td (Hi) Tj", "\nEMC\nET\nQ\n", {{}, 0, 1, true}},
      {"0 0 1 rg 10 10 50 50 re f % a comment left open", "\nQ\n", {{}, 0, 0, false}},
      {"0 0 1 rg 10 10 50 50 re f 1 2 3", "\nQ\n", {{}, 0, 0, false}},
      {"q 20 0 0 20 50 50 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q\n\n", "\nQ\n", {{}, 0, 0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string base = one_page(c.content);
    cos::ObjectStore store = open_store(base);
    PageEdit edit = open_edit(store, 0);
    const auto report = balance_page_content(edit);
    // The result has two layers: an error, or an optional that is empty when the page needed
    // nothing.
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_TRUE(*report);
    EXPECT_EQ(**report, c.report);
    // The three entries are the opening stream, the page's own stream under its old reference, and
    // the closing stream.
    ASSERT_EQ(edit.contents.size(), 3u);
    EXPECT_EQ(edit.contents[1], Object(ObjectId{10, 0}));
    EXPECT_EQ(stream_of(store, edit.contents[0]), "q\n");
    EXPECT_EQ(stream_of(store, edit.contents[2]), c.closing);
    EXPECT_TRUE(object_at(store, *edit.contents[2].as_reference()).as_stream()->dict().empty());
    expect_renders_equal(base, saved(base, store), 1);

    // Balanced once, the page is left alone.
    const std::size_t records = store.journal().size();
    // The second edit starts from the store, so the wrap has to be recognised from what the first
    // one wrote there.
    PageEdit again = open_edit(store, 0);
    const auto second = balance_page_content(again);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    // An unchanged journal length proves that the second call stored nothing.
    EXPECT_EQ(store.journal().size(), records);
  }
}

std::string ascii_hex(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned because a negative char would index before the digit table.
  for (const unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  // The ">" is the end-of-data mark of ASCIIHexDecode.
  return out + ">";
}

TEST(BalanceTest, NeutralisesUnmatchedQInANewStreamLeavingTheSharedOne) {
  // Page 3 draws 10 and then 11, which restores a state it never saved; page 4 draws
  // 11 only. Both inherit their resources.
  const std::string shared = "0 0 1 rg 60 60 40 40 re f Q";
  // /DL 27 is the decoded length of the shared text, and /Kept is an entry with no bearing on the
  // data; the two fare differently when the stream is rewritten.
  const std::string base = document(
      {3, 4},
      {{3, page_body("/Contents [10 0 R 11 0 R]")},
       {4, page_body("/Contents 11 0 R")},
       {10, stream_body("0 1 0 rg BT /F1 20 Tf 10 150 Td (A) Tj ET 10 10 50 50 re f")},
       {11, stream_body(ascii_hex(shared), " /Filter /AHx /DL 27 /Kept true")},
       {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
      " /Resources << /Font << /F1 20 0 R >> >>");
  cos::ObjectStore store = open_store(base);
  PageEdit edit = open_edit(store, 0);
  const auto report = balance_page_content(edit);
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_TRUE(*report);
  // The pair is the entry's index in the old /Contents list and the offset of the Q in the decoded
  // data: "0 0 1 rg " takes 9 bytes, "60 60 40 40 re " 15 and "f " 2, which makes 26.
  EXPECT_EQ(**report, (BalanceReport{{{1, 26}}, 0, 0, false}));
  // Wrapping adds two entries to the page's two; the rewritten stream takes the place of object 11
  // and adds none.
  ASSERT_EQ(edit.contents.size(), 4u);
  EXPECT_EQ(edit.contents[1], Object(ObjectId{10, 0}));
  // The rewritten data needs an object of its own, because page 4 still draws object 11. A "q" put
  // before the stray Q gives it a state to restore, so the wrapper's q stays in force.
  const ObjectId rewritten = *edit.contents[2].as_reference();
  EXPECT_EQ(stream_text(store, rewritten), "0 0 1 rg 60 60 40 40 re f q Q");
  // The new data is 29 bytes long, so /DL 27 would be untrue and goes. The old filter gives way to
  // FlateDecode, while /Kept is carried over.
  EXPECT_EQ(object_at(store, rewritten).as_stream()->dict(),
            (syntax::Dictionary{{syntax::Name("Kept"), Object(true)},
                                {syntax::Name("Filter"), syntax::new_name_object("FlateDecode")}}));
  EXPECT_EQ(stream_of(store, edit.contents[3]), "\nQ\n");
  // An empty slot means the store holds no new version of the object: neither the shared stream
  // nor page 4 was touched.
  EXPECT_EQ(store.state().slot(11), nullptr);
  EXPECT_EQ(store.state().slot(4), nullptr);
  // Page 3 goes on inheriting its resources; balancing does not copy them down to it.
  EXPECT_FALSE(syntax::dict_get(*object_at(store, ObjectId{3, 0}).as_dictionary(), "Resources"));

  const std::string after = saved(base, store);
  expect_renders_equal(base, after, 1);
  // Page 2 of the file is object 4, which must look the same although it shares a stream with the
  // rewritten page.
  expect_renders_equal(base, after, 2);
}

TEST(BalanceTest, AnUnfilteredStreamIsRewrittenAsItWas) {
  const std::string base = one_page("Q 0 g");
  cos::ObjectStore store = open_store(base);
  PageEdit edit = open_edit(store, 0);
  ASSERT_TRUE(balance_page_content(edit));
  // Entry 0 is the opening stream, so the rewritten one is entry 1. Having had no filter, it gets
  // none, and its data can be compared as plain text.
  const syntax::Object rewritten = object_at(store, *edit.contents[1].as_reference());
  EXPECT_EQ(rewritten.as_stream()->data(), "q Q 0 g");
  EXPECT_TRUE(rewritten.as_stream()->dict().empty());
}

TEST(BalanceTest, APageWithoutContentGetsTheWrapAlone) {
  cos::ObjectStore store = open_store(document({3}, {{3, page_body("")}}));
  PageEdit edit = open_edit(store, 0);
  const auto report = balance_page_content(edit);
  ASSERT_TRUE(report && *report);
  // The report equals a default one, yet the optional holds it: the page was changed, although
  // nothing had to be closed.
  EXPECT_EQ(**report, BalanceReport{});
  ASSERT_EQ(edit.contents.size(), 2u);
  EXPECT_EQ(stream_of(store, edit.contents[0]), "q\n");
  EXPECT_EQ(stream_of(store, edit.contents[1]), "\nQ\n");
  // The stored page gains a /Contents array that it did not have before.
  EXPECT_EQ(*syntax::dict_get(*object_at(store, ObjectId{3, 0}).as_dictionary(), "Contents"),
            Object(syntax::Array(edit.contents)));
}

TEST(BalanceTest, RefusesContentItCannotCloseAndStoresNothing) {
  struct Case {
    std::string content;
    cos::ReadError error;
  };
  std::string deep;
  // This makes 256 open levels, one more than the balancing accepts.
  for (int i = 0; i < 256; ++i) deep += "q ";
  // In the first three cases any text put after the content would become part of the open string,
  // array or image data, so no closing could take effect. Loose operands at the end, as in the
  // first test, are no such obstacle.
  const std::vector<Case> cases{
      {"BT /F1 12 Tf (never closed",
       cos::ReadError::invalid_structure("content stream",
                                         "the page's content ends inside a string, array, dictionary "
                                         "or inline image, so nothing can follow it")},
      {"0 g [1 2", cos::ReadError::invalid_structure(
                       "content stream",
                       "the page's content ends inside a string, array, dictionary or inline image, so "
                       "nothing can follow it")},
      {"0 g 10 10 5 5 re f BI /W 1 /H 1 /BPC 8 /CS /G ID \x80",
       cos::ReadError::invalid_structure("content stream",
                                         "the page's content ends inside a string, array, dictionary "
                                         "or inline image, so nothing can follow it")},
      {deep, cos::ReadError::limit_exceeded(syntax::LimitKind::MaxNestingDepth)},
  };
  for (const Case& c : cases) {
    // The trace is cut because the deep case is 512 characters long.
    SCOPED_TRACE(c.content.substr(0, 30));
    cos::ObjectStore store = open_store(one_page(c.content));
    PageEdit edit = open_edit(store, 0);
    const auto report = balance_page_content(edit);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), c.error) << report.error().message();
    EXPECT_TRUE(store.journal().empty());
  }

  // One level less fits.
  cos::ObjectStore store = open_store(one_page(deep.substr(2)));
  // Dropping one "q " leaves 255 levels, and the report counts these without the wrapper's.
  PageEdit edit = open_edit(store, 0);
  const auto report = balance_page_content(edit);
  ASSERT_TRUE(report && *report);
  EXPECT_EQ((*report)->closed_depth, 255u);
}

// Balancing a page of one stream reads its names for the resources that follow; the
// streams it adds hold none. A page of several streams leaves them to be read later.
TEST(BalanceTest, TheNamesOfALoneStreamAreThoseTheResourcesWouldRead) {
  // The names stand as a tag, a property value, a Do operand and inside an array, and the second
  // text also needs its Q rewritten. The third text ends in an open string and cannot be balanced.
  for (const std::string content : {"/Span << /Alt /Gs1 >> BDC /Fm4 Do [/X1 (a)] TJ EMC",
                                    "0 g Q /Gs5 gs q /Oc1 BDC 1 2 3", "BT /F1 12 Tf (open"}) {
    SCOPED_TRACE(content);
    cos::ObjectStore store = open_store(one_page(content));
    PageEdit edit = open_edit(store, 0);
    const auto report = balance_page_content(edit);
    if (!report) {
      // A refusal leaves the names unset and not as a partial set, which could pass for a complete
      // one.
      EXPECT_FALSE(edit.names_in_use);
      continue;
    }
    ASSERT_TRUE(edit.names_in_use);
    // This edit reads the names from the balanced page, added streams included, when it is asked
    // for a free resource name.
    PageEdit fresh = open_edit(store, 0);
    const auto added = add_page_resource(fresh, "ExtGState", "Gs", Object(syntax::Dictionary{}));
    ASSERT_TRUE(added && fresh.names_in_use);
    std::set<syntax::Bytes> read_again = *fresh.names_in_use;
    // Adding the resource puts its new name into the set as well; it comes out before the
    // comparison because balancing never saw it.
    read_again.erase(added->to_bytes());
    EXPECT_EQ(*edit.names_in_use, read_again);
    // Without this check two empty sets would pass.
    EXPECT_TRUE(edit.names_in_use->contains("Fm4") || edit.names_in_use->contains("Gs5"));
  }

  cos::ObjectStore store = open_store(document({3}, {{3, page_body("/Contents [10 0 R 11 0 R]")},
                                                     {10, stream_body("/Fm1 Do")},
                                                     {11, stream_body("/Fm2 Do")}}));
  PageEdit edit = open_edit(store, 0);
  ASSERT_TRUE(balance_page_content(edit));
  EXPECT_FALSE(edit.names_in_use);
}

// Pages of one edit that share their content streams are balanced from the first
// one's reading exactly as each would be read alone: the same streams, reports, names
// and saved bytes. Content rewritten for an unmatched Q, a list of other streams and a
// stream replaced part way through are each read for themselves.
TEST(BalanceTest, PagesSharingTheirContentAreBalancedAsIfReadAlone) {
  // Pages 3, 4 and 8 draw object 10 alone and pages 6 and 7 object 12, whose Q is unmatched. Page
  // 5 starts with object 10 but goes on with another, and page 9 cannot be balanced.
  const std::string base = document(
      {3, 4, 5, 6, 7, 8, 9},
      {{3, page_body("/Contents 10 0 R")},
       {4, page_body("/Contents 10 0 R")},
       {5, page_body("/Contents [10 0 R 11 0 R]")},
       {6, page_body("/Contents 12 0 R")},
       {7, page_body("/Contents 12 0 R")},
       {8, page_body("/Contents 10 0 R")},
       {9, page_body("/Contents 13 0 R")},
       {10, stream_body("q /Gs1 gs 0 0 1 rg 10 10 50 50 re f /P << /MCID 0 >> BDC")},
       {11, stream_body("/Fm1 Do")},
       {12, stream_body("/Gs2 gs 0 g Q 10 10 50 50 re f")},
       {13, stream_body("0 g (open")}});
  struct Balanced {
    std::vector<std::string> pages;  // each page's report, streams and names
    std::string saved;
  };
  // Report, stream texts and names go into one string, so comparing two runs compares all of them
  // at once. Object numbers are left out here; the saved bytes cover them.
  const auto describe = [](const cos::ObjectStore& store, const PageEdit& edit,
                            const std::expected<std::optional<BalanceReport>, cos::ReadError>& report) {
    if (!report) return "failed: " + report.error().message();
    if (!*report) return std::string("wrapped");
    std::string page = std::to_string((*report)->closed_depth) + "/" + std::to_string((*report)->closed_marked) +
                       "/" + std::to_string((*report)->unmatched_q.size());
    for (const Object& entry : edit.contents) page += " [" + stream_of(store, entry) + "]";
    if (edit.names_in_use) {
      for (const syntax::Bytes& name : *edit.names_in_use) page += " /" + name;
    }
    return page;
  };
  // Every page balanced, then balanced again: those whose content stayed are wrapped
  // already, those drawing the replaced stream read differently now.
  const auto balance_all = [&](ContentReadings* readings) {
    Balanced out;
    cos::ObjectStore store = open_store(base);
    // The seven pages are taken twice, so index 7 is page 3 again.
    for (std::size_t index = 0; index < 14; ++index) {
      if (index == 5) {  // the shared stream changes before page 8 is balanced
        // Pages 3 to 5 have been balanced from the old data by now. A reading remembered for
        // object 10 must not serve page 8, which now draws two open levels.
        EXPECT_TRUE(store.put_object(ObjectId{10, 0}, Object(syntax::Stream(syntax::Dictionary{}, "q q 0 g"))));
      }
      PageEdit edit = open_edit(store, index % 7);
      const auto report = balance_page_content(edit, readings);
      out.pages.push_back(describe(store, edit, report));
    }
    out.saved = saved(base, store);
    return out;
  };
  const Balanced alone = balance_all(nullptr);
  // The readings are kept across all fourteen calls of one run, on one store.
  ContentReadings readings;
  const Balanced shared = balance_all(&readings);
  EXPECT_EQ(shared.pages, alone.pages);
  EXPECT_EQ(shared.saved, alone.saved);
  ASSERT_EQ(alone.pages.size(), 14u);
  EXPECT_EQ(alone.pages[1], alone.pages[0]);
  EXPECT_NE(alone.pages[5], alone.pages[0]);
  EXPECT_TRUE(alone.pages[6].starts_with("failed")) << alone.pages[6];
  // These are pages 6, 7 and 8 in the second round, whose wrap still fits their content.
  for (const std::size_t index : {10, 11, 12}) EXPECT_EQ(alone.pages[index], "wrapped");
  // Index 7 is page 3, wrapped for the old object 10. The replacement leaves two levels open that
  // its closing stream does not close, so it is balanced anew.
  EXPECT_NE(alone.pages[7], "wrapped");
}

TEST(BalanceTest, UnmatchedQOutsideAStreamObjectIsRefused) {
  cos::ObjectStore store = open_store(one_page("0 g"));
  PageEdit edit = open_edit(store, 0);
  // The entry is set by hand to a stream held directly, without an object number. The stray Q
  // calls for a rewritten stream in place of an object, and here there is none to replace.
  edit.contents = {Object(syntax::Stream(syntax::Dictionary{}, "Q 0 g"))};
  const auto report = balance_page_content(edit);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(),
            cos::ReadError::invalid_structure("content stream",
                                              "a /Contents entry holding an unmatched Q is not a stream object"));
  EXPECT_TRUE(store.journal().empty());
}

}  // namespace
}  // namespace osmirapdf::content
