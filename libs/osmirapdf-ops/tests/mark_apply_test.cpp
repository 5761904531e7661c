// Stamping a list of pages: what each page gets (one mark form with its record and
// one placing stream), the drawings shared between pages, the layer of a hideable
// mark, the tagging of a tagged document, the ids across pages, and the refusals,
// after which the document is as it was.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mark_fixtures.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/ops/marks/execute.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace mark_apply {

using namespace mark_fixtures;
using testing::object_text;

// The pages are listed as 3 then 1 to show that the change record keeps the order of the list.
// Page n is object n + 2, so the touched IDs are objects 5 and 3.
TEST(MarkApplyTest, AWatermarkOnTwoPagesSharesItsDrawing) {
  Document document = five_pages();
  const auto applied = apply<OpKind::AddWatermark>(document, watermark_args("wm", page_ids({3, 1}), kDraft));
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->touched, (std::vector{ElementId::of_object(IdKind::Page, {5, 0}),
                                           ElementId::of_object(IdKind::Page, {3, 0})}));
  const auto first = items_of(document, 1);
  const auto third = items_of(document, 3);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_TRUE(items_of(document, 2).empty());
  // Each page has a mark form of its own, since the form carries that page's record; only the
  // drawing inside it is shared.
  EXPECT_NE(first[0].form, third[0].form);
  EXPECT_EQ(first[0].record.kind, "Watermark");
  EXPECT_EQ(first[0].record.id, "wm");
  EXPECT_FALSE(first[0].record.behind);
  EXPECT_EQ(first[0].tag, PlacementTag(placement_tag::None{}));
  // Balanced, then the placing stream last.
  EXPECT_EQ(first[0].position, 3u);
  // One text form drawn by both pages' mark forms.
  const std::string form = object_text(document, first[0].form.number);
  EXPECT_TRUE(form.starts_with("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /M0 "))
      << form;
  EXPECT_NE(form.find(" R >> >> /Filter /FlateDecode /PieceInfo"), std::string::npos) << form;
  // The text block is 0.9 × the page diagonal = 900.813 wide and one line of 1.5 × 48 = 72 high.
  // Centred on (306, 396), its top left corner lies at 306 − 450.4066 = −144.4066 and 396 + 36 =
  // 432. The −1 turns the block's downward axis into the page's upward one.
  EXPECT_EQ(stream_text(document, first[0].form), "q 1 0 0 -1 -144.406616 432 cm /M0 Do Q\n");
  const std::string other = object_text(document, third[0].form.number);
  // Twelve characters from /M0 cover the name and the whole reference when the object number has
  // two digits, as in "/M0 31 0 R >". Equal text means that both forms point at the same drawing.
  EXPECT_EQ(form.substr(form.find("/M0"), 12), other.substr(other.find("/M0"), 12));
  // These arguments give no opacity, and the form then has no transparency group, unlike the
  // half-opaque background further down.
  EXPECT_EQ(form.find("/Group"), std::string::npos);
  EXPECT_NE(form.find("/PieceInfo"), std::string::npos);
}

// The steps build on each other in one document: the ID wm first goes on page 1 and then, for the
// same kind, on page 2. The two refusals after that depend on both marks being there.
TEST(MarkApplyTest, IdsNameOneKindOnEveryPage) {
  Document document = five_pages();
  ASSERT_TRUE(apply<OpKind::AddWatermark>(document, watermark_args("wm", page_ids({1}), kDraft)));
  EXPECT_EQ(code_of(apply<OpKind::AddWatermark>(document, watermark_args("wm", page_ids({2}), kDraft))), "applied");
  EXPECT_EQ(code_of(apply<OpKind::AddBackground>(document, watermark_args("wm", page_ids({4}), kDraft))),
            "invalid-op: another page has this ID for something of another kind: a mark's ID names one kind on "
            "every page");
  EXPECT_EQ(code_of(apply<OpKind::AddWatermark>(document, watermark_args("wm", page_ids({4, 2}), kDraft))),
            "content-id-in-use: the id wm is already used on this page");
  // Page 4 comes before page 2 in the refused list and was free to take the mark. It stays empty
  // because a clash on one page refuses the whole operation.
  EXPECT_TRUE(items_of(document, 4).empty());
}

