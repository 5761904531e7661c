/*
 * Checks the two readers of PDF cross-reference data: parse_xref_table for the classic text form
 * and parse_xref_stream for the binary rows of a cross-reference stream. Both yield entries keyed
 * by object number, in ascending order, with the later of two equal numbers kept. The table tests
 * feed whole texts through parse_table and unpack the outcome with section_of or message_of. The
 * stream tests build a dictionary with stream_dict and the data with rows, and the field widths in
 * /W must fit the rows given.
 */
#include "osmirapdf/cos/xref.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace osmirapdf::cos {
namespace {

using syntax::Dictionary;
using syntax::Object;

// Fixes the other arguments, so the table cases differ in their text alone.
XrefTableParse parse_table(const std::string& text) {
  return parse_xref_table(text, 0, 256, 1 << 20);
}

// Returns a reference into parse, which must outlive its use; a temporary lasts only to the end of
// the full expression. If the outcome is no section, the failure is recorded and a static empty
// section stands in, so the caller doesn't dereference null.
const XrefSection& section_of(const XrefTableParse& parse) {
  static const XrefSection empty;
  const auto* section = std::get_if<XrefSection>(&parse.outcome);
  EXPECT_NE(section, nullptr) << "not a section";
  return section != nullptr ? *section : empty;
}

// Yields the message of an InvalidStructure error, the code of another ReadError, or a fixed text
// when there is no error, so a wrong outcome appears as a readable mismatch.
std::string message_of(const XrefTableOutcome& outcome) {
  const auto* error = std::get_if<ReadError>(&outcome);
  if (error == nullptr) return "(no error)";
  const auto* structure = error->get_if<ReadError::InvalidStructure>();
  if (structure == nullptr) return std::string(error->code());
  EXPECT_EQ(structure->context, "xref");
  return structure->message;
}

TEST(XrefTableTest, LayoutBetweenEntriesDoesNotMatter) {
  const XrefEntries expected = {{0, XrefFree{}}, {1, XrefInUse{15, 0}}, {2, XrefInUse{205, 3}}};
  const std::vector<std::string> tables = {
      "xref\n0 3\n0000000000 65535 f \n0000000015 00000 n \n0000000205 00003 n \ntrailer\n<< /Size "
      "3 >>",
      "xref 0 3 0 65535 f 15 0 n 205 3 n trailer << /Size 3 >>",
      "xref\r0 3\r0 65535 f\r15 0 n\r205 3 n\rtrailer\r<</Size 3>>",
      "xref\n0 3\n0 65535 f\n15 0 n\n205 3 n\ntrailer\n<</Size 3>>",
      "xref % comment\n0 3 % header\n0 65535 f%a\n15 0 n %b\n205 3 n\ntrailer<</Size 3>>",
  };
  for (const std::string& table : tables) {
    SCOPED_TRACE(table);
    const auto parse = parse_table(table);
    const XrefSection& section = section_of(parse);
    EXPECT_EQ(section.entries, expected);
    EXPECT_EQ(syntax::dict_get_int(section.trailer, "Size"), 3);
    EXPECT_FALSE(section.from_stream);
  }
}

TEST(XrefTableTest, EmptyTableAndRepeatedNumbers) {
  EXPECT_TRUE(section_of(parse_table("xref trailer <<>>")).entries.empty());
  // Two subsections listing object 4: the later one is kept.
  const auto parse = parse_table("xref 4 1 10 0 n 4 1 20 2 n trailer <<>>");
  EXPECT_EQ(section_of(parse).entries, (XrefEntries{{4, XrefInUse{20, 2}}}));
  // Subsections out of order, a number listed three times: ascending, the last kept.
  const auto shuffled = parse_table("xref 9 2 90 0 n 91 0 n 2 1 20 0 n 9 1 92 1 n 0 1 0 65535 f "
                                    "9 1 93 2 n trailer <<>>");
  EXPECT_EQ(section_of(shuffled).entries,
            (XrefEntries{{0, XrefFree{}}, {2, XrefInUse{20, 0}}, {9, XrefInUse{93, 2}}, {10, XrefInUse{91, 0}}}));
  // Not a table at all.
  EXPECT_TRUE(std::holds_alternative<NotATable>(parse_table("1 0 obj << >> endobj").outcome));
  // The keyword is case-sensitive. Input without it gives NotATable, which is a separate outcome
  // from the ReadError of a malformed table.
  EXPECT_TRUE(std::holds_alternative<NotATable>(parse_table("XREF 0 0 trailer <<>>").outcome));
}

TEST(XrefTableTest, FreeHeadOfObjectZero) {
  struct Case {
    std::string first_field;
    std::optional<std::uint32_t> head;
  };
  // The head must fit 32 bits: 5000000000 is above 4294967295 and -3 is below zero. Both leave it
  // empty, yet the entry for object 0 is still recorded as free.
  for (const Case& c :
       std::vector<Case>{{"0", 0}, {"7", 7}, {"5000000000", std::nullopt}, {"-3", std::nullopt}}) {
    const auto parse = parse_table("xref 0 1 " + c.first_field + " 65535 f trailer <<>>");
    const XrefSection& section = section_of(parse);
    EXPECT_EQ(section.free_head, c.head) << c.first_field;
    EXPECT_EQ(section.entries, (XrefEntries{{0, XrefFree{}}}));
  }
}

TEST(XrefTableTest, MalformedTablesFailWithTheirMessage) {
  struct Case {
    std::string table;
    std::string message;
  };
  // Borders matter here. A start of 4294967295 fits 32 bits by itself, but with a count of 2 the
  // second entry would be object 4294967296, hence the overflow. Likewise generation 65536 is one
  // above the largest accepted in these tests, 65535.
  const std::vector<Case> cases = {
      {"xref 0 x", "bad subsection header"},
      {"xref -1 1 0 0 n trailer <<>>", "bad subsection start"},
      {"xref 4294967296 1 0 0 n trailer <<>>", "bad subsection start"},
      {"xref 0 -1 trailer <<>>", "bad subsection count"},
      {"xref 0 4294967296 trailer <<>>", "bad subsection count"},
      // Announces two entries, holds one.
      {"xref 0 2 10 0 n trailer <<>>", "bad xref entry"},
      // Holds more than announced: the surplus "20 0" reads as a subsection of 0.
      {"xref 0 1 10 0 n 20 0 n trailer <<>>", "expected subsection or trailer"},
      {"xref 4294967295 2 10 0 n 20 0 n trailer <<>>", "object number overflow"},
      {"xref 0 1 10 65536 n trailer <<>>", "bad generation"},
      {"xref 0 1 10 -1 n trailer <<>>", "bad generation"},
      {"xref 0 1 10 0 N trailer <<>>", "entry type must be n or f"},
      {"xref 0 1 10 0 nf trailer <<>>", "entry type must be n or f"},
      {"xref 0 1 -10 0 n trailer <<>>", "bad offset"},
      {"xref /Name", "expected subsection or trailer"},
      {"xref trailer [1 2]", "trailer is not a dictionary"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of(parse_table(c.table).outcome), c.message) << c.table;
  }
  // A negative first field of a free entry is accepted.
  EXPECT_EQ(section_of(parse_table("xref 3 1 -10 0 f trailer <<>>")).entries,
            (XrefEntries{{3, XrefFree{}}}));
}

TEST(XrefTableTest, ReachedEndIsReportedWhenTheBufferIsCut) {
  const std::string whole = "xref\n0 2\n0 65535 f\n15 0 n\ntrailer\n<< /Size 2 >>\nstartxref";
  // The startxref after the dictionary lets the parser finish before the end of the buffer.
  EXPECT_FALSE(parse_table(whole).reached_end);
  // The cuts fall inside the number 65535, inside the word trailer, and between the two characters
  // of the closing >>.
  for (const std::size_t cut : {std::size_t{12}, std::size_t{30}, whole.find(">>") + 1}) {
    const auto parse = parse_table(whole.substr(0, cut));
    EXPECT_TRUE(parse.reached_end) << cut;
    EXPECT_FALSE(std::holds_alternative<XrefSection>(parse.outcome)) << cut;
  }
}

// Each character of w and index becomes one integer, so "133" means /W [1 3 3] and values above 9
// need dict_set_object. An empty index or size leaves its key out, whereas /W is always written,
// if need be as an empty array.
Dictionary stream_dict(const std::string& w, const std::string& index, std::optional<int> size) {
  Dictionary dict;
  syntax::Array widths;
  for (const char c : w) widths.push_back(Object(c - '0'));
  dict.push_back({syntax::Name("W"), Object(std::move(widths))});
  if (!index.empty()) {
    syntax::Array pairs;
    for (std::size_t i = 0; i < index.size(); ++i) pairs.push_back(Object(index[i] - '0'));
    dict.push_back({syntax::Name("Index"), Object(std::move(pairs))});
  }
  if (size) dict.push_back({syntax::Name("Size"), Object(*size)});
  return dict;
}

std::string rows(std::initializer_list<std::initializer_list<int>> values) {
  std::string out;
  for (const auto& row : values)
    for (const int byte : row) out.push_back(static_cast<char>(byte));
  return out;
}

TEST(XrefStreamTest, RowsBecomeEntries) {
  // Types 0, 1, 2 and an unknown type 3; a generation field of 70,000 is clamped.
  const std::string data = rows({{0, 0, 0, 5, 0, 0, 0},
                                 {1, 0, 0, 0x10, 0x01, 0x11, 0x70},
                                 {2, 0, 0, 9, 0, 0, 4},
                                 {3, 0, 0, 1, 0, 0, 0}});
  // With /W [1 3 3] a row has seven bytes. In the second row the last three, 01 11 70, make
  // 70,000, which is clamped to 65,535.
  Dictionary dict = stream_dict("133", "", 4);
  auto parsed = parse_xref_stream(dict, data);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->entries, (XrefEntries{{0, XrefFree{}},
                                          {1, XrefInUse{0x10, 0xFFFF}},
                                          {2, XrefCompressed{9, 4}},
                                          {3, XrefFree{}}}));
  // The second field of object 0's free row.
  EXPECT_EQ(parsed->free_head, 5u);
  // /W [0 2 1]: every row is type 1.
  auto implicit = parse_xref_stream(stream_dict("021", "", 2), rows({{0, 7, 0}, {1, 0, 2}}));
  ASSERT_TRUE(implicit.has_value());
  EXPECT_EQ(implicit->entries, (XrefEntries{{0, XrefInUse{7, 0}}, {1, XrefInUse{256, 2}}}));
}

