// Added content built into forms, drawn on a page, saved and drawn again by the
// trusted renderers: images stand upright and keep to their crop, shapes paint their
// inside and nothing outside in every colour mode, and a page of another PDF, turned
// or not, looks as that PDF's own page does scaled into its box, without what its
// optional content hides.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "appearance_support.hpp"
#include "form_page.hpp"
#include "osmirapdf/build/builder/added_content.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "osmirapdf/testing/render_check.hpp"

namespace osmirapdf::build {
namespace {

namespace kit = osmirapdf::testing;
namespace colour = content::colour;
using kit::Pixmap;
using kit::Renderer;

// The unit square, from its top-left corner with y downward, onto the page rectangle
// whose top-left corner is (x, top).
std::array<double, 6> onto_box(double x, double top, double width, double height) {
  return {width, 0, 0, -height, x, top};
}

syntax::ObjectId placed_form(cos::ObjectStore& store, const ContentObjectSpec& spec, const EditBlobs* blobs = nullptr,
                       const cos::ObjectStore* source = nullptr, ColourModel mode = ColourModel::Keep) {
  auto id = build_added_content(store, {.spec = spec, .blobs = blobs, .source = source, .colour_mode = mode});
  EXPECT_TRUE(id) << (id ? "" : id.error().message());
  return id ? *id : syntax::ObjectId{};
}

struct Rgb {
  int r, g, b;
};
Rgb pixel(const Pixmap& pixmap, double x, double y_from_top) {
  const std::uint8_t* p = pixmap.at(static_cast<int>(x), static_cast<int>(y_from_top));
  return {p[0], p[1], p[2]};
}
bool reddish(Rgb c) { return c.r > 150 && c.g < 100 && c.b < 100; }
bool greenish(Rgb c) { return c.g > 120 && c.r < 100 && c.b < 100; }
bool bluish(Rgb c) { return c.b > 150 && c.r < 100 && c.g < 120; }
bool white(Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; }

std::vector<Pixmap> renders_of(const std::string& file) {
  std::vector<Pixmap> out;
  for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
    auto pixmap = kit::render_page(renderer, file, 1);
    EXPECT_TRUE(pixmap);
    if (pixmap) out.push_back(std::move(*pixmap));
  }
  return out;
}

// Quarters red, blue (top), green, yellow (bottom); the PNG's yellow quarter is
// transparent, and the JPEG is stored turned a quarter to the left with the Exif
// orientation 6 that turns it back.
constexpr std::string_view kQuarterPictures = R"py(
import subprocess, sys
from PIL import Image
def upright(mode):
    colours = [(230, 20, 20), (20, 40, 230), (20, 180, 40), (240, 220, 30)]
    image = Image.new(mode, (60, 40))
    for y in range(40):
        for x in range(60):
            c = colours[(x >= 30) + 2 * (y >= 20)]
            alpha = 0 if (x >= 30 and y >= 20) else 255
            image.putpixel((x, y), c + (alpha,) if mode == "RGBA" else c)
    return image
upright("RGBA").save(sys.argv[1] + "/quarters.png")
upright("RGB").rotate(90, expand=True).save(sys.argv[1] + "/turned.jpg", quality=95)
subprocess.run(["exiftool", "-q", "-overwrite_original", "-Orientation=6", "-n", sys.argv[1] + "/turned.jpg"], check=True)
)py";

