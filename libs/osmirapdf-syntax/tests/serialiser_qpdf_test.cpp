// The serialiser's output read back by an independent PDF reader: a small file whose
// every object, and the trailer, are written by object_cos_write.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::syntax {
namespace {

using namespace std::string_literals;
using osmirapdf::testing::cached_command;

// The file's objects by number, from 1, each with generation 0; the catalog is 1.
Bytes build_file(const std::vector<Object>& objects) {
  // These two lines take 15 bytes, so the first object starts at offset 15. The four bytes above
  // 127 in the second line mark the file as binary.
  Bytes file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object's header is appended, so it points at the first digit
    // of the object number, where a reader following the cross-reference table expects it.
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n";
    object_cos_write(objects[i], file);
    file += "\nendobj\n";
  }
  const std::size_t xref = file.size();
  // The count includes the free entry for object 0, so seven objects give "0 8". Entries are 20
  // bytes each, counting the space before the newline, because readers find an entry by
  // multiplying its number by that size.
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    const std::string digits = std::to_string(offset);
    // Offset 15 becomes "0000000015 00000 n ". The subtraction is unsigned, so it relies on
    // offsets having at most ten digits.
    file += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  file += "trailer\n";
  // Size is one more than the highest object number. Root is fixed at 1 0, so the catalog must
  // come first in the vector.
  object_cos_write(Dictionary{{Name("Size"), static_cast<std::int64_t>(objects.size() + 1)},
                              {Name("Root"), ObjectId{1, 0}}},
                   file);
  file += "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

// Lower-case digits match the form qpdf prints. The casts matter where char is signed: "\xFF"
// would otherwise be negative and index outside the digits, whereas here it gives 15 and 15, "ff".
std::string hex_text(BytesView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 0x0F]);
  }
  return out;
}

