// addLink and updateLink on small documents: the dictionary written, the geometry
// rules, the locks and refusals, and the Link structure element a tagged document
// gives the new link.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <string_view>

#include "osmirapdf/ops/links/execute.hpp"
#include "osmirapdf/ops/links/link_structure.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using testing::object_text;
using testing::open_with_objects;
using testing::read_args;
using testing::run;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Page 3 holding a text note (5), a plain link (6), a Locked link (7), a LockedContents
// link (8), a widget (9) and a direct link.
Document annotated(const std::map<std::uint32_t, std::string>& extra = {}) {
  // In F, 128 is the Locked flag (bit 8) and 512 is LockedContents (bit 10). Link 6 stores its
  // Rect with the upper right corner first, so a rectangle left alone can be told from one that
  // was put in order.
  std::map<std::uint32_t, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
          "/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R << /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>] >>"},
      {5, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>"},
      {6, "<< /Type /Annot /Subtype /Link /Rect [50 60 10 20] /QuadPoints [10 20 50 20 50 60 10 60] "
          "/Contents (Old) /Dest [3 0 R /Fit] >>"},
      {7, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 128 /Dest [3 0 R /Fit] >>"},
      {8, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 512 /Dest [3 0 R /Fit] >>"},
      {9, "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /FT /Tx >>"},
  };
  // A body given for a number already in the map replaces it, which is how a test swaps in another
  // link 6.
  for (const auto& [number, body] : extra) objects[number] = body;
  return open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, objects);
}

// Gives the new link's text, or the error's text in its place, so that a failure shows up in the
// caller's comparison.
std::string add(Document& document, std::string_view args) {
  auto record = run<OpKind::AddLink>(document, read_args<OpKind::AddLink>(args));
  if (!record) return record.error();
  if (record->created_annotations.size() != 1) return "no annotation created";
  return object_text(document, record->created_annotations[0].holder_object()->number);
}

