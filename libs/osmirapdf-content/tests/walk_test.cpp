// The operator walk over small documents written in the test: the state it keeps,
// the events it reports, the warnings and limits, resources and form XObjects.

#include "osmirapdf/content/walk.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/resource_lookup.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::content {
namespace {

using model::Matrix;
using model::Rect;
using syntax::Object;
using Code = cos::WarningCode;

// A document of the given objects besides a catalog (1) and an empty page tree (2).
struct Doc {
  explicit Doc(const std::vector<std::pair<std::uint32_t, std::string>>& objects,
               bool strict = false) {
    osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    for (const auto& [number, body] : objects) pdf.object(number, body);
    // The trailer's Size must be one more than the highest object number. It starts at 3 for the
    // two built-in objects; a highest number of 12 gives 13.
    std::uint32_t size = 3;
    for (const auto& object : objects) size = std::max(size, object.first + 1);
    pdf.table("/Size " + std::to_string(size) + " /Root 1 0 R");
    cos::OpenOptions options;
    options.strict = strict;
    auto opened = cos::open_reader(osmirapdf::testing::memory_source(pdf.bytes()), options);
    // A constructor cannot use ASSERT, so a document that fails to open throws, and gtest reports
    // the exception as a failure of the test.
    if (!opened) throw std::runtime_error(opened.error().message());
    reader = std::make_unique<cos::Reader>(std::move(*opened));
  }

  syntax::SharedObject object(std::uint32_t number) const {
    auto resolved = cos::resolve_reference(*reader, number, 0);
    if (!resolved) throw std::runtime_error(resolved.error().message());
    return *resolved;
  }

  // Reads the list the reader keeps for the whole document, which spans all walks over it;
  // Recorder::warnings holds those of one recorder.
  std::vector<Code> warning_codes() const {
    std::vector<Code> codes;
    for (const cos::Warning& warning : cos::recorded_warnings(*reader)) codes.push_back(warning.code());
    return codes;
  }

  // Held through a pointer, so the reader keeps its address when a Doc is moved.
  std::unique_ptr<cos::Reader> reader;
};

// Length counts only the data; the newline before endstream is not part of it.
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// `extra` replaces the default BBox instead of adding to it, so passing an empty string makes a
// form without one.
std::string form(const std::string& data, const std::string& extra = "/BBox [0 0 100 100]") {
  return stream("/Type /XObject /Subtype /Form " + extra, data);
}

// Records the events as short lines and keeps the state each operation saw.
class Recorder : public ContentVisitor {
 public:
  std::vector<std::string> events;
  std::vector<GraphicsState> states;  // before each operation
  std::vector<cos::Warning> warnings;
  std::vector<PathPainting> paintings_kinds;
  std::vector<FormEvent> forms;
  std::vector<std::optional<std::int64_t>> mcids;
  std::vector<Matrix> shown_at;  // the text matrix of each showing
  TextDisplacement displacement;
  // When above zero, show_text charges this much to the walk's budget on each showing, on top of
  // the operation itself.
  std::uint64_t charge_per_showing = 0;
  std::size_t deepest_form = 0;

  // Called before the operation takes effect, so states[i] is the outcome of operations 0 to i -
  // 1. Depth is 0 on the page and rises by one for each form entered.
  void on_operator(const lex::Operation&, const GraphicsState& state, std::size_t depth) override {
    states.push_back(state);
    deepest_form = std::max(deepest_form, depth);
  }
  // The returned displacement is what the walk moves the text matrix by; with the default of zero,
  // successive showings stay in one place.
  TextDisplacement show_text(const TextShowing& showing) override {
    shown_at.push_back(showing.text_matrix);
    if (charge_per_showing > 0) showing.budget.charge(charge_per_showing);
    return displacement;
  }
  void text_shown(const TextShowing&, TextDisplacement) override { events.push_back("text"); }
  // The kind is written as its number, so the expected lines show both the low byte, for fill and
  // stroke, and the 256 bit.
  void path_painted(const PathPainting& painting) override {
    events.push_back("paint " + std::to_string(static_cast<int>(painting.kind)));
  }
  void ext_gstate_applied(const ExtGStateEvent& event) override {
    events.push_back("gs " + std::string(event.name));
  }
  void shading_painted(const ShadingEvent& event) override {
    events.push_back("sh " + std::string(event.name));
  }
  void image_placed(const ImagePlacement& placement) override {
    if (const auto* xobject = std::get_if<XObjectImage>(&placement.image)) {
      events.push_back("image " + std::to_string(xobject->id.number));
    } else {
      events.push_back("inline image");
    }
  }
  // The MCID is pushed even when absent, which keeps mcids in step with the "bmc" events.
  void begin_marked_content(const MarkedContentEvent& event) override {
    mcids.push_back(event.mcid);
    events.push_back("bmc " + std::string(event.tag) + (event.properties ? " props" : ""));
  }
  void end_marked_content() override { events.push_back("emc"); }
  void begin_form(const FormEvent& event) override {
    forms.push_back(event);
    events.push_back("form " + std::to_string(event.id.number));
  }
  void end_form(const FormEvent& event) override {
    events.push_back("end form " + std::to_string(event.id.number));
  }
  void on_warning(const cos::Warning& warning) override { warnings.push_back(warning); }

