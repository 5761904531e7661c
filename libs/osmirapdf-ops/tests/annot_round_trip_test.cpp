// Annotations added by the engine to a corpus page, saved and the file opened again,
// read back as the record they were added with, after the engine's normalisation, in
// their colour and without loss. Redaction marks come through markRedaction.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/annot_reading.hpp"
#include "osmirapdf/ops/annotations/annot_spec_checks.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::annot_round_trips {
namespace {

namespace kit = ::osmirapdf::testing;
namespace spec = build::annot_spec;
namespace colour = content::colour;
using build::LineEnding;
using build::Point;

// The order of the list matters when a test fails, since the trace prints only the index: 0 to 3
// are text markups, 4 to 10 notes, 11 and 12 carets, 13 ink, 14 and 15 shapes, 16 the line, 17 and
// 18 polys, 19 to 34 standard stamps and 35 to 37 dynamic ones.
std::vector<build::AnnotSpec> every_kind() {
  // The two quads list their corners in different orders. This one goes along the top edge and
  // then along the bottom edge from the left, the next one runs round the outline. Each markup
  // carries both.
  const build::Quad word{Point{100, 720}, Point{180, 720}, Point{100, 705}, Point{180, 705}};
  const build::Quad around{Point{100, 690}, Point{180, 690}, Point{180, 675}, Point{100, 675}};
  std::vector<build::AnnotSpec> kinds;
  for (auto kind : {build::TextMarkupKind::Highlight, build::TextMarkupKind::Underline,
                    build::TextMarkupKind::StrikeOut, build::TextMarkupKind::Squiggly}) {
    kinds.push_back(spec::TextMarkup{kind, {word, around}});
  }
  // Casts 0 to 6 to the icon, so an icon numbered 7 or more would not be covered. Every second
  // note is open, which exercises both states.
  for (int icon = 0; icon < 7; ++icon) {
    kinds.push_back(spec::Note{{50.0 + 20 * icon, 600}, static_cast<build::NoteIcon>(icon), icon % 2 == 0});
  }
  kinds.push_back(spec::Caret{{200, 500, 210, 512}, build::CaretSymbol::Paragraph});
  kinds.push_back(spec::Caret{{220, 500, 230, 512}, build::CaretSymbol::None});
  // One stroke has a width for each of its three points and the other has none, so both forms must
  // survive. The last member is false, the opposite of what the reader fills in. A width of 2.5 is
  // exact in binary and can be compared with ==.
  kinds.push_back(spec::Ink{{{{{100, 400}, {150, 420}, {200, 400}}, std::vector<float>{1, 2.5F, 4}},
                             {{{100, 380}, {200, 380}}, std::nullopt}},
                            2,
                            false});
  kinds.push_back(spec::Shape{build::ShapeKind::Square, {300, 300, 400, 350}, colour::Rgb{1, 1, 0},
                              build::Border{2, build::border::Dashed{{3, 2}}}});
  kinds.push_back(spec::Shape{build::ShapeKind::Circle, {300, 200, 400, 280}, std::nullopt,
                              build::Border{1, build::border::Cloudy{1}}});
  // The three leader numbers and the two endings all differ, so a pair swapped in writing or
  // reading shows up.
  kinds.push_back(spec::LineMark{{50, 150}, {250, 180}, {LineEnding::Circle, LineEnding::ClosedArrow},
                                 colour::Rgb{0, 0, 1}, build::Border{1.5, {}}, build::Leader{10, 3, 2}});
  kinds.push_back(spec::Poly{build::PolyKind::Polygon, {{400, 100}, {500, 100}, {450, 180}},
                             {LineEnding::None, LineEnding::None}, std::nullopt, {}});
  kinds.push_back(spec::Poly{build::PolyKind::PolyLine, {{400, 50}, {500, 50}, {550, 90}},
                             {LineEnding::OpenArrow, LineEnding::Slash}, std::nullopt, {}});
  // The remainder is taken before the product, so the rotations cycle through 0, 90, 180 and 270:
  // stamp 5 is turned by 90 and spans x from 170 to 195. The cast is needed because braces do not
  // allow an int to narrow.
  for (int stamp = 0; stamp < 16; ++stamp) {
    kinds.push_back(spec::Stamp{{20.0 + 30 * stamp, 740, 45.0 + 30 * stamp, 760},
                                static_cast<std::uint16_t>(stamp % 4 * 90),
                                build::stamp_kind::Standard{static_cast<build::StandardStamp>(stamp)}});
  }
  for (auto style : {build::DynamicStampStyle::Green, build::DynamicStampStyle::Red, build::DynamicStampStyle::Blue}) {
    kinds.push_back(spec::Stamp{{300, 450, 420, 490}, 0,
                                build::stamp_kind::Dynamic{build::DynamicStamp{{"APPROVED", "by Ann"}, style}}});
  }
  return kinds;
}

TEST(AnnotRoundTripTest, EveryKindAddedToACorpusPageReadsBackAsAdded) {
  // Kept for the whole test, because the save yields only what is appended and the full file is
  // put together from both.
  const std::string base = kit::read_file(kit::corpus_file("License.pdf"));
  DocumentServices services{model::model_services(), edit_services(), change_record_services(),
                            std::make_shared<save::SessionSaveServices>()};
  services.appearance = build::appearance_builder();
  auto opened = kit::open_session(base, services);
  ASSERT_TRUE(opened) << opened.error().message();
  Document& document = *opened;
  auto tree = model::read_page_tree(document.store().reader());
  // The page must be an object of its own, since its id is built from the object number. The
  // emptiness check has to come before the access to the first page.
  ASSERT_TRUE(tree && !tree->pages.empty() && tree->pages[0].object);
  const ElementId page = ElementId::of_object(records::IdKind::Page, *tree->pages[0].object);

  const std::vector<build::AnnotSpec> kinds = every_kind();
  const content::Colour red = colour::Rgb{1, 0, 0};
  std::vector<std::uint32_t> numbers;
  for (const build::AnnotSpec& kind : kinds) {
    AddAnnot args{.page = page, .spec = kind};
    args.common.color = red;
    auto record = testing::run<OpKind::AddAnnot>(document, args);
    ASSERT_TRUE(record) << record.error();
    // The object number is what still identifies the annotation once the file has been reopened.
    // It is stored in step with `kinds`, so index i means the same in both lists.
    numbers.push_back(record->created_annotations.at(0).holder_object()->number);
  }
  // A single save after all additions, so the annotations also have to coexist on one page.
  auto written = handle_save(document, SaveChoices{});
  ASSERT_TRUE(written) << written.error().message();
  const cos::Reader reader =
      kit::open_bytes(base + *dynamic_cast<const save::WrittenSave&>(**written).bytes);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(i);
    // Generation 0, as for any object number used for the first time.
    const auto dict = model::load_object_dict(reader, {numbers[i], 0});
    ASSERT_TRUE(dict && *dict);
    const auto read = read_annot_spec(reader, **dict);
    ASSERT_TRUE(read && *read);
    // The expected side goes through the same normalisation as the engine applies, so a difference
    // here is one made by writing or reading.
    EXPECT_EQ((*read)->spec, normalise_annot_spec(kinds[i]));
    EXPECT_EQ((*read)->colour, red);
    EXPECT_FALSE((*read)->lossy);
  }
}

}  // namespace
}  // namespace osmirapdf::ops::annot_round_trips
