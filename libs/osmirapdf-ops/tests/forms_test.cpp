/*
 * Checks how JSON strings, small records and number arrays turn into the values that operation
 * arguments hold, and the exact message given when one is refused. One record carries a field for
 * each form, and a helper wraps a single value in a JSON object, reads it along two decoding paths
 * and demands that both agree. The first test walks a table of inputs and expected messages, where
 * an empty message means that the input must read. The second reads accepted inputs again and
 * compares the decoded values with ones built in C++.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/read.hpp"
#include "osmirapdf/ops/records/forms.hpp"

namespace osmirapdf::ops {
namespace {

// Every string form and the shared references and number arrays as fields of one
// record, each field read alone.
struct Probe {
  // The fields are all registered as defaulted below, so an object that names one key still reads
  // and the others keep these initial values.
  ElementId page;
  ElementId annot;
  // The empty braces zero the bytes, so two records read without a blob compare equal.
  BlobId blob{};
  ContentId content;
  ObjectRef ref;
  syntax::PdfDate date;
  Rgb colour;
  FontRef font;
  // An enum member needs a start value. Since that value is Filter, reading "filter" could not be
  // told from reading nothing.
  SeedEntry seed = SeedEntry::Filter;
  std::vector<BlobId> fonts;
  TextRunRef run;
  model::Matrix matrix;
  model::Point point;
  // Compares member by member, which is how read_field shows that both paths built the same
  // record. A field added above joins the comparison by itself.
  friend bool operator==(const Probe&, const Probe&) = default;
};

// The overload is picked by its Tag<Probe> argument. A template argument names the form that reads
// a field, while ref and run have none and read through the records of their own types, which is
// why their messages speak of struct ObjectRef and struct TextRunRef.
constexpr auto json_record(json::Tag<Probe>) {
  return args_record<Probe>(
      "Probe", json::defaulted<PageIdForm>("page", &Probe::page), json::defaulted<AnnotIdForm>("annot", &Probe::annot),
      json::defaulted<BlobIdForm>("blob", &Probe::blob), json::defaulted<ContentIdForm>("content", &Probe::content),
      json::defaulted("ref", &Probe::ref), json::defaulted<PdfDateForm>("date", &Probe::date),
      json::defaulted<ColourForm>("colour", &Probe::colour), json::defaulted<FontForm>("font", &Probe::font),
      json::defaulted<SeedEntryForm>("seed", &Probe::seed), json::defaulted<FontListForm>("fonts", &Probe::fonts),
      json::defaulted("run", &Probe::run), json::defaulted<MatrixForm>("matrix", &Probe::matrix),
      json::defaulted<PathPointForm>("point", &Probe::point));
}

// 64 lowercase hex digits, so 32 bytes: the run 00, 11, 22 up to ff written twice. Dropping the
// first digit or adding one gives the 63 and 65 digit cases below.
const std::string kBlob = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The field read on both paths; the two must agree. Empty when it reads.
std::string read_field(std::string_view key, const std::string& value, Probe* out = nullptr) {
  // The value is pasted in as it stands, so callers pass finished JSON: quoted text for a string,
  // bare text for a number, array or object.
  const auto tree = json::parse("{\"" + std::string(key) + "\":" + value + "}");
  EXPECT_TRUE(tree) << value;
  const auto buffered = json::read_buffered<Probe>(*tree);
  const auto direct = json::read_value<Probe>(*tree);
  // Agreement on success or failure is checked first; the messages or the records are compared
  // after that.
  EXPECT_EQ(buffered.has_value(), direct.has_value()) << value;
  if (!buffered) {
    // When just the direct path succeeds there is no error to ask for, so the empty string stands
    // in and the comparison fails with the buffered message shown.
    EXPECT_EQ(buffered.error().message, direct ? "" : direct.error().message) << value;
    return buffered.error().message;
  }
  EXPECT_EQ(*buffered, *direct);
  // Reached only after a successful read. The caller's whole record is replaced, so fields left by
  // an earlier read return to their defaults.
  if (out != nullptr) *out = *buffered;
  return {};
}

std::string json_string(std::string_view text) { return "\"" + std::string(text) + "\""; }

// An ID has one spelling: p012.0 and p12.00 are refused for their extra zeros, and p12.0/ for its
// empty last step. A path name that starts with a digit must escape it, so #31st reads (31 is the
// hex code of the digit 1) while 1st does not. An ID of the wrong kind gets a message of its own,
// apart from text that is no ID.
TEST(StringFormsTest, EachFormReadsItsTextAndRefusesOthersWithItsMessage) {
  struct Case {
    std::string_view key;
    // Complete JSON text, so 12 here is a number and tests the type message, not the ID syntax.
    std::string value;
    std::string message;
  };
  const std::string kNotAnId = "not a osmira ID";
  // Dates are checked against the calendar: 29 February reads for 2024 and 2000 but not for 2023,
  // nor for 1900, a century year not divisible by 400. The refused colours #+f+f+f and ##FF880
  // have the right seven characters, so length alone is not enough. A fonts list takes repeated
  // blob IDs but no standard font name, unlike the single font field. A run with start 9 and end 2
  // reads, so the order of the two is not checked at this stage.
  const Case cases[] = {
      {"page", json_string("p12.0"), ""},
      {"page", json_string("pt/Root"), ""},
      {"page", json_string("p5.0/#31st"), ""},
      {"page", json_string("p012.0"), kNotAnId},
      {"page", json_string("p12.00"), kNotAnId},
      {"page", json_string("p12"), kNotAnId},
      {"page", json_string("p12.0/"), kNotAnId},
      {"page", json_string("P12.0"), kNotAnId},
      {"page", json_string("p5.0/1st"), kNotAnId},
      {"page", json_string("a12.0"), "expected a Page ID, found a Annot ID"},
      {"annot", json_string("p12.0"), "expected a Annot ID, found a Page ID"},
      {"page", "12", "invalid type: integer `12`, expected a string"},
      {"blob", json_string(kBlob), ""},
      {"blob", json_string(kBlob.substr(1)), "not a blob id (64 lowercase hex digits)"},
      {"blob", json_string(kBlob + "0"), "not a blob id (64 lowercase hex digits)"},
      {"blob", json_string("A" + kBlob.substr(1)), "not a blob id (64 lowercase hex digits)"},
      {"content", json_string("mark_1.v-2"), ""},
      {"content", json_string(std::string(64, 'x')), ""},
      {"content", json_string(std::string(65, 'x')), "a content ID is 1 to 64 ASCII letters, digits, '-', '_' or '.'"},
      {"content", json_string("mark 1"), "a content ID is 1 to 64 ASCII letters, digits, '-', '_' or '.'"},
      {"content", json_string(""), "a content ID is 1 to 64 ASCII letters, digits, '-', '_' or '.'"},
      {"ref", R"({"ordinal":3,"hash":"00000000000000ff"})", ""},
      {"ref", R"([3,"00000000000000ff"])", ""},
      {"ref", R"([3])", "invalid length 1, expected struct ObjectRef with 2 elements"},
      {"ref", R"({"ordinal":3,"hash":"00000000000000FF"})", "an object's hash is 16 lowercase hex digits"},
      {"ref", R"({"ordinal":3,"hash":"0ff"})", "an object's hash is 16 lowercase hex digits"},
      {"ref", R"({"ordinal":3})", "missing field `hash`"},
      {"date", json_string("D:2024"), ""},
      {"date", json_string("2024-01-01"), "not a PDF date"},
      {"date", json_string("D:20240229"), ""},
      {"date", json_string("D:20230229"), "not a PDF date"},
      {"date", json_string("D:19000229"), "not a PDF date"},
      {"date", json_string("D:20000229"), ""},
      {"date", json_string("D:202413"), "not a PDF date"},
      {"date", json_string("D:20240101Z00'00'"), ""},
      {"date", json_string("D:20240101Z01"), "not a PDF date"},
      {"date", json_string("D:20240101+24"), "not a PDF date"},
      {"date", json_string("D:20240101+0160"), "not a PDF date"},
      {"date", json_string("D:20240101 12"), "not a PDF date"},
      {"colour", json_string("#ff8800"), ""},
      {"colour", json_string("FF8800"), "a colour is \"#rrggbb\""},
      {"colour", json_string("#FF880"), "a colour is \"#rrggbb\""},
      {"colour", json_string("#FF88000"), "a colour is \"#rrggbb\""},
      {"colour", json_string("##FF880"), "a colour is \"#rrggbb\""},
      {"colour", json_string("#+f+f+f"), "a colour is \"#rrggbb\""},
      {"font", json_string("courier"), ""},
      {"font", json_string(kBlob), ""},
      {"font", json_string("Helvetica"), "a font is helvetica, times, courier or a blob id"},
      {"seed", json_string("subFilter"), ""},
      {"seed", json_string("subFilters"), "unknown seed entry `subFilters`, expected one of filter, subFilter, reasons"},
      {"fonts", "[" + json_string(kBlob) + "," + json_string(kBlob) + "]", ""},
      {"fonts", "[" + json_string(kBlob) + ",\"helvetica\"]", "a font must be a blob ID"},
      {"fonts", "[null]", "invalid type: null, expected a blob ID"},
      {"fonts", "[true]", "invalid type: boolean, expected a blob ID"},
      {"fonts", "[1.5]", "invalid type: number, expected a blob ID"},
      {"fonts", "[[]]", "invalid type: sequence, expected a blob ID"},
      {"fonts", "[{}]", "invalid type: map, expected a blob ID"},
      {"fonts", json_string(kBlob), "invalid type: string \"" + kBlob + "\", expected a sequence"},
      {"run", R"({"object":[3,"00000000000000ff"],"start":9,"end":2})", ""},
      {"run", R"([[3,"00000000000000ff"],0])", "invalid length 2, expected struct TextRunRef with 3 elements"},
      {"run", R"({"object":[3,"00000000000000ff"],"start":-1,"end":2})", "invalid value: integer `-1`, expected u32"},
      {"run", R"({"object":[3,"00000000000000ff"],"end":2})", "missing field `start`"},
      {"matrix", "[1, 0, 0, 1, 10, 20]", ""},
      {"matrix", "[1, 0, 0, 1, 10]", "invalid length 5, expected an array of length 6"},
      {"matrix", R"({"a": 1})", "invalid type: map, expected an array of length 6"},
      {"point", "[1.5, -2]", ""},
      {"point", R"({"x": 1, "y": 2})", "invalid type: map, expected an array of length 2"},
      {"point", "[1]", "invalid length 1, expected an array of length 2"},
  };
  // Uses EXPECT, so one wrong row does not hide the rows after it. The key and value are printed
  // because many rows share a message.
  for (const auto& [key, value, message] : cases) EXPECT_EQ(read_field(key, value), message) << key << " " << value;
}

TEST(StringFormsTest, FormsReadToTheirValues) {
  Probe probe;
  // ASSERT stops the test here, because after a failed read the record would still hold the values
  // of the previous one.
  ASSERT_EQ(read_field("page", json_string("p5.0/Kids/0"), &probe), "");
  // The path p5.0/Kids/0 splits into object 5 generation 0, the name Kids and the index 0. A step
  // of plain digits is an index, not a name.
  EXPECT_EQ(probe.page, ElementId::of_object(IdKind::Page, syntax::ObjectId{5, 0},
                                             {records::PathStep::name("Kids"), records::PathStep::index(0)}));
  ASSERT_EQ(read_field("page", json_string("pt/Root"), &probe), "");
  // The prefix pt starts from the trailer, so no object number is involved.
  EXPECT_EQ(probe.page, ElementId::of_trailer(IdKind::Page, {records::PathStep::name("Root")}));

  ASSERT_EQ(read_field("blob", json_string(kBlob), &probe), "");
  // Two digits make one byte in reading order: 00 is byte 0, 11 is byte 1 and ff is byte 15.
  EXPECT_EQ(probe.blob[0], 0x00);
  EXPECT_EQ(probe.blob[1], 0x11);
  EXPECT_EQ(probe.blob[15], 0xff);

  ASSERT_EQ(read_field("ref", R"([7,"0123456789abcdef"])", &probe), "");
  // The 16 digits form one 64-bit number with the most significant digit first.
  EXPECT_EQ(probe.ref, (ObjectRef{7, 0x0123456789abcdefull}));
  ASSERT_EQ(read_field("run", R"([[7,"0123456789abcdef"],5,1])", &probe), "");
  // An array gives the fields by position, here the object, then start 5, then end 1. The end
  // before the start is kept as given, not swapped.
  EXPECT_EQ(probe.run, (TextRunRef{{7, 0x0123456789abcdefull}, 5, 1}));
  ASSERT_EQ(read_field("matrix", "[0, 1, -1, 0, 612, 0.5]", &probe), "");
  EXPECT_EQ(probe.matrix, (model::Matrix{0, 1, -1, 0, 612, 0.5}));
  ASSERT_EQ(read_field("point", "[3, 4]", &probe), "");
  EXPECT_EQ(probe.point, (model::Point{3, 4}));

  // White space of every Unicode kind around the date is dropped.
  ASSERT_EQ(read_field("date", json_string("\\u00a0 D:2024\\u2003\\t"), &probe), "");
  // With just a year given, month and day become 1 and the time midnight. The zone stays empty,
  // which is not the same as zero minutes from UTC.
  EXPECT_EQ(probe.date, (syntax::PdfDate{std::nullopt, 2024, 1, 1, 0, 0, 0}));
  // Zones are signed minutes from UTC: +05'30' is 5 * 60 + 30 = 330, and a minus sign negates the
  // whole sum. The apostrophes may be left out, so +0130 is 90.
  const std::pair<std::string_view, int> zones[] = {
      {"D:20240102030405Z", 0}, {"D:20240101+05'30'", 330}, {"D:20240101-05'30", -330},
      {"D:20240101+01", 60},    {"D:20240101+01'", 60},     {"D:20240101+0130", 90},
  };
  for (const auto& [text, minutes] : zones) {
    ASSERT_EQ(read_field("date", json_string(text), &probe), "") << text;
    // An empty zone is not equal to 0, so the Z row also proves that a zone was stored.
    EXPECT_EQ(probe.date.zone, minutes) << text;
  }

  // A second record keeps the upper case result while probe is overwritten by the lower case one.
  Probe upper;
  ASSERT_EQ(read_field("colour", json_string("#FF8800"), &upper), "");
  ASSERT_EQ(read_field("colour", json_string("#ff8800"), &probe), "");
  EXPECT_EQ(upper.colour, probe.colour);
  EXPECT_EQ(probe.colour, (Rgb{0xff, 0x88, 0x00}));

  ASSERT_EQ(read_field("font", json_string("times"), &probe), "");
  EXPECT_EQ(probe.font, FontRef(StandardFont::Times));
  ASSERT_EQ(read_field("font", json_string(kBlob), &probe), "");
  // std::get throws if the font was read as a standard font, so this line checks the kind as well
  // as the bytes.
  EXPECT_EQ(std::get<BlobId>(probe.font), *blob_id_from_hex(kBlob));
  // Looks the name up directly, without going through JSON.
  EXPECT_EQ(seed_entry_by_name("reasons"), SeedEntry::Reasons);
}

}  // namespace
}  // namespace osmirapdf::ops