  // The state after the content: each test ends its content with EX, which changes
  // nothing.
  const GraphicsParams& last() const { return states.back().params; }
};

struct Walked {
  std::expected<WalkCounts, cos::ReadError> result;
  Recorder recorder;
};

// Walks content with the resources object of the given number (0: none).
Walked walk(const Doc& doc, const std::string& content, std::uint32_t resources = 0,
            cos::Limits limits = {}) {
  // The zero counts are a placeholder that the walk's result replaces. The context refers to
  // walked.recorder, so the recorder has to exist before the context is built.
  Walked walked{WalkCounts{}, {}};
  WalkContext context(*doc.reader, walked.recorder, limits);
  // The content is said to lie in object 7, which is why the tests expect warnings and limit
  // errors of the page itself to name 7.
  walked.result = walk_content(std::move(context), content,
                               resources == 0 ? nullptr : doc.object(resources), ContentLocation{7});
  return walked;
}

// All calls share one empty document, so its own list of warnings grows from test to test; judge a
// walk by its recorder.
Walked walk(const std::string& content, cos::Limits limits = {}) {
  static const Doc empty({});
  return walk(empty, content, 0, limits);
}

std::vector<Code> codes(const Recorder& recorder) {
  std::vector<Code> out;
  for (const cos::Warning& w : recorder.warnings) out.push_back(w.code());
  return out;
}

// Empty when the warning carries no number. std::get throws if the number is of another type, so a
// wrong kind of warning cannot pass as an offset.
std::optional<std::uint64_t> offset_of(const cos::Warning& warning) {
  const auto number = warning.number();
  if (!number) return std::nullopt;
  return std::get<std::uint64_t>(*number);
}

TEST(WalkTest, KeepsTheGraphicsAndTextParameters) {
  // The second `cm` is applied inside the first: scaling by 2 after moving by (10, 20) gives [2 0
  // 0 2 10 20], with the offset unscaled. States are numbered from 0, so ET, the sixth operator,
  // saw state 5, the one TD left.
  const Walked w = walk(
      "1 0 0 1 10 20 cm 2 0 0 2 0 0 cm 50 Tz BT 0 -14 TD ET 1.9 J -2.5 j 3 w [2 1] 5 d "
      "0.5 g 1 0 0 RG /Perceptual ri EX");
  ASSERT_TRUE(w.result);
  const GraphicsParams& p = w.recorder.last();
  EXPECT_EQ(p.ctm, (Matrix{2, 0, 0, 2, 10, 20}));
  EXPECT_EQ(p.horizontal_scaling, 0.5);
  // TD sets the leading to the negated vertical offset, here 14 from -14.
  EXPECT_EQ(p.leading, 14);
  // Real numbers given for integer parameters are cut toward zero: 1.9 becomes 1 and -2.5 becomes
  // -2, with no warning.
  EXPECT_EQ(p.line_cap, 1);
  EXPECT_EQ(p.line_join, -2);
  EXPECT_EQ(p.line_width, 3);
  EXPECT_EQ(p.dash_array, (std::vector<double>{2, 1}));
  EXPECT_EQ(p.dash_phase, 5);
  EXPECT_EQ(p.non_stroking_colour.components, (std::vector<double>{0.5}));
  EXPECT_EQ(p.stroking_colour.space, ColorSpace{colour_space::DeviceRgb{}});
  EXPECT_EQ(p.rendering_intent, "Perceptual");
  // TD moved the line by (0, -14); ET does not reset the matrices, BT does.
  EXPECT_EQ(w.recorder.states.at(5).text_line_matrix, (Matrix{1, 0, 0, 1, 0, -14}));
  EXPECT_TRUE(w.recorder.warnings.empty());
  EXPECT_EQ(w.result->operations, 14u);
}

TEST(WalkTest, ColourOperandsAreNotClampedAndExtraOnesWarn) {
  EXPECT_EQ(walk("2 g EX").recorder.last().non_stroking_colour.components, (std::vector<double>{2}));
  // Operands are taken from the end, so of `1 2 g` the 2 is used and the surplus 1 only warns.
  const Walked extra = walk("1 2 g EX");
  EXPECT_EQ(extra.recorder.last().non_stroking_colour.components, (std::vector<double>{2}));
  EXPECT_EQ(codes(extra.recorder), (std::vector<Code>{Code::ContentBadOperands}));
}

TEST(WalkTest, RestoreWithoutSaveAndSavesLeftOpenWarn) {
  // A Q with nothing saved is passed over, so the width of 2 stays. The warning points at the Q
  // itself, byte 4.
  const Walked w = walk("2 w Q EX");
  EXPECT_EQ(w.recorder.last().line_width, 2);
  ASSERT_EQ(codes(w.recorder), (std::vector<Code>{Code::ContentUnbalancedQ}));
  EXPECT_EQ(offset_of(w.recorder.warnings[0]), 4u);

  // Two saves are open but one warning is given, placed at the end of the content, as only there
  // is it known that no Q follows.
  const std::string open = "q q 5 w";
  const Walked left = walk(open);
  ASSERT_EQ(codes(left.recorder), (std::vector<Code>{Code::ContentUnbalancedQ}));
  EXPECT_EQ(offset_of(left.recorder.warnings[0]), open.size());
  EXPECT_EQ(left.recorder.warnings[0].object(), 7u);
}

TEST(WalkTest, SaveNestsUpToTheNestingLimit) {
  std::string deep;
  for (int i = 0; i < 256; ++i) deep += "q ";
  std::string restores;
  for (int i = 0; i < 256; ++i) restores += "Q ";
  EXPECT_TRUE(walk(deep + restores).result);
  // 256 saves are allowed and the next one fails. Each "q " takes two bytes, so the failing
  // operator stands at 512.
  const Walked over = walk(deep + "q");
  ASSERT_FALSE(over.result);
  const auto* limit = over.result.error().get_if<cos::ReadError::LimitExceeded>();
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->limit, syntax::LimitKind::MaxNestingDepth);
  EXPECT_EQ(limit->position, 512u);
  EXPECT_EQ(limit->object, 7u);
}

