// Content in a hidden layer inside forms, tiling patterns and glyph procedures: what
// goes, what stays and why, how the stream is stored again, and on a real document
// with layers that are off, that every page still looks as it did.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/ops/sanitise/hidden/stream_layers.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::stream_layers_test {
namespace {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;

// Encodes data for /ASCIIHexDecode: two digits for each byte, high half first, and > as the end
// mark, so "/OC" becomes 2F4F43>. The loop reads unsigned char because a negative char would index
// before the start of the digit table.
std::string hex(std::string_view data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : data) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + ">";
}

// A page drawing form 10 and showing /T3, with group 20 off; `more` adds objects and
// may replace 10.
Document layered(std::map<std::uint32_t, std::string> more) {
  // Plain assignment overrides what the caller passed, so objects 1 to 4, 20 and 31 are the same
  // in every case. Objects 12, 13 and 30 go in with try_emplace, which leaves a caller's own
  // version alone. No object 10 is added here: the page's /F resolves to a form only when the
  // caller supplies one.
  more[1] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R] /D << /OFF [20 0 R] >> >> >>";
  more[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  more[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /XObject << /F 10 0 R "
            ">> /Font << /T3 31 0 R >> >> >>";
  // The page draws the form and then shows the letter a, so both object 10 and glyph procedure 30
  // are in use on it.
  more[4] = testing::stream_object("", "/F Do BT /T3 10 Tf (a) Tj ET");
  more.try_emplace(12, testing::stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                                              "/DeviceGray /BitsPerComponent 8",
                                              "x"));
  more.try_emplace(13, testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f"));
  more[20] = "<< /Type /OCG /Name (off) >>";
  more.try_emplace(30, testing::stream_object("", "0 0 d0"));
  // Code 97 is the letter a and maps to glyph /a, object 30. The layer name L0 stands in the
  // font's resources, which is where a glyph procedure without its own /Resources finds it.
  more[31] = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] /CharProcs << /a 30 0 "
             "R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [10] /Resources << "
             "/Properties << /L0 20 0 R >> >> >>";
  return testing::open_with_objects(kit::PdfFixture(), 1, more);
}

// The data is stored as given: a caller that names a /Filter in extra must pass data already
// encoded for it, or broken on purpose.
std::string form(const std::string& resources, std::string_view data, const std::string& extra = "") {
  return testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << " + resources + " >> " +
                                    extra,
                                data);
}

// Failures come back as words, so a mismatch in a comparison tells a missing or non-stream object
// ("none") from one whose filters fail ("undecodable").
std::string decoded(const Document& document, std::uint32_t number) {
  auto value = document.store().get_object(syntax::ObjectId{number, 0});
  // The order matters: a failed lookup, then an empty result, then an object that is no stream,
  // each test making the next dereference valid.
  if (!value || !*value || (**value)->as_stream() == nullptr) return "none";
  auto data = document.store().stream_data(*(**value)->as_stream());
  return data ? *data : "undecodable";
}

// The holder comes before the object here, the reverse of the field order in SanitiseItem, because
// the object is optional: paths have none, while a removed image names its own number.
// layer_item("xobject", 10, 12) means that image 12 was taken out of form 10.
SanitiseItem layer_item(std::string_view subtype, std::uint32_t holder, std::optional<std::uint32_t> object = {}) {
  return SanitiseItem{SanitiseItemKind::LayerContent, object, holder, std::nullopt, std::string(subtype), std::nullopt};
}

