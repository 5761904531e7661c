// Images made by Pillow, ImageMagick and exiftool, each written into a one-page
// document drawn upright at its displayed size, then read back by the trusted tools:
// qpdf checks the file, pdfimages lists and extracts the image, and pdftoppm and
// mutool draw the page, against Pillow's reading of the source.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/build/surface/image.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::build {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::run_command;

// Reads in binary mode so that no byte is translated, which the byte-for-byte JPEG comparison
// depends on. A file that cannot be opened gives an empty string rather than an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The script is run in three modes: "make" fills a folder and prints a JSON manifest, "extracted"
// compares what pdfimages took out with the source, and "rendered" compares a drawn page with it.
std::string fixtures_script() { return OSMIRA_IMAGE_FIXTURES; }

// The folder and manifest are static, so the images are made once for the suite. TearDownTestSuite
// frees both pointers.
class ImageToolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of one another's folders.
    folder_ = new fs::path(fs::temp_directory_path() / ("osmira-image-tools-" + std::to_string(::getpid())));
    fs::remove_all(*folder_);
    fs::create_directories(*folder_ / "images");
    const auto made =
        run_command({osmirapdf::testing::python3(), fixtures_script(), "make", (*folder_ / "images").string()});
    // A failed run returns here, before its error output could be parsed as JSON.
    ASSERT_EQ(made.exit_code, 0) << made.output;
    manifest_ = new nlohmann::json(nlohmann::json::parse(made.output));
  }
  static void TearDownTestSuite() {
    // Setting the variable to any value, even an empty one, keeps the images, documents and drawn
    // pages for inspection.
    if (std::getenv("OSMIRA_KEEP_IMAGES") == nullptr) fs::remove_all(*folder_);
    delete folder_;
    delete manifest_;
  }

  // A one-page document whose page is the image's displayed size and draws it upright.
  static fs::path write_document(const std::string& name, const DecodedImage& image) {
    cos::ObjectStore store(osmirapdf::testing::open_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                             "<< /Type /Pages /Kids [] /Count 0 >>"}));
    auto written = write_image_xobject(store, image);
    EXPECT_TRUE(written) << written.error().message();
    // The failure is already recorded; the empty path tells the caller to stop before running any
    // tool.
    if (!written) return {};
    // Orientations 5 to 8 swap the axes: a 40 × 20 image with orientation 6 gets a page 20 wide
    // and 40 high.
    const bool turned = image.orientation >= 5;
    const double w = turned ? image.height : image.width;
    const double h = turned ? image.width : image.height;
    // PDF paints an image into the unit square, so this one matrix has to carry both the turn and
    // the scaling to w by h points.
    const model::Matrix m = model::matrix_concat(upright_matrix(image.orientation), {w, 0, 0, h, 0, 0});
    std::string content = "q";
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) content += " " + syntax::format_real(v);
    content += " cm /Im0 Do Q\n";

    osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [100 0 R] /Count 1 >>");
    // Numbers 1 and 2 are rewritten above, and the rest are copied up to the image's own number.
    // This relies on the image being numbered after the objects it refers to, and on the numbers
    // staying below 100, where the page begins.
    for (std::uint32_t number = 3; number <= written->number; ++number) {
      auto object = store.get_object({number, 0});
      EXPECT_TRUE(object && *object);
      if (object && *object) pdf.object(number, syntax::object_to_bytes(***object));
    }
    pdf.object(100, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + syntax::format_real(w) + " " +
                        syntax::format_real(h) + "] /Resources << /XObject << /Im0 " +
                        std::to_string(written->number) + " 0 R >> >> /Contents 101 0 R >>");
    // The length covers the content alone; the newline before endstream lies outside it.
    pdf.object(101, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    pdf.table("/Size 102 /Root 1 0 R");
    const fs::path path = *folder_ / (name + ".pdf");
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // tool opens it.
    std::ofstream(path, std::ios::binary) << pdf.bytes();
    return path;
  }

  static fs::path* folder_;
  static nlohmann::json* manifest_;
};

fs::path* ImageToolsTest::folder_ = nullptr;
nlohmann::json* ImageToolsTest::manifest_ = nullptr;

// pdfimages -list's rows: type, width, height, color, comp, bpc, enc.
std::vector<std::vector<std::string>> listed_images(const fs::path& pdf) {
  // The exit code is not checked here: a listing that fails yields no image rows, and the caller's
  // row count catches that.
  const auto listed = run_command({"pdfimages", "-list", pdf.string()});
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(listed.output);
  std::string line;
  // The first two lines are the column headings and the rule below them.
  for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    std::string field;
    while (fields >> field) row.push_back(field);
    // Fields 0 and 1, the page and image numbers, are dropped; fields 2 to 8 are the seven that
    // the test compares.
    if (row.size() >= 9) rows.push_back({row.begin() + 2, row.begin() + 9});
  }
  return rows;
}

