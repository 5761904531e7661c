#pragma once

// The faces the desktop program would offer, as fc-list reports them: the free
// families metric-compatible with the standard PDF fonts, which scripts/setup
// installs (fonts-liberation2, fonts-urw-base35).

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::engine::testing {

struct SystemFace {
  protocol::FontFace face;
  std::filesystem::path file;
};

// fontconfig's weight scale in CSS weights.
inline std::uint16_t css_weight(int fontconfig) {
  struct Step {
    int most;
    std::uint16_t css;
  };
  static constexpr Step kSteps[] = {{0, 100},   {40, 200},  {50, 300},  {80, 400},
                                    {100, 500}, {180, 600}, {200, 700}, {205, 800}};
  for (const auto& step : kSteps) {
    if (fontconfig <= step.most) return step.css;
  }
  return 900;
}

// Numbered from 1 in fc-list's order; Latin faces only.
inline std::vector<SystemFace> system_font_faces() {
  const auto listed = osmirapdf::testing::run_command(
      {"fc-list", "--format", "%{file}\t%{family[0]}\t%{style[0]}\t%{weight}\t%{slant}\n",
       ":lang=en"});
  std::vector<SystemFace> faces;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("liberation") == std::string::npos && line.find("urw-base35") == std::string::npos) {
      continue;
    }
    std::istringstream fields(line);
    std::string file, family, style, weight, slant;
    if (!std::getline(fields, file, '\t') || !std::getline(fields, family, '\t') ||
        !std::getline(fields, style, '\t') || !std::getline(fields, weight, '\t') ||
        !std::getline(fields, slant, '\t')) {
      continue;
    }
    const auto id = static_cast<std::uint32_t>(faces.size() + 1);
    faces.push_back({protocol::FontFace{id, family, style, css_weight(std::stoi(weight)),
                                        std::stoi(slant) != 0, 0x01},
                     file});
  }
  return faces;
}

}  // namespace osmirapdf::engine::testing
