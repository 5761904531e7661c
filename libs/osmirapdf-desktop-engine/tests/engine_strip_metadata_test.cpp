// Stripping metadata through the real engine program over pipes, saved by the full
// rewrite the strip asks for and read back by the trusted tools: exiftool finds no
// XMP and no document information, qpdf finds no Info and checks the file, and the
// pages draw and read as before. Undone, the document writes out as the original.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/incremental_update.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/qpdf_streams.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine::strip_metadata_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;

const std::string kStripLog = testing::one_op_log("stripMetadata", "{}");

// What exiftool reads out of the file: its [PDF] tags and whether any XMP tag is left.
struct ExifTags {
  std::set<std::string> pdf;
  bool xmp = false;
};

ExifTags exif_tags(const fs::path& file) {
  ExifTags tags;
  std::istringstream lines(kit::run_command({"exiftool", "-a", "-G1", "-s", file.string()}).output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[XMP")) tags.xmp = true;
    if (!line.starts_with("[PDF]")) continue;
    std::istringstream words(line.substr(5));
    std::string tag;
    words >> tag;
    tags.pdf.insert(tag);
  }
  return tags;
}

// exiftool shows nothing of the document information or of a packet: what is left
// under [PDF] comes from the header, the catalog and the form.
void expect_no_metadata_left(const fs::path& file) {
  const ExifTags tags = exif_tags(file);
  EXPECT_FALSE(tags.xmp) << file;
  const std::set<std::string> from_structure{"PDFVersion", "Linearized", "PageCount", "PageMode",
                                             "Language",   "TaggedPDF",  "HasXFA"};
  for (const std::string& tag : tags.pdf) EXPECT_TRUE(from_structure.contains(tag)) << file << ": " << tag;
  EXPECT_EQ(kit::qpdf_trailer_object(file, "/Info"), "null") << file;
}

class EngineStripMetadataTest : public testing::EngineEditSession {
 protected:
  Json stripped(protocol::DocId doc) {
    const records::EditReport report = this->report(doc, edit::Apply{testing::secret_text(kStripLog)});
    EXPECT_TRUE(report.changed);
    EXPECT_TRUE(report.sanitised.has_value());
    return report.sanitised ? Json::parse(*report.sanitised) : Json();
  }
  // Saved as the desktop program saves, with a date and no mode asked for: the strip
  // makes it a full rewrite. Written into the test's folder; the pending output is
  // dropped.
  fs::path write_dated(protocol::DocId doc, const std::string& name) {
    records::SaveRequest request;
    request.metadata_date = "2026-12-29T03:00:00Z";
    const auto answer = saved(doc, protocol::save_job::Write{request});
    const auto* written = std::get_if<records::answer::Written>(&answer);
    EXPECT_NE(written, nullptr);
    if (written != nullptr) { EXPECT_EQ(written->written.mode, records::SaveMode::FullRewrite); }
    const std::string bytes = written != nullptr ? fetch_all(doc, written->written.len, 16u << 20) : "";
    EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(doc, protocol::save_job::Drop{})));
    const fs::path path = dir.path() / name;
    kit::write_file(path, bytes);
    EXPECT_EQ(kit::run_command({"qpdf", "--check", path.string()}).exit_code, 0) << name;
    return path;
  }
  protocol::DocId next_doc = 1;
};

std::string text_of(const fs::path& file) {
  return kit::run_command({"pdftotext", "-layout", file.string(), "-"}).output;
}

Json objects_of(const fs::path& file) {
  Json json = Json::parse(kit::run_command({"qpdf", "--json=2", "--json-key=qpdf", file.string()}).output);
  return json.at("qpdf").at(1);
}

std::vector<std::string> kinds_of(const Json& items) {
  std::vector<std::string> kinds;
  for (const Json& item : items) kinds.push_back(item.at("kind"));
  return kinds;
}

