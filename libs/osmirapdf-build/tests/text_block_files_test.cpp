// Text blocks drawn into forms, placed on a page and saved: qpdf accepts the file,
// pdftotext reads each block back line by line with its spaces, and pdffonts lists
// only standard faces, none embedded.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "appearance_support.hpp"
#include "osmirapdf/build/appearance/text_block.hpp"
#include "form_page.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::build {
namespace {

using osmirapdf::testing::cached_command;
namespace colour = content::colour;

constexpr double kPageSize = 400;

// The block is drawn at the origin of its own form, so x and y act only through the matrix that
// places the form. Page coordinates run upwards from the bottom, as PDF's do.
struct PlacedBlock {
  TextBlock block;
  double x = 0;  // the block's lower left corner on the page
  double y = 0;
  std::vector<std::string> lines;  // as pdftotext reads them
};

// Crops pdftotext to the block's rectangle, so that text of a neighbouring block cannot slip into
// the result. The tool measures -y down from the top of the page, hence the flip: the first block
// has y 290 and height 90, so its crop starts at 400 - 290 - 90 = 20.
std::vector<std::string> block_lines(const std::string& file, const PlacedBlock& placed) {
  auto pixels = [](double v) { return std::to_string(static_cast<int>(v)); };
  const auto text =
      cached_command({"pdftotext", "-layout", "-x", pixels(placed.x), "-y",
                      pixels(kPageSize - placed.y - placed.block.height), "-W", pixels(placed.block.width), "-H",
                      pixels(placed.block.height), file, "-"});
  EXPECT_EQ(text.exit_code, 0) << text.output;
  std::vector<std::string> lines;
  std::istringstream in(text.output);
  for (std::string line; std::getline(in, line);) {
    // For a line of spaces alone find_first_not_of gives npos and the erase empties it; the next
    // erase then starts at npos + 1, which is 0. The form feed is what pdftotext puts at the end
    // of a page. Blank lines are dropped, so the empty line in the first block does not appear
    // among its expected lines.
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(" \f") + 1);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST(TextBlockFilesTest, BlocksReadBackLineByLineInStandardFaces) {
  std::vector<PlacedBlock> blocks = {
      {{.width = 220, .height = 90, .runs = {{"Plain words, then "}, {"bold", true}, {" and "}, {"italic", false, true},
                                              {"\r"}, {"\nA second line\r\rafter an empty one"}}},
       20, 290, {"Plain words, then bold and italic", "A second line", "after an empty one"}},
      {{.width = 160, .height = 80, .runs = {{"Centred Times text that wraps onto a second line"}},
        .align = TextAlign::Center, .fonts = {StandardFont::Times}, .size = 11, .color = colour::Rgb{0, 0, 0.6}},
       220, 180, {"Centred Times text that wraps onto", "a second line"}},
      {{.width = 180, .height = 60, .runs = {{"Courier\nto the right"}}, .align = TextAlign::Right,
        .fonts = {StandardFont::Courier}, .size = 10},
       20, 60, {"Courier", "to the right"}},
  };

  cos::ObjectStore store = testing::appearance_store();
  std::vector<testing::PlacedForm> forms;
  // All forms go into one store, as the page that shows them is saved from it as a single file.
  for (const PlacedBlock& placed : blocks) {
    const TextBlockLayout layout = split_text_lines(placed.block);
    auto form = draw_text_block(store, layout, layout.colour, 1, ColourModel::Rgb);
    ASSERT_TRUE(form);
    forms.push_back({*form, {1, 0, 0, 1, placed.x, placed.y}});
  }
  const std::string file = testing::page_of_forms(store, kPageSize, kPageSize, forms, "text-blocks.pdf");
  ASSERT_FALSE(file.empty());

  for (const PlacedBlock& placed : blocks) {
    EXPECT_EQ(block_lines(file, placed), placed.lines);
  }

  // The first block's plain, bold and italic runs account for the three Helvetica faces, the other
  // two blocks for Times-Roman and Courier.
  EXPECT_EQ(testing::unembedded_fonts(file),
            (std::vector<std::string>{"Courier", "Helvetica", "Helvetica-Bold", "Helvetica-Oblique",
                                             "Times-Roman"}));
}

}  // namespace
}  // namespace osmirapdf::build
