#pragma once

// What the engine tests send and what they ask qpdf about protected files: a text as
// the secret bytes a request carries, and `qpdf --show-encryption` read as a map.

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/syntax/secret_bytes.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::engine::testing {

inline syntax::SecretBytes secret_text(std::string_view text) {
  return syntax::SecretBytes(syntax::BytesView(text.data(), text.size()));
}

// What `qpdf --show-encryption` says: "R = 3", "P = -64", "print low resolution:
// allowed", "stream encryption method: AESv2", ...
inline std::map<std::string, std::string> qpdf_encryption(const std::filesystem::path& file,
                                                          std::string_view password) {
  std::vector<std::string> argv{"qpdf", "--show-encryption"};
  if (!password.empty()) argv.push_back("--password=" + std::string(password));
  argv.push_back(file.string());
  std::map<std::string, std::string> out;
  std::istringstream lines(osmirapdf::testing::run_command(argv).output);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string_view separator : {" = ", ": "}) {
      if (const auto at = line.find(separator); at != std::string::npos) {
        out.emplace(line.substr(0, at), line.substr(at + separator.size()));
        break;
      }
    }
  }
  return out;
}

}  // namespace osmirapdf::engine::testing
