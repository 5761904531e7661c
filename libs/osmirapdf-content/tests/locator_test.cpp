// The content-object locator over small documents: bounds in the view frame, the
// start and last states, what a Do draws, the origin of shown text, freezing, and
// matching once edits have inserted operations.

#include "osmirapdf/content/locator.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/content/edit/splice.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::content {
namespace {
namespace locator_test {

using model::Matrix;
using model::Rect;

std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// Resources (object 3) with an image /Im, a shading /Sh and a form /Fm that fills
// [0 0 10 10] under its matrix, which halves and moves by (100, 100).
struct Doc {
  Doc() {
    osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.object(3, "<< /XObject << /Im 4 0 R /Fm 5 0 R >> /Shading << /Sh 6 0 R >> >>");
    pdf.object(4, stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8",
                         "x"));
    // The same text as the page's start, so its keywords sit at the page's offsets.
    pdf.object(5, stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [0.5 0 0 0.5 100 100]",
                         "0 0 10 10 re f"));
    pdf.object(6, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function "
                  "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>");
    pdf.table("/Size 7 /Root 1 0 R");
    auto opened = cos::open_reader(osmirapdf::testing::memory_source(pdf.bytes()), {});
    if (!opened) throw std::runtime_error(opened.error().message());
    reader = std::make_unique<cos::Reader>(std::move(*opened));
    auto found = cos::resolve_reference(*reader, 3, 0);
    if (!found) throw std::runtime_error(found.error().message());
    resources = *found;
  }
  std::unique_ptr<cos::Reader> reader;
  syntax::SharedObject resources;
};

PageContent parsed(const std::string& text) {
  const std::vector<DecodedStream> streams{{0, std::nullopt, text}};
  auto content = parse_content(model::ElementId{}, streams, {});
  EXPECT_TRUE(content.has_value());
  return content ? std::move(*content) : PageContent{};
}

const model::PageGeometry kPage{0, 0, 200, 200, 1, 0, false};

// Gives every showing a fixed displacement, as a text device would.
class Displacer final : public ContentVisitor {
 public:
  explicit Displacer(TextDisplacement moved) : moved_(moved) {}
  TextDisplacement show_text(const TextShowing& /*showing*/) override { return moved_; }

 private:
  TextDisplacement moved_;
};

void locate(const Doc& doc, LocatorTarget& target, ContentVisitor* first = nullptr) {
  ContentObjectLocator locator(kPage, target);
  Displacer none({});
  PairVisitor pair(first != nullptr ? *first : none, locator);
  auto walked = walk_content(WalkContext(*doc.reader, pair), target.content.source_text,
                             doc.resources, ContentLocation{});
  ASSERT_TRUE(walked) << walked.error().message();
}

TEST(LocatorTest, BoundsStatesAndKindsOfPathsImagesAndForms) {
  const Doc doc;
  PageContent content = parsed(
      "0 0 10 10 re f 2 w 0 0 10 10 re S q 50 0 0 20 10 30 cm /Im Do Q /Fm Do 1 0 0 1 0 5 cm /Sh sh");
  LocatorTarget target{content, {}, {}, false};
  locate(doc, target);
  const auto& objects = content.objects;
  ASSERT_EQ(objects.size(), 5u);
  EXPECT_EQ(objects[0].bounds, (Rect{0, 190, 10, 200}));
  EXPECT_EQ(objects[1].bounds, (Rect{-1, 189, 11, 201}));  // half the line width beyond
  EXPECT_EQ(objects[1].start_state->line_width, 2);
  EXPECT_EQ(objects[2].kind, ContentObjectKind::Image);
  EXPECT_EQ(objects[2].bounds, (Rect{10, 150, 60, 170}));
  EXPECT_EQ(objects[2].start_state, objects[2].last_state);
  EXPECT_EQ(objects[2].start_state->ctm, (Matrix{50, 0, 0, 20, 10, 30}));
  EXPECT_EQ(objects[3].kind, ContentObjectKind::Form);
  EXPECT_EQ(objects[3].bounds, (Rect{100, 95, 105, 100}));
  // The form's operations were never taken for the page's own at the same offsets.
  EXPECT_EQ(objects[0].start_state->ctm, Matrix{});
  EXPECT_EQ(objects[0].last_state->ctm, Matrix{});
  // A shading without a clip covers the page.
  EXPECT_EQ(objects[4].kind, ContentObjectKind::Shading);
  EXPECT_EQ(objects[4].bounds, (Rect{0, 0, 200, 200}));
  EXPECT_EQ(objects[4].start_state->ctm, (Matrix{1, 0, 0, 1, 0, 5}));
}

