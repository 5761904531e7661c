// Stamps as a reader sees them: a document of drawn stamps, rendered by pdftoppm,
// mutool and PDFium, which must agree with each other; its fonts as pdffonts lists
// them, its text as pdftotext reads it, and image stamps standing upright.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "annotation_renders.hpp"
#include "appearance_support.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/render/pdfium.hpp"
#include "osmirapdf/render/renderer.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/grey_image.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::build {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::run_command;
using testing::document_of;
using testing::expect_renderers_agree;
using testing::Pixmap;
using testing::Placed;
using testing::Renders;

constexpr int kPageWidth = 612;
constexpr int kPageHeight = 792;

Placed placed(cos::ObjectStore& store, const annot_spec::Stamp& stamp, AnnotationAppearanceRequest request) {
  request.spec = stamp;
  auto form = appearance_builder()->annotation_appearance(store, request);
  EXPECT_TRUE(form) << (form ? "" : form.error().message());
  return {form.value_or(FinishedCanvas{}), stamp.rect};
}

annot_spec::Stamp dynamic_stamp(WireRect rect, std::uint16_t rotation) {
  return {rect, rotation, stamp_kind::Dynamic{{{"CHECKED", "by Ada Lovelace", "2026-12-29 10:15"},
                                               DynamicStampStyle::Green}}};
}

// Sixteen standard stamps, a dynamic stamp upright and turned three ways, and a
// standard and a dynamic stamp at half opacity.
std::vector<Placed> stamp_page(cos::ObjectStore& store, ColourModel model) {
  AnnotationAppearanceRequest request{.colour_model = model};
  std::vector<Placed> page;
  for (int i = 0; i < 16; ++i) {
    const double x = 20 + (i % 4) * 148;
    const double y = 700 - (i / 4) * 56;
    page.push_back(placed(store, {{x, y, x + 130, y + 40}, 0, stamp_kind::Standard{static_cast<StandardStamp>(i)}},
                          request));
  }
  page.push_back(placed(store, dynamic_stamp({20, 380, 200, 450}, 0), request));
  page.push_back(placed(store, dynamic_stamp({230, 300, 300, 480}, 90), request));
  page.push_back(placed(store, dynamic_stamp({320, 380, 500, 450}, 180), request));
  page.push_back(placed(store, dynamic_stamp({520, 300, 590, 480}, 270), request));
  request.opacity = 0.5;
  page.push_back(placed(store, dynamic_stamp({20, 200, 200, 270}, 0), request));
  page.push_back(placed(store, {{230, 200, 410, 250}, 0, stamp_kind::Standard{StandardStamp::TopSecret}}, request));
  return page;
}

TEST(StampRendersTest, TheThreeRenderersAgreeOnEveryStampInRgbAndCmyk) {
  cos::ObjectStore store = testing::appearance_store();
  const std::vector<std::vector<Placed>> pages = {stamp_page(store, ColourModel::Rgb),
                                                  stamp_page(store, ColourModel::Cmyk)};
  const std::string bytes = document_of(store, pages);
  osmirapdf::testing::TempDir dir;
  const fs::path file = dir.path() / "stamps.pdf";
  osmirapdf::testing::write_file(file, bytes);
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(run_command({"qpdf", "--check", file.string()})));

  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const Renders renders = expect_renderers_agree(file, bytes, page);
    // The Approved stamp, at the top left, in its green either way (each renderer
    // turns CMYK into its own RGB).
    for (std::size_t r = 0; r < renders.pixmaps.size(); ++r) {
      const Pixmap& pixmap = renders.pixmaps[r];
      int green = 0;
      for (int y = kPageHeight - 740; y < kPageHeight - 700; ++y) {
        for (int x = 20; x < 150; ++x) {
          const std::uint8_t* p = pixmap.at(x, y);
          green += p[1] > p[0] + 20 && p[1] > p[2] + 15;
        }
      }
      EXPECT_GT(green, 200) << renders.names[r];
    }
  }

  // The dynamic stamps' fonts are the standard ones, named and not embedded.
  const auto fonts = run_command({"pdffonts", file.string()});
  ASSERT_EQ(fonts.exit_code, 0);
  for (const std::string name : {"Helvetica-Bold ", "Helvetica "}) {
    const auto at = fonts.output.find("\n" + name);
    ASSERT_NE(at, std::string::npos) << fonts.output;
    const std::string row = fonts.output.substr(at + 1, fonts.output.find('\n', at + 1) - at - 1);
    EXPECT_NE(row.find(" Type 1 "), std::string::npos) << row;
    EXPECT_NE(row.find(" WinAnsi "), std::string::npos) << row;
    EXPECT_NE(row.find(" no "), std::string::npos) << row;
  }

  // The upright dynamic stamp's area alone: the turned ones read in their own order.
  const auto text = run_command({"pdftotext", "-layout", "-f", "1", "-l", "1", "-x", "20", "-y",
                                 std::to_string(kPageHeight - 450), "-W", "180", "-H", "70", file.string(), "-"});
  ASSERT_EQ(text.exit_code, 0);
  const auto checked = text.output.find("CHECKED");
  const auto by = text.output.find("by Ada Lovelace");
  const auto when = text.output.find("2026-12-29 10:15");
  ASSERT_NE(checked, std::string::npos) << text.output;
  EXPECT_LT(checked, by) << text.output;
  EXPECT_LT(by, when) << text.output;
  EXPECT_NE(when, std::string::npos);
}