TEST(MarkApplyTest, AHideableBackgroundGetsALayerOfItsOwn) {
  Document document = five_pages();
  // The \r\n sits in a raw string, so it reaches the JSON reader as an escape and becomes a real
  // line break in the text. The layer's name then stops at that break.
  const auto applied = apply<OpKind::AddBackground>(
      document, watermark_args("bg", page_ids({2}), R"({"text":{"text":"CONFIDENTIAL\r\nsecond","size":60}})",
                               R"("opacity":0.5,"hideable":true,)"));
  ASSERT_TRUE(applied) << applied.error();
  const auto items = items_of(document, 2);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].record.behind);
  EXPECT_EQ(items[0].position, 1u);  // right after the opening stream, under the page
  const syntax::Object* oc = syntax::dict_get(items[0].form_dict, "OC");
  ASSERT_TRUE(oc && oc->as_reference());
  EXPECT_EQ(object_text(document, oc->as_reference()->number),
            "<< /Type /OCG /Name (Background: CONFIDENTIAL) /Usage << /PageElement << /Subtype /BG >> >> >>");
  const std::string catalog = object_text(document, 1);
  const std::string group = std::to_string(oc->as_reference()->number) + " 0 R";
  // The group must be the sole entry of both arrays: /OCGs declares the layer, and /Order is what
  // lists it in a viewer's layer panel.
  EXPECT_NE(catalog.find("/OCGs [" + group + "]"), std::string::npos) << catalog;
  EXPECT_NE(catalog.find("/Order [" + group + "]"), std::string::npos) << catalog;
  const std::string form = object_text(document, items[0].form.number);
  // The form itself names the layer, so hiding the layer hides the drawing. The group after it
  // goes with the opacity of 0.5.
  EXPECT_NE(form.find("/OC " + group + " /Group << /S /Transparency >> /Filter"), std::string::npos) << form;
}

TEST(MarkApplyTest, DisplayNames) {
  const auto text = [](std::string text) {
    return build::page_mark<build::MarkKind::Watermark>(
        build::WatermarkSpec{build::mark::Text{std::move(text), {}, 12, std::nullopt}, 1, 0, false});
  };
  // A name is the first line of the text, cut to 40 characters.
  EXPECT_EQ(mark_display_name(text("DRAFT\r\nnot this")), "Watermark: DRAFT");
  EXPECT_EQ(mark_display_name(text(std::string(45, 'x'))), "Watermark: " + std::string(40, 'x'));
  // Characters, not bytes.
  EXPECT_EQ(mark_display_name(text("\u00e9" + std::string(45, 'x'))), "Watermark: \u00e9" + std::string(39, 'x'));
  // An image has no text to quote, so the name falls back to the kind.
  EXPECT_EQ(mark_display_name(build::page_mark<build::MarkKind::Background>(
                build::WatermarkSpec{build::mark::Image{}, 1, 0, true})),
            "Background image");
  EXPECT_EQ(mark_display_name(build::page_mark<build::MarkKind::HeaderFooter>(build::HeaderFooterSpec{})),
            "Header and footer");
  EXPECT_EQ(mark_display_name(build::page_mark<build::MarkKind::Bates>(build::BatesSpec{})), "Bates number");
}