TEST(AddedContentFilesTest, ImagesStandUprightAndKeepToTheirCrop) {
  kit::TempDir dir;
  ASSERT_EQ(kit::run_command({kit::python3(), "-c", std::string(kQuarterPictures), dir.path().string()}).exit_code, 0);
  const BlobId jpeg{1};
  const BlobId png{2};
  const EditBlobs blobs{
      {jpeg, std::make_shared<const syntax::Bytes>(kit::read_file(dir.path() / "turned.jpg"))},
      {png, std::make_shared<const syntax::Bytes>(kit::read_file(dir.path() / "quarters.png"))},
  };
  cos::ObjectStore store = testing::appearance_store();
  const model::Rect left_half{0, 0, 0.5, 1};
  // Four boxes of 120 by 80, top-left corners at (20, 20), (160, 20), (20, 120) and
  // (160, 120) from the page's top.
  const std::vector<testing::PlacedForm> forms = {
      {placed_form(store, object::Image{.blob = jpeg}, &blobs), onto_box(20, 280, 120, 80)},
      {placed_form(store, object::Image{.blob = jpeg, .crop = left_half}, &blobs), onto_box(160, 280, 120, 80)},
      {placed_form(store, object::Image{.blob = png}, &blobs), onto_box(20, 180, 120, 80)},
      {placed_form(store, object::Image{.blob = png, .crop = left_half}, &blobs), onto_box(160, 180, 120, 80)},
  };
  const std::string file = testing::page_of_forms(store, 300, 300, forms, "images.pdf");
  ASSERT_FALSE(file.empty());
  for (const Pixmap& pixmap : renders_of(file)) {
    const auto at = [&](double left, double top, double fx, double fy) {
      return pixel(pixmap, left + fx * 120, top + fy * 80);
    };
    for (const double top : {20.0, 120.0}) {
      const bool is_png = top > 100;
      SCOPED_TRACE(is_png ? "the PNG" : "the JPEG");
      EXPECT_TRUE(reddish(at(20, top, 0.25, 0.25)));
      EXPECT_TRUE(bluish(at(20, top, 0.75, 0.25)));
      EXPECT_TRUE(greenish(at(20, top, 0.25, 0.75)));
      if (is_png) {
        EXPECT_TRUE(white(at(20, top, 0.75, 0.75)));
      }
      // Cropped to the left half: the right half is the page.
      EXPECT_TRUE(reddish(at(160, top, 0.25, 0.25)));
      EXPECT_TRUE(greenish(at(160, top, 0.25, 0.75)));
      EXPECT_TRUE(white(at(160, top, 0.75, 0.25)));
      EXPECT_TRUE(white(at(160, top, 0.75, 0.75)));
    }
  }
}

TEST(AddedContentFilesTest, ShapesPaintTheirInsideOnlyInEveryColourMode) {
  cos::ObjectStore store = testing::appearance_store();
  std::vector<testing::PlacedForm> forms;
  // Each mode a row, 100 points apart: a red rectangle, a rounded one, and a red
  // ellipse with a dashed blue outline.
  const Stroke outline{colour::Rgb{0, 0, 1}, 4, DashStyle::Dashed};
  const std::vector<ColourModel> modes = {ColourModel::Rgb, ColourModel::Cmyk, ColourModel::Keep};
  for (std::size_t row = 0; row < modes.size(); ++row) {
    const double y = 220 - 100.0 * static_cast<double>(row);
    const std::array<double, 6> at_row{1, 0, 0, 1, 0, y};
    const auto add = [&](object::Shape shape) {
      forms.push_back({placed_form(store, shape, nullptr, nullptr, modes[row]), at_row});
    };
    add({.path = path::Rectangle{{20, 10, 100, 70}}, .fill = colour::Rgb{1, 0, 0}, .stroke = std::nullopt});
    add({.path = path::Rectangle{{120, 10, 200, 70}, 15}, .fill = colour::Cmyk{0, 1, 1, 0}, .stroke = std::nullopt});
    add({.path = path::Ellipse{{220, 10, 300, 70}}, .fill = colour::Rgb{1, 0, 0}, .stroke = outline});
  }
  const std::string file = testing::page_of_forms(store, 320, 320, forms, "shapes.pdf");
  ASSERT_FALSE(file.empty());
  for (const Pixmap& pixmap : renders_of(file)) {
    for (std::size_t row = 0; row < modes.size(); ++row) {
      SCOPED_TRACE("colour mode " + std::to_string(row));
      // Page coordinates of the row, turned into pixels from the top.
      const auto at = [&](double x, double y) { return pixel(pixmap, x, 320 - (220 - 100.0 * row + y)); };
      EXPECT_TRUE(reddish(at(60, 40)));
      EXPECT_TRUE(reddish(at(160, 40)));
      EXPECT_TRUE(reddish(at(260, 40)));
      EXPECT_TRUE(white(at(10, 40)));
      EXPECT_TRUE(white(at(110, 40)));
      // A rounded corner leaves the rectangle's corner to the page; an ellipse its
      // bounding box's corners.
      EXPECT_TRUE(white(at(121, 69)));
      EXPECT_TRUE(white(at(224, 66)));
      EXPECT_TRUE(white(at(60, 85)));
    }
  }
}

kit::Grey crop(const kit::Grey& grey, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  kit::Grey out{width, height, {}};
  out.values.reserve(std::size_t{width} * height);
  for (std::uint32_t row = y; row < y + height; ++row) {
    for (std::uint32_t column = x; column < x + width; ++column) {
      out.values.push_back(row < grey.height && column < grey.width ? grey.at(column, row) : 255);
    }
  }
  return out;
}

