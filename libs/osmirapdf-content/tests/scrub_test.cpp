// The sanitiser's content scrub on content written in the test and located over a
// small document: deletions with what they leave behind, marked content and single
// operations dropped, property lists stripped, glyphs cut in the same pass, and the
// objects it refuses.

#include "osmirapdf/content/write/scrub.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/located_content.hpp"

namespace osmirapdf::content {
namespace {
namespace scrub_test {

using R = ContentEditRefusal;
using testing::written;

const testing::LocatingDocument& doc() {
  static const testing::LocatingDocument document;
  return document;
}

struct Scrubbed {
  std::string text;
  std::vector<ScrubRefusal> refusals;
  PageContent content;
};

// White space runs as single spaces, none at the ends: where the writer breaks lines
// is not what these tests are about.
std::string squeezed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\r';
    if (!space) {
      out.push_back(c);
    } else if (!out.empty() && out.back() != ' ') {
      out.push_back(' ');
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

Scrubbed scrub(const std::string& text, const ScrubRequest& request) {
  PageContent content = doc().located(text);
  std::vector<ScrubRefusal> refusals = scrub_page_content(content, request);
  const std::string out = written(content);
  // Whatever the scrub leaves is read back balanced.
  for (const cos::WarningCode code : doc().walk_warnings(out)) {
    EXPECT_NE(code, cos::WarningCode::ContentUnbalancedMarked) << out;
    EXPECT_NE(code, cos::WarningCode::ContentUnbalancedQ) << out;
  }
  return {squeezed(out), std::move(refusals), std::move(content)};
}

ScrubRequest deleting(std::set<std::uint32_t> ids) {
  ScrubRequest request;
  request.delete_objects = std::move(ids);
  return request;
}

constexpr const char* kImage = "BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI";

TEST(ScrubTest, DeletedObjectsLeaveTheirStateAndTheirMarkedContentGoesWithThem) {
  struct Case {
    std::string text;
    std::set<std::uint32_t> ids;
    std::string result;
  };
  const std::vector<Case> cases{
      // A wrapper that holds only the image goes with it; one that holds more stays.
      {"/Figure <</MCID 0>> BDC " + std::string(kImage) + " EMC 1 0 0 rg", {0}, "1 0 0 rg"},
      {"/P BMC /Q BMC 0 0 m 5 5 l S EMC EMC 0 g", {0}, "n 0 g"},
      {"/P BMC 0 0 m 5 5 l S 1 1 m 2 2 l S EMC", {0}, "/P BMC n 1 1 m 2 2 l S EMC"},
      // Text leaves the state it set for what follows, but not its own q .. Q.
      {"BT /F1 12 Tf 2 Tc q 3 Tw Q (a) Tj ET 0 g", {0}, "/F1 12 Tf 2 Tc 0 g"},
      // A path painted while a clip waits keeps its construction for the clip.
      {"0 0 50 50 re W 1 0 0 rg 10 10 m 20 20 l f 0 g", {1}, "0 0 50 50 re W 1 0 0 rg 10 10 m 20 20 l n 0 g"},
      {"0 0 50 50 re W n 10 10 m 20 20 l f", {1}, "0 0 50 50 re W n n"},
  };
  for (const Case& c : cases) {
    const Scrubbed done = scrub(c.text, deleting(c.ids));
    EXPECT_TRUE(done.refusals.empty()) << c.text;
    EXPECT_EQ(done.text, c.result) << c.text;
    for (const std::uint32_t id : c.ids) EXPECT_EQ(find_content_object(done.content, id), nullptr);
  }
}

TEST(ScrubTest, SingleOperationsAndMarkersAreDroppedOnlyBetweenObjects) {
  ScrubRequest request;
  request.drop_ops = {1, 2, 4};  // the f of an object, a stray f, an MP
  request.unmark_sequences = {0, 5};
  const Scrubbed done = scrub("0 0 10 10 re f f /Art <</MCID 1>> BDC /Note MP 5 5 m 6 6 l S EMC", request);
  EXPECT_EQ(done.text, "0 0 10 10 re f n 5 5 m 6 6 l S");
  EXPECT_TRUE(done.content.sequences.empty());
}

TEST(ScrubTest, StrippedPropertyListsLoseOnlyTheirReplacementTexts) {
  ScrubRequest request;
  request.strip_alt_text = {0, 1, 2, 9};
  const Scrubbed done = scrub(
      "/Span <</ActualText (x) /Lang (en) /Alt (y) /E (z) /MCID 2>> BDC 0 0 m 1 1 l S EMC "
      "/Span /P0 BDC EMC /Span <</Lang (de)>> BDC EMC",
      request);
  EXPECT_EQ(done.text,
            "/Span << /Lang (en) /MCID 2 >> BDC 0 0 m 1 1 l S EMC "
            "/Span /P0 BDC EMC /Span << /Lang (de) >> BDC EMC");
  ASSERT_EQ(done.content.sequences.size(), 3u);
  EXPECT_EQ(done.content.sequences[0].mcid, 2);
  EXPECT_EQ(done.content.sequences[0].end, 4u);
}

TEST(ScrubTest, GlyphsAreCutWithTheMarkersAndPropertyListsInsideTheText) {
  // Helvetica: a, b and c are 556 and 500 wide.
  const std::vector<GlyphEntry> ab{{556, 'a', 1, 0, 0}, {556, 'b', 1, 0, 0}};
  ScrubRequest around;
  around.glyph_removals[0] = GlyphCut{ab, {0, 1}};
  around.unmark_sequences = {0};
  around.strip_alt_text = {1};
  const Scrubbed outer = scrub(
      "/P <</MCID 0>> BDC BT /F1 10 Tf /Span <</ActualText (ab) /MCID 1>> BDC (ab) Tj EMC ET EMC "
      "0 0 m 1 1 l S",
      around);
  EXPECT_TRUE(outer.refusals.empty());
  EXPECT_EQ(outer.text, "BT /F1 10 Tf /Span << /MCID 1 >> BDC [(a) -556] TJ EMC ET 0 0 m 1 1 l S");
  EXPECT_EQ(find_content_object(outer.content, 0)->bounds, std::nullopt);

  ScrubRequest inside;
  inside.glyph_removals[0] = GlyphCut{{{500, 'c', 1, 0, 0}}, {0}};
  inside.unmark_sequences = {0};
  const Scrubbed inner = scrub("BT /F1 10 Tf /Span <</Alt (c)>> BDC (c) Tj EMC ET", inside);
  EXPECT_EQ(inner.text, "BT /F1 10 Tf (c) Tj ET");
  EXPECT_TRUE(inner.content.sequences.empty());
}

TEST(ScrubTest, RefusedObjectsAreListedAndLeftAlone) {
  // Text in a clipping mode, a clip, a path, and text of a table it does not show.
  const std::string text =
      "BT 7 Tr /F1 10 Tf (a) Tj ET 0 Tr 0 0 5 5 re W n 0 0 m 1 1 l S BT /F1 10 Tf (a) Tj ET";
  ScrubRequest request = deleting({0, 1, 7, 99});
  request.glyph_removals[3] = GlyphCut{{{556, 'a', 1, 0, 0}, {556, 'b', 1, 0, 0}}, {1, 1}};
  request.drop_ops = {500};
  request.unmark_sequences = {4};
  request.strip_alt_text = {4};
  const PageContent before = doc().located(text);
  PageContent content = before;
  EXPECT_EQ(scrub_page_content(content, request),
            (std::vector<ScrubRefusal>{{0, R::Clips}, {1, R::Clips}, {3, R::Unavailable}}));
  EXPECT_EQ(content, before);

  // Deletion wins over a glyph cut of the same object.
  ScrubRequest both = deleting({2});
  both.glyph_removals[2] = GlyphCut{{}, {}};
  const Scrubbed done = scrub(text, both);
  EXPECT_TRUE(done.refusals.empty());
  EXPECT_EQ(done.text, "BT 7 Tr /F1 10 Tf (a) Tj ET 0 Tr 0 0 5 5 re W n n BT /F1 10 Tf (a) Tj ET");
}

TEST(ScrubTest, MarkedContentAcrossARebuiltObjectStaysBalanced) {
  // The splice keeps the half of a sequence that lies inside the object, after the
  // object's new operations, with its property list stripped; the rebuilt text holds
  // no copy of it.
  const std::vector<GlyphEntry> ab{{556, 'a', 1, 0, 0}, {556, 'b', 1, 0, 0}};
  struct Case {
    const char* text;
    std::set<std::uint32_t> deleted;
    const char* result;
  };
  const std::vector<Case> cases{
      {"BT /F1 10 Tf /Span <</Alt (x) /MCID 3>> BDC (ab) Tj ET EMC", {},
       "BT /F1 10 Tf [(a) -556] TJ ET /Span << /MCID 3 >> BDC EMC"},
      {"/Span <</MCID 3>> BDC BT /F1 10 Tf (ab) Tj EMC ET", {},
       "/Span << /MCID 3 >> BDC BT /F1 10 Tf [(a) -556] TJ ET EMC"},
      {"BT /F1 10 Tf /Span <</Alt (x) /MCID 3>> BDC (ab) Tj ET EMC", {0},
       "/F1 10 Tf /Span << /MCID 3 >> BDC EMC"},
  };
  for (const Case& c : cases) {
    ScrubRequest request = deleting(c.deleted);
    request.glyph_removals[0] = GlyphCut{ab, {0, 1}};
    request.strip_alt_text = {0};
    EXPECT_EQ(scrub(c.text, request).text, c.result) << c.text;
  }
}

}  // namespace scrub_test
}  // namespace
}  // namespace osmirapdf::content