// A tagged document must have its marks set apart from the real content. The same header and
// footer go on a tagged and on a plain document, and only the first gets artifact tags.
TEST(MarkApplyTest, TaggedDocumentsGetPaginationArtifacts) {
  Document document = five_pages(true);
  const std::string both = R"(["{file}",null,null,null,"Page {page} of {pages}",null])";
  ASSERT_TRUE(apply<OpKind::SetHeaderFooter>(document, footer_args("hf", page_ids({1}), both, R"("file":"a.pdf",)")));
  ASSERT_TRUE(apply<OpKind::SetHeaderFooter>(
      document, footer_args("ft", page_ids({1}), R"([null,null,null,null,"Page {page}",null])")));
  const auto items = items_of(document, 1);
  ASSERT_EQ(items.size(), 2u);
  // The first mark fills the top and the bottom row and the second only the bottom one, so their
  // artifact tags differ.
  EXPECT_EQ(items[0].tag, PlacementTag(placement_tag::PaginationArtifact{5}));
  EXPECT_EQ(items[1].tag, PlacementTag(placement_tag::PaginationArtifact{3}));
  // The form of both rows tags each drawing by its row; a footer's alone is not.
  auto decoded = [&](const PlacedItem& item) { return stream_text(document, item.form); };
  const std::string wrapped = decoded(items[0]);
  EXPECT_TRUE(wrapped.starts_with("/Artifact <</Type /Pagination /Subtype /Header>> BDC\nq 1 0 0 -1 36 "))
      << wrapped;
  // Each BDC needs its EMC before the next one opens, so the header's tag is closed before the
  // footer's begins. The top row is drawn first, which makes the footer's drawing /M1.
  EXPECT_NE(wrapped.find("EMC\n/Artifact <</Type /Pagination /Subtype /Footer>> BDC\nq "), std::string::npos);
  EXPECT_TRUE(wrapped.ends_with("/M1 Do Q\nEMC\n"));
  // Even for a footer the block starts at the top left, 36 in from the left edge and at 792 − 36 =
  // 756. The matrix therefore doesn't tell which row the text is in.
  EXPECT_TRUE(decoded(items[1]).starts_with("q 1 0 0 -1 36 756 cm /M0 Do Q\n")) << decoded(items[1]);

  Document plain = five_pages();
  ASSERT_TRUE(apply<OpKind::SetHeaderFooter>(plain, footer_args("hf", page_ids({1}), both)));
  EXPECT_EQ(items_of(plain, 1)[0].tag, PlacementTag(placement_tag::None{}));
}

// Numbers follow the order of the list, not of the pages: 5, 2, 4 from 7 gives page 5 the 7, page
// 2 the 8 and page 4 the 9.
TEST(MarkApplyTest, EachPageRecordsItsOwnBatesNumber) {
  Document document = five_pages();
  ASSERT_TRUE(apply<OpKind::ApplyBates>(document, bates_args(page_ids({5, 2, 4}), R"("start":7,)")));
  // Only the first entry spells out std::pair; it fixes the element type for the bare braces after
  // it.
  for (const auto& [page, number] : {std::pair{5, 7u}, {2, 8u}, {4, 9u}}) {
    const auto items = items_of(document, page);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].record.mark);
    // The recorded start is the page's own number, not the 7 the operation was given, so each
    // record describes its page without the rest of the list.
    EXPECT_EQ(std::get<3>(*items[0].record.mark).value.start, number) << page;
    EXPECT_EQ(items[0].record.kind, "Bates");
  }
}

