#pragma once

// What pdffonts lists of a document's fonts, one row per font object, in its order.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::testing {

struct PdffontsRow {
  std::string name;  // as shown: with its subset tag, "[none]" for a font without one
  std::string type;  // the type column's words, such as "Type 1C" or "CID TrueType"
  bool embedded = false;
  bool subset = false;
  bool to_unicode = false;
  std::uint32_t object = 0;
};

// The rows of `pdffonts -upw password file` (no -upw without a password), from the
// oracle cache; a failing pdffonts fails the running test.
std::vector<PdffontsRow> pdffonts_rows(const std::filesystem::path& file, const std::string& password = "");

// The type column reduced to the font dictionary's kind: "composite", "type3",
// "truetype" or "type1"; another text as it is.
std::string pdffonts_type_class(std::string_view type);

// The name without a subset tag (six capitals and "+").
std::string without_subset_tag(std::string_view name);

}  // namespace osmirapdf::testing
