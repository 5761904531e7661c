// Runs of text restyled and their lines realigned: the record on both paths, the
// checks in their order, the faces a run is given, the style written around it, the
// underline drawn under it, the lines moved, and every refusal with nothing written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/content/objects.hpp"
#include "osmirapdf/ops/text/execute.hpp"
#include "osmirapdf/ops/text/text_runs.hpp"
#include "paths.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace text_style {

using testing::expect_both_paths;
using testing::object_text;
using testing::read_args;
using testing::run;

std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

const ElementId kPage = ElementId::of_object(IdKind::Page, {3, 0});

// Text objects in order: 0 Helvetica in a P; 1 Times-Bold; 2 Courier-Bold; 3 a font
// of no standard family; 4 its Black face; 5 three lines; 6 text under a cm that
// scales by 2; 7 a path; 8 mirrored text; 9 text under a flattening matrix.
const char* const kContent =
    "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Hello World) Tj ET EMC\n"
    "BT /F2 12 Tf 72 680 Td (Bold Times) Tj ET\n"
    "BT /F3 12 Tf 72 660 Td (Courier Bold) Tj ET\n"
    "BT /F4 12 Tf 72 640 Td (Plain face) Tj ET\n"
    "BT /F5 12 Tf 72 620 Td (Black face) Tj ET\n"
    "BT /F1 12 Tf 14 TL 72 560 Td (one) Tj T* (three) Tj T* (five) Tj ET\n"
    "q 2 0 0 2 0 0 cm BT /F1 6 Tf 36 250 Td (scaled) Tj ET Q\n"
    "0 0 1 1 re f\n"
    "BT /F1 12 Tf 1 0 0 -1 72 400 Tm (mir) Tj ET\n"
    "q 1 0 0 0 0 0 cm BT /F1 12 Tf 72 380 Td (flat) Tj ET Q";

std::string widths_of_plain_font() {
  std::string widths = "[";
  for (int i = 32; i <= 126; ++i) widths += " 500";
  return widths + " ]";
}

