// The font list of every corpus file against what pdffonts reports of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "osmirapdf/model/fonts.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdffonts.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;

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
  std::map<std::uint32_t, Listed> fonts;
  for (const auto& row : osmirapdf::testing::pdffonts_rows(file)) {
    fonts[row.object] = Listed{row.name, osmirapdf::testing::pdffonts_type_class(row.type), row.embedded,
                               row.subset, row.to_unicode};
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
