// Marked content and alternate text around removed hidden content: loose operations of
// a hidden layer, alternate text removed with what it describes or counted as kept, and
// named property lists rewritten without it only when nothing else names them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/ops/sanitise/hidden/findings.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::ops::alt_text_test {
namespace {

namespace kit = ::osmirapdf::testing;

// Parses the text as the single content stream of a page. A parse error fails the test but still
// returns, with empty content.
content::PageContent parsed(std::string_view text) {
  const content::DecodedStream streams[] = {content::DecodedStream{0, std::nullopt, syntax::Bytes(text)}};
  auto content = content::parse_content(records::ElementId{}, streams, cos::Limits{});
  EXPECT_TRUE(content.has_value());
  return content ? std::move(*content) : content::PageContent{};
}

// Ids in content order, so index 0 is the object drawn first; the findings name objects by these
// ids.
std::vector<std::uint32_t> object_ids(const content::PageContent& content) {
  std::vector<std::uint32_t> ids;
  for (const content::ContentObject& object : content.objects) ids.push_back(object.id);
  return ids;
}

// The 3 and 0 come back in every item and kept record expected below.
const PageLocation kPage{3, 0};
const HiddenKept kKeptOnce{HiddenKeptKind::AlternateTextKept, 3, 0, 1};

TEST(HiddenAltTextTest, LooseOperationsOfAHiddenLayerGoButStateAndMarksStay) {
  const content::PageContent content = parsed("/OC /L0 BDC /G0 gs /Tag MP EMC 0 0 1 1 re f");
  HiddenFindings findings;
  // Every operation is marked hidden, even the rectangle after EMC, so only belonging to an object
  // can spare "re f".
  const std::vector<OcState> states(content.ops.size(), OcState::Hidden);
  mark_hidden_loose_ops(findings, content.ops, states, op_object_map(content));
  // Operations are counted from 0 without their operands: BDC 0, gs 1, MP 2, EMC 3, re 4, f 5.
  EXPECT_EQ(findings.removed_ops, (std::set<std::uint64_t>{2})) << "MP goes; gs, BDC, EMC and objects stay";
}

TEST(HiddenAltTextTest, InlineAlternateTextGoesWithWhatItDescribesOrIsCountedAsKept) {
  // No layer is off here, so alternate text is affected only through the objects each block marks
  // as removed.
  const std::vector<OcState> visible(4, OcState::Visible);
  {
    SCOPED_TRACE("one of two text objects removed");
    const content::PageContent content =
        parsed("/Span << /ActualText (x) /MCID 4 >> BDC BT (a) Tj ET BT (b) Tj ET EMC");
    ASSERT_EQ(content.objects.size(), 2u);
    HiddenFindings findings;
    // Only (a) goes. The sequence still holds (b), but its /ActualText stands for both, so keeping
    // it would still tell the removed text.
    findings.removed_objects.insert(object_ids(content)[0]);
    const auto uses = alternate_text_of_removed_content(findings, content, visible, op_object_map(content), kPage);
    // The properties are written inline, so there is no named list to hand on to the stripping
    // step.
    EXPECT_TRUE(uses.empty());
    EXPECT_EQ(findings.alt_text_removed_sequences, (std::set<std::size_t>{0}));
    EXPECT_EQ(findings.page_items, (std::vector{SanitiseItem{SanitiseItemKind::AlternateText, std::nullopt, 3, 0,
                                                             "marked-content", std::nullopt}}));
    EXPECT_EQ(findings.removed_mcids, (std::set<std::int64_t>{4}));
  }
  {
    SCOPED_TRACE("opened inside a text object that stays");
    const content::PageContent content = parsed("BT /Span << /ActualText (x) >> BDC (a) Tj ET BT (b) Tj ET EMC");
    ASSERT_EQ(content.objects.size(), 2u);
    HiddenFindings findings;
    // BDC sits between the BT and ET of the first text object, which stays, while the sequence
    // runs on to the removed second one. Its alternate text is therefore left in place and counted
    // once.
    findings.kept_objects.push_back(object_ids(content)[0]);
    findings.removed_objects.insert(object_ids(content)[1]);
    alternate_text_of_removed_content(findings, content, visible, op_object_map(content), kPage);
    EXPECT_TRUE(findings.alt_text_removed_sequences.empty());
    EXPECT_EQ(findings.hidden_kept, (std::vector{kKeptOnce}));
  }
  {
    SCOPED_TRACE("all of its content removed");
    const content::PageContent content = parsed("/P << /Alt (x) /MCID 7 >> BDC 0 0 1 1 re f EMC");
    HiddenFindings findings;
    findings.removed_objects.insert(object_ids(content)[0]);
    alternate_text_of_removed_content(findings, content, visible, op_object_map(content), kPage);
    // With nothing left inside the sequence, its alternate text is neither listed as an item of
    // its own nor counted as kept, yet MCID 7 is still recorded as removed.
    EXPECT_TRUE(findings.page_items.empty());
    EXPECT_TRUE(findings.hidden_kept.empty());
    EXPECT_EQ(findings.removed_mcids, (std::set<std::int64_t>{7}));
  }
}

TEST(HiddenAltTextTest, ANamedPropertyListLosesItsAlternateTextOnlyWhenNothingElseNamesIt) {
  // The page tree can stay empty because content and resources are passed in directly; the file
  // only has to supply object 9, the property list. Its /Lang shows that other entries survive.
  kit::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(9, "<< /Alt (a chart) /Lang (en) >>");
  pdf.table("/Size 10 /Root 1 0 R");
  auto reader = cos::open_reader(kit::memory_source(pdf.bytes()), cos::OpenOptions{});
  ASSERT_TRUE(reader.has_value());
  const cos::ObjectStore store(std::move(*reader));
  const syntax::Object resources = kit::parse("<< /Properties << /PL 9 0 R >> >>");
  // Sequences 0 and 1 both name /PL. The trailing space lets the second row append a third
  // sequence.
  const std::string twice = "/Span /PL BDC 0 0 1 1 re f EMC /Span /PL BDC 0 0 2 2 re f EMC ";
  const struct {
    std::string name;
    std::string text;
    bool may_change;
    std::size_t rewrites;
    std::vector<HiddenKept> kept;
  } rows[] = {
      {"named by the removed sequences alone", twice, true, 1, {}},
      {"named elsewhere on the page too", twice + "/Span /PL BDC 0 0 3 3 re f EMC", true, 0,
       {HiddenKept{HiddenKeptKind::AlternateTextKept, 3, 0, 2}}},
      {"on a page whose resources may not change", twice, false, 0,
       {HiddenKept{HiddenKeptKind::AlternateTextKept, 3, 0, 2}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const content::PageContent content = parsed(row.text);
    HiddenFindings findings;
    const std::vector<std::uint32_t> ids = object_ids(content);
    // Only the first two rectangles go, so in the second row sequence 2 keeps its content and
    // still needs /PL.
    findings.removed_objects.insert(ids[0]);
    findings.removed_objects.insert(ids[1]);
    const std::vector<OcState> visible(content.sequences.size(), OcState::Visible);
    const auto uses = alternate_text_of_removed_content(findings, content, visible, op_object_map(content), kPage);
    // Sequence 2 of the second row is absent here, as it lost nothing. The uses are the same for
    // all rows; whether the list may be rewritten is settled in the next call.
    EXPECT_EQ(uses, (PropertyListUses{{"PL", {0, 1}}}));
    EXPECT_EQ(findings.removed_resources, (std::set<ResourceName>{{"Properties", "PL"}}));
    // Needs the uses and findings filled by the call above, and adds either a rewrite or a kept
    // count to the same findings.
    ASSERT_TRUE(strip_alternate_text_properties(store, content, &resources, findings, uses, kPage, row.may_change)
                    .has_value());
    // Must stop the test on a mismatch, because the first rewrite is indexed below.
    ASSERT_EQ(findings.property_rewrites.size(), row.rewrites);
    // The count is 2 for the two sequences that lost content, even where a third names the list.
    EXPECT_EQ(findings.hidden_kept, row.kept);
    if (row.rewrites == 0) continue;
    // /Alt is gone, /Lang stays, and 9 is the object the list came from.
    EXPECT_EQ(findings.property_rewrites[0],
              (PropertyRewrite{"PL", *kit::parse("<< /Lang (en) >>").as_dictionary(), 9}));
    // The list as it was, /Alt included, is recorded once although two sequences name it.
    EXPECT_EQ(findings.removed_property_lists,
              (std::vector{RemovedPropertyList{*kit::parse("<< /Alt (a chart) /Lang (en) >>").as_dictionary(), 1, 9,
                                               3, 0}}));
  }
}

}  // namespace
}  // namespace osmirapdf::ops::alt_text_test