Document open_style_page() {
  const std::string plain = "/Type /Font /Subtype /Type1 /FirstChar 32 /LastChar 126 /Widths " + widths_of_plain_font();
  return testing::open_with_objects(
      osmirapdf::testing::PdfFixture(), 12,
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 20 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 /Resources << /Font << "
              "/F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 8 0 R /F5 9 0 R >> >> /Contents 4 0 R >>"},
          {4, stream(kContent)},
          {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
          {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>"},
          {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>"},
          {8, "<< " + plain + " /BaseFont /Plainface >>"},
          {9, "<< " + plain + " /BaseFont /Plainface-Black >>"},
          {20, "<< /Type /StructTreeRoot /K [21 0 R] /ParentTree 22 0 R >>"},
          {21, "<< /Type /StructElem /S /P /P 20 0 R /Pg 3 0 R /K 0 >>"},
          {22, "<< /Nums [0 [21 0 R]] >>"},
      });
}

std::vector<ObjectRef> object_refs(const Document& document) {
  auto context = page_text_context(document, kPage);
  EXPECT_TRUE(context) << context.error().message();
  std::vector<ObjectRef> refs;
  if (!context) return refs;
  for (std::uint32_t i = 0; i < context->content.objects.size(); ++i) {
    refs.push_back({i, content_object_hash(content_object_bytes(context->content, context->content.objects[i]))});
  }
  return refs;
}

// The page's content as it is stored now, on one line.
std::string page_content(const Document& document) {
  auto context = page_text_context(document, kPage);
  EXPECT_TRUE(context);
  std::string text = context ? std::string(context->content.source_text.begin(), context->content.source_text.end())
                             : "";
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

SetTextStyle style_of(const Document& document, std::vector<std::array<std::uint32_t, 3>> runs) {
  const std::vector<ObjectRef> refs = object_refs(document);
  SetTextStyle style{kPage, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  for (const auto& [ordinal, start, end] : runs) style.runs.push_back(TextRunRef{refs.at(ordinal), start, end});
  return style;
}

TEST(TextStyleRecordsTest, EveryStyleIsOptionalAndNoneIsDefaulted) {
  const std::string runs = R"([{"object":{"ordinal":1,"hash":"0123456789abcdef"},"start":0,"end":5}])";
  expect_both_paths(
      "setTextStyle",
      {{R"({"page":"p3.0","runs":)" + runs + R"(,"bold":null,"size":null,"align":null})", "", ""},
       {R"(["p3.0",)" + runs + "]", "", ""},
       {R"({"page":"p3.0","runs":)" + runs + R"(,"bold":"yes"})", R"(invalid type: string "yes", expected a boolean)",
        R"(invalid type: string "yes", expected a boolean)"},
       {R"({"page":"p3.0","runs":)" + runs + R"(,"baseline":"raised"})",
        "unknown variant `raised`, expected one of `normal`, `super`, `sub`",
        "unknown variant `raised`, expected one of `normal`, `super`, `sub`"},
       {R"({"page":"p3.0","runs":null})", "invalid type: null, expected a sequence",
        "invalid type: null, expected a sequence"},
       {R"(["p3.0",)" + runs + ",null,null,null,null,null,null,null,null,null,1]",
        "invalid length 12, expected 11 elements in sequence", "invalid length 12, expected fewer elements in array"}});
  const SetTextStyle read = read_args<OpKind::SetTextStyle>(
      R"({"page":"p3.0","runs":)" + runs +
      R"(,"font":"times","size":18,"color":[1,0,0],"bold":true,"baseline":"super","align":"right","lineSpacing":1.5})");
  EXPECT_EQ(read.font, FontRef(build::StandardFont::Times));
  EXPECT_EQ(read.size, 18);
  EXPECT_EQ(read.color, content::Colour(content::colour::Rgb{1, 0, 0}));
  EXPECT_EQ(read.bold, true);
  EXPECT_FALSE(read.italic);
  EXPECT_FALSE(read.underline);
  EXPECT_EQ(read.baseline, Baseline(BaselineSuper{}));
  EXPECT_EQ(read.align, build::TextAlign::Right);
  EXPECT_EQ(read.line_spacing, 1.5);
  const SetTextStyle none = read_args<OpKind::SetTextStyle>(R"({"page":"p3.0","runs":)" + runs +
                                                            R"(,"bold":null,"baseline":{"sub":null}})");
  EXPECT_FALSE(none.bold);
  EXPECT_EQ(none.baseline, Baseline(BaselineSub{}));
}

TEST(TextStyleTest, ChecksComeInTheirOrderBeforeThePageIsRead) {
  Document document = open_style_page();
  SetTextStyle base = style_of(document, {{0, 0, 5}});
  base.page = ElementId::of_object(IdKind::Page, {99, 0});  // never looked at
  const auto with = [&](auto change) {
    SetTextStyle style = base;
    change(style);
    return style;
  };
  const std::string range = "invalid-op: setTextStyle's size, colour or line spacing is out of range";
  const struct {
    const char* name;
    SetTextStyle style;
    std::string error;
  } cases[] = {
      {"no runs", with([](SetTextStyle& s) { s.runs.clear(); s.bold = true; }),
       "invalid-op: setTextStyle needs at least one run"},
      {"nothing to change", base, "invalid-op: setTextStyle changes nothing"},
      {"underline false", with([](SetTextStyle& s) { s.underline = false; s.size = 600; }),
       "invalid-op: an underline Osmira PDF didn't draw can't be taken off: leave underline out"},
      {"underline with align", with([](SetTextStyle& s) { s.underline = true; s.align = build::TextAlign::Left; }),
       "invalid-op: an underline is drawn where the text is now, so it can't be set together with align or "
       "lineSpacing: set them in another op"},
      {"size 501", with([](SetTextStyle& s) { s.size = 501; }), range},
      {"size 0.5", with([](SetTextStyle& s) { s.size = 0.5; }), range},
      {"size not a number", with([](SetTextStyle& s) { s.size = std::nan(""); }), range},
      {"line spacing 0.4", with([](SetTextStyle& s) { s.line_spacing = 0.4; }), range},
      {"line spacing 11", with([](SetTextStyle& s) { s.line_spacing = 11; }), range},
      {"a colour component -0.1", with([](SetTextStyle& s) { s.color = content::colour::Rgb{0, -0.1, 0}; }), range},
      {"bounds pass the checks", with([](SetTextStyle& s) { s.size = 500; s.line_spacing = 0.5; }),
       "unknown-page: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = run<OpKind::SetTextStyle>(document, c.style);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().substr(0, c.error.size()), c.error);
  }
}

TEST(TextStyleTest, FacesFollowTheFamilyAndTheBoldAndItalicAskedFor) {
  const struct {
    const char* name;
    std::uint32_t object, end;
    std::optional<FontRef> font;
    std::optional<bool> bold, italic;
    const char* base_font;  // empty: the run keeps its font
  } cases[] = {
      {"bold on Helvetica", 0, 5, {}, true, {}, "Helvetica-Bold"},
      {"bold on Times-Bold", 1, 4, {}, true, {}, ""},
      {"italic on Courier-Bold", 2, 7, {}, {}, true, "Courier-BoldOblique"},
      {"times for Helvetica, made italic", 0, 5, build::StandardFont::Times, {}, true, "Times-Italic"},
      {"bold off Times-Bold", 1, 4, {}, false, {}, "Times-Roman"},
      {"bold on the Black face", 4, 5, {}, true, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_style_page();
    SetTextStyle style = style_of(document, {{c.object, 0, c.end}});
    style.font = c.font;
    style.bold = c.bold;
    style.italic = c.italic;
    const auto record = run<OpKind::SetTextStyle>(document, style);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->touched, std::vector<ElementId>{kPage});
    ASSERT_EQ(record->text_edits.size(), 1u);
    const std::string page = object_text(document, 3);
    const std::string content = page_content(document);
    if (std::string_view(c.base_font).empty()) {
      EXPECT_EQ(page.find("/Ft"), std::string::npos) << page;
      EXPECT_EQ(content.find(" Tr"), std::string::npos) << content;
      continue;
    }
    EXPECT_NE(content.find("/Ft1 12 Tf"), std::string::npos) << content;
    const std::size_t at = page.find("/Ft1 ");
    ASSERT_NE(at, std::string::npos) << page;
    const auto number = static_cast<std::uint32_t>(std::stoul(page.substr(at + 5)));
    EXPECT_NE(object_text(document, number).find(std::string("/BaseFont /") + c.base_font), std::string::npos)
        << object_text(document, number);
    // What the run says stays.
    auto context = page_text_context(document, kPage);
    ASSERT_TRUE(context);
    std::vector<const TextGlyph*> glyphs;
    for (const std::uint64_t index : context->object_glyphs.at(c.object)) glyphs.push_back(&context->glyphs[index]);
    EXPECT_EQ(run_text(glyphs), std::vector<std::string>({"Hello World", "Bold Times", "Courier Bold", "", "",
                                                          ""})[c.object]);
  }
}

TEST(TextStyleTest, AFontWithoutABoldFaceIsStrokedAndOneWithoutAnItalicSlanted) {
  Document document = open_style_page();
  SetTextStyle style = style_of(document, {{3, 0, 5}});
  style.bold = true;
  style.italic = true;
  style.size = 24;
  ASSERT_TRUE(run<OpKind::SetTextStyle>(document, style));
  const std::string content = page_content(document);
  // Filled and stroked with 0.03 of the new size, slanted by the fixed skew (which
  // the content writer gives six digits).
  EXPECT_NE(content.find("2 Tr 0.72 w"), std::string::npos) << content;
  EXPECT_NE(content.find("1 0 0.212557 1 72 640 Tm (Plain) Tj"), std::string::npos) << content;
  EXPECT_NE(content.find("24 Tf"), std::string::npos) << content;
}

TEST(TextStyleTest, SizeBaselineAndColourAreWrittenAroundTheRun) {
  Document document = open_style_page();
  SetTextStyle style = style_of(document, {{0, 6, 11}});
  style.baseline = BaselineSuper{};
  style.color = content::colour::Rgb{1, 0, 0};
  const auto record = run<OpKind::SetTextStyle>(document, style);
  ASSERT_TRUE(record) << record.error();
  const std::string content = page_content(document);
  EXPECT_NE(content.find("/F1 7.8 Tf"), std::string::npos) << content;
  EXPECT_NE(content.find("3.9 Ts"), std::string::npos) << content;
  EXPECT_NE(content.find("1 0 0 rg"), std::string::npos) << content;
  // 0.65 of "World"'s length less.
  EXPECT_EQ(record->text_edits.at(0).growth, 0);
  EXPECT_EQ(record->text_edits.at(0).fidelity, 1);
}

TEST(TextStyleTest, AnUnderlineLiesUnderTheRunAndIsAnArtifactOfTaggedText) {
  const struct {
    const char* name;
    std::uint32_t object, end;
    const char* ops;
  } cases[] = {
      {"tagged", 0, 5, "/Artifact BMC q 0 0 0 RG 0.72 w 72 698.56 m 99.336 698.56 l S Q EMC"},
      {"untagged, under a cm that scales by 2", 6, 6, "q 0 0 0 RG 0.36 w 36 249.28 m 53.34 249.28 l S Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_style_page();
    SetTextStyle style = style_of(document, {{c.object, 0, c.end}});
    style.underline = true;
    ASSERT_TRUE(run<OpKind::SetTextStyle>(document, style));
    const std::string content = page_content(document);
    EXPECT_NE(content.find(c.ops), std::string::npos) << content;
  }
}

// The baseline and the end of each line of an object's glyphs in page space, lines
// in the order they are drawn.
std::vector<std::pair<double, double>> line_positions(const Document& document, std::uint32_t object) {
  auto context = page_text_context(document, kPage);
  EXPECT_TRUE(context);
  std::vector<std::pair<double, double>> out;
  if (!context) return out;
  for (const std::uint64_t index : context->object_glyphs.at(object)) {
    const TextGlyph& glyph = context->glyphs[index];
    if (out.empty() || std::abs(out.back().first - glyph.origin.y) > 1e-6) out.emplace_back(glyph.origin.y, 0);
    out.back().second = std::max(out.back().second, glyph.origin.x + glyph.advance.x);
  }
  return out;
}

TEST(TextStyleTest, NamedLinesAreAlignedAndSpaced) {
  {
    Document document = open_style_page();
    const auto before = line_positions(document, 5);
    SetTextStyle style = style_of(document, {{5, 0, 1}, {5, 8, 9}});
    style.align = build::TextAlign::Right;
    const auto record = run<OpKind::SetTextStyle>(document, style);
    ASSERT_TRUE(record) << record.error();
    EXPECT_TRUE(record->text_edits.empty());
    const auto after = line_positions(document, 5);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NEAR(after[0].second, before[1].second, 0.01);
    EXPECT_NEAR(after[1].second, before[1].second, 1e-9);
    EXPECT_NEAR(after[2].second, before[1].second, 0.01);
  }
  {
    Document document = open_style_page();
    SetTextStyle style = style_of(document, {{5, 0, 1}, {5, 3, 4}, {5, 8, 9}});
    style.line_spacing = 1.5;
    ASSERT_TRUE(run<OpKind::SetTextStyle>(document, style));
    const auto after = line_positions(document, 5);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NEAR(after[0].first, 560, 1e-9);
    EXPECT_NEAR(after[1].first, 560 - 18, 1e-9);
    EXPECT_NEAR(after[2].first, 560 - 36, 1e-9);
  }
  {
    // Left on lines that all start alike moves nothing and writes the content back.
    Document document = open_style_page();
    SetTextStyle style = style_of(document, {{5, 0, 1}});
    style.align = build::TextAlign::Left;
    ASSERT_TRUE(run<OpKind::SetTextStyle>(document, style));
    EXPECT_EQ(line_positions(document, 5), line_positions(open_style_page(), 5));
  }
}

TEST(TextStyleTest, RefusalsLeaveThePageAsItWas) {
  Document document = open_style_page();
  BlobId blob{};
  blob.fill(3);
  const auto with = [&](std::vector<std::array<std::uint32_t, 3>> runs, auto change) {
    SetTextStyle style = style_of(document, std::move(runs));
    change(style);
    return style;
  };
  const struct {
    const char* name;
    SetTextStyle style;
    std::string error;
    std::optional<std::uint8_t> reason;
  } cases[] = {
      {"overlapping runs", with({{0, 0, 5}, {0, 4, 9}}, [](SetTextStyle& s) { s.bold = true; }),
       "invalid-op: setTextStyle's runs overlap", {}},
      {"overlapping runs the other way", with({{0, 4, 9}, {0, 0, 5}}, [](SetTextStyle& s) { s.bold = true; }),
       "invalid-op: setTextStyle's runs overlap", {}},
      {"an object that isn't text", with({{7, 0, 1}}, [](SetTextStyle& s) { s.bold = true; }),
       "invalid-op: setTextStyle names an object that isn't text", {}},
      {"bold off a font with no standard faces", with({{4, 0, 5}}, [](SetTextStyle& s) { s.bold = false; }),
       "invalid-op: a font with no regular face can't be made regular: set font", {}},
      {"a blob font with italic", with({{0, 0, 5}}, [&](SetTextStyle& s) { s.font = blob; s.italic = true; }),
       "invalid-op: a font given by its bytes is one face: name the bold or italic face as the font", {}},
      {"a font blob not sent", with({{0, 0, 5}}, [&](SetTextStyle& s) { s.font = blob; }), "unknown-blob", {}},
      {"an underline under a flattening matrix", with({{9, 0, 4}}, [](SetTextStyle& s) { s.underline = true; }),
       "content-not-editable", 8},
      {"a mirrored glyph in the line pass", with({{8, 0, 3}}, [](SetTextStyle& s) { s.align = build::TextAlign::Left; }),
       "content-not-editable", 3},
  };
  const std::string before = object_text(document, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
    auto applied = make_op<OpKind::SetTextStyle>(c.style)->apply(document);
    ASSERT_FALSE(applied);
    const std::string error = std::string(applied.error().code()) + ": " + applied.error().message();
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(applied.error().not_editable_reason(), c.reason);
    (void)abort(document);
    EXPECT_EQ(object_text(document, 4), before);
  }
  // Runs that only meet do not overlap.
  EXPECT_TRUE(run<OpKind::SetTextStyle>(document, with({{0, 0, 5}, {0, 5, 11}}, [](SetTextStyle& s) { s.bold = true; })));
}

}  // namespace text_style
}  // namespace
}  // namespace osmirapdf::ops