TEST(WalkTest, TheOperationLimitAllowsExactlyItsCount) {
  cos::Limits limits;
  limits.max_content_operations = 4;
  EXPECT_EQ(walk("q Q q Q", limits).result, (WalkCounts{4, 0}));
  // The fifth operation exceeds the limit of 4 and the walk fails with an error, not a warning.
  const Walked over = walk("q Q q Q /P BMC", limits);
  ASSERT_FALSE(over.result);
  EXPECT_EQ(over.result.error().get_if<cos::ReadError::LimitExceeded>()->limit,
            syntax::LimitKind::MaxContentOperations);
}

TEST(WalkTest, AVisitorsChargesCountTowardsTheOperationLimit) {
  cos::Limits limits;
  limits.max_content_operations = 10;
  Doc doc({});
  Walked w{WalkCounts{}, {}};
  w.recorder.charge_per_showing = 5;
  WalkContext context(*doc.reader, w.recorder, limits);
  // Two operations and a charge of five: within the limit.
  EXPECT_EQ(walk_content(context, "BT (a) Tj", nullptr, {}), (WalkCounts{7, 0}));
  // Four operations and two charges of five: past it, at the second showing.
  auto over = walk_content(std::move(context), "BT (a) Tj (b) Tj ET", nullptr, {});
  ASSERT_FALSE(over);
  const auto* limit = over.error().get_if<cos::ReadError::LimitExceeded>();
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->limit, syntax::LimitKind::MaxContentOperations);
  // The second Tj stands at byte 14: BT, Tj and a charge make 7, the second Tj 8, and its charge
  // 13, past 10. Had the first walk's 7 carried over, the first Tj at byte 7 would already have
  // failed, so each walk counts afresh.
  EXPECT_EQ(limit->position, 14u);
}

TEST(WalkTest, UnknownOperatorsAreSilentOnlyInsideCompatibilitySections) {
  // Sections nest: after the inner EX one BX is still open, so `bar` is silent, and only `baz` at
  // byte 23 warns. The leading EX closes nothing and does not warn either, which lets other tests
  // end their content with EX.
  const Walked w = walk("EX BX foo BX EX bar EX baz");
  ASSERT_EQ(codes(w.recorder), (std::vector<Code>{Code::ContentUnknownOperator}));
  EXPECT_EQ(offset_of(w.recorder.warnings[0]), 23u);
  EXPECT_EQ(w.recorder.states.size(), 8u);  // unknown operators reach the visitor too
}

TEST(WalkTest, TextOperatorsOutsideATextObjectWarnAndRun) {
  // The three warnings come from the Tj outside a text object and from the second and third BT.
  // The last BT still resets the matrix that Tm had set to (5, 5), hence the identity at the end.
  const Walked w = walk("(a) Tj BT BT 1 0 0 1 5 5 Tm BT EX ET");
  EXPECT_EQ(w.recorder.events, (std::vector<std::string>{"text"}));
  EXPECT_EQ(codes(w.recorder), (std::vector<Code>(3, Code::ContentUnbalancedBt)));
  EXPECT_EQ(w.recorder.states.back().text_matrix, Matrix{});

  // With one spacing operand short, the whole operator is dropped: no text is shown and the word
  // spacing is not touched.
  const Walked two = walk("BT 1 (a) \" EX ET");
  EXPECT_EQ(codes(two.recorder), (std::vector<Code>{Code::ContentBadOperands}));
  EXPECT_TRUE(two.recorder.events.empty());
  EXPECT_EQ(two.recorder.last().word_spacing, 0);

  // The `\"` operator sets both spacings, moves to the next line by the leading of 12 and then
  // shows, so the text is at y = -12.
  const Walked three = walk("BT 12 TL 1 2 (a) \" EX ET");
  EXPECT_TRUE(three.recorder.warnings.empty());
  EXPECT_EQ(three.recorder.events, (std::vector<std::string>{"text"}));
  EXPECT_EQ(three.recorder.last().word_spacing, 1);
  EXPECT_EQ(three.recorder.last().char_spacing, 2);
  EXPECT_EQ(three.recorder.shown_at.at(0), (Matrix{1, 0, 0, 1, 0, -12}));
}

TEST(WalkTest, TheVisitorsDisplacementMovesTheTextMatrix) {
  Doc doc({});
  Recorder recorder;
  recorder.displacement = {10, 0};
  ASSERT_TRUE(walk_content(WalkContext(*doc.reader, recorder), "BT 2 1 0 2 0 0 Tm (a) Tj (b) Tj ET",
                           nullptr, {}));
  ASSERT_EQ(recorder.shown_at.size(), 2u);
  // The displacement is in text space and passes through the matrix: (10, 0) under [2 1 0 2] moves
  // the origin by 10 * 2 = 20 and 10 * 1 = 10.
  EXPECT_EQ(recorder.shown_at[1], (Matrix{2, 1, 0, 2, 20, 10}));
}

TEST(WalkTest, APathLeftOpenIsDroppedAndWarnedAtItsStart) {
  const Walked w = walk("q 0 0 m 10 10 l");
  // Kind 6 reports a path that no operator painted, so a visitor collecting segments still learns
  // that the path is over.
  EXPECT_EQ(w.recorder.events, (std::vector<std::string>{"paint 6"}));
  ASSERT_EQ(codes(w.recorder), (std::vector<Code>{Code::ContentPathUnpainted, Code::ContentUnbalancedQ}));
  // The warning names the `m` that began the path, at byte 6, while that for the open `q` comes
  // after it, from the end of the content.
  EXPECT_EQ(offset_of(w.recorder.warnings[0]), 6u);
}

