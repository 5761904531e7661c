// The CMaps and glyph names of the corpus fonts: every ToUnicode and embedded CMap
// stream parses without a skipped piece, and glyph names become the text that
// fontTools gives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/model/fonts.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "osmirapdf/text/cmap.hpp"
#include "osmirapdf/text/encodings.hpp"
#include "osmirapdf/text/glyph_tables.hpp"

namespace osmirapdf::text {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::TempDir;

// One pass over the corpus fills this record and the corpus test then judges it: corpus_fonts
// opens the files, scan_font adds what a font object holds, and expect_text_as_font_tools takes
// the collected names. The set merges names that several fonts share, while the failures stay a
// list in scan order, because they are compared with an expected list. The other test feeds the
// same comparison from the built-in glyph lists and needs no corpus. Both sides of that comparison
// are matched by position, so the order of the names must hold from the list file to the answers.
struct CorpusFonts {
  std::uint64_t cmap_streams = 0;
  std::vector<std::string> cmap_failures;  // file, object and error count
  std::set<std::string> difference_names;
};

std::optional<syntax::SharedObject> resolved(const cos::Reader& reader,
                                             const syntax::Object* value) {
  // An absent entry, a reference that fails to resolve and one that resolves to nothing all end as
  // nullopt, so callers need a single test before they look at the object's type.
  if (value == nullptr) return std::nullopt;
  auto object = cos::resolve_owned(reader, *value);
  if (!object || !*object) return std::nullopt;
  return **object;
}

void scan_font(const cos::Reader& reader, const fs::path& file, std::uint32_t number,
               CorpusFonts& out) {
  const syntax::Object reference(syntax::ObjectId{number, 0});
  const auto font = resolved(reader, &reference);
  if (!font || !(*font)->as_dictionary()) return;
  const syntax::Dictionary& dict = *(*font)->as_dictionary();

  // The ASSERT inside returns from this lambda alone: a ToUnicode stream that fails to decode
  // fails the test, yet the font's Encoding is still looked at.
  const auto check_cmap = [&](const syntax::Object* entry) {
    const auto value = resolved(reader, entry);
    // An entry that is not a stream, such as an Encoding given by name, holds no CMap to parse and
    // is not counted.
    if (!value || !(*value)->as_stream()) return;
    const auto data = cos::decode_stream(reader, *(*value)->as_stream(), std::nullopt);
    ASSERT_TRUE(data) << file << " font " << number;
    ++out.cmap_streams;
    const CMap cmap = parse_cmap(*data);
    if (cmap.error_count != 0)
      out.cmap_failures.push_back(file.filename().string() + " font " + std::to_string(number) +
                                  ": " + std::to_string(cmap.error_count));
  };
  check_cmap(syntax::dict_get(dict, "ToUnicode"));
  const auto encoding = resolved(reader, syntax::dict_get(dict, "Encoding"));
  if (!encoding) return;
  // The unresolved entry is passed again, since check_cmap does its own resolving.
  if ((*encoding)->as_stream()) check_cmap(syntax::dict_get(dict, "Encoding"));
  if (const syntax::Dictionary* encoding_dict = (*encoding)->as_dictionary()) {
    const auto differences = resolved(reader, syntax::dict_get(*encoding_dict, "Differences"));
    if (!differences || !(*differences)->as_array()) return;
    for (const syntax::Object& element : *(*differences)->as_array()) {
      // A Differences array mixes codes with names, as in [0 /g]; the numbers are passed over.
      if (const syntax::Name* name = element.as_name()) out.difference_names.insert(name->to_bytes());
    }
  }
}

// A file that does not open, or whose fonts cannot be listed, fails the test but does not end the
// scan. Fonts without an object number are left out, as scan_font looks a font up by its number.
CorpusFonts corpus_fonts() {
  CorpusFonts out;
  for (const fs::path& file : corpus_files()) {
    auto reader = cos::open_reader(osmirapdf::testing::memory_source(read_file(file)), {});
    EXPECT_TRUE(reader) << file;
    if (!reader) continue;
    const auto records = model::document_fonts(*reader);
    EXPECT_TRUE(records) << file;
    if (!records) continue;
    for (const model::FontRecord& record : *records) {
      if (record.object) scan_font(*reader, file, record.object->number, out);
    }
  }
  return out;
}

// The text fontTools gives each name (with and without the ZapfDingbats list), as
// lines of UTF-8 in hexadecimal; an empty line is no text.
std::vector<std::string> font_tools_text(const std::vector<std::string>& names) {
  // The directory has to outlive the command, which reads the list from it.
  const TempDir temp;
  const fs::path list = temp.path() / "names.txt";
  std::string lines;
  for (const std::string& name : names) lines += name + "\n";
  osmirapdf::testing::write_file(list, lines);
  const auto result = osmirapdf::testing::cached_command(
      {"/usr/bin/python3", "-c",
       "import sys\n"
       "from fontTools import agl\n"
       "for line in open(sys.argv[1], encoding='utf-8'):\n"
       "    name = line.rstrip('\\n')\n"
       "    for zapf in (False, True):\n"
       "        print(agl.toUnicode(name, isZapfDingbats=zapf).encode('utf-8').hex())\n",
       list.string()});
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::string> out;
  std::istringstream stream(result.output);
  for (std::string line; std::getline(stream, line);) out.push_back(line);
  return out;
}

// No text and empty text both give an empty string, matching the script's empty line. Bytes go
// through unsigned char because a negative char would index outside the digits: the bytes C3 A9
// give "c3a9", in lower case as Python writes it.
std::string hex_of(const std::optional<std::string>& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text.value_or("")) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// Names holding line breaks or invalid UTF-8 cannot be listed one per line and stay
// out.
void expect_text_as_font_tools(const std::set<std::string>& names) {
  std::vector<std::string> listed;
  for (const std::string& name : names) {
    // Python's text mode ends a line at a carriage return too, so either character would split one
    // name into two and shift the answers after it.
    if (name.find_first_of("\r\n") == std::string::npos && syntax::is_valid_utf8(name) &&
        !name.empty())
      listed.push_back(name);
  }
  const auto theirs = font_tools_text(listed);
  // Stops here on a wrong number of lines, since the loop below indexes the answers by position.
  ASSERT_EQ(theirs.size(), 2 * listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(hex_of(glyph_name_to_unicode(listed[i], false)), theirs[2 * i]) << listed[i];
    EXPECT_EQ(hex_of(glyph_name_to_unicode(listed[i], true)), theirs[2 * i + 1]) << listed[i];
  }
}

TEST(GlyphNameOracleTest, ListedNamesAndEdgeCasesGiveTheTextFontToolsGives) {
  std::set<std::string> names;
  for (const GlyphListEntry& entry : standard_glyph_list()) names.insert(std::string(entry.name));
  for (const GlyphListEntry& entry : zapf_dingbats_glyph_list())
    names.insert(std::string(entry.name));
  // Forms the lists do not cover systematically: suffixes after a period, parts joined by
  // underscores, several four-digit groups after "uni", lower-case digits, surrogates such as
  // D800, too few digits, and 110000, one past the last code point.
  for (const char* edge : {"A.sc", ".notdef", "f_f_i", "uni0041_B", "uni00410042", "uni004a",
                           "uniD800", "uni004", "u1F600", "uD800", "u110000", "u0041", "a1",
                           "uni20AC0041", "u00410", "Asmall", "g123", "cid123", "uniFFFF"})
    names.insert(edge);
  expect_text_as_font_tools(names);
}

TEST(TextCorpusTest, CMapsParseCleanlyAndDifferencesNamesGiveTheTextFontToolsGives) {
  const CorpusFonts fonts = corpus_fonts();
  const bool whole_corpus = osmirapdf::testing::corpus_counts_hold();
  // The lower bounds keep the test from passing on a scan that found next to nothing; they apply
  // only where the corpus counts hold.
  if (whole_corpus) {
    EXPECT_GT(fonts.cmap_streams, 100u);
  }
  // The why3 manual's TeX-MI-H ToUnicode CMap (shared by three fonts) writes four
  // ranges with one-byte destinations such as <C5> <D6> <C5>: half a UTF-16 unit,
  // which reads as an empty base and is skipped.
  const std::string why3 = "why3-doc-pdf-manual.pdf";
  std::vector<std::string> known;
  const auto files = corpus_files();
  if (std::any_of(files.begin(), files.end(), [&](const fs::path& f) { return f.filename() == why3; })) {
    // These strings must match the form scan_font writes, file name, font object number and error
    // count, and stand in scan order, because the vectors are compared element by element. Without
    // the file the expected list stays empty.
    known = {why3 + " font 1172: 4", why3 + " font 1269: 4", why3 + " font 2591: 4"};
  }
  EXPECT_EQ(fonts.cmap_failures, known);

  if (whole_corpus) {
    EXPECT_GT(fonts.difference_names.size(), 100u);
  }
  expect_text_as_font_tools(fonts.difference_names);
}

}  // namespace
}  // namespace osmirapdf::text
