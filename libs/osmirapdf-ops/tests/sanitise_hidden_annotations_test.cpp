// Annotations a reader cannot see: by their layer, their appearances' layers, their
// flags and where they lie; the hidden ones go with their pop-ups, the others are
// counted as kept, and on a file pikepdf writes the pages still look as they did
// outside what went.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/sanitise/hidden/hidden_annotations.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::hidden_annotations_test {
namespace {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;
using enum HiddenAnnotationVerdict;

// One page (crop box 100 × 100 inside a 200 × 200 media box) with group 20 off and
// form 40 drawn in it; every annotation names its case in /NM.
Document annotated() {
  const std::string look = "/AP << /N 41 0 R >>";
  std::map<std::uint32_t, std::string> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R] /D << /OFF [20 0 R] >> >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /CropBox [0 0 100 100] /Annots [10 0 R 11 0 R 12 0 R "
          "13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R 21 0 R 22 0 R << /Type /Annot /Subtype /Square /Rect [1 1 "
          "5 5] /OC 20 0 R /NM (direct) >>] >>"},
      {10, "<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] /OC 20 0 R /Popup 11 0 R " + look + " >>"},
      {11, "<< /Type /Annot /Subtype /Popup /Rect [30 30 60 60] /Parent 10 0 R >>"},
      {12, "<< /Type /Annot /Subtype /Text /Rect [10 30 14 34] /IRT 10 0 R >>"},
      {13, "<< /Type /Annot /Subtype /Widget /Rect [10 40 20 50] /OC 20 0 R " + look + " >>"},
      {14, "<< /Type /Annot /Subtype /Square /Rect [10 60 20 70] /AP << /N 40 0 R /R 41 0 R >> >>"},
      {15, "<< /Type /Annot /Subtype /Square /Rect [10 70 20 80] /AP << /N 40 0 R >> >>"},
      {16, "<< /Type /Annot /Subtype /Square /Rect [150 150 160 160] " + look + " >>"},
      {17, "<< /Type /Annot /Subtype /Text /Rect [50 101 54 105] >>"},
      {18, "<< /Type /Annot /Subtype /Redact /Rect [30 10 40 20] /OC 20 0 R >>"},
      {19, "<< /Type /Annot /Subtype /Square /Rect [40 40 50 50] /F 2 " + look + " >>"},
      {20, "<< /Type /OCG /Name (off) >>"},
      {21, "<< /Type /Annot /Subtype /Square /Rect [40 60 50 70] /F 32 " + look + " >>"},
      {22, "<< /Type /Annot /Subtype /Square /Rect [40 80 50 90] /F 36 " + look + " >>"},
      {40, testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /OC 20 0 R", "0 0 10 10 re f")},
      {41, testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f")}};
  return testing::open_with_objects(kit::PdfFixture(), 1, objects);
}

TEST(HiddenAnnotationsTest, EachAnnotationIsJudgedByItsLayersFlagsAndPlace) {
  Document document = annotated();
  auto options = sanitise_options(document.store());
  ASSERT_TRUE(options.has_value());
  auto inventory = collect_annotation_records(document.reader());
  ASSERT_TRUE(inventory.has_value());
  auto placements = model::off_page_annotations(document.reader());
  ASSERT_TRUE(placements.has_value());
  const std::map<std::string, HiddenAnnotationVerdict> expected{
      {"10", Remove},                // its layer is off
      {"11", Keep},                  // a pop-up is its parent's
      {"12", Keep},                  // no appearance, no layer
      {"13", KeepAsFormField},       // a field in a layer that is off
      {"14", KeepAsUndecidedLayer},  // the normal look is hidden, the rollover is not
      {"15", Remove},                // the normal look is hidden and nothing else shows
      {"16", Remove},                // beyond the crop box
      {"17", KeepAsNearPageEdge},    // beyond it, but its note icon reaches the page
      {"18", Keep},                  // a redaction mark is never judged
      {"19", Remove},                // flagged Hidden
      {"21", Remove},                // not for the screen and not printed
      {"22", Keep},                  // not for the screen, but printed
      {"direct", Keep},              // written inside Annots: only its place counts
  };
  std::map<std::string, HiddenAnnotationVerdict> got;
  WorkBudget budget(10'000);
  for (const model::AnnotRecord& record : (*inventory)[0].annotations) {
    const auto verdict = annotation_hidden_verdict(document.store(), record, *placements, *options, budget);
    ASSERT_TRUE(verdict.has_value()) << verdict.error().message();
    const std::optional<syntax::ObjectId> own = record.id.whole_object();
    got[own ? std::to_string(own->number) : "direct"] = *verdict;
  }
  EXPECT_EQ(got, expected);
  WorkBudget empty(0);
  SanitiseOptions fresh = *sanitise_options(document.store());
  const auto limited = annotation_hidden_verdict(document.store(), (*inventory)[0].annotations[0], *placements, fresh,
                                                 empty);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().kind(), OpError::Kind::SanitiseLimit);
}

TEST(HiddenAnnotationsTest, TheHiddenOnesGoWithTheirPopupsAndTheRestAreCounted) {
  Document document = annotated();
  auto options = sanitise_options(document.store());
  ASSERT_TRUE(options.has_value());
  SanitiseReport report;
  std::set<records::ElementId> touched;
  WorkBudget budget(10'000);
  const auto stripped = strip_hidden_annotations(document.store(), *options, report, touched, budget);
  ASSERT_TRUE(stripped.has_value()) << stripped.error().message();

  const auto removed = [](std::uint32_t number, const char* subtype) {
    return SanitiseItem{SanitiseItemKind::Annotation, number, std::nullopt, 0, std::string(subtype), std::nullopt};
  };
  EXPECT_EQ(report.hidden_content, (std::vector{removed(10, "Square"), removed(11, "Popup"), removed(15, "Square"),
                                               removed(16, "Square"), removed(19, "Square"), removed(21, "Square")}));
  const auto kept = [](HiddenKeptKind kind, std::uint32_t number) { return HiddenKept{kind, number, 0, 1}; };
  EXPECT_EQ(report.hidden_kept,
            (std::vector{kept(HiddenKeptKind::FormField, 13), kept(HiddenKeptKind::UndecidedLayer, 14),
                         kept(HiddenKeptKind::NearPageEdge, 17), kept(HiddenKeptKind::RedactionMark, 18)}));
  const std::string page = testing::object_text(document, 3);
  EXPECT_NE(page.find("/Annots [12 0 R 13 0 R 14 0 R 17 0 R 18 0 R 22 0 R <<"), std::string::npos) << page;
  EXPECT_EQ(testing::object_text(document, 12), "<< /Type /Annot /Subtype /Text /Rect [10 30 14 34] >>")
      << "a reply that stays loses its thread";
  EXPECT_FALSE(touched.empty());
}

// A Square with its layer off, its pop-up and a reply; the same as a widget; normal
// looks in a layer that is off, with and without a rollover look; a Square beyond
// the crop box; a redaction mark. Each names itself in /NM.
constexpr std::string_view kAnnotatedPage = R"py(
import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 300))
page = pdf.pages[0].obj
page.CropBox = Array([0, 0, 200, 300])
off = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String('off')))
pdf.Root.OCProperties = Dictionary(OCGs=Array([off]), D=Dictionary(OFF=Array([off])))
def look(colour, oc=None):
    extra = {'OC': off} if oc else {}
    return pdf.make_stream(colour + b' rg 0 0 30 30 re f', Type=Name.XObject, Subtype=Name.Form,
                           BBox=Array([0, 0, 30, 30]), **extra)