TEST(XrefStreamTest, IndexPairsAndShortData) {
  const std::string five_rows = rows({{1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0}, {1, 5, 0}});
  struct Case {
    Dictionary dict;
    std::string data;
    std::vector<std::uint32_t> numbers;
  };
  std::vector<Case> cases;
  // /Index [0 5 7]: the 7 has no partner and is ignored.
  cases.push_back({stream_dict("111", "057", std::nullopt), five_rows, {0, 1, 2, 3, 4}});
  // Without /Index and /Size there is no range to read, so the rows yield nothing.
  cases.push_back({stream_dict("111", "", std::nullopt), five_rows, {}});
  // The pairs (2, 2) and (3, 2) name objects 2, 3, 3 and 4; the fifth row stays unread.
  cases.push_back({stream_dict("111", "2232", std::nullopt), five_rows, {2, 3, 3, 4}});
  // Three rows and a partial one while /Index asks for five.
  cases.push_back({stream_dict("111", "", 5), five_rows.substr(0, 11), {0, 1, 2}});
  {
    // A present but empty /Index means no objects; /Size 5 doesn't replace it. An /Index that
    // isn't an array, as in the next case, does fall back to /Size.
    Dictionary empty_index = stream_dict("111", "", 5);
    syntax::dict_set_object(empty_index, "Index", Object(syntax::Array{}));
    cases.push_back({empty_index, five_rows, {}});
    Dictionary not_array = stream_dict("111", "", 2);
    syntax::dict_set_object(not_array, "Index", Object(3));
    cases.push_back({not_array, five_rows, {0, 1}});
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto parsed = parse_xref_stream(cases[i].dict, cases[i].data);
    ASSERT_TRUE(parsed.has_value()) << i;
    std::vector<std::uint32_t> numbers;
    for (const auto& [number, entry] : parsed->entries) numbers.push_back(number);
    std::vector<std::uint32_t> expected = cases[i].numbers;
    // The parsed entries hold each number once. std::unique drops only neighbours, which suffices
    // as the two 3s are adjacent.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(numbers, expected) << i;
  }
  // Repeated number within one stream: the row read last wins.
  auto repeated = parse_xref_stream(stream_dict("111", "2232", std::nullopt), five_rows);
  ASSERT_TRUE(repeated.has_value());
  // Object 3 is named by the second and the third row, with offsets 2 and 3.
  EXPECT_EQ(repeated->entries.at(3), (XrefEntry{XrefInUse{3, 0}}));
}

