// Text blocks drawn into forms, placed on a page and saved: qpdf accepts the file,
// pdftotext reads each block back line by line with its spaces, and pdffonts lists
// only standard faces, none embedded.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "appearance_support.hpp"
#include "osmirapdf/build/appearance/text_block.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::build {
namespace {

using osmirapdf::testing::cached_command;
using osmirapdf::testing::run_command;
using syntax::Dictionary;
using syntax::Name;
using syntax::Object;
using syntax::ObjectId;
namespace colour = content::colour;

constexpr double kPageSize = 400;

struct PlacedBlock {
  TextBlock block;
  double x = 0;  // the block's lower left corner on the page
  double y = 0;
  std::vector<std::string> lines;  // as pdftotext reads them
};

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
  std::string page_content;
  Dictionary xobjects;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const TextBlockLayout layout = split_text_lines(blocks[i].block);
    auto form = draw_text_block(store, layout, layout.colour, 1, ColourModel::Rgb);
    ASSERT_TRUE(form);
    const std::string name = "Fm" + std::to_string(i);
    xobjects.push_back({Name(name), Object(*form)});
    page_content += "q 1 0 0 1 " + std::to_string(blocks[i].x) + " " + std::to_string(blocks[i].y) + " cm /" + name +
                    " Do Q\n";
  }
  auto content = store.add_object(Object(syntax::Stream(Dictionary{}, page_content)));
  ASSERT_TRUE(content);
  Dictionary resources{{Name("XObject"), Object(std::move(xobjects))}};
  Dictionary page{{Name("Type"), Object(Name("Page"))},
                  {Name("Parent"), Object(ObjectId{2, 0})},
                  {Name("MediaBox"), Object(syntax::Array{0, 0, 400, 400})},
                  {Name("Resources"), Object(std::move(resources))},
                  {Name("Contents"), Object(*content)}};
  auto page_id = store.add_object(Object(std::move(page)));
  ASSERT_TRUE(page_id);
  ASSERT_TRUE(store.put_object({2, 0}, Object(Dictionary{{Name("Type"), Object(Name("Pages"))},
                                                         {Name("Kids"), Object(syntax::Array{Object(*page_id)})},
                                                         {Name("Count"), Object(std::int64_t{1})}})));
  syntax::Bytes saved;
  ASSERT_TRUE(save::full_rewrite(save::FullRewriteRequest{.document = store, .signature_edits = {},
                                                          .edited_trailer = {}, .encryption = {}, .options = {}},
                                 saved));
  const std::string file = osmirapdf::testing::kept_file(saved, "text-blocks.pdf").string();
  const auto checked = run_command({"qpdf", "--check", file});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;

  for (const PlacedBlock& placed : blocks) EXPECT_EQ(block_lines(file, placed), placed.lines);

  EXPECT_EQ(testing::unembedded_fonts(file),
            (std::vector<std::string>{"Courier", "Helvetica", "Helvetica-Bold", "Helvetica-Oblique",
                                             "Times-Roman"}));
}

}  // namespace
}  // namespace osmirapdf::build
