#pragma once

// A page as pdftoppm draws it, the oracle of the engine tests' pixel checks.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::engine::testing {

// The page's PNG at 72 dpi, its crop box unless `area` says otherwise; kept in the
// oracle cache, so a file drawn twice runs pdftoppm once.
inline std::vector<std::string> rendered(const std::filesystem::path& file, std::size_t page,
                                         const std::vector<std::string>& area = {"-cropbox"}) {
  const std::string number = std::to_string(page);
  std::vector<std::string> command{"pdftoppm", "-r", "72"};
  command.insert(command.end(), area.begin(), area.end());
  for (const std::string& word : {std::string("-f"), number, std::string("-l"), number, std::string("-png"),
                                  file.string(), std::string(osmirapdf::testing::kOutputFolder) + "/page"})
    command.push_back(word);
  const auto made = osmirapdf::testing::cached_files(command);
  std::vector<std::string> images;
  for (const auto& entry : std::filesystem::directory_iterator(made.folder))
    images.push_back(osmirapdf::testing::read_file(entry.path()));
  return images;
}

}  // namespace osmirapdf::engine::testing
