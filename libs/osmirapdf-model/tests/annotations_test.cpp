/*
 * Checks the annotation readers on small documents built in memory: kinds, geometry, records,
 * paths, links from widgets to fields, and the choice and placing of appearances. Most tests load
 * a numbered object with dict_at and pass its dictionary to the reader under test. Malformed
 * entries are expected to give defaults or empty results, while data that has not arrived yet must
 * surface as an error.
 */
#include "osmirapdf/model/annotations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/model/appearance.hpp"
#include "osmirapdf/model/values.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

// Returns a copy of the dictionary of object number, generation 0. A failed read or a missing
// object fails the test and gives an empty dictionary, so the caller can carry on.
syntax::Dictionary dict_at(const cos::Reader& reader, std::uint32_t number) {
  auto dict = load_object_dict(reader, syntax::ObjectId{number, 0});
  EXPECT_TRUE(dict && *dict);
  return dict && *dict ? **dict : syntax::Dictionary{};
}

// Puts the annotation in as object 2 and reads it in two steps, since the geometry reader needs
// the kind found by the record reader.
AnnotGeometry geometry_of(const std::string& annot) {
  const cos::Reader reader = open_objects({"<< /Type /Catalog >>", annot});
  const syntax::Dictionary dict = dict_at(reader, 2);
  auto record = read_annotation_record(reader, ElementId::of_object(IdKind::Annot, {2, 0}), 0, dict);
  EXPECT_TRUE(record.has_value());
  auto geometry = read_annot_geometry(reader, record ? record->kind : AnnotKind{}, dict);
  EXPECT_TRUE(geometry.has_value());
  return geometry ? *geometry : AnnotGeometry{};
}

TEST(AnnotKindTest, NamesRoundTripAndOtherKeepsBytes) {
  EXPECT_EQ(parse_annot_kind("Text").tag, AnnotKindTag::Text);
  EXPECT_EQ(parse_annot_kind("Redact").tag, AnnotKindTag::Redact);
  // Pins the upper bound of the loop below, which casts the numbers 0 to 19 to tags.
  EXPECT_EQ(static_cast<int>(AnnotKindTag::Redact), 19);
  for (int i = 0; i <= 19; ++i) {
    const AnnotKind kind = AnnotKind::of(static_cast<AnnotKindTag>(i));
    EXPECT_EQ(parse_annot_kind(annot_subtype_name(kind)), kind);
  }
  const AnnotKind lower = parse_annot_kind("widget");
  EXPECT_EQ(lower.tag, AnnotKindTag::Other);
  EXPECT_EQ(lower.other, "widget");
  EXPECT_EQ(annot_subtype_name(lower), "widget");
  // An empty name equals the default kind, the same value a record without a Subtype gets.
  EXPECT_EQ(parse_annot_kind(""), AnnotKind{});
}

TEST(AnnotGeometryTest, ByKind) {
  struct Case {
    std::string annot;
    AnnotGeometry expected;
  };
  // A quad takes eight numbers; with twelve, or with a non-number among them, the whole list is
  // dropped. A bad ink stroke instead stays as an empty one, so the others keep their positions.
  // RD insets are left, bottom, right, top: [10 5 20 15] in a 100 by 50 box leaves 10 5 80 35.
  // Insets of 60 on both sides would cross, and a negative one is invalid, so both fall back to
  // the full rectangle.
  const std::vector<Case> cases = {
      {"<< /Subtype /Highlight /QuadPoints [1 2 3 4 5 6 7 8 9 10 11 12] >>", QuadsGeometry{}},
      {"<< /Subtype /Underline /QuadPoints [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16] >>",
       QuadsGeometry{{Quad{1, 2, 3, 4, 5, 6, 7, 8}, Quad{9, 10, 11, 12, 13, 14, 15, 16}}}},
      {"<< /Subtype /Redact /QuadPoints [1 2 3 /X 5 6 7 8] >>", QuadsGeometry{}},
      {"<< /Subtype /StrikeOut >>", QuadsGeometry{}},
      {"<< /Subtype /Ink /InkList [[1 2 3 4] [5 6 7] /X] >>",
       InkGeometry{{{Point{1, 2}, Point{3, 4}}, {}, {}}}},
      {"<< /Subtype /Ink /InkList 5 >>", InkGeometry{}},
      {"<< /Subtype /Line /L [1 2 3 4 5 6] >>", NoGeometry{}},
      {"<< /Subtype /Line /L [1 2 3 4] >>", LineGeometry{Point{1, 2}, Point{3, 4}}},
      {"<< /Subtype /FreeText /CL [1 2 3 4] >>", CalloutGeometry{{Point{1, 2}, Point{3, 4}}}},
      {"<< /Subtype /FreeText /CL [1 2] >>", NoGeometry{}},
      {"<< /Subtype /Square /Rect [0 0 100 50] /RD [10 5 20 15] >>",
       InnerRectGeometry{Rect{10, 5, 80, 35}}},
      {"<< /Subtype /Circle /Rect [0 0 100 50] /RD [60 0 60 0] >>",
       InnerRectGeometry{Rect{0, 0, 100, 50}}},
      {"<< /Subtype /Square /Rect [100 50 0 0] /RD [-1 0 0 0] >>",
       InnerRectGeometry{Rect{0, 0, 100, 50}}},
      {"<< /Subtype /Square /RD [1 1 1 1] >>", NoGeometry{}},
      {"<< /Subtype /Polygon /Vertices [1 2 3] >>", VerticesGeometry{}},
      {"<< /Subtype /PolyLine /Vertices [1 2 3 4] >>", VerticesGeometry{{Point{1, 2}, Point{3, 4}}}},
      {"<< /QuadPoints [1 2 3 4 5 6 7 8] >>", NoGeometry{}},
      {"<< /Subtype /Text /L [1 2 3 4] >>", NoGeometry{}},
  };
  for (const Case& c : cases) EXPECT_EQ(geometry_of(c.annot), c.expected) << c.annot;
}