TEST(WalkTest, ClipsNarrowByThePaintedPathsBounds) {
  // Clipping to an empty path leaves an empty rectangle, which differs from no clip at all, held
  // as std::nullopt.
  EXPECT_EQ(walk("W n EX").recorder.last().clip, (Rect{0, 0, 0, 0}));
  // The bounds are taken in the space after the CTM: (0, 0) to (10, 10), doubled and moved by 5,
  // gives (5, 5) to (25, 25).
  EXPECT_EQ(walk("2 0 0 2 5 5 cm 0 0 10 10 re W n EX").recorder.last().clip, (Rect{5, 5, 25, 25}));
  // A second clip outside the first collapses to its minimum corner.
  EXPECT_EQ(walk("0 0 10 10 re W n 20 30 5 5 re W* f EX").recorder.last().clip, (Rect{20, 30, 20, 30}));
  // Painting without W leaves the clip alone; the clip is saved by q.
  EXPECT_EQ(walk("q 0 0 10 10 re W n Q 0 0 5 5 re f EX").recorder.last().clip, std::nullopt);
}

TEST(WalkTest, PaintingOperatorsReportTheirKinds) {
  // Closing variants add 256 to the kind: `s` is 2 + 256 and `b*` is 1 + 256. For `f*`, 256 over
  // `f`, it marks the other fill rule instead, so the bit has no single meaning across kinds.
  const Walked w = walk("0 0 m S 0 0 m s 0 0 m f 0 0 m F 0 0 m f* 0 0 m B 0 0 m B* 0 0 m b 0 0 m b* 0 0 m n");
  EXPECT_EQ(w.recorder.events,
            (std::vector<std::string>{"paint 2", "paint 258", "paint 3", "paint 3", "paint 259",
                                      "paint 0", "paint 1", "paint 256", "paint 257", "paint 5"}));
}

TEST(WalkTest, MarkedContentLeftOpenIsClosedForTheVisitor) {
  // Each open sequence gets its own end event, so begins and ends stay paired for the visitor, yet
  // there is a single warning for both.
  const Walked w = walk("/P BMC /P BMC");
  EXPECT_EQ(w.recorder.events, (std::vector<std::string>{"bmc P", "bmc P", "emc", "emc"}));
  EXPECT_EQ(codes(w.recorder), (std::vector<Code>{Code::ContentUnbalancedMarked}));

  // The second EMC has nothing to close: it warns and sends no event of its own to the visitor.
  const Walked inline_mcid = walk("/Span << /MCID 3 >> BDC EMC EMC");
  EXPECT_EQ(inline_mcid.recorder.mcids, (std::vector<std::optional<std::int64_t>>{3}));
  EXPECT_EQ(codes(inline_mcid.recorder), (std::vector<Code>{Code::ContentUnbalancedMarked}));

  // A failure closes the open sequences too.
  cos::Limits limits;
  limits.max_content_operations = 2;
  // The `q` is the third operation, over the limit of 2, so both sequences are open when the walk
  // fails.
  const Walked failed = walk("/P BMC /Q BMC q", limits);
  EXPECT_FALSE(failed.result);
  EXPECT_EQ(failed.recorder.events, (std::vector<std::string>{"bmc P", "bmc Q", "emc", "emc"}));
}

TEST(WalkTest, StrictModeEndsTheWalkAtTheFirstWarning) {
  // Strictness belongs to the reader's options, not to the walk's, so it is set when the document
  // is opened.
  Doc strict({}, true);
  const Walked w = walk(strict, "Q 0 0 m");
  ASSERT_FALSE(w.result);
  EXPECT_EQ(w.result.error().kind(), cos::ReadError::Kind::Strict);
  // The visitor receives the warning before the walk fails. The path begun afterwards is not
  // reached, so no second warning follows.
  EXPECT_EQ(codes(w.recorder), (std::vector<Code>{Code::ContentUnbalancedQ}));
}

TEST(WalkTest, ClampedColourJudgesOnlyDeviceColours) {
  EXPECT_EQ(clamped_colour(PaintColour{{0, 0, 0, 1}, std::nullopt, colour_space::DeviceCmyk{}}),
            (ClampedRgb{0, 0, 0}));
  // Clamping happens here and not in the walk, which keeps the 2 of `2 g` as written.
  EXPECT_EQ(clamped_colour(PaintColour{{2}, std::nullopt, colour_space::DeviceGray{}}),
            (ClampedRgb{1, 1, 1}));
  // Components are clamped first, -1 to 0, then each is subtracted from 1 together with black: 1 -
  // 0.5, 1 - 0 and 1 - 0.25.
  EXPECT_EQ(clamped_colour(PaintColour{{0.5, -1, 0.25, 0}, std::nullopt, colour_space::DeviceCmyk{}}),
            (ClampedRgb{0.5, 1, 0.75}));
  // Two components do not make an RGB colour, so there is no result, just as for a space outside
  // the device ones.
  EXPECT_EQ(clamped_colour(PaintColour{{1, 1}, std::nullopt, colour_space::DeviceRgb{}}), std::nullopt);
  EXPECT_EQ(clamped_colour(PaintColour{{}, std::nullopt, colour_space::Pattern{}}), std::nullopt);
}

// Resources of every category, most of them usable; 3 is the resource dictionary.
Doc resource_doc(std::vector<std::pair<std::uint32_t, std::string>> more = {}) {
  // Some entries are unusable on purpose: /Bad has a profile of two components, /Direct is a
  // dictionary where a stream is needed, and the font of /G3 is a name instead of a reference.
  // Tests that add objects use numbers from 11 up.
  std::vector<std::pair<std::uint32_t, std::string>> objects{
      {3,
       "<< /ExtGState << /G1 << /LW 3 /CA 0.5 /BM [/Foo /Multiply] /D [[4 2] 1] /SMask /None >>"
       " /G2 << /Font [5 0 R 12] /SMask << /S /Alpha >> /LC 1.7 >> /G3 << /Font [/NoFont 9] >> >>"
       " /Font << /F1 5 0 R >>"
       " /ColorSpace << /ICC [/ICCBased 6 0 R] /Bad [/ICCBased 7 0 R] >>"
       " /Pattern << /P1 << /PatternType 1 >> >>"
       " /Shading << /S1 << /ShadingType 2 >> >>"
       " /XObject << /Im 8 0 R /Direct << /Subtype /Image >> /Fm 9 0 R /PS 10 0 R >>"
       " /Properties << /Pr << /MCID 4 >> >> >>"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {6, stream("/N 3", "")},
      {7, stream("/N 2", "")},
      {8, stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "x")},
      {9, form("0 0 1 1 re f")},
      {10, stream("/Subtype /PS", "")},
  };
  objects.insert(objects.end(), more.begin(), more.end());
  return Doc(objects);
}