def annot(name, subtype, x, y, **extra):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name(subtype), NM=String(name),
                                        Rect=Array([x, y, x + 30, y + 30]), **extra))
square = annot('layer-off', '/Square', 20, 20, OC=off, AP=Dictionary(N=look(b'1 0 0')))
popup = annot('popup', '/Popup', 60, 20, Parent=square)
square.Popup = popup
reply = annot('reply', '/Square', 100, 20, IRT=square, AP=Dictionary(N=look(b'0 1 0')))
widget = annot('widget', '/Widget', 20, 80, OC=off, AP=Dictionary(N=look(b'0 0 1')))
rollover = annot('rollover', '/Square', 60, 80, AP=Dictionary(N=look(b'1 1 0', True), R=look(b'0 1 1')))
hidden_look = annot('hidden-look', '/Square', 100, 80, AP=Dictionary(N=look(b'1 0 1', True)))
beyond = annot('beyond', '/Square', 240, 150, AP=Dictionary(N=look(b'0.5 0 0')))
redact = annot('redact', '/Redact', 20, 140)
page.Annots = Array([square, popup, reply, widget, rollover, hidden_look, beyond, redact])
pdf.save(sys.argv[1])
)py";

constexpr std::string_view kAnnotationNames = R"py(
import sys, json, pikepdf
pdf = pikepdf.open(sys.argv[1])
print(json.dumps(sorted(str(a.NM) for p in pdf.pages for a in p.obj.get('/Annots', []))))
)py";