TEST(AnnotRecordTest, ReadsEntriesLeniently) {
  // Flags must fit in 32 unsigned bits: 4294967295 is the largest value kept, while 4294967296 and
  // -1 read as 0.
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog >>",
      "<< /Subtype /Text /F 4 /IRT 7 0 R /RT /Group /Popup 8 0 R /Parent 9 0 R >>",
      "<< /Subtype /Popup /Parent 9 1 R /F 4294967296 /IRT << /Subtype /Text >> >>",
      "<< /F -1 /RT /R >>",
      "<< /F 4294967295 /Subtype 3 0 R >>",
  });
  const ElementId id = ElementId::of_object(IdKind::Annot, {2, 0});
  auto text = read_annotation_record(reader, id, 3, dict_at(reader, 2));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->kind.tag, AnnotKindTag::Text);
  EXPECT_EQ(text->id, id);
  EXPECT_EQ(text->index, 3u);
  EXPECT_EQ(text->flags, 4u);
  // Objects 7 and 8 do not exist in this document; the ids come from the references themselves,
  // without loading the targets.
  EXPECT_EQ(text->in_reply_to, ElementId::of_object(IdKind::Annot, {7, 0}));
  EXPECT_EQ(text->popup, ElementId::of_object(IdKind::Annot, {8, 0}));
  EXPECT_TRUE(text->reply_group);
  // Object 2 does have a Parent entry, but in a Text annotation it is not reported; the popup
  // below does report its own.
  EXPECT_FALSE(text->parent);

  auto popup = read_annotation_record(reader, id, 0, dict_at(reader, 3));
  ASSERT_TRUE(popup);
  // The generation is part of the id, so 9 1 R must not turn into 9 0.
  EXPECT_EQ(popup->parent, ElementId::of_object(IdKind::Annot, {9, 1}));
  EXPECT_EQ(popup->flags, 0u);
  // This IRT is a direct dictionary, which has no object number that an id could be made from.
  EXPECT_FALSE(popup->in_reply_to);

  auto bare = read_annotation_record(reader, id, 0, dict_at(reader, 4));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->kind, AnnotKind{});
  EXPECT_EQ(bare->flags, 0u);
  EXPECT_FALSE(bare->reply_group);

  // A Subtype reached through a reference to a non-name reads as no name.
  auto odd = read_annotation_record(reader, id, 0, dict_at(reader, 5));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->kind, AnnotKind{});
  EXPECT_EQ(odd->flags, 4294967295u);
}

TEST(AnnotRecordTest, PendingDataIsAnError) {
  // The last argument withholds object 3, which holds the flags of object 2. The annotation itself
  // can be loaded, and the record must then fail with DataPending instead of taking 0 for the
  // flags.
  const cos::Reader reader = testing::open_withholding(
      {"<< /Type /Catalog >>", "<< /Subtype /Text /F 3 0 R >>", "4"}, 3);
  const syntax::Dictionary dict = dict_at(reader, 2);
  auto record = read_annotation_record(reader, ElementId::of_object(IdKind::Annot, {2, 0}), 0, dict);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().kind(), cos::ReadError::Kind::DataPending);
}

TEST(AnnotationPathTest, DirectArrayOrArrayObject) {
  const ElementId page = ElementId::of_object(IdKind::Page, {4, 0});
  // A direct array is reached from the page through Annots. When the entry is a reference, the
  // path starts at the array object and needs only the index.
  EXPECT_EQ(annotation_path(page, syntax::Object(syntax::Array{}), 2),
            ElementId::of_object(IdKind::Annot, {4, 0},
                                 {PathStep::name("Annots"), PathStep::index(2)}));
  EXPECT_EQ(annotation_path(page, syntax::Object(syntax::ObjectId{9, 0}), 1),
            ElementId::of_object(IdKind::Annot, {9, 0}, {PathStep::index(1)}));
}