TEST(WalkTest, EveryMissingResourceWarnsWithItsCategory) {
  const Doc doc = resource_doc();
  struct Case {
    std::string content;
    std::string_view category;
  };
  // In the marked content case the BMC names only a tag, which is no resource, so the first
  // warning must come from the BDC. Entries that are present but unusable are expected to warn
  // like absent ones.
  const std::vector<Case> cases{
      {"/Nope gs", "ExtGState"},     {"/Nope 12 Tf", "Font"},        {"/Nope cs", "ColorSpace"},
      {"/Bad CS", "ColorSpace"},     {"/Nope scn", "Pattern"},       {"/Nope sh", "Shading"},
      {"/Nope Do", "XObject"},       {"/Direct Do", "XObject"},      {"/Nope BMC /T /Nope BDC", "Properties"},
      {"/G3 gs", "Font"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const Walked w = walk(doc, c.content + " EX", 3);
    ASSERT_TRUE(w.result);
    ASSERT_FALSE(w.recorder.warnings.empty());
    const auto* missing = w.recorder.warnings[0].get_if<cos::warning::ContentResourceMissing>();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->category, c.category);
    // The warning names the object holding the content, 7, and not the resource dictionary, 3.
    EXPECT_EQ(missing->object, 7u);
  }
  // No resources at all: the same warning.
  EXPECT_EQ(codes(walk(doc, "/G1 gs").recorder), (std::vector<Code>{Code::ContentResourceMissing}));
  // Warnings reach the document's list as well as the visitor.
  EXPECT_FALSE(doc.warning_codes().empty());
}

TEST(WalkTest, MissingResourcesLeaveTheOperatorsOtherEffects) {
  const Doc doc = resource_doc();
  // The name and the size are kept although no font was found, so a visitor can tell a missing
  // font from one never selected by the null pointer beside the name.
  const Walked font = walk(doc, "/Nope 12 Tf EX", 3);
  const auto* selected = std::get_if<font_ref::Resource>(&font.recorder.last().font);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->name, "Nope");
  EXPECT_EQ(selected->font, nullptr);
  EXPECT_EQ(font.recorder.last().font_size, 12);

  const Walked found = walk(doc, "/F1 9 Tf EX", 3);
  const auto* f1 = std::get_if<font_ref::Resource>(&found.recorder.last().font);
  ASSERT_NE(f1, nullptr);
  ASSERT_NE(f1->font, nullptr);
  EXPECT_EQ(f1->reference, (syntax::ObjectId{5, 0}));

  // Without the definition the number of components is unknown, so the colour is left empty
  // instead of keeping that of the previous space.
  const Walked colour = walk(doc, "/Nope cs EX", 3);
  EXPECT_TRUE(colour.recorder.last().non_stroking_colour.components.empty());
  EXPECT_EQ(colour.recorder.last().non_stroking_colour.space,
            ColorSpace{colour_space::Named{"Nope"}});

  // The operands before the name colour an uncoloured pattern; they are stored even though the
  // pattern itself is missing.
  const Walked pattern = walk(doc, "/Pattern cs 0.5 /Nope scn EX", 3);
  EXPECT_EQ(pattern.recorder.last().non_stroking_colour.pattern, "Nope");
  EXPECT_EQ(pattern.recorder.last().non_stroking_colour.components, (std::vector<double>{0.5}));

  // The sequence with missing properties still begins, without an MCID; skipping it would leave
  // its EMC unmatched. The second takes MCID 4 from /Pr.
  const Walked marked = walk(doc, "/Span /Nope BDC /Span /Pr BDC EX", 3);
  EXPECT_EQ(marked.recorder.events, (std::vector<std::string>{"bmc Span", "bmc Span props", "emc", "emc"}));
  EXPECT_EQ(marked.recorder.mcids, (std::vector<std::optional<std::int64_t>>{std::nullopt, 4}));
}