TEST_F(EngineStripMetadataTest, ConformanceClaimsAreReportedAndNothingComesBackOnADatedSave) {
  const fs::path html = dir.path() / "page.html";
  kit::write_file(html,
                  "<html lang=\"en\"><head><title>Strip me</title><meta name=\"author\" content=\"Someone\">"
                  "<meta name=\"keywords\" content=\"a, b\"></head><body><h1>Hello</h1><p>A few lines.</p>"
                  "</body></html>");
  const struct {
    std::string variant;
    std::string warning;
  } rows[] = {
      {"pdf/a-2b", R"({"code":"conformance-claim-removed","pdfa":2})"},
      {"pdf/ua-1", R"({"code":"conformance-claim-removed","pdfua":1})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.variant);
    const fs::path source = dir.path() / (row.variant.substr(4) + ".pdf");
    ASSERT_EQ(
        kit::run_command({"weasyprint", "-q", "--pdf-variant", row.variant, html.string(), source.string()}).exit_code,
        0);
    const protocol::DocId doc = next_doc++;
    open(doc, source);
    const Json report = stripped(doc);
    EXPECT_EQ(report.at("categories"), Json::parse(R"(["history","metadata"])"));
    const auto kinds = kinds_of(report.at("metadata"));
    EXPECT_NE(std::ranges::find(kinds, "info"), kinds.end());
    EXPECT_NE(std::ranges::find(kinds, "xmp"), kinds.end());
    EXPECT_EQ(report.at("warnings"), Json::array({Json::parse(row.warning)}));
    const fs::path saved = write_dated(doc, row.variant.substr(4) + "-stripped.pdf");
    expect_no_metadata_left(saved);
  }
}

// A page's application data, modification date and thumbnails, an image with its own
// packet and a font program a Metadata entry named, given a second revision with two
// private trailer keys.
TEST_F(EngineStripMetadataTest, PageDataAndThumbnailsGoAndWhatTheyShareStays) {
  const fs::path base = dir.path() / "base.pdf";
  const auto made = kit::run_command(
      {kit::python3(), "-c",
       "import sys, pikepdf\n"
       "from pikepdf import Name, Dictionary\n"
       "pdf = pikepdf.new()\n"
       "pdf.add_blank_page(page_size=(200, 200))\n"
       "pdf.add_blank_page(page_size=(200, 200))\n"
       "def image(data):\n"
       "    return pdf.make_stream(data, Type=Name.XObject, Subtype=Name.Image, Width=1, Height=1,\n"
       "                           BitsPerComponent=8, ColorSpace=Name.DeviceGray)\n"
       "only_thumb, drawn, carrier = image(b'\\x10'), image(b'\\x80'), image(b'\\xf0')\n"
       "carrier.Metadata = pdf.make_stream(b'<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>', Subtype=Name.XML)\n"
       "font = pdf.make_stream(b'not a real font program', Length1=23)\n"
       "descriptor = pdf.make_indirect(Dictionary(Type=Name.FontDescriptor, FontName=Name.F,\n"
       "                                          FontFile2=font, Metadata=font))\n"
       "first, second = pdf.pages[0].obj, pdf.pages[1].obj\n"
       "first.PieceInfo = Dictionary(App=Dictionary(Private=1))\n"
       "first.LastModified = pikepdf.String('D:20200101000000Z')\n"
       "first.Thumb = only_thumb\n"
       "second.Thumb = drawn\n"
       "first.Resources = Dictionary(XObject=Dictionary(Im1=drawn, Im2=carrier), Font=Dictionary(\n"
       "    F1=Dictionary(Type=Name.Font, Subtype=Name.TrueType, BaseFont=Name.F, FontDescriptor=descriptor)))\n"
       "first.Contents = pdf.make_stream(b'q 100 0 0 100 50 50 cm /Im1 Do Q')\n"
       "pdf.docinfo['/Title'] = 'Secret'\n"
       "pdf.save(sys.argv[1], static_id=True)\n",
       base.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // The second revision changes only the trailer: the same Root and Info, and two
  // keys of an application's own.
  const Json trailer = objects_of(base).at("trailer").at("value");
  const std::string root_text = trailer.at("/Root");
  const syntax::ObjectId root{static_cast<std::uint32_t>(std::stoul(root_text)), 0};
  const fs::path source = dir.path() / "two-revisions.pdf";
  kit::write_file(source,
                  kit::append_update(kit::read_file(base), {}, root,
                                     "/Info " + trailer.at("/Info").get<std::string>() + " /MyApp (x) /Other true"));

  open(1, source);
  const Json report = stripped(1);
  auto kinds = kinds_of(report.at("metadata"));
  std::ranges::sort(kinds);
  EXPECT_EQ(kinds, (std::vector<std::string>{"info", "last-modified", "metadata-stream", "metadata-stream",
                                             "piece-info", "thumbnail", "thumbnail"}))
      << report.dump();
  EXPECT_EQ(kinds_of(report.at("history")), (std::vector<std::string>{"trailer-entry", "trailer-entry", "revision"}))
      << report.dump();
  const fs::path saved = write_dated(1, "stripped.pdf");
  const std::string bytes = kit::read_file(saved);
  EXPECT_EQ(bytes.find("%%EOF"), bytes.rfind("%%EOF"));
  expect_no_metadata_left(saved);
  // The thumbnail the first page draws is drawn still; the other went.
  const auto before = kit::render_page(kit::Renderer::Pdftoppm, source, 1);
  const auto after = kit::render_page(kit::Renderer::Pdftoppm, saved, 1);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(kit::changed_pixels_outside(*before, *after, {}), 0u);
  std::size_t images = 0;
  const Json written = objects_of(saved);
  for (const auto& [key, object] : written.items()) {
    if (object.contains("stream") && object.at("stream").at("dict").value("/Subtype", "") == "/Image") ++images;
  }
  EXPECT_EQ(images, 2u) << "the drawn image and the one that carried a packet";
}

// In shards, each a test of its own: every file is saved three times and drawn
// twice, which takes minutes on a busy machine of two cores.
constexpr std::size_t kShards = 8;

class EngineStripMetadataCorpusTest : public EngineStripMetadataTest,
                                      public ::testing::WithParamInterface<std::size_t> {};

TEST_P(EngineStripMetadataCorpusTest, EveryCorpusFileStripsSavesAndUndoes) {
  const auto all = kit::metadata_corpus_files();
  std::vector<fs::path> files;
  for (std::size_t i = GetParam(); i < all.size(); i += kShards) files.push_back(all[i]);
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const protocol::DocId doc = next_doc++;
    open(doc, file);
    const fs::path original = write_out(doc, file.stem().string() + "-original.pdf");
    stripped(doc);
    const fs::path saved = write_dated(doc, file.stem().string() + "-stripped.pdf");
    expect_no_metadata_left(saved);
    const int pages = kit::qpdf_page_count(file);
    EXPECT_EQ(kit::qpdf_page_count(saved), pages);
    for (const int page : {1, pages}) {
      const auto before = kit::render_page(kit::Renderer::Pdftoppm, file, page);
      const auto after = kit::render_page(kit::Renderer::Pdftoppm, saved, page);
      ASSERT_TRUE(before && after) << page;
      EXPECT_EQ(kit::changed_pixels_outside(*before, *after, {}), 0u) << page;
    }
    EXPECT_EQ(text_of(saved), text_of(file));
    EXPECT_EQ(report(doc, edit::Undo{}).reversal, records::Reversal::Applied);
    const fs::path undone = write_out(doc, file.stem().string() + "-undone.pdf");
    EXPECT_EQ(objects_of(undone), objects_of(original));
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, EngineStripMetadataCorpusTest, ::testing::Range<std::size_t>(0, kShards));

}  // namespace
}  // namespace osmirapdf::engine::strip_metadata_test