// is_widget gets no reader, so it cannot follow references. A direct Subtype name settles the
// question, even against FT and Parent as in object 3. Otherwise FT or Parent makes it a widget,
// as in objects 4 and 5, while T alone in object 6 does not.
TEST(IsWidgetTest, SubtypeDecidesWhenItIsADirectName) {
  const cos::Reader reader = open_objects({
      "<< >>",
      "<< /Subtype /Widget >>",
      "<< /Subtype /Text /FT /Tx /Parent 1 0 R >>",
      "<< /FT /Tx >>",
      "<< /Subtype 1 0 R /Parent 1 0 R >>",
      "<< /T (x) >>",
  });
  const std::vector<bool> expected = {true, false, true, true, false};
  // Object 1 is a mere placeholder, so the expectation for object n is at n - 2.
  for (std::uint32_t n = 2; n <= 6; ++n) EXPECT_EQ(is_widget(dict_at(reader, n)), expected[n - 2]) << n;
}

TEST(PageWidgetsTest, LinksWidgetsToTheirFields) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog >>",
      // 2: the page
      "<< /Type /Page /Annots [3 0 R 4 0 R 5 0 R << /Subtype /Widget /T (d) >> 6 0 R 7 0 R 10 0 R] >>",
      "<< /Subtype /Widget /T (own) /Parent 8 0 R >>",  // 3: its own field
      "<< /Subtype /Widget /Parent 9 0 R >>",            // 4: parent 9 has no T, grandparent 8 does
      "<< /Subtype /Widget /Parent 11 0 R >>",           // 5: the chain 11 <-> 12 loops
      "<< /Subtype /Link /Parent 8 0 R >>",              // 6: not a widget
      "<< /Subtype /Widget >>",                          // 7: no parent at all
      "<< /T (top) >>",                                  // 8
      "<< /Parent 8 0 R >>",                             // 9
      "<< /FT /Tx /V (v) >>",                            // 10: a merged field and widget
      "<< /Parent 12 0 R >>",                            // 11
      "<< /Parent 11 0 R >>",                            // 12
  });
  auto links = page_widgets(reader, ElementId::of_object(IdKind::Page, {2, 0}));
  ASSERT_TRUE(links);
  // The nearest dictionary with a T is the field, starting at the widget itself. Without one the
  // direct parent is used, so 5 gives 11 despite the loop, and a widget without a parent stands
  // for itself. The widget written directly in the array has no object number and is left out.
  const std::vector<WidgetLink> expected = {
      {3, 0, 3, 0}, {4, 0, 8, 0}, {5, 0, 11, 0}, {7, 0, 7, 0}, {10, 0, 10, 0}};
  EXPECT_EQ(*links, expected);

  // The trailer, a path inside the page and an object that does not exist give an empty list, not
  // an error.
  for (const ElementId& other :
       {ElementId::of_trailer(IdKind::Page),
        ElementId::of_object(IdKind::Page, {2, 0}, {PathStep::name("Kids")}),
        ElementId::of_object(IdKind::Page, {40, 0})}) {
    auto none = page_widgets(reader, other);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
  }
}

TEST(PageWidgetsTest, ParentChainBoundedByTreeDepth) {
  std::vector<std::string> bodies = {"<< >>", "<< /Annots [3 0 R] >>",
                                     "<< /Subtype /Widget /Parent 4 0 R >>"};
  // 4 -> 5 -> ... -> 103, and only 103 has a name: past the depth limit.
  for (std::uint32_t n = 4; n < 103; ++n) bodies.push_back("<< /Parent " + std::to_string(n + 1) + " 0 R >>");
  bodies.push_back("<< /T (far) >>");
  const cos::Reader reader = open_objects(bodies);
  auto links = page_widgets(reader, ElementId::of_object(IdKind::Page, {2, 0}));
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), 1u);
  // The name on object 103 is out of reach, so the result is the direct parent, just as for a
  // looping chain.
  EXPECT_EQ((*links)[0].field_number, 4u);
}

// Appearance: choosing the normal appearance and placing it.