// No file name is given, so {file} expands to an empty text and there is nothing to draw. The form
// is still placed, with an empty /XObject dictionary, and the mark can be found again.
TEST(MarkApplyTest, AHeaderThatExpandsToNothingStillMarksThePage) {
  Document document = five_pages();
  ASSERT_TRUE(apply<OpKind::SetHeaderFooter>(document,
                                              footer_args("hf", page_ids({1}), R"(["{file}",null,null,null,null,null])")));
  const auto items = items_of(document, 1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(object_text(document, items[0].form.number).find("/Resources << /XObject << >> >>"), std::string::npos);
}

TEST(MarkApplyTest, RefusalsLeaveTheDocumentAsItWas) {
  const std::string invalid =
      "invalid-op: a page mark needs pages without repeats, some text (or an image), a size from 1 to 500, finite "
      "angle and margins, and at most 20 digits";
  const std::string footer = R"([null,null,null,null,"Page {page}",null])";
  std::string many = "[";
  // This names one page 100,001 times, so it is refused as a list with repeats as well as being
  // very long.
  for (int i = 0; i < 100'001; ++i) many += std::string(i ? "," : "") + "\"p3.0\"";
  many += "]";
  struct Case {
    OpKind kind;
    std::string args;
    std::string outcome;
  };
  // Several rows pair a limit with a step past it: an angle of 360 and −360.5, 20 digits and 21.
  // Page 9 becomes p11.0, and object 11 exists but is a content stream, hence unknown-page. A
  // blank slot such as a no-break space counts as no text. The largest 64-bit start fails on two
  // pages because the second number would overflow.
  const std::vector<Case> cases = {
      {OpKind::AddWatermark, watermark_args("wm", "[]", kDraft), invalid},
      {OpKind::AddWatermark, watermark_args("wm", many, kDraft), invalid},
      {OpKind::AddWatermark, watermark_args("wm", page_ids({1, 2, 1}), kDraft), invalid},
      {OpKind::AddWatermark, watermark_args("wm", page_ids({1}), kDraft, R"("angle":360,)"), "applied"},
      {OpKind::AddWatermark, watermark_args("wm", page_ids({1}), kDraft, R"("angle":-360.5,)"), invalid},
      {OpKind::AddWatermark, watermark_args("wm", page_ids({1}), R"({"text":{"text":"x","size":0.5}})",
                                            R"("hideable":true,)"),
       invalid},
      {OpKind::AddWatermark, watermark_args("wm", page_ids({1}), R"({"image":{"blob":")" + kUnsentHex + R"("}})"),
       "unknown-blob: no blob of this edit holds the image the mark shows"},
      {OpKind::AddWatermark, watermark_args("wm", page_ids({1}), R"({"image":{"blob":")" + kGifHex + R"("}})"),
       "content-object-invalid: the mark's image is not one that can be shown"},
      {OpKind::AddWatermark, watermark_args("wm", page_ids({9}), kDraft), "unknown-page"},
      {OpKind::SetHeaderFooter, footer_args("hf", page_ids({1}), footer, R"("margins":[10000,10000,10000,10000],)"),
       "applied"},
      {OpKind::SetHeaderFooter, footer_args("hf", page_ids({1}), footer, R"("margins":[36,-1],)"), invalid},
      {OpKind::SetHeaderFooter, footer_args("hf", page_ids({1}), R"([" \u00a0",null,null,null,null,"\n"])"), invalid},
      {OpKind::SetHeaderFooter, footer_args("hf", page_ids({1}), footer, R"("fonts":["helvetica","times"],)"),
       invalid},
      {OpKind::SetHeaderFooter, footer_args("hf", page_ids({1}), footer, R"("file":")" + std::string(1001, 'f') + R"(",)"),
       invalid},
      {OpKind::ApplyBates, bates_args(page_ids({1}), R"("start":1,"digits":20,)"), "applied"},
      {OpKind::ApplyBates, bates_args(page_ids({1}), R"("start":1,"digits":21,)"), invalid},
      {OpKind::ApplyBates, bates_args(page_ids({1, 2}), R"("start":18446744073709551615,)"), invalid},
  };
  for (const Case& c : cases) {
    // The trace is cut to 200 characters because the arguments with the long list run to some
    // 700,000.
    SCOPED_TRACE(c.args.substr(0, 200));
    // Each case gets a fresh document, so the applied ones can't use up an ID or change what a
    // later case compares.
    Document document = five_pages();
    // Objects 1 and 3 are the catalog and page 1, where a layer or a placing stream would leave
    // its trace.
    const std::string before = object_text(document, 1) + object_text(document, 3);
    std::expected<OpChangeRecord, std::string> result;
    // The kind is a template argument of apply, so the table's runtime value has to be mapped
    // here. Kinds without a case of their own run as ApplyBates, so a row of a new kind needs a
    // new case.
    switch (c.kind) {
      case OpKind::AddWatermark:
        result = apply<OpKind::AddWatermark>(document, c.args);
        break;
      case OpKind::SetHeaderFooter:
        result = apply<OpKind::SetHeaderFooter>(document, c.args);
        break;
      default:
        result = apply<OpKind::ApplyBates>(document, c.args);
        break;
    }
    // Only as much of the result is compared as the row spells out, so a row may give just the
    // code, as unknown-page does.
    EXPECT_EQ(code_of(result).substr(0, c.outcome.size()), c.outcome);
    if (!result) {
      EXPECT_EQ(object_text(document, 1) + object_text(document, 3), before);
      // The fixture's table ends at /Size 30, so 30 is the first number a new object would take.
      // Its absence shows that the refusal came before anything was added.
      EXPECT_EQ(object_text(document, 30), "none");
    }
  }

  // The second argument leaves out the appearance builder. The arguments are valid, so the refusal
  // comes from the missing service alone; 24 is the length of the expected prefix.
  Document unbuilt = five_pages(false, false);
  EXPECT_EQ(code_of(apply<OpKind::AddWatermark>(unbuilt, watermark_args("wm", page_ids({1}), kDraft))).substr(0, 24),
            "appearance-unavailable: ");
}

}  // namespace mark_apply
}  // namespace
}  // namespace osmirapdf::ops
