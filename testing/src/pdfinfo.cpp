/*
 * Asks pdfinfo for the size, rotation and boxes of a range of pages and gathers them into one
 * report per page number. Since pdfinfo spreads a page over several "Page N key: ..." lines, each
 * line adds to the report its number selects. shown_size then derives from such a report the size
 * a viewer shows.
 */
#include "osmirapdf/testing/pdfinfo.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::testing {

ShownSize shown_size(const PdfinfoPage& page) {
  const auto& crop = page.boxes.at("CropBox");
  const double width = crop[2] - crop[0];
  const double height = crop[3] - crop[1];
  // A quarter turn swaps the sides: a 612 by 792 crop box at rotation 90 is shown as 792 by 612.
  if (page.rotation % 180 != 0) return {height, width};
  return {width, height};
}

std::map<int, PdfinfoPage> pdfinfo_pages(const std::filesystem::path& file, std::size_t pages,
                                         const std::string& password) {
  std::vector<std::string> argv{"pdfinfo"};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.insert(argv.end(), {"-f", "1", "-l", std::to_string(pages), "-box", file.string()});
  const CommandResult result = cached_command(argv);
  EXPECT_EQ(result.exit_code, 0) << file;
  std::map<int, PdfinfoPage> reports;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string page_word, key;
    int page = 0;
    // The summary line "Pages: 3" is dropped here, as it has no third word.
    if (!(words >> page_word >> page >> key) || page_word != "Page") continue;
    PdfinfoPage& report = reports[page];
    if (key == "size:") {
      std::string by;
      words >> report.width >> by >> report.height;
    } else if (key == "rot:") {
      words >> report.rotation;
    } else if (key.size() > 1 && key.back() == ':') {
      // Without its colon the key is "CropBox", the name shown_size looks up.
      key.pop_back();
      std::array<double, 4> box{};
      // A box is stored only if all four numbers were read.
      if (words >> box[0] >> box[1] >> box[2] >> box[3]) report.boxes[key] = box;
    }
  }
  return reports;
}

}  // namespace osmirapdf::testing