TEST(AppearanceTest, ChoosesTheNormalAppearance) {
  const cos::Reader reader = open_objects({
      "<< >>",
      "<< /AP << /N 9 0 R >> /AS /On >>",                     // 2: stream, AS ignored
      "<< /AP << /N << /On 9 0 R /Off 10 0 R >> >> /AS /On >>",  // 3: state On
      "<< /AP << /N << /On 9 0 R >> >> /AS /Off >>",          // 4: no Off state
      "<< /AP << /N << /On 9 0 R >> >> /AS (On) >>",          // 5: AS a string
      "<< /AP << /N << /On 9 0 R >> >> >>",                   // 6: no AS
      "<< /AP 11 0 R >>",                                     // 7: AP a reference
      "<< /AP << /N 12 0 R >> >>",                            // 8: N not a stream
      "<< /BBox [0 0 1 1] /Length 1 >>\nstream\nA\nendstream",       // 9
      "<< /BBox [0 0 1 1] /Length 1 >>\nstream\nB\nendstream",       // 10
      "<< /N 10 0 R >>",                                      // 11
      "[1 2]",                                                // 12
  });
  // Gives the id of the chosen stream. An empty result could also mean a direct stream, so the
  // cases without an appearance are checked on the appearance itself further down.
  const auto chosen = [&](std::uint32_t n) -> std::optional<syntax::ObjectId> {
    auto appearance = annot_appearance(reader, dict_at(reader, n));
    EXPECT_TRUE(appearance);
    if (!appearance || !*appearance) return std::nullopt;
    return (*appearance)->object;
  };
  EXPECT_EQ(chosen(2), (syntax::ObjectId{9, 0}));
  EXPECT_EQ(chosen(3), (syntax::ObjectId{9, 0}));
  EXPECT_EQ(chosen(7), (syntax::ObjectId{10, 0}));
  // With a dictionary of states, AS must be a name that it contains; there is no fallback to
  // another state. Object 8 fails because its N leads to an array.
  for (std::uint32_t n : {4u, 5u, 6u, 8u}) {
    auto appearance = annot_appearance(reader, dict_at(reader, n));
    ASSERT_TRUE(appearance);
    EXPECT_FALSE(*appearance) << n;
  }
  auto data = annot_appearance(reader, dict_at(reader, 3));
  ASSERT_TRUE(data && *data);
  EXPECT_EQ((*data)->stream.data(), "A");
}

// In a file a stream is an indirect object, but a dictionary built in memory can hold one
// directly. It must still be usable, with no object id to report.
TEST(AppearanceTest, DirectStreamCarriesNoObject) {
  syntax::Dictionary ap;
  syntax::dict_set_object(ap, "N", syntax::Stream(syntax::Dictionary{}, "q Q"));
  syntax::Dictionary annot;
  syntax::dict_set_dict(annot, "AP", ap);
  const cos::Reader reader = open_objects({"<< >>"});
  auto appearance = annot_appearance(reader, annot);
  ASSERT_TRUE(appearance && *appearance);
  EXPECT_FALSE((*appearance)->object);
  EXPECT_EQ((*appearance)->stream.data(), "q Q");
}

TEST(AppearanceTest, PlacesTheBoxOnTheRectangle) {
  const cos::Reader reader = open_objects({
      "<< >>",
      "<< /Rect [100 100 120 140] >>",
      "<< /BBox [0 0 10 10] /Matrix [2 0 0 2 0 0] >>",
      "<< /BBox [0 0 10 10] /Matrix [2 0 0 2 0] >>",
      "<< /BBox [0 0 10 10] /Matrix [2 0 /X 2 0 0] >>",
      "<< /BBox [0 0 0 10] >>",
      "<< >>",
      "<< /BBox [0 0 10 10] >>",
  });
  const syntax::Dictionary annot = dict_at(reader, 2);
  // Places the form dictionary of object n on the rectangle of annotation a.
  const auto box = [&](const syntax::Dictionary& a, std::uint32_t n) {
    auto result = annot_appearance_box(reader, a, dict_at(reader, n));
    EXPECT_TRUE(result);
    return result ? *result : std::nullopt;
  };
  // The matrix enlarges the 10 by 10 box to 20 by 20. The rectangle is 20 wide and 40 high, so the
  // second matrix scales by 1 and 2 and moves the origin to 100 100.
  EXPECT_EQ(box(annot, 3),
            (AppearanceBox{{2, 0, 0, 2, 0, 0}, {1, 0, 0, 2, 100, 100}}));
  // Five numbers, or a non-number among six, count as the identity matrix. The box stays 10 by 10
  // and needs scales of 2 and 4.
  for (std::uint32_t n : {4u, 5u}) {
    EXPECT_EQ(box(annot, n), (AppearanceBox{{1, 0, 0, 1, 0, 0}, {2, 0, 0, 4, 100, 100}})) << n;
  }
  // A box of zero width cannot be scaled to the rectangle, as that would divide by zero. Object 7
  // has no BBox, and the last case has no Rect to place the box on.
  EXPECT_FALSE(box(annot, 6));
  EXPECT_FALSE(box(annot, 7));
  EXPECT_FALSE(box(syntax::Dictionary{}, 8));
}

}  // namespace
}  // namespace osmirapdf::model