TEST(WalkTest, ColourSpacesTakeTheirInitialColour) {
  const Doc doc = resource_doc();
  // The first EX saw state 1, before CS ran, so the two colours are checked separately. The
  // profile's N of 3 gives three zeros, while CMYK starts as black, with 1 in the last component.
  const Walked w = walk(doc, "/ICC cs EX /DeviceCMYK CS EX", 3);
  EXPECT_TRUE(w.recorder.warnings.empty());
  EXPECT_EQ(w.recorder.states.at(1).params.non_stroking_colour.components,
            (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(w.recorder.last().stroking_colour.components, (std::vector<double>{0, 0, 0, 1}));
}

TEST(WalkTest, ExtGStateEntriesApplyInOrder) {
  const Doc doc = resource_doc();
  // /G2 is applied on top of /G1 without a restore between them; state 1 is that of the first EX,
  // after /G1 alone.
  const Walked w = walk(doc, "/G1 gs EX /G2 gs EX", 3);
  ASSERT_TRUE(w.result);
  EXPECT_TRUE(w.recorder.warnings.empty());
  EXPECT_EQ(w.recorder.events, (std::vector<std::string>{"gs G1", "gs G2"}));
  const GraphicsParams& first = w.recorder.states.at(1).params;
  EXPECT_EQ(first.line_width, 3);
  EXPECT_EQ(first.stroking_alpha, 0.5);
  // The array lists modes by preference: the unknown /Foo is passed over and /Multiply, number 1,
  // is taken.
  EXPECT_EQ(first.blend_mode, 1);
  EXPECT_EQ(first.dash_array, (std::vector<double>{4, 2}));
  EXPECT_EQ(first.dash_phase, 1);
  EXPECT_FALSE(first.soft_mask_active);
  const GraphicsParams& second = w.recorder.last();
  EXPECT_EQ(second.font_size, 12);
  // The LC of 1.7 is cut to 1, as for the J operator.
  EXPECT_EQ(second.line_cap, 1);
  // A dictionary as SMask turns the mask on, where the name /None in /G1 left it off.
  EXPECT_TRUE(second.soft_mask_active);
  const auto* font = std::get_if<font_ref::FromExtGState>(&second.font);
  ASSERT_NE(font, nullptr);
  EXPECT_NE(font->font, nullptr);
  EXPECT_EQ(font->reference, (syntax::ObjectId{5, 0}));
}

TEST(WalkTest, ShadingsImagesAndPostScriptXObjects) {
  const Doc doc = resource_doc();
  // The PostScript XObject gives neither an event nor a warning: it is a known subtype that draws
  // nothing here. Inline images have no object number, so their event carries none.
  const Walked w = walk(doc, "/S1 sh /Im Do /PS Do BI /W 1 /H 1 /BPC 8 /CS /G ID x EI", 3);
  ASSERT_TRUE(w.result);
  EXPECT_TRUE(w.recorder.warnings.empty());
  EXPECT_EQ(w.recorder.events, (std::vector<std::string>{"sh S1", "image 8", "inline image"}));
}

TEST(WalkTest, FormsAreDrawnWithTheirMatrixBBoxAndResources) {
  const Doc doc = resource_doc({
      {11, "<< /XObject << /Fm 12 0 R >> /ExtGState << /G1 << /LW 7 >> >> >>"},
      // Without Resources: the parent's names serve.
      {12, form("/G1 gs 0 0 m 1 1 l S", "/BBox [0 0 10 10] /Matrix [2 0 0 2 10 10]")},
  });
  // Object 11 is the page's resource dictionary, so the G1 used inside the form is the one with a
  // line width of 7, not that of object 3.
  const Walked w = walk(doc, "5 w 1 0 0 1 100 0 cm /Fm Do EX", 11);
  ASSERT_TRUE(w.result);
  EXPECT_TRUE(w.recorder.warnings.empty());
  EXPECT_EQ(w.recorder.events,
            (std::vector<std::string>{"form 12", "gs G1", "paint 2", "end form 12"}));
  ASSERT_EQ(w.recorder.forms.size(), 1u);
  EXPECT_EQ(w.recorder.forms[0].depth, 1u);
  EXPECT_EQ(w.recorder.forms[0].bbox, (Rect{0, 0, 10, 10}));
  // The form's first operation sees the combined CTM and the BBox clip.
  const GraphicsState& inside = w.recorder.states.at(3);
  // State 3 follows w, cm and Do. The form's matrix comes before the page's: its offset (10, 10)
  // moved by (100, 0) gives (110, 10), and the BBox of 10 units doubles to reach (130, 30).
  EXPECT_EQ(inside.params.ctm, (Matrix{2, 0, 0, 2, 110, 10}));
  EXPECT_EQ(inside.params.clip, (Rect{110, 10, 130, 30}));
  EXPECT_EQ(inside.location.object, 12u);
  // Nothing the form changed reaches the page.
  EXPECT_EQ(w.recorder.last().line_width, 5);
  EXPECT_EQ(w.result->forms_drawn, 1u);
}

// Every operation as the visitor saw it, besides the events.
class OperationLog : public Recorder {
 public:
  // Positions, operands and depth all go into the line, so comparing two logs also shows an
  // operation reported at the wrong place, not only one missing or out of order.
  void operator_start(const lex::Operation& operation, std::size_t depth) override {
    std::string line = "op " + std::string(operator_name(operation.op)) + " at " +
                       std::to_string(operation.keyword_position) + " depth " +
                       std::to_string(depth) + ":";
    for (const Object& operand : operation.operands) line += " " + syntax::object_to_bytes(operand);
    // Both the range and the bytes of the image are logged, since either could differ between the
    // two ways of walking.
    if (operation.inline_image) {
      line += " image " + std::to_string(operation.inline_image->data_start) + "-" +
              std::to_string(operation.inline_image->end) + " " +
              std::string(operation.inline_image->data);
    }
    events.push_back(std::move(line));
  }
  void path_segment(const PathSegment& segment, const Matrix&) override {
    // The index tells which kind of segment it is; the coordinates are not logged.
    events.push_back("segment " + std::to_string(segment.index()));
  }
};

TEST(WalkTest, ParsedContentWalksAsItsText) {
  const Doc doc = resource_doc();
  // The third case is broken on purpose, with unknown operators, a surplus Q and a path left open,
  // so that warnings are compared as well. The last has no operations at all.
  const std::vector<std::vector<std::string>> cases = {
      {"q 1 0 0 1 5 5 cm 0 0 10 10 re W n 0.5 g 0 0 m 3 4 l 1 2 3 4 5 6 c h B Q"},
      {"BT /F1 12 Tf (a) Tj [(b) -20 (c)] TJ 0 -14 TD (d) ' 1 2 (e) \" ET",
       "/Fm Do /Im Do /G1 gs /Tag /Pr BDC /Tag BMC EMC EMC"},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI 1 0 0 1 2 2 cm",
       "BX foo 1 2 bar EX zz Q 1 2 m"},
      {"% only a comment", ""},
  };
  for (const auto& streams : cases) {
    std::vector<DecodedStream> decoded;
    // The size is read before the push, so the streams are numbered 0, 1 and so on.
    for (const std::string& text : streams) decoded.push_back(DecodedStream{decoded.size(), {}, text});
    auto parsed = parse_content(model::ElementId{}, decoded, cos::Limits{});
    ASSERT_TRUE(parsed.has_value());
    SCOPED_TRACE(parsed->source_text);
    OperationLog lexed;
    OperationLog walked;
    // One walk lexes the joined text again and the other replays the operations already parsed
    // from the streams. Joining through source_text gives both the same positions.
    const auto from_text = walk_content(WalkContext(*doc.reader, lexed), parsed->source_text,
                                        doc.object(3), ContentLocation{7});
    const auto from_ops = walk_parsed_content(WalkContext(*doc.reader, walked), *parsed,
                                              doc.object(3), ContentLocation{7});
    ASSERT_TRUE(from_text.has_value());
    ASSERT_TRUE(from_ops.has_value());
    // Counts, events, warnings and text matrices must all agree, so a change to one path through
    // the walk has to be made in the other too.
    EXPECT_EQ(*from_ops, *from_text);
    EXPECT_EQ(walked.events, lexed.events);
    EXPECT_EQ(walked.warnings, lexed.warnings);
    EXPECT_EQ(walked.shown_at, lexed.shown_at);
  }
}

TEST(WalkTest, UnusableFormEntriesWarnAndFallBack) {
  struct Case {
    std::string extra;
    std::string_view key;
    std::optional<Rect> clip;
  };
  // Fallbacks differ by key: without a usable BBox the form is drawn unclipped, a Matrix of four
  // numbers gives way to the identity, and unusable Resources to those of the parent.
  const std::vector<Case> cases{
      {"", "BBox", std::nullopt},
      {"/BBox [0 0 10]", "BBox", std::nullopt},
      {"/BBox [0 0 10 10] /Matrix [1 0 0 1]", "Matrix", Rect{0, 0, 10, 10}},
      {"/BBox [0 0 10 10] /Resources 5", "Resources", Rect{0, 0, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const Doc doc = resource_doc({{11, "<< /XObject << /Fm 12 0 R >> >>"}, {12, form("EX", c.extra)}});
    const Walked w = walk(doc, "/Fm Do", 11);
    ASSERT_TRUE(w.result);
    // Exactly one warning: a fallback must not set off others. It names the form, object 12,
    // because the fault is in the form's own dictionary.
    ASSERT_EQ(w.recorder.warnings.size(), 1u);
    const auto* invalid = w.recorder.warnings[0].get_if<cos::warning::InvalidEntry>();
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->key, c.key);
    EXPECT_EQ(invalid->object, 12u);
    // The form's EX is the last operation of the walk, so last() is the state inside the form.
    EXPECT_EQ(w.recorder.last().ctm, Matrix{});
    EXPECT_EQ(w.recorder.last().clip, c.clip);
  }
  // A number given by reference inside the BBox is accepted.
  const Doc by_reference = resource_doc(
      {{11, "<< /XObject << /Fm 12 0 R >> >>"}, {12, form("EX", "/BBox [0 0 13 0 R 10]")}, {13, "10"}});
  const Walked w = walk(by_reference, "/Fm Do", 11);
  EXPECT_TRUE(w.recorder.warnings.empty());
  EXPECT_EQ(w.recorder.last().clip, (Rect{0, 0, 10, 10}));
}

TEST(WalkTest, AFormThatDrawsItselfIsDrawnOnce) {
  // Object 11 serves as both the page's and the form's resources, so /Fm inside form 12 leads back
  // to 12.
  const Doc doc = resource_doc({{11, "<< /XObject << /Fm 12 0 R >> >>"},
                                {12, form("/Fm Do", "/BBox [0 0 1 1] /Resources 11 0 R")}});
  const Walked w = walk(doc, "/Fm Do /Fm Do", 11);
  ASSERT_TRUE(w.result);
  // The inner Do is refused while form 12 is being drawn, but the page's second Do draws it again:
  // only a form still open counts as a cycle, not one drawn before.
  EXPECT_EQ(w.recorder.events,
            (std::vector<std::string>{"form 12", "end form 12", "form 12", "end form 12"}));
  ASSERT_EQ(codes(w.recorder), (std::vector<Code>(2, Code::XobjectCycle)));
  EXPECT_EQ(w.recorder.warnings[0].object(), 12u);
  EXPECT_EQ(w.result->forms_drawn, 2u);
  // Two operations on the page, and the one Do inside the form counted on each of its two
  // drawings.
  EXPECT_EQ(w.result->operations, 4u);  // the form's operations count too
}

// A chain of forms 20, 21, ... each drawing the next; the last draws nothing.
Doc form_chain(std::uint32_t length) {
  std::vector<std::pair<std::uint32_t, std::string>> objects;
  objects.emplace_back(11, "<< /XObject << /Fm 20 0 R >> >>");
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::uint32_t number = 20 + i;
    const std::string next = std::to_string(number + 1);
    const std::string resources = "/Resources << /XObject << /Fm " + next + " 0 R >> >>";
    // The last form has only EX as its content. Its resources still name a next object that does
    // not exist, which does no harm because no Do looks it up.
    objects.emplace_back(number, form(i + 1 < length ? "/Fm Do" : "EX", "/BBox [0 0 1 1] " + resources));
  }
  return Doc(objects);
}

TEST(WalkTest, FormsNestUpToTheFormNestingLimit) {
  // A chain of 32 forms, objects 20 to 51, just fits the default limit.
  const Walked deep = walk(form_chain(32), "/Fm Do", 11);
  ASSERT_TRUE(deep.result);
  EXPECT_EQ(deep.result->forms_drawn, 32u);
  EXPECT_EQ(deep.recorder.deepest_form, 32u);

  const Walked over = walk(form_chain(33), "/P BMC /Fm Do", 11);
  ASSERT_FALSE(over.result);
  const auto* limit = over.result.error().get_if<cos::ReadError::LimitExceeded>();
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->limit, syntax::LimitKind::MaxFormNesting);
  // Object 52 is 20 + 32, the 33rd form: the error names the form that could not be entered, not
  // the one that drew it.
  EXPECT_EQ(limit->object, 52u);
  // Every form entered was left, and the page's open sequence closed.
  std::size_t begins = 0, ends = 0;
  for (const std::string& e : over.recorder.events) {
    // "end form" does not start with "form ", so the two counts do not overlap.
    begins += e.starts_with("form ") ? 1 : 0;
    ends += e.starts_with("end form ") ? 1 : 0;
  }
  EXPECT_EQ(begins, 32u);
  EXPECT_EQ(ends, 32u);
  // The page's sequence was opened before the forms, so it has to be closed after the last of them
  // is left.
  EXPECT_EQ(over.recorder.events.back(), "emc");
}