// Page 3 of the file drawn into a box as wide as 300 points, beside the source's own
// page 3 drawn by pdftoppm at the box's size: both renderers agree with it.
void expect_page_drawn_like_its_source(const std::string& source_file, const std::string& name) {
  const cos::ObjectStore source(kit::open_bytes(kit::read_file(source_file)));
  auto tree = model::read_page_tree(source.reader());
  ASSERT_TRUE(tree);
  ASSERT_GE(tree->page_count(), 3U);
  auto geometry = model::page_geometry(model::page_at(*tree, 2));
  ASSERT_TRUE(geometry);
  double width = (geometry->x1 - geometry->x0) * geometry->user_unit;
  double height = (geometry->y1 - geometry->y0) * geometry->user_unit;
  if (geometry->rotation % 2 == 1) std::swap(width, height);
  // At 144 dpi the box is a whole number of pixels each way.
  const std::uint32_t box_width = 600;
  const auto box_height = static_cast<std::uint32_t>(std::lround(600 * height / width));
  const double page_width = 340;
  const double page_height = box_height / 2.0 + 40;

  cos::ObjectStore store = testing::appearance_store();
  const syntax::ObjectId form = placed_form(store, object::Form{.page = 2}, nullptr, &source);
  const std::string file = testing::page_of_forms(store, page_width, page_height,
                                                  {{form, onto_box(20, page_height - 20, 300, box_height / 2.0)}},
                                                  name);
  ASSERT_FALSE(file.empty());
  // pdftoppm scales the page before turning it, so a turned page takes the sizes
  // the other way round.
  const bool turned = geometry->rotation % 2 == 1;
  const auto expected = kit::cached_files(
      {"pdftoppm", "-f", "3", "-l", "3", "-scale-to-x", std::to_string(turned ? box_height : box_width),
       "-scale-to-y", std::to_string(turned ? box_width : box_height), "-singlefile", source_file, "<out>/source"});
  ASSERT_EQ(expected.result.exit_code, 0);
  const kit::Grey theirs = kit::read_ppm(expected.folder / "source.ppm");
  ASSERT_EQ(theirs.width, box_width);
  ASSERT_EQ(theirs.height, box_height);
  const testing::Drawn drawn = testing::drawn_page(file, 1, 144);
  for (const kit::Grey* ours : {&drawn.poppler, &drawn.mupdf}) {
    const kit::Agreement agreement = kit::best_agreement(crop(*ours, 40, 40, box_width, box_height), theirs);
    EXPECT_LE(agreement.rmse, 12) << name << (ours == &drawn.poppler ? " in pdftoppm" : " in mutool");
    EXPECT_LE(agreement.far_share, 0.04) << name << (ours == &drawn.poppler ? " in pdftoppm" : " in mutool");
  }
}

TEST(AddedContentFilesTest, APageOfAnotherPdfLooksAsItsOwnPageTurnedOrNot) {
  const std::string asymptote = kit::corpus_file("asymptote.pdf").string();
  expect_page_drawn_like_its_source(asymptote, "asymptote-page.pdf");
  const kit::MadeCopy turned = kit::qpdf_copy(asymptote, {"--rotate=+90:3"});
  ASSERT_TRUE(kit::qpdf_succeeded(turned.made)) << turned.made.output;
  expect_page_drawn_like_its_source(turned.path.string(), "asymptote-turned-page.pdf");
}


TEST(AddedContentFilesTest, WhatTheSourceHidesStaysHidden) {
  // A red square shown, a green one inside hidden optional content, a blue form
  // XObject hidden by its own /OC.
  const std::string content =
      "1 0 0 rg 10 10 30 30 re f /OC /Off BDC 0 1 0 rg 50 10 30 30 re f EMC /Hidden Do";
  const cos::ObjectStore source(kit::open_objects(
      {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 130 50] /Contents 4 0 R "
       "/Resources << /Properties << /Off 5 0 R >> /XObject << /Hidden 6 0 R >> >> >>",
       testing::stream_body(content), "<< /Type /OCG /Name (hidden) >>",
       testing::stream_body("0 0 1 rg 90 10 30 30 re f", "/Type /XObject /Subtype /Form /BBox [0 0 130 50] /OC 5 0 R")}));
  cos::ObjectStore store = testing::appearance_store();
  const syntax::ObjectId form = placed_form(store, object::Form{.page = 0}, nullptr, &source);
  // Drawn at its own size, 130 by 50, with its top-left corner at (10, 10).
  const std::string file =
      testing::page_of_forms(store, 150, 70, {{form, onto_box(10, 60, 130, 50)}}, "hidden-content.pdf");
  ASSERT_FALSE(file.empty());
  for (const Pixmap& pixmap : renders_of(file)) {
    const auto at = [&](double x, double y) { return pixel(pixmap, 10 + x, 10 + (50 - y)); };
    EXPECT_TRUE(reddish(at(25, 25)));
    EXPECT_TRUE(white(at(65, 25)));
    EXPECT_TRUE(white(at(105, 25)));
  }
}

}  // namespace
}  // namespace osmirapdf::build