TEST(XrefStreamTest, MalformedStreamsFailWithTheirMessage) {
  struct Case {
    Dictionary dict;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({Dictionary{}, "missing /W"});
  cases.push_back({stream_dict("", "", 1), "/W must have three entries"});
  cases.push_back({stream_dict("1234", "", 1), "/W must have three entries"});
  // Nine bytes would not fit a 64-bit value.
  cases.push_back({stream_dict("191", "", 1), "bad /W"});
  cases.push_back({stream_dict("000", "", 1), "zero-width rows"});
  {
    Dictionary w_ref = stream_dict("111", "", 1);
    // A reference in place of the array isn't followed; /W counts as missing.
    syntax::dict_set_object(w_ref, "W", Object(syntax::ObjectId{3, 0}));
    cases.push_back({w_ref, "missing /W"});
    Dictionary bad_index = stream_dict("111", "", 1);
    syntax::dict_set_object(bad_index, "Index", Object(syntax::Array{Object(0), Object(1.5)}));
    cases.push_back({bad_index, "bad /Index"});
    Dictionary negative = stream_dict("111", "", 1);
    syntax::dict_set_object(negative, "Index", Object(syntax::Array{Object(-1), Object(1)}));
    cases.push_back({negative, "bad /Index start"});
    Dictionary big_count = stream_dict("111", "", 1);
    syntax::dict_set_object(big_count, "Index",
                            Object(syntax::Array{Object(0), Object(std::int64_t{1} << 32)}));
    cases.push_back({big_count, "bad /Index count"});
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The row itself is well formed for /W [1 1 1], so the error comes from the dictionary.
    auto parsed = parse_xref_stream(cases[i].dict, rows({{1, 1, 0}}));
    ASSERT_FALSE(parsed.has_value()) << i;
    const auto* structure = parsed.error().get_if<ReadError::InvalidStructure>();
    ASSERT_NE(structure, nullptr) << i;
    EXPECT_EQ(structure->message, cases[i].message) << i;
  }
  // Type-2 rows whose fields pass 32 bits.
  const std::string wide = rows({{2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  // Under /W [1 5 5] the bytes 1, 0, 0, 0, 0 make 4294967296, one more than 32 bits hold.
  auto container = parse_xref_stream(stream_dict("155", "", 1), wide);
  ASSERT_FALSE(container.has_value());
  EXPECT_EQ(container.error().get_if<ReadError::InvalidStructure>()->message,
            "object stream number overflow");
  // Here the container is 1 and the index within it is the value that overflows.
  const std::string wide_index = rows({{2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}});
  auto index = parse_xref_stream(stream_dict("155", "", 1), wide_index);
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(index.error().get_if<ReadError::InvalidStructure>()->message, "index overflow");
}

}  // namespace
}  // namespace osmirapdf::cos