// A picture whose top-left quarter is red and the rest blue; the PNG's bottom-right
// quarter is transparent, the JPEG stored turned a quarter to the left, with the
// Exif orientation 6 that turns it back.
constexpr std::string_view kPictures = R"py(
import subprocess, sys
from PIL import Image
def upright(mode):
    image = Image.new(mode, (60, 40), (40, 60, 200, 255) if mode == "RGBA" else (40, 60, 200))
    for y in range(40):
        for x in range(60):
            if x < 30 and y < 20:
                image.putpixel((x, y), (230, 20, 20, 255) if mode == "RGBA" else (230, 20, 20))
            elif mode == "RGBA" and x >= 30 and y >= 20:
                image.putpixel((x, y), (0, 0, 0, 0))
    return image
upright("RGBA").save(sys.argv[1] + "/corner.png")
upright("RGB").rotate(90, expand=True).save(sys.argv[1] + "/turned.jpg", quality=95)
subprocess.run(["exiftool", "-q", "-overwrite_original", "-Orientation=6", "-n", sys.argv[1] + "/turned.jpg"], check=True)
)py";

constexpr std::string_view kSoftMask = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for annot in pdf.pages[0].Annots:
    image = annot.AP.N.Resources.XObject.Im0
    print(image.Width, image.Height, "/SMask" in image)
)py";

bool red(const std::uint8_t* p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; }

TEST(StampRendersTest, ImageStampsStandUprightWithTheirSoftMask) {
  osmirapdf::testing::TempDir dir;
  ASSERT_EQ(run_command({osmirapdf::testing::python3(), "-c", std::string(kPictures), dir.path().string()}).exit_code,
            0);
  const BlobId jpeg{1};
  const BlobId png{2};
  const EditBlobs blobs{
      {jpeg, std::make_shared<const syntax::Bytes>(osmirapdf::testing::read_file(dir.path() / "turned.jpg"))},
      {png, std::make_shared<const syntax::Bytes>(osmirapdf::testing::read_file(dir.path() / "corner.png"))},
  };
  cos::ObjectStore store = testing::appearance_store();
  AnnotationAppearanceRequest request{.blobs = &blobs};
  const WireRect left{50, 500, 250, 700};
  const WireRect right{300, 500, 500, 700};
  const std::vector<std::vector<Placed>> pages = {{placed(store, {left, 0, stamp_kind::Image{jpeg}}, request),
                                                   placed(store, {right, 0, stamp_kind::Image{png}}, request)}};
  const std::string bytes = document_of(store, pages);
  const fs::path file = dir.path() / "images.pdf";
  osmirapdf::testing::write_file(file, bytes);
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(run_command({"qpdf", "--check", file.string()})));

  const Renders renders = expect_renderers_agree(file, bytes, 1);
  // Each picture is 200 by 133⅓ points, centred in its square: its top-left quarter
  // red, its other corners not.
  const double top = kPageHeight - (600 + 200.0 / 3);
  const double bottom = kPageHeight - (600 - 200.0 / 3);
  for (std::size_t r = 0; r < renders.pixmaps.size(); ++r) {
    const Pixmap& pixmap = renders.pixmaps[r];
    for (const WireRect& square : {left, right}) {
      SCOPED_TRACE(renders.names[r] + (square == left ? ": the JPEG" : ": the PNG"));
      const auto at = [&](double fx, double fy) {
        return pixmap.at(static_cast<int>(square.x0 + fx * 200), static_cast<int>(top + fy * (bottom - top)));
      };
      EXPECT_TRUE(red(at(0.2, 0.2)));
      EXPECT_FALSE(red(at(0.8, 0.2)));
      EXPECT_FALSE(red(at(0.2, 0.8)));
      EXPECT_FALSE(red(at(0.8, 0.8)));
    }
  }

  const auto masks = run_command({osmirapdf::testing::python3(), "-c", std::string(kSoftMask), file.string()});
  ASSERT_EQ(masks.exit_code, 0);
  // The JPEG as stored, 40 by 60 and opaque; the PNG, 60 by 40 with its mask.
  EXPECT_EQ(masks.output, "40 60 False\n60 40 True\n");
}

}  // namespace
}  // namespace osmirapdf::build
