// The font list of every corpus file against what pdffonts reports of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/model/fonts.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_command;

// What both tools say of one font object.
struct Listed {
  std::string name;  // with its subset tag; "[none]" when the font has no name
  std::string type_class;
  bool embedded = false;
  bool subset = false;
  bool to_unicode = false;
  friend bool operator==(const Listed&, const Listed&) = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& l) {
  return out << l.name << " " << l.type_class << " emb=" << l.embedded << " sub=" << l.subset
             << " uni=" << l.to_unicode;
}

// pdffonts' type column reduced to the font dictionary's kind.
std::string type_class_of_report(const std::string& type) {
  if (type.starts_with("CID")) return "composite";
  if (type.starts_with("Type 3")) return "type3";
  if (type.starts_with("TrueType")) return "truetype";
  if (type.starts_with("Type 1")) return "type1";
  return type;
}

std::string type_class_of_subtype(const std::optional<std::string>& subtype) {
  if (!subtype) return "none";
  if (*subtype == "Type0") return "composite";
  if (*subtype == "Type3") return "type3";
  if (*subtype == "TrueType") return "truetype";
  if (*subtype == "Type1" || *subtype == "MMType1") return "type1";
  return *subtype;
}

// The fonts pdffonts lists with an object number, by number.
std::map<std::uint32_t, Listed> pdffonts_report(const fs::path& file) {
  const auto result = cached_command({"pdffonts", file.string()});
  EXPECT_EQ(result.exit_code, 0) << file;
  std::map<std::uint32_t, Listed> fonts;
  std::istringstream lines(result.output);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) tokens.push_back(word);
    // name, type words, encoding, emb, sub, uni, number, generation
    if (tokens.size() < 8) continue;
    const std::size_t n = tokens.size();
    std::string type;
    for (std::size_t i = 1; i + 6 < n; ++i) type += (type.empty() ? "" : " ") + tokens[i];
    Listed listed{tokens[0], type_class_of_report(type), tokens[n - 5] == "yes",
                  tokens[n - 4] == "yes", tokens[n - 3] == "yes"};
    fonts[static_cast<std::uint32_t>(std::stoul(tokens[n - 2]))] = listed;
  }
  return fonts;
}

void expect_fonts_as_pdffonts(const fs::path& file) {
  SCOPED_TRACE(file.string());
  const auto reader = testing::open_bytes(read_file(file));
  const auto fonts = document_fonts(reader);
  ASSERT_TRUE(fonts.has_value());
  std::map<std::uint32_t, Listed> ours;
  for (const FontRecord& font : *fonts) {
    ASSERT_TRUE(font.object.has_value()) << "the corpus names its fonts by reference";
    Listed listed{font.name.value_or("[none]"), type_class_of_subtype(font.subtype),
                  font.embedded, font.subset, font.to_unicode};
    ours[font.object->number] = listed;
  }
  auto theirs = pdffonts_report(file);
  for (auto& [number, listed] : theirs) {
    // pdffonts shows the tag; a Type 3 font's /Name is ours only.
    if (listed.subset && listed.name.size() > 7) listed.name.erase(0, 7);
    if (listed.type_class == "type3" && listed.name == "[none]" && ours.contains(number))
      listed.name = ours[number].name;
  }
  EXPECT_EQ(ours.size(), theirs.size());
  for (const auto& [number, listed] : theirs) {
    const auto found = ours.find(number);
    if (found == ours.end()) {
      ADD_FAILURE() << "missing font object " << number << ": " << listed;
      continue;
    }
    EXPECT_EQ(found->second, listed) << "font object " << number;
  }
}

TEST(FontsCorpusTest, AgreesWithPdffonts) {
  const auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const fs::path& file : files) {
    expect_fonts_as_pdffonts(file);
    // The same fonts read from object streams, as qpdf rewrites the file.
    const auto variant = osmirapdf::testing::qpdf_copy(file, {"--object-streams=generate"});
    // qpdf exits with 3 when it wrote the file with warnings.
    const int code = variant.made.exit_code;
    ASSERT_TRUE(code == 0 || code == 3) << file;
    expect_fonts_as_pdffonts(variant.path);
  }
}

}  // namespace
}  // namespace osmirapdf::model
