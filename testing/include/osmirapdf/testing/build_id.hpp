#pragma once

// An ELF file's build id as `readelf -n` prints it, in the form crash summaries name
// modules by: the first 16 bytes as a GUID (its first three fields byte-swapped),
// upper case, and the age 0.

#include <cctype>
#include <string>
#include <utility>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::testing {

inline std::string debug_id_by_readelf(const std::string& path) {
  const auto notes = run_command({"readelf", "-n", path});
  const auto at = notes.output.find("Build ID: ");
  if (at == std::string::npos) return "(no build id)";
  std::string id = notes.output.substr(at + 10, notes.output.find('\n', at) - at - 10);
  id.resize(32, '0');
  std::string swapped;
  for (auto [from, length] : {std::pair{0, 8}, {8, 4}, {12, 4}}) {
    for (int byte = length - 2; byte >= 0; byte -= 2) swapped += id.substr(from + byte, 2);
  }
  swapped += id.substr(16);
  for (char& c : swapped) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return swapped + "0";
}

}  // namespace osmirapdf::testing