TEST(LinksTest, AddLinkWritesTheTableInOrderAndAppendsToAnnots) {
  Document document = annotated();
  auto record = run<OpKind::AddLink>(
      document, read_args<OpKind::AddLink>(R"({"page":"p3.0","rect":[20,20,30,30],)"
                                           R"("quads":[[[10,10],[40,10],[40,25],[10,25]],[[0,0],[1,0],[1,1],[0,1]]],)"
                                           R"("target":{"uri":"https://example.org/x"},"contents":"Go"})"));
  ASSERT_TRUE(record) << record.error();
  ASSERT_EQ(record->created_annotations.size(), 1u);
  const ElementId link = record->created_annotations[0];
  // The new link is reported in created_annotations; touched names just the page whose Annots
  // grew.
  EXPECT_EQ(record->touched, (std::vector<ElementId>{ElementId::of_object(IdKind::Page, {3, 0})}));
  // Rect spans the given rectangle and both quads: the left and bottom 0 come from the second
  // quad, the right 40 from the first and the top 30 from the rectangle.
  EXPECT_EQ(object_text(document, link.holder_object()->number),
            "<< /Type /Annot /Subtype /Link /Rect [0 0 40 30] /Border [0 0 0] /F 4 /P 3 0 R "
            "/QuadPoints [10 10 40 10 40 25 10 25 0 0 1 0 1 1 0 1] /Contents (Go) "
            "/A << /S /URI /URI (https://example.org/x) >> >>");
  // The closing bracket right after the new reference shows that it was appended last, and the
  // text before it shows that the direct link stayed a dictionary inside the array.
  EXPECT_NE(object_text(document, 3).find("9 0 R << /Type /Annot /Subtype /Link /Rect [0 0 1 1] >> " +
                                          std::to_string(link.holder_object()->number) + " 0 R]"),
            std::string::npos)
      << object_text(document, 3);

  // No quads: Rect as read, no QuadPoints; no text and no name written; an empty text kept.
  EXPECT_EQ(add(document, R"({"page":"p3.0","rect":[1,2,3,4],"target":{"named":"x"},"contents":"","nm":"n"})"),
            "<< /Type /Annot /Subtype /Link /Rect [1 2 3 4] /Border [0 0 0] /F 4 /P 3 0 R /Contents () /NM (n) "
            "/Dest (x) >>");
  // Neither contents nor nm is given here, so neither Contents nor NM is written.
  EXPECT_EQ(add(document, R"({"page":"p3.0","rect":[1,2,3,4],"target":{"destination":{"page":"p3.0",)"
                          R"("view":{"kind":"fitR","left":1,"bottom":2,"right":3,"top":4}}}})"),
            "<< /Type /Annot /Subtype /Link /Rect [1 2 3 4] /Border [0 0 0] /F 4 /P 3 0 R /Dest [3 0 R /FitR 1 2 3 4] >>");
}

TEST(LinksTest, AddLinkRefusals) {
  Document document = annotated();
  // The third row needs the delimiter x because its text holds a closing parenthesis followed by a
  // quote, which would end a plain raw string.
  const struct {
    std::string_view args;
    std::string_view refusal;
  } cases[] = {
      {R"({"page":"p30.0","rect":[0,0,1,1],"target":{"uri":"https://a.b"}})", "unknown-page"},
      {R"({"page":"p3.0","rect":[0,0,1,1],"target":{"named":""}})", "empty-destination-name"},
      {R"x({"page":"p3.0","rect":[0,0,1,1],"target":{"uri":"javascript:alert(1)"}})x", "link-uri-refused"},
      {R"({"page":"p3.0","rect":[0,0,1,1],"target":{"destination":{"page":"p30.0","view":{"kind":"fit"}}}})",
       "unknown-page"},
  };
  // One document serves all the rows, as a refused addLink must leave nothing behind: the page's
  // text is compared once, after the last of them.
  const std::string before = object_text(document, 3);
  for (const auto& c : cases) {
    auto record = run<OpKind::AddLink>(document, read_args<OpKind::AddLink>(c.args));
    ASSERT_FALSE(record) << c.args;
    // The error text starts with the code, so only that many characters are compared.
    EXPECT_EQ(record.error().substr(0, c.refusal.size()), c.refusal) << record.error();
  }
  EXPECT_EQ(object_text(document, 3), before);
}

TEST(LinksTest, LinkBoundsWidensToTheQuadsAndRefusesNumbersThatAreNotFinite) {
  const Quad quad = {Point{10, 10}, Point{40, 10}, Point{40, 25}, Point{10, 25}};
  // Without quads the rectangle is passed through and its corners are not put in order; with them,
  // the result is the smallest box around both.
  EXPECT_EQ(link_bounds({5, 6, 1, 2}, {}), (std::array<double, 4>{5, 6, 1, 2}));
  EXPECT_EQ(link_bounds({20, 20, 30, 30}, std::vector<Quad>{quad}), (std::array<double, 4>{10, 10, 40, 30}));
  for (const double bad : {kNaN, kInf, -kInf}) {
    // One fault sits in a quad's corner and one in the rectangle, and both must give the same code
    // and message.
    Quad faulty = quad;
    faulty[2].y = bad;
    for (const auto& result : {link_bounds({0, 0, 1, 1}, std::vector<Quad>{faulty}), link_bounds({0, bad, 1, 1}, {})}) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code(), "invalid-op");
      EXPECT_EQ(result.error().message(), "a link's rectangle and quads must be finite numbers");
    }
  }
  // Unlike link_bounds without quads, stored_rect puts the corners in order: 5 6.5 1 2 is read as
  // 1 2 5 6.5. Integers and reals may be mixed.
  EXPECT_EQ(stored_rect(syntax::Dictionary{{syntax::new_name("Rect"), syntax::Object(syntax::Array{
                                                                          syntax::Object(5), syntax::Object(6.5),
                                                                          syntax::Object(1), syntax::Object(2)})}}),
            (std::array<double, 4>{1, 2, 5, 6.5}));
}

TEST(LinksTest, UpdateLinkGeometryTargetAndText) {
  // With rect alone, 0 0 5 5 is joined with the stored quads, which reach from 10 20 to 50 60,
  // giving 0 0 50 60. An empty quads list removes QuadPoints, but the old Rect still supplies the
  // bounds. A patch of the target or the contents leaves Rect as it was, with its corners still
  // reversed. A null contents removes the entry, while leaving the field out keeps it.
  const struct {
    std::string_view patch;
    std::string_view stored;  // object 6 afterwards
  } cases[] = {
      // The stored quads kept, the rectangle widened to them.
      {R"("rect":[0,0,5,5])",
       "<< /Type /Annot /Subtype /Link /Rect [0 0 50 60] /QuadPoints [10 20 50 20 50 60 10 60] /Contents (Old) "
       "/Dest [3 0 R /Fit] >>"},
      // The stored rectangle normalised, the quads gone.
      {R"("quads":[])", "<< /Type /Annot /Subtype /Link /Rect [10 20 50 60] /Contents (Old) /Dest [3 0 R /Fit] >>"},
      // New quads alone make the rectangle.
      {R"("quads":[[[1,2],[3,2],[3,4],[1,4]]])",
       "<< /Type /Annot /Subtype /Link /Rect [1 2 3 4] /QuadPoints [1 2 3 2 3 4 1 4] /Contents (Old) "
       "/Dest [3 0 R /Fit] >>"},
      {R"("target":{"uri":"https://example.org/"})",
       "<< /Type /Annot /Subtype /Link /Rect [50 60 10 20] /QuadPoints [10 20 50 20 50 60 10 60] /Contents (Old) "
       "/A << /S /URI /URI (https://example.org/) >> >>"},
      {R"("contents":null)",
       "<< /Type /Annot /Subtype /Link /Rect [50 60 10 20] /QuadPoints [10 20 50 20 50 60 10 60] "
       "/Dest [3 0 R /Fit] >>"},
  };
  for (const auto& c : cases) {
    // Opened anew for each row, because all of them change the same object 6.
    Document document = annotated();
    auto record = run<OpKind::UpdateLink>(
        document, read_args<OpKind::UpdateLink>(R"({"link":"a6.0",)" + std::string(c.patch) + "}"));
    ASSERT_TRUE(record) << c.patch << ": " << record.error();
    EXPECT_EQ(object_text(document, 6), c.stored) << c.patch;
    EXPECT_EQ(record->touched.size(), 1u);
  }

  // Stored QuadPoints not in eights are dropped by a rect-only change.
  Document odd = annotated({{6, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /QuadPoints [1 2 3] >>"}});
  ASSERT_TRUE(run<OpKind::UpdateLink>(odd, read_args<OpKind::UpdateLink>(R"({"link":"a6.0","rect":[0,0,2,2]})")));
  // The three numbers do not widen the rectangle either: it is written as given.
  EXPECT_EQ(object_text(odd, 6), "<< /Type /Annot /Subtype /Link /Rect [0 0 2 2] >>");

  // A patch that leaves every entry as it is writes nothing.
  Document same = annotated();
  // Taken before the call and compared after it, since an empty touched list alone would not show
  // that the store was left as it was.
  const std::size_t slots = same.store().state().slot_count();
  auto unchanged = run<OpKind::UpdateLink>(
      same, read_args<OpKind::UpdateLink>(R"({"link":"a6.0","contents":"Old","target":{"destination":)"
                                          R"({"page":"p3.0","view":{"kind":"fit"}}}})"));
  ASSERT_TRUE(unchanged) << unchanged.error();
  EXPECT_TRUE(unchanged->touched.empty());
  EXPECT_EQ(same.store().state().slot_count(), slots);
}

TEST(LinksTest, UpdateLinkLocksAndRefusals) {
  // The two locks cover different entries: F 128 stops changes to the target and the rectangle but
  // not to the text, and F 512 stops the text but not the rectangle. Of the other refusals, 5 is
  // no link, 9 is a widget, a3.0/Annots/5 is the direct link at index 5, counted from 0, and 30 is
  // not in the document.
  const struct {
    std::string_view args;
    std::string_view outcome;  // the refusal's code, or "" for success
  } cases[] = {
      {R"({"link":"a7.0","target":{"uri":"https://a.b"}})", "annotation-locked"},
      {R"({"link":"a7.0","rect":[0,0,1,1]})", "annotation-locked"},
      {R"({"link":"a7.0","contents":"text"})", ""},
      {R"({"link":"a8.0","contents":null})", "annotation-locked"},
      {R"({"link":"a8.0","rect":[0,0,1,1]})", ""},
      {R"({"link":"a5.0","contents":"x"})", "not-a-link"},
      {R"({"link":"a9.0","contents":"x"})", "annotation-not-editable"},
      {R"({"link":"a3.0/Annots/5","contents":"x"})", "annotation-not-editable"},
      {R"({"link":"a30.0","contents":"x"})", "unknown-annotation"},
      {R"({"link":"a6.0","target":{"uri":"file:///etc/passwd"}})", "link-uri-refused"},
  };
  for (const auto& c : cases) {
    Document document = annotated();
    auto record = run<OpKind::UpdateLink>(document, read_args<OpKind::UpdateLink>(c.args));
    if (c.outcome.empty()) {
      // The text after << is evaluated only when the expectation fails, so error() is not called
      // on a record that succeeded.
      EXPECT_TRUE(record) << c.args << ": " << record.error();
    } else {
      ASSERT_FALSE(record) << c.args;
      EXPECT_EQ(record.error().substr(0, c.outcome.size()), c.outcome) << c.args << ": " << record.error();
    }
  }
}

}  // namespace
}  // namespace osmirapdf::ops
