/*
 * Runs pdffonts on a PDF through the shared command cache and turns its table into rows a test can
 * compare. Each line is split at white space and read from both ends, because the type in the
 * middle may be one word or several. The other two functions reduce type and font names to forms
 * that can be compared with another source's.
 */
#include "osmirapdf/testing/pdffonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::testing {

std::vector<PdffontsRow> pdffonts_rows(const std::filesystem::path& file, const std::string& password) {
  std::vector<std::string> argv{"pdffonts"};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.push_back(file.string());
  const auto result = cached_command(argv);
  EXPECT_EQ(result.exit_code, 0) << file;
  std::vector<PdffontsRow> rows;
  std::istringstream lines(result.output);
  std::string line;
  std::getline(lines, line);  // the heading
  std::getline(lines, line);  // the rule
  while (std::getline(lines, line)) {
    // name, the type's words, encoding, emb, sub, uni, number, generation
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) tokens.push_back(word);
    // A font given as a direct dictionary has "[none]" for its number and generation.
    const bool direct = !tokens.empty() && tokens.back() == "[none]";
    // Two zeros stand in for the one "[none]" token, so the columns counted from the end stay in
    // place.
    if (direct) tokens.back() = "0", tokens.push_back("0");
    if (tokens.size() < 8) continue;
    const std::size_t n = tokens.size();
    PdffontsRow row;
    row.name = tokens[0];
    // With tokens "F CID TrueType Identity-H yes yes yes 12 0", n is 9 and i takes 1 and 2, giving
    // "CID TrueType"; the encoding at n - 6 is left out.
    for (std::size_t i = 1; i + 6 < n; ++i) row.type += (row.type.empty() ? "" : " ") + tokens[i];
    row.embedded = tokens[n - 5] == "yes";
    row.subset = tokens[n - 4] == "yes";
    row.to_unicode = tokens[n - 3] == "yes";
    row.object = static_cast<std::uint32_t>(std::stoul(tokens[n - 2]));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string pdffonts_type_class(std::string_view type) {
  if (type.starts_with("CID")) return "composite";
  if (type.starts_with("Type 3")) return "type3";
  if (type.starts_with("TrueType")) return "truetype";
  if (type.starts_with("Type 1")) return "type1";
  // A type with none of these prefixes is returned unchanged.
  return std::string(type);
}

std::string without_subset_tag(std::string_view name) {
  // The size test guards name[6] and demands a character after the plus: "ABCDEF+Arial" gives
  // "Arial", while "ABCDEF+" stays whole.
  const bool tagged = name.size() > 7 && name[6] == '+' &&
                      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
  return std::string(tagged ? name.substr(7) : name);
}

}  // namespace osmirapdf::testing
