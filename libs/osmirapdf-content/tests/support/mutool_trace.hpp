#pragma once

// What mutool's trace device records of pages: the numbers of fills, strokes and
// clips, where each image lands in view space, and the colour of each fill.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::content::testing {

struct Fill {
  std::string space;  // DeviceGray, DeviceRGB or DeviceCMYK; empty for any other
  std::vector<double> components;
};

// What one page draws, as both sides count it.
struct PageDrawing {
  std::size_t fills = 0;
  std::size_t strokes = 0;
  std::size_t clips = 0;
  std::vector<model::Rect> images;  // view space
  std::vector<Fill> fill_colours;
};

inline std::string attribute(const std::string& line, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size();
  return line.substr(start, line.find('"', start) - start);
}

inline std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(std::strtod(word.c_str(), nullptr));
  return out;
}

inline model::Rect unit_square_under(const std::vector<double>& m) {
  return model::transform_rect(model::Rect{0, 0, 1, 1}, model::Matrix{m.at(0), m.at(1), m.at(2), m.at(3),
                                                               m.at(4), m.at(5)});
}

inline bool opens(const std::string& line, const char* tag) {
  const std::size_t first = line.find_first_not_of(' ');
  return first != std::string::npos && line.compare(first, std::char_traits<char>::length(tag), tag) == 0;
}

// The trace of the given pages (all when empty), by page number. What tiling patterns
// and soft masks draw inside their own elements is left out: the walk reports a
// pattern by name and a soft mask as a flag and does not run their content. An image's
// own soft mask (clip_image_mask before the image) is part of that image.
inline std::map<int, PageDrawing> traced(const std::filesystem::path& file, const std::string& pages) {
  std::vector<std::string> argv{"mutool", "trace", file.string()};
  if (!pages.empty()) argv.push_back(pages);
  const auto result = osmirapdf::testing::cached_command(argv);
  std::map<int, PageDrawing> drawings;
  PageDrawing* page = nullptr;
  int hidden = 0;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (opens(line, "<page ")) {
      page = &drawings[std::atoi(attribute(line, "number").c_str())];
      continue;
    }
    if (page == nullptr) continue;
    if (opens(line, "<tile") || opens(line, "<clip_mask")) ++hidden;
    if (opens(line, "</tile") || opens(line, "</clip_mask")) --hidden;
    if (hidden > 0) continue;
    if (opens(line, "<fill_path")) {
      ++page->fills;
      const std::string space = attribute(line, "colorspace");
      const bool device = space == "DeviceGray" || space == "DeviceRGB" || space == "DeviceCMYK";
      page->fill_colours.push_back(Fill{device ? space : "", numbers(attribute(line, "color"))});
    } else if (opens(line, "<stroke_path")) {
      ++page->strokes;
    } else if (opens(line, "<clip_path") || opens(line, "<clip_stroke_path")) {
      ++page->clips;
    } else if (opens(line, "<fill_image ") || opens(line, "<fill_image_mask ")) {
      page->images.push_back(unit_square_under(numbers(attribute(line, "transform"))));
    }
  }
  return drawings;
}

}  // namespace osmirapdf::content::testing