TEST_F(ImageToolsTest, WrittenImagesReadBackAsTheirSources) {
  // Without a minimum, an empty manifest would let the loop below pass without testing anything.
  ASSERT_GT(manifest_->size(), 30u);
  for (const auto& entry : *manifest_) {
    const std::string name = entry["name"];
    SCOPED_TRACE(name);
    const std::string bytes = read_file(entry["file"].get<std::string>());
    const SharedImage image = decode_image(bytes);
    ASSERT_NE(image, nullptr);
    const bool jpeg = entry["kind"] == "jpeg";
    const std::string colour = entry["colour"];
    EXPECT_EQ(image->data_kind, jpeg ? ImageData::KeptJpeg : ImageData::RawSamples);
    EXPECT_EQ(colour_space_name(image->colour_space),
              colour == "gray" ? "DeviceGray" : colour == "rgb" ? "DeviceRGB" : "DeviceCMYK");
    EXPECT_EQ(image->bits, entry["bits"].get<int>());
    EXPECT_EQ(image->alpha.has_value(), entry["alpha"].get<bool>());
    EXPECT_EQ(image->orientation, entry["orientation"].get<int>());
    EXPECT_EQ(image->inverted, entry.value("inverted", false));

    const fs::path pdf = write_document(name, *image);
    ASSERT_FALSE(pdf.empty());
    const auto checked = run_command({"qpdf", "--check", pdf.string()});
    EXPECT_EQ(checked.exit_code, 0) << checked.output;

    const auto rows = listed_images(pdf);
    // An image with alpha is listed twice, the image itself first and its soft mask second.
    ASSERT_EQ(rows.size(), image->alpha ? 2u : 1u);
    const std::vector<std::string> expected_row = {
        "image", std::to_string(image->width), std::to_string(image->height), colour == "cmyk" ? "cmyk" : colour,
        colour == "gray" ? "1" : colour == "rgb" ? "3" : "4", std::to_string(image->bits), jpeg ? "jpeg" : "image"};
    EXPECT_EQ(rows[0], expected_row);
    if (image->alpha) {
      EXPECT_EQ(rows[1], (std::vector<std::string>{"smask", std::to_string(image->width),
                                                   std::to_string(image->height), "gray", "1",
                                                   std::to_string(image->bits), "image"}));
    }

    const fs::path out = *folder_ / (name + "-out");
    fs::create_directories(out);
    if (jpeg) {
      ASSERT_EQ(run_command({"pdfimages", "-j", pdf.string(), (out / "x").string()}).exit_code, 0);
      EXPECT_EQ(read_file(out / "x-000.jpg"), bytes) << "the JPEG comes back byte for byte";
    } else {
      ASSERT_EQ(run_command({"pdfimages", "-png", pdf.string(), (out / "x").string()}).exit_code, 0);
      std::vector<std::string> compare = {osmirapdf::testing::python3(), fixtures_script(), "extracted",
                                          entry["file"], (out / "x-000.png").string()};
      // The mask is the second image extracted, hence 001; the script takes it as an extra
      // argument.
      if (image->alpha) compare.push_back((out / "x-001.png").string());
      const auto same = run_command(compare);
      EXPECT_EQ(same.exit_code, 0) << same.output;
    }

    // At 72 dpi one point becomes one pixel, so the drawn page has the image's displayed size and
    // can be compared without resampling.
    for (const bool mupdf : {false, true}) {
      SCOPED_TRACE(mupdf ? "mutool" : "pdftoppm");
      // With -singlefile, pdftoppm adds .ppm to the root name it is given, which is why its
      // command below names the file without the extension.
      const fs::path ppm = out / (mupdf ? "mutool.ppm" : "pdftoppm.ppm");
      const auto drawn =
          mupdf ? run_command({"mutool", "draw", "-q", "-r", "72", "-o", ppm.string(), pdf.string(), "1"})
                : run_command({"pdftoppm", "-r", "72", "-singlefile", pdf.string(),
                               (out / "pdftoppm").string()});
      ASSERT_EQ(drawn.exit_code, 0) << drawn.output;
      std::vector<std::string> compare = {osmirapdf::testing::python3(), fixtures_script(), "rendered",
                                          entry["file"], ppm.string()};
      if (entry.value("ignores_transparency", false)) compare.push_back("opaque");
      if (colour == "cmyk") compare.push_back("cmyk");
      const auto same = run_command(compare);
      EXPECT_EQ(same.exit_code, 0) << same.output;
    }
  }
}

}  // namespace
}  // namespace osmirapdf::build
