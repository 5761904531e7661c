#pragma once

// What pdfinfo reports of each page, read from its "-box" listing: the page's size,
// its boxes (two decimals, as printed) and its rotation.

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

namespace osmirapdf::testing {

struct PdfinfoPage {
  double width = 0;  // "size:", rotation not applied
  double height = 0;
  // "MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox": x0 y0 x1 y1.
  std::map<std::string, std::array<double, 4>> boxes;
  int rotation = 0;  // degrees
};

// The page as a viewer shows it: the CropBox, turned by the page's rotation.
struct ShownSize {
  double width = 0;
  double height = 0;
};
ShownSize shown_size(const PdfinfoPage& page);

// Pages 1 to `pages`, by number; a failing pdfinfo fails the running test.
std::map<int, PdfinfoPage> pdfinfo_pages(const std::filesystem::path& file, std::size_t pages,
                                         const std::string& password = "");

}  // namespace osmirapdf::testing