TEST(StreamLayersTest, HiddenLayerContentLeavesFormsPatternsAndGlyphs) {
  // Resources that define both the hidden layer L0 and an image Im, so a case can watch which of
  // the two names survives pruning.
  const std::string hidden_image = "/Properties << /L0 20 0 R >> /XObject << /Im 12 0 R >>";
  using Texts = std::vector<std::pair<std::uint32_t, std::string>>;
  struct Case {
    const char* name;
    std::map<std::uint32_t, std::string> objects;
    std::vector<SanitiseItem> items;
    std::vector<HiddenKept> kept;
    Texts data_after;  // decoded, spaces and line ends squeezed
    Texts written;     // found in the object as written
    Texts absent;      // not found there
    // Numbers of the XObjects that had a drawing operator removed. This does not mean that nothing
    // draws them any more: in the second case one /Im Do goes and another stays, and 12 is listed
    // all the same.
    std::set<std::uint32_t> removed_xobjects;
  };
  // A removed path leaves n, which ends a path without painting. Names are pruned only when the
  // remaining content cannot need them: in the first case Im goes but L0 stays, as BDC still uses
  // it. In the third, form 13 has no /Resources and could look names up in those of the form
  // drawing it, so Im stays although its only visible use is gone. Text in mode 7 stays because it
  // adds to the clipping path, and removing it would change what later content shows.
  const Case cases[] = {
      {"a form wholly in a hidden layer, stored unfiltered and its resources pruned",
       {{10, form(hidden_image, hex("/OC /L0 BDC 0 0 5 5 re f /Im Do EMC"), "/Filter /ASCIIHexDecode")}},
       {layer_item("path", 10), layer_item("xobject", 10, 12)},
       {},
       {{10, "/OC /L0 BDC n EMC"}},
       {{10, "/Resources << /Properties << /L0 20 0 R >> /XObject << >> >>"}},
       {{10, "/Filter"}},
       {12}},
      {"a name that content staying still uses is kept",
       {{10, form(hidden_image, "/OC /L0 BDC /Im Do EMC /Im Do")}},
       {layer_item("xobject", 10, 12)},
       {},
       {{10, "/Im Do"}},
       {{10, "/XObject << /Im 12 0 R >>"}},
       {},
       {12}},
      {"resources holding a form without its own keep every name",
       {{10, form("/Properties << /L0 20 0 R >> /XObject << /Im 12 0 R /Inner 13 0 R >>",
                  "/OC /L0 BDC /Im Do EMC /Inner Do")}},
       {layer_item("xobject", 10, 12)},
       {},
       {{10, "/Inner Do"}},
       {{10, "/XObject << /Im 12 0 R /Inner 13 0 R >>"}},
       {},
       {12}},
      {"hidden text that adds to the clip stays",
       {{10, form("/Properties << /L0 20 0 R >> /Font << /T3 31 0 R >>", "/OC /L0 BDC BT 7 Tr /T3 5 Tf (a) Tj ET EMC")}},
       {},
       {HiddenKept{HiddenKeptKind::NotRemovable, 10, std::nullopt, 1}},
       {{10, "/OC /L0 BDC BT 7 Tr /T3 5 Tf (a) Tj ET EMC"}},
       {},
       {},
       {}},
      {"an undecodable form is reported and left as it is",
       {{10, form(hidden_image, "not deflated", "/Filter /FlateDecode")}},
       {},
       {HiddenKept{HiddenKeptKind::UnreadableContent, 10, std::nullopt, 1}},
       {},
       {{10, "/Filter /FlateDecode"}},
       {},
       {}},
      {"a glyph procedure keeps its Resources as they were",
       {{30, testing::stream_object("", "10 0 d0 /OC /L0 BDC 0 0 5 5 re f EMC")}},
       {layer_item("path", 30)},
       {},
       {{30, "10 0 d0 n"}},
       {},
       {{30, "/Resources"}},
       {}},
      {"an undecided layer stays",
       {{10, form("/Properties << /L1 << /Type /OCG >> >>", "/OC /L1 BDC 0 0 5 5 re f EMC")}},
       {},
       {HiddenKept{HiddenKeptKind::UndecidedLayer, 10, std::nullopt, 1}},
       {{10, "/OC /L1 BDC 0 0 5 5 re f EMC"}},
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scrub edits the document's store, so each case opens a fresh one.
    Document document = layered(c.objects);
    // Counted after opening, so records that may come from building the document do not enter the
    // comparison at the end.
    const std::size_t records_before = document.store().journal().size();
    auto options = sanitise_options(document.store());
    ASSERT_TRUE(options.has_value());
    SanitiseReport report;
    // Large enough that none of these cases reaches it; running out is tried separately at the
    // end.
    WorkBudget budget(1'000'000);
    ContentRewriteContext context;
    const auto scrubbed = scrub_stream_layers(document.store(), *options, report, context, budget);
    ASSERT_TRUE(scrubbed.has_value()) << scrubbed.error().message();
    // Items list what was taken out and hidden_kept what was found but left in place with its
    // reason; a case that can remove nothing has only the second.
    EXPECT_EQ(report.hidden_content, c.items);
    EXPECT_EQ(report.hidden_kept, c.kept);
    // The rewriter's choice of spaces and line ends is not part of what is tested. Runs of them
    // become one space and those at either end are dropped, so "/Im  Do\n" compares as "/Im Do".
    for (const auto& [number, data] : c.data_after) {
      std::string squeezed;
      for (const char ch : decoded(document, number)) {
        const bool space = ch == ' ' || ch == '\n';
        // With nothing collected yet the space would lead the text, and after another space it
        // would repeat one; both are skipped.
        if (space && (squeezed.empty() || squeezed.back() == ' ')) continue;
        squeezed += space ? ' ' : ch;
      }
      if (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
      EXPECT_EQ(squeezed, data) << number;
    }
    // These look at the stored object and not at decoded data, which is how a dropped /Filter or a
    // pruned name becomes visible.
    for (const auto& [number, text] : c.written) {
      EXPECT_NE(testing::object_text(document, number).find(text), std::string::npos) << number << " " << text;
    }
    for (const auto& [number, text] : c.absent) {
      EXPECT_EQ(testing::object_text(document, number).find(text), std::string::npos) << number << " " << text;
    }
    EXPECT_EQ(context.removed_xobjects, c.removed_xobjects);
    // A stream that loses nothing must not be written back unchanged, since even that would add a
    // record to the journal.
    if (c.items.empty()) {
      EXPECT_EQ(document.store().journal().size(), records_before) << "nothing was written";
    }
  }
  {
    SCOPED_TRACE("a budget that runs out");
    Document document = layered({{10, form(hidden_image, "/OC /L0 BDC /Im Do EMC")}});
    auto options = sanitise_options(document.store());
    ASSERT_TRUE(options.has_value());
    SanitiseReport report;
    // Too little even for this one short form. The scrub then has to fail with SanitiseLimit
    // instead of returning success for content it did not get through.
    WorkBudget budget(20);
    ContentRewriteContext context;
    const auto scrubbed = scrub_stream_layers(document.store(), *options, report, context, budget);
    ASSERT_FALSE(scrubbed.has_value());
    EXPECT_EQ(scrubbed.error().kind(), OpError::Kind::SanitiseLimit);
  }
}

// The microtype manual draws a form whose content lies in four layers, all on; with
// two of them turned off by pikepdf, taking their content out of the form leaves every
// page looking and reading as the renderers already show it.
TEST(StreamLayersTest, ARealManualLooksAndReadsAsBeforeWithoutTheContentOfLayersThatAreOff) {
  const fs::path manual = "/usr/share/doc/texlive-doc/latex/microtype/microtype.pdf";
  // The test needs the TeX documentation installed and is skipped, not failed, where it is absent.
  if (!fs::exists(manual)) GTEST_SKIP() << "the microtype manual is missing";
  const kit::TempDir folder;
  const fs::path fixture = folder.path() / "layers-off.pdf";
  // The script takes the two groups out of /ON and does not add them to /OFF. That turns a group
  // off only where the configuration's /BaseState is /OFF, as a group named in neither list
  // follows the base state.
  const auto made = kit::run_command(
      {kit::python3(), "-c",
       "import sys, pikepdf\n"
       "pdf = pikepdf.open(sys.argv[1])\n"
       "d = pdf.Root.OCProperties.D\n"
       "d.ON = pikepdf.Array([g for g in d.ON if str(g.Name) not in ('canvas', 'bounding-boxes')])\n"
       "pdf.save(sys.argv[2])\n",
       manual.string(), fixture.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;

  // The unchanged manual goes first as a control: the scrub must find nothing to remove in it.
  // Only the copy with layers turned off goes on to saving and rendering.
  for (const fs::path& file : {manual, fixture}) {
    SCOPED_TRACE(file.filename().string());
    const bool layers_off = file == fixture;
    auto document = kit::open_session(kit::read_file(file), testing::ops_services());
    ASSERT_TRUE(document.has_value());
    auto options = sanitise_options(document->store());
    ASSERT_TRUE(options.has_value());
    SanitiseReport report;
    WorkBudget budget;
    ContentRewriteContext context;
    const auto scrubbed = scrub_stream_layers(document->store(), *options, report, context, budget);
    ASSERT_TRUE(scrubbed.has_value()) << scrubbed.error().message();
    if (!layers_off) {
      EXPECT_TRUE(report.hidden_content.empty());
      EXPECT_TRUE(document->store().journal().empty()) << "with every layer of the form on, nothing is written";
      continue;
    }
    // Without this the comparisons below would also pass for a scrub that had done nothing.
    ASSERT_FALSE(report.hidden_content.empty());
    // Many items can come from one form, so their holders are gathered in a set, and its size of 1
    // shows that they all name the same one.
    std::set<std::uint32_t> holders;
    for (const SanitiseItem& item : report.hidden_content) {
      EXPECT_EQ(item.kind, SanitiseItemKind::LayerContent);
      if (item.holder) holders.insert(*item.holder);
    }
    EXPECT_EQ(holders.size(), 1u) << "the items name the form they were taken from";

    std::string saved;
    ASSERT_TRUE(save::full_rewrite(save::FullRewriteRequest{document->store(), {}, {}, {}, save::SaveOptions{}}, saved)
                    .has_value());
    const fs::path out = folder.path() / "scrubbed.pdf";
    kit::write_file(out, saved);
    // qpdf returns 0 only when it has neither errors nor warnings to report, so a file that is
    // merely readable does not pass.
    EXPECT_EQ(kit::run_command({"qpdf", "--check", out.string()}).exit_code, 0);
    // The text is compared with the fixture's and not the manual's, because the fixture already
    // has the two layers off.
    EXPECT_EQ(kit::run_command({"pdftotext", out.string(), "-"}).output,
              kit::run_command({"pdftotext", fixture.string(), "-"}).output);
    const int pages = kit::qpdf_page_count(fixture);
    // Two renderers with separate PDF implementations, so a difference that one of them happens to
    // hide can still show in the other.
    for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
      for (int page = 1; page <= pages; ++page) {
        const auto before = kit::render_page(renderer, fixture, page);
        const auto after = kit::render_page(renderer, out, page);
        ASSERT_TRUE(before && after) << page;
        // The empty list exempts no part of the page, so not a single pixel may differ.
        EXPECT_EQ(kit::changed_pixels_outside(*before, *after, {}), 0u) << page;
      }
    }
  }
}

}  // namespace
}  // namespace osmirapdf::ops::stream_layers_test