TEST(WalkTest, PairVisitorForwardsToBothAndShowsWithTheFirst) {
  Doc doc({});
  Recorder first;
  Recorder second;
  // The displacements differ so that the result shows whose is used: the second text is at x = 3,
  // from the first visitor, for both.
  first.displacement = {3, 0};
  second.displacement = {100, 100};
  PairVisitor pair(first, second);
  ASSERT_TRUE(walk_content(WalkContext(*doc.reader, pair), "BT (a) Tj (b) Tj ET Q", nullptr, {}));
  EXPECT_EQ(first.events, second.events);
  EXPECT_EQ(first.states.size(), second.states.size());
  EXPECT_EQ(second.shown_at.at(1), (Matrix{1, 0, 0, 1, 3, 0}));
  // The surplus Q causes one warning, which must reach each visitor once.
  EXPECT_EQ(first.warnings.size(), 1u);
  EXPECT_EQ(second.warnings.size(), 1u);
}

TEST(ColourSpaceTest, FamiliesGiveTheirInitialComponents) {
  // The ranges matter for the initial colour: 0 lies outside the third component's range of 0.5 to
  // 1 and is raised to 0.5. Object 5 has a component count that no ICC space may have.
  const Doc doc({{3, stream("/N 4 /Range [0 1 0 1 0.5 1 0 1]", "")},
                 {4, stream("/N 3", "")},
                 {5, stream("/N 2", "")}});
  struct Case {
    Object value;
    // Empty optional and empty vector mean different things: the first is a value that is no
    // usable space, the second a space such as Pattern that has no components.
    std::optional<std::vector<double>> components;
  };
  const auto name = [](const char* text) { return Object(syntax::new_name(text)); };
  const std::vector<Case> cases{
      {name("Lab"), std::vector<double>{0, 0, 0}},
      {Object(syntax::Array{name("Lab"), Object(syntax::Dictionary{
                                             {syntax::new_name("Range"),
                                              Object(syntax::Array{10, 50, -20, 20})}})}),
       std::vector<double>{0, 10, 0}},
      {Object(syntax::Array{name("ICCBased"), Object(syntax::ObjectId{4, 0})}), std::vector<double>{0, 0, 0}},
      {Object(syntax::Array{name("ICCBased"), Object(syntax::ObjectId{5, 0})}), std::nullopt},
      {Object(syntax::Array{name("ICCBased"), Object(syntax::ObjectId{3, 0})}),
       std::vector<double>{0, 0, 0.5, 0}},
      {Object(syntax::Array{name("ICCBased")}), std::nullopt},
      {Object(syntax::Array{name("Separation"), name("Spot"), name("DeviceCMYK"), Object(1)}),
       std::vector<double>{1}},
      {Object(syntax::Array{name("DeviceN"), Object(syntax::Array{name("A"), name("B"), name("C")}),
                            name("DeviceRGB"), Object(1)}),
       std::vector<double>{1, 1, 1}},
      {Object(syntax::Array{name("DeviceN"), Object(syntax::Array{}), name("DeviceRGB")}), std::nullopt},
      {Object(syntax::Array{name("Indexed"), name("DeviceRGB"), Object(255), Object(1)}),
       std::vector<double>{0}},
      {Object(syntax::Array{name("Pattern"), name("DeviceRGB")}), std::vector<double>{}},
      {name("CalRGB"), std::vector<double>{0, 0, 0}},
      {name("Foo"), std::nullopt},
      {Object(syntax::Array{Object(1), name("DeviceRGB")}), std::nullopt},
      {Object(syntax::Array{}), std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto read = read_colour_space(*doc.reader, cases[i].value);
    // Reading succeeds even for an unusable space; only the inner optional, compared below, tells
    // that there are no components. This keeps bad values apart from read errors.
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, cases[i].components);
  }
}

TEST(ColourSpaceTest, BlendModesReadNamesAndArrays) {
  const auto name = [](const char* text) { return Object(syntax::new_name(text)); };
  EXPECT_EQ(blend_mode(name("Luminosity")), 15);
  EXPECT_EQ(blend_mode(name("Foo")), 0);
  // Unknown names and objects that are not names are passed over until a known mode is found, here
  // Screen, number 2.
  EXPECT_EQ(blend_mode(Object(syntax::Array{name("Foo"), Object(3), name("Screen")})), 2);
  // /Compatible is a known name, so the search stops there with 0 and does not go on to Screen.
  // The same 0 stands for a value with no known mode, so callers cannot tell the two apart.
  EXPECT_EQ(blend_mode(Object(syntax::Array{name("Compatible"), name("Screen")})), 0);
  EXPECT_EQ(blend_mode(Object(4)), 0);
}

}  // namespace
}  // namespace osmirapdf::content