TEST(SerialiserQpdfTest, WrittenObjectsReadBackTheSame) {
  const Bytes content = "q 0.5 0 0 0.666667 10 10 cm 0 0 m 100 100 l S Q";
  // All 256 byte values and then 18 bytes of closing keywords make 274 bytes. A reader that looked
  // for endstream instead of using the length would stop too early.
  Bytes binary;
  for (int b = 0; b < 256; ++b) binary.push_back(static_cast<char>(b));
  binary += "\nendstream\nendobj\n";
  // Two three-byte characters, a space and a four-byte one, which takes a surrogate pair in
  // UTF-16.
  const std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";

  // The s suffix keeps the zero byte that starts "Binary"; a plain literal would end there. The
  // references to 6 0 and 7 0 depend on the order of the object list below.
  Dictionary values{
      {Name("Literal"), PdfString{"a(b\\c\r\n)"s, false}},
      {Name("Binary"), PdfString{"\x00\xFF("s, false}},
      {Name("Hex"), PdfString{"\x0A\xFF", true}},
      {Name("Empty"), PdfString{"", false}},
      {Name("Utf16"), pdf_text_string(cjk)},
      {Name("A B#\xC3\xA9(/)"), Name("x y")},
      {Name("Third"), 2.0 / 3.0},
      {Name("Big"), 1e18},
      {Name("Negative"), -3.75},
      {Name("Tiny"), -1e-7},
      {Name("Lowest"), std::numeric_limits<std::int64_t>::min()},
      {Name("Nested"), Array{Array{}, Dictionary{}, Null{}, true, ObjectId{6, 0}}},
      {Name("Latin"), ObjectId{7, 0}},
  };
  // An entry's position is its object number plus the hand-written references between entries, so
  // inserting one in the middle breaks them. No object 9 exists, so the content stream can be read
  // only if the writer replaces its Length.
  const std::vector<Object> objects = {
      Dictionary{{Name("Type"), Name("Catalog")}, {Name("Pages"), ObjectId{2, 0}},
                 {Name("Values"), ObjectId{5, 0}}},
      Dictionary{{Name("Type"), Name("Pages")}, {Name("Kids"), Array{ObjectId{3, 0}}},
                 {Name("Count"), 1}},
      Dictionary{{Name("Type"), Name("Page")}, {Name("Parent"), ObjectId{2, 0}},
                 {Name("MediaBox"), Array{0, 0, 612.0, 792.5}},
                 {Name("Resources"), Dictionary{}}, {Name("Contents"), ObjectId{4, 0}}},
      // Lengths that are wrong or indirect: the writer puts in the real one.
      Stream(Dictionary{{Name("Length"), ObjectId{9, 0}}}, content),
      values,
      Stream(Dictionary{{Name("Length"), 3}, {Name("Type"), Name("Data")}}, binary),
      // Not UTF-8, so kept out of the JSON dump.
      Name("caf\xE9 x"),
  };

  const osmirapdf::testing::TempDir dir;
  const std::string path = (dir.path() / "written.pdf").string();
  osmirapdf::testing::write_file(path, build_file(objects));

  const auto check = cached_command({"qpdf", "--check", path});
  // qpdf exits with a nonzero status for warnings as well as errors, so 0 also rules out damage it
  // could repair.
  EXPECT_EQ(check.exit_code, 0) << check.output;

  // The raw option returns the bytes as stored, without applying filters, so a length wrong by one
  // byte would show here.
  EXPECT_EQ(cached_command({"qpdf", "--show-object=4", "--raw-stream-data", path}).output, content);
  EXPECT_EQ(cached_command({"qpdf", "--show-object=6", "--raw-stream-data", path}).output, binary);

  // Object 7 is left out: JSON cannot carry its bytes.
  const auto dump = cached_command({"qpdf", "--json=2", "--json-key=qpdf", "--json-object=3",
                                    "--json-object=4", "--json-object=5", "--json-object=6",
                                    path});
  ASSERT_EQ(dump.exit_code, 0);
  // With exceptions turned off, a failed parse yields a discarded value, which the next check
  // catches before anything is looked up.
  const nlohmann::json json = nlohmann::json::parse(dump.output, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << dump.output;
  // The second element of qpdf's array holds the objects, keyed like "obj:5 0 R".
  const nlohmann::json& read = json["qpdf"][1];

  const nlohmann::json& value = read["obj:5 0 R"]["value"];
  EXPECT_EQ(value["/A B#\xC3\xA9(/)"], "/x y");
  // qpdf marks a string it can show as text with "u:" and gives others as "b:" and the hex of
  // their bytes, so the three bytes of "Binary" come back as b:00ff28.
  EXPECT_EQ(value["/Literal"], "u:a(b\\c\r\n)");
  EXPECT_EQ(value["/Binary"], "b:" + hex_text("\x00\xFF("s));
  EXPECT_EQ(value["/Hex"], "b:" + hex_text("\x0A\xFF"));
  EXPECT_EQ(value["/Empty"], "u:");
  EXPECT_EQ(value["/Utf16"], "u:" + cjk);
  // Reals are written with at most six decimals: 2/3 comes back as 0.666667, and -1e-7 rounds to a
  // zero.
  EXPECT_EQ(value["/Third"], 0.666667);
  EXPECT_EQ(value["/Big"], 1000000000000000000);
  EXPECT_EQ(value["/Negative"], -3.75);
  EXPECT_EQ(value["/Tiny"], 0);
  EXPECT_EQ(value["/Lowest"], std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(value["/Nested"], nlohmann::json::parse(R"([[], {}, null, true, "6 0 R"])"));
  EXPECT_EQ(read["obj:3 0 R"]["value"]["/MediaBox"], nlohmann::json::parse("[0, 0, 612, 792.5]"));
  EXPECT_EQ(read["obj:4 0 R"]["stream"]["dict"]["/Length"], content.size());
  EXPECT_EQ(read["obj:6 0 R"]["stream"]["dict"]["/Length"], binary.size());
  EXPECT_EQ(read["obj:6 0 R"]["stream"]["dict"]["/Type"], "/Data");

  std::string latin = cached_command({"qpdf", "--show-object=7", path}).output;
  while (!latin.empty() && latin.back() == '\n') latin.pop_back();
  // Hex digits in a name escape may be in either case, so the whole line is lowered before
  // comparing.
  for (char& c : latin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(latin, "/caf#e9#20x");
}

}  // namespace
}  // namespace osmirapdf::syntax