TEST(HiddenAnnotationsTest, OnAPikepdfPageOnlyTheHiddenAnnotationsGoAndTheRestLooksAsBefore) {
  const kit::TempDir folder;
  const fs::path fixture = folder.path() / "annotated.pdf";
  const auto made = kit::run_command({kit::python3(), "-c", std::string(kAnnotatedPage), fixture.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  auto document = kit::open_session(kit::read_file(fixture), testing::ops_services());
  ASSERT_TRUE(document.has_value());
  auto options = sanitise_options(document->store());
  ASSERT_TRUE(options.has_value());
  SanitiseReport report;
  std::set<records::ElementId> touched;
  WorkBudget budget;
  ASSERT_TRUE(strip_hidden_annotations(document->store(), *options, report, touched, budget).has_value());
  std::map<HiddenKeptKind, std::uint32_t> kept;
  for (const HiddenKept& entry : report.hidden_kept) kept[entry.kind] += entry.count;
  EXPECT_EQ(kept, (std::map<HiddenKeptKind, std::uint32_t>{{HiddenKeptKind::FormField, 1},
                                                            {HiddenKeptKind::UndecidedLayer, 1},
                                                            {HiddenKeptKind::RedactionMark, 1}}));
  EXPECT_EQ(report.hidden_content.size(), 4u);

  std::string saved;
  ASSERT_TRUE(
      save::full_rewrite(save::FullRewriteRequest{document->store(), {}, {}, {}, save::SaveOptions{}}, saved).has_value());
  const fs::path out = folder.path() / "saved.pdf";
  kit::write_file(out, saved);
  EXPECT_EQ(kit::run_command({"qpdf", "--check", out.string()}).exit_code, 0);
  const auto names = kit::run_command({kit::python3(), "-c", std::string(kAnnotationNames), out.string()});
  ASSERT_EQ(names.exit_code, 0) << names.output;
  EXPECT_EQ(Json::parse(names.output), Json({"redact", "reply", "rollover", "widget"}));
  const auto irt = kit::run_command(
      {kit::python3(), "-c",
       "import sys, pikepdf\n"
       "pdf = pikepdf.open(sys.argv[1])\n"
       "print(['/IRT' in a for a in pdf.pages[0].obj.Annots if str(a.NM) == 'reply'])\n",
       out.string()});
  EXPECT_EQ(irt.output, "[False]\n");
  // Nothing changes outside the removed annotations (at 72 dpi, y from the top) and
  // what lies beyond the crop box, which a renderer drawing the media box shows. Both
  // renderers draw a normal appearance whose own layer is off, so its rectangle may
  // change.
  const std::vector<kit::PixelRect> removed_areas{
      {20, 250, 50, 280}, {60, 250, 90, 280}, {100, 190, 130, 220}, {200, 0, 300, 300}};
  for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
    const auto before = kit::render_page(renderer, fixture, 1);
    const auto after = kit::render_page(renderer, out, 1);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(kit::changed_pixels_outside(*before, *after, removed_areas), 0u);
  }
}

}  // namespace
}  // namespace osmirapdf::ops::hidden_annotations_test