TEST(LocatorTest, TextBoxesAndTheOriginOfEachShowing) {
  const Doc doc;
  struct Case {
    TextDisplacement moved;
    Rect text_space;
  };
  for (const Case& c : {Case{{20, 0}, {0, -2, 20, 8}}, Case{{0, -30}, {-5, -30, 5, 0}}}) {
    PageContent content = parsed("1 g BT /F1 10 Tf (a) Tj ET");
    LocatorTarget target{content, {}, {}, false};
    Displacer displacer(c.moved);
    locate(doc, target, &displacer);
    EXPECT_EQ(content.objects[0].bounds, model::rect_to_view(kPage, c.text_space));
    EXPECT_EQ(target.object_of_text, (std::vector<std::optional<std::uint32_t>>{0}));
    EXPECT_EQ(target.op_of_text, (std::vector<TextOrigin>{{3, false}}));
    EXPECT_EQ(content.objects[0].start_state->font_size, 0);
    EXPECT_EQ(content.objects[0].last_state->font_size, 10);
  }
}

// Freezes the target when the walk reaches a keyword offset.
class Freezer final : public ContentVisitor {
 public:
  Freezer(LocatorTarget& target, std::uint64_t at) : target_(target), at_(at) {}
  void on_operator(const lex::Operation& operation, const GraphicsState& /*state*/,
                   std::size_t /*depth*/) override {
    if (operation.keyword_position == at_) target_.frozen = true;
  }

 private:
  LocatorTarget& target_;
  std::uint64_t at_;
};

TEST(LocatorTest, AFrozenTargetGrowsOnlyTheObjectLastLocated) {
  const Doc doc;
  const std::string text = "0 0 10 10 re f BT /F1 10 Tf (a) Tj ET 20 20 5 5 re f";
  PageContent content = parsed(text);
  LocatorTarget target{content, {}, {}, false};
  Freezer freezer(target, text.find("BT"));
  locate(doc, target, &freezer);
  EXPECT_TRUE(target.object_of_text.empty() && target.op_of_text.empty());
  EXPECT_FALSE(content.objects[1].start_state || content.objects[2].start_state);
  EXPECT_FALSE(content.objects[2].bounds);
  // The square, the text's box (no displacement) and the second square.
  EXPECT_EQ(content.objects[0].bounds, (Rect{0, 175, 25, 202}));
}

TEST(LocatorTest, ObjectsAfterInsertedOperationsAreStillFound) {
  const Doc doc;
  PageContent content = parsed("0 0 10 10 re f 2 w 20 20 5 5 re f 3 w 40 40 5 5 re f");
  replace_object_ops(content, 0, parsed("q 0 0 1 1 re f Q q 1 1 1 1 re f Q").ops);
  ASSERT_TRUE(content.ops_changed);
  LocatorTarget target{content, {}, {}, false};
  locate(doc, target);
  ASSERT_EQ(content.objects.size(), 3u);
  ASSERT_TRUE(content.objects[1].start_state && content.objects[2].start_state);
  EXPECT_EQ(content.objects[1].start_state->line_width, 2);
  EXPECT_EQ(content.objects[2].start_state->line_width, 3);
  EXPECT_EQ(content.objects[2].bounds, (Rect{40, 155, 45, 160}));
}

}  // namespace locator_test
}  // namespace
}  // namespace osmirapdf::content
