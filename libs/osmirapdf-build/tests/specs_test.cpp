/*
 * Checks how JSON becomes content and page-mark specs by giving each sample text to three readers:
 * one straight from the text, one over a parsed tree and one over the same tree through a buffered
 * source. The tests list rows of text and outcome; expect_rows runs each row on the three paths,
 * and read_on turns a reader's result into either a refusal message or a filled value to compare.
 * Messages are compared word for word, so rewording one in the readers breaks rows here. Rows hold
 * views, so the texts they point to must live until expect_rows returns. A few tests call the
 * whole-text readers directly, since read_on cuts off the line and column they check.
 */
#include "osmirapdf/build/specs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/read.hpp"
#include "osmirapdf/json/text_source.hpp"
#include "osmirapdf/json/tree_source.hpp"

namespace osmirapdf::build {
namespace {

// What reading `text` with the form F gives on one path: the refusal's message
// (without the text path's position), or empty with the value in `out`.
template <class F, class T>
std::string read_on(json::Path path, std::string_view text, T& out) {
  // The text path works without a tree: the form pulls from the source as it goes, so it can
  // refuse before the rest of the text has been looked at.
  if (path == json::Path::text) {
    json::TextSource source(text);
    auto read = F::read(source, out);
    // finish runs only after a good read, so an earlier refusal is kept and not replaced by one
    // about what follows the value.
    if (read) read = source.finish();
    if (read) return {};
    const std::string message = read.error().message;
    // Cuts at the last " at line ", so the same row can serve the tree paths, whose messages carry
    // no position. If the marker is absent, rfind gives npos and the whole message is kept.
    return message.substr(0, message.rfind(" at line "));
  }
  // Both tree paths need the whole text parsed first. A parse failure gets its own prefix and
  // keeps its position, so a row can tell it from a refusal by the form.
  auto value = json::parse(text);
  if (!value) return "does not parse: " + value.error().message;
  // The lambda is called at once so that two source types can yield one result. The sources are
  // built on *value, which stays alive in the enclosing scope during the read.
  auto read = [&] {
    if (path == json::Path::value) {
      json::ValueSource source(*value);
      return F::read(source, out);
    }
    json::BufferedSource source(*value);
    return F::read(source, out);
  }();
  // An empty string stands for success, so callers must compare it with "" before they rely on
  // out.
  return read ? std::string() : read.error().message;
}

// A row: what every path gives (the value, or the refusal's message), but where a
// path's own refusal is given for it: the text path's, and the value path's.
template <class T>
struct Row {
  // A view, not a copy. A string built inside the row list is a temporary that lasts until the end
  // of the full expression, which is the expect_rows call; texts used by index are kept in named
  // variables.
  std::string_view text;
  // Holding a T means the text must be accepted with that value; holding a string_view means it
  // must be refused with that message.
  std::variant<T, std::string_view> expected;
  // Empty means the path has no refusal of its own and follows expected. The buffered path has no
  // such member, so expected is in effect its outcome. For example, a row with a value and only
  // on_value set must be accepted by text and buffered but refused by value.
  std::string_view on_text = {};
  std::string_view on_value = {};
};

// Both template arguments are written out at the calls, because T can't be deduced from a braced
// list of rows.
template <class F, class T>
void expect_rows(const std::vector<Row<T>>& rows) {
  for (const Row<T>& row : rows) {
    for (const json::Path path : {json::Path::text, json::Path::value, json::Path::buffered}) {
      // Names the row and path in a failure message. The path shows as the number of its
      // enumerator, and the trace lasts for one turn of the inner loop.
      SCOPED_TRACE(std::string(row.text) + " on path " + std::to_string(static_cast<int>(path)));
      // A fresh value for each path, so a result left by one path can't make the next one pass.
      T out{};
      const std::string refusal = read_on<F>(path, row.text, out);
      // Picks the path's own refusal if it has one. It is tested before expected, so it wins even
      // where expected holds a value.
      const std::string_view own = path == json::Path::text ? row.on_text : path == json::Path::value ? row.on_value : "";
      if (!own.empty()) {
        EXPECT_EQ(refusal, own);
      } else if (const auto* message = std::get_if<std::string_view>(&row.expected)) {
        EXPECT_EQ(refusal, *message);
      } else {
        // An unexpected refusal shows its text here. The checks are EXPECT, so the remaining paths
        // and rows still run after a failure.
        EXPECT_EQ(refusal, "");
        EXPECT_TRUE(out == std::get<T>(row.expected));
      }
    }
  }
}

using content::Colour;
namespace colour = content::colour;

// One message covers both a wrong count of components and a component out of range; a wrong JSON
// type is refused earlier with the reader's own message.
constexpr std::string_view kColour = "a colour is one, three or four numbers from 0 to 1";

TEST(SpecValuesTest, ColoursAreOneThreeOrFourComponentsFromZeroToOne) {
  // The count picks the colour type: one component is Gray, three are Rgb, four are Cmyk. So [0.2,
  // 0.4] fails on its count and [1.5] on its range, while the ends 0 and 1 are accepted.
  expect_rows<ColourComponentsForm, Colour>({
      {"[0.5]", colour::Gray{0.5}},
      {"[1, 0, 0]", colour::Rgb{1, 0, 0}},
      {"[0, 0, 0, 1]", colour::Cmyk{0, 0, 0, 1}},
      {"[]", kColour},
      {"[0.2, 0.4]", kColour},
      {"[1.5]", kColour},
      {"[-0.1, 0, 0]", kColour},
      {"[0, 0, 0, 0, 0]", kColour},
      {R"("#ff0000")", R"(invalid type: string "#ff0000", expected a sequence)"},
      {R"([0, "1", 0])", R"(invalid type: string "1", expected f64)"},
  });
}

constexpr std::string_view kFont = "a font is helvetica, times, courier or a blob id";
const std::string kBlob(64, 'a');

TEST(SpecValuesTest, FontsAreTheThreeStandardNamesOrBlobIds) {
  BlobId blob{};
  // Two hex digits make one byte, so the digits "aa" give 0xAA and 64 of them give a BlobId filled
  // with that byte.
  blob.fill(0xAA);
  const std::string quoted_blob = "\"" + kBlob + "\"";
  const std::string upper_blob = "\"" + std::string(64, 'A') + "\"";
  // Matching is exact in case, for names and hex digits alike: "Helvetica" and 64 capital A's are
  // both refused. A number fails on its type before the font rule is reached.
  expect_rows<FontForm, FontRef>({
      {R"("helvetica")", StandardFont::Helvetica},
      {R"("times")", StandardFont::Times},
      {R"("courier")", StandardFont::Courier},
      {quoted_blob, blob},
      {R"("Helvetica")", kFont},
      {R"("TIMES")", kFont},
      {upper_blob, kFont},
      {"7", "invalid type: integer `7`, expected a string"},
  });
  const std::string list = R"(["times", )" + quoted_blob + "]";
  // One bad entry refuses the whole list with the single-font message, while an empty list is
  // accepted. Null is not read as an empty list.
  expect_rows<FontsForm, std::vector<FontRef>>({
      {"[]", std::vector<FontRef>{}},
      {list, std::vector<FontRef>{StandardFont::Times, blob}},
      {R"(["times", "Courier"])", kFont},
      {"null", "invalid type: null, expected a sequence"},
  });
  // The two conversions must undo each other, so hex to bytes and back gives the same id.
  EXPECT_EQ(blob_id_hex(blob), kBlob);
  EXPECT_EQ(blob_id_from_hex(kBlob), blob);
}

TEST(SpecValuesTest, AlignmentsAndDashStylesAreVariantNames) {
  // A variant without content may be a bare name or an object with that one key and null. Two keys
  // are refused on each path, but the text path words it differently, hence the extra message in
  // that row.
  expect_rows<json::Form<TextAlign>, TextAlign>({
      {R"("left")", TextAlign::Left},
      {R"({"center": null})", TextAlign::Center},
      {R"("right")", TextAlign::Right},
      {R"({"left": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"justify": null})", "unknown variant `justify`, expected one of `left`, `center`, `right`"},
      {R"({"left": null, "right": null})", "invalid value: map, expected map with a single key", "expected value"},
  });
  expect_rows<json::Form<DashStyle>, DashStyle>({
      {R"("solid")", DashStyle::Solid},
      {R"("dashed")", DashStyle::Dashed},
      {R"({"dotted": null})", DashStyle::Dotted},
      {R"("wavy")", "unknown variant `wavy`, expected one of `solid`, `dashed`, `dotted`"},
  });
}

TEST(SpecValuesTest, RectanglesAreFourNumbersNormalised) {
  // Any two opposite corners are accepted and sorted: [100, 200, 10, 20] gives the smaller x and y
  // first, 10 and 20, then 100 and 200. The five-number row fills all of a Row's messages, as the
  // buffered, text and value paths each word the surplus differently.
  expect_rows<RectForm, model::Rect>({
      {"[100, 200, 10, 20]", model::Rect{10, 20, 100, 200}},
      {"[0, 0, 10, 10]", model::Rect{0, 0, 10, 10}},
      {"[3, 4, 1, 2]", model::Rect{1, 2, 3, 4}},
      {"[0, 0, 10]", "invalid length 3, expected an array of length 4"},
      {"[1, 2, 3, 4, 5]", "invalid length 5, expected 4 elements in sequence", "trailing characters",
       "invalid length 5, expected fewer elements in array"},
      {R"("0 0 10 10")", R"(invalid type: string "0 0 10 10", expected an array of length 4)"},
      {R"({"x0": 0, "y0": 0, "x1": 1, "y1": 1})", "invalid type: map, expected an array of length 4"},
  });
}

constexpr std::string_view kOpacity = "an opacity is a number from 0 to 1";

TEST(SpecValuesTest, OpacitiesAreNumbersFromZeroToOne) {
  // Both ends are allowed, and -0.01 and 1.01 are just outside. A quoted number is refused on its
  // type, not converted.
  expect_rows<OpacityForm, double>({
      {"0", 0.0},
      {"0.5", 0.5},
      {"1", 1.0},
      {"-0.01", kOpacity},
      {"1.01", kOpacity},
      {R"("0.5")", R"(invalid type: string "0.5", expected f64)"},
  });
}

TEST(SpecValuesTest, PointsAndStrokesAreRecords) {
  // A record can be an object with keys in any order or a list in field order. Missing and unknown
  // fields are both refused, so a misspelt key can't pass unnoticed.
  expect_rows<json::Form<Point>, Point>({
      {R"({"x": 10, "y": 20})", Point{10, 20}},
      {R"({"y": 20, "x": 10})", Point{10, 20}},
      {"[10, 20]", Point{10, 20}},
      {"[10]", "invalid length 1, expected struct Point with 2 elements"},
      {R"({"x": 10})", "missing field `y`"},
      {R"({"x": 10, "y": 20, "z": 0})", "unknown field `z`, expected `x` or `y`"},
  });
  // Each element chooses its own form, so one list may mix positional points and keyed ones.
  expect_rows<json::Form<std::vector<Point>>, std::vector<Point>>({
      {"[]", std::vector<Point>{}},
      {R"([[1, 2], {"x": 3, "y": 4}])", std::vector<Point>{{1, 2}, {3, 4}}},
      {"{}", "invalid type: map, expected a sequence"},
  });
  // The width has no range check here: -1 is read as it stands. A missing dash gives Solid, while
  // the colour inside still follows the component rules, so [2] is refused with the colour
  // message.
  expect_rows<json::Form<Stroke>, Stroke>({
      {R"({"color": [0], "width": 2})", Stroke{colour::Gray{0}, 2, DashStyle::Solid}},
      {R"([[1, 0, 0], 0.5, "dotted"])", Stroke{colour::Rgb{1, 0, 0}, 0.5, DashStyle::Dotted}},
      {R"({"color": [0], "width": -1})", Stroke{colour::Gray{0}, -1, DashStyle::Solid}},
      {"[[0]]", "invalid length 1, expected struct Stroke with 3 elements"},
      {R"({"width": 1})", "missing field `color`"},
      {R"({"color": [2], "width": 1})", kColour},
      // A dash style is named or left out.
      {R"({"color": [0], "width": 1, "dash": null})", "invalid type: null, expected string or map", "expected value"},
  });
}

// Null is none wherever a member is optional, and refused where a spec is expected.
TEST(SpecValuesTest, OptionalFormsReadNullAsNone) {
  // NullOr adds null and nothing else: a value that isn't null goes through the inner form with
  // its usual rules, so 2 is still out of range.
  expect_rows<json::NullOr<OpacityForm>, std::optional<double>>({
      {"null", std::nullopt},
      {"0.25", 0.25},
      {"2", kOpacity},
  });
  expect_rows<json::NullOr<RectForm>, std::optional<model::Rect>>({
      {"null", std::nullopt},
      {"[10, 20, 0, 0]", model::Rect{0, 0, 10, 20}},
  });
  BlobId blob{};
  blob.fill(0xAA);
  // A wrong digit case and a wrong length give the same message, which differs from the font
  // message for the same text because here the blob id form is used directly.
  expect_rows<json::NullOr<BlobIdForm>, std::optional<BlobId>>({
      {"null", std::nullopt},
      {"\"" + kBlob + "\"", blob},
      {"\"" + std::string(64, 'A') + "\"", "not a blob id (64 lowercase hex digits)"},
      {"\"" + std::string(63, 'a') + "\"", "not a blob id (64 lowercase hex digits)"},
  });
  expect_rows<json::Form<std::optional<Stroke>>, std::optional<Stroke>>({
      {"null", std::nullopt},
      {R"({"color": [0], "width": 1})", Stroke{colour::Gray{0}, 1, DashStyle::Solid}},
  });
  // The three positions given are width, height and runs; the rest take their defaults, which are
  // left alignment, no fonts, size 12 and no colour.
  expect_rows<json::Form<std::optional<TextBlock>>, std::optional<TextBlock>>({
      {"null", std::nullopt},
      {"[1, 2, []]", TextBlock{1, 2, {}, TextAlign::Left, {}, 12, std::nullopt}},
  });
  // The smallest i32 is accepted and one past the largest, 2147483648, is refused as a value. 1.0
  // is refused as a type: a number written with a fraction is not an integer even when it is
  // whole.
  expect_rows<json::Form<std::optional<std::int32_t>>, std::optional<std::int32_t>>({
      {"null", std::nullopt},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483648", "invalid value: integer `2147483648`, expected i32"},
      {"1.0", "invalid type: floating point `1.0`, expected i32"},
  });
  // Path and object specs are variants without a null form, so null must be refused here although
  // the optional members above accept it.
  expect_rows<json::Form<PathSpec>, PathSpec>({
      {"null", "invalid type: null, expected string or map", "expected value"},
  });
  expect_rows<json::Form<ContentObjectSpec>, ContentObjectSpec>({
      {"null", "invalid type: null, expected string or map", "expected value"},
  });
}

TEST(SpecRecordsTest, TextSpansAndBlocksTakeTheirDefaults) {
  // Only text is required, and it may be empty; bold and italic default to false. A list may stop
  // early once the fields left out have defaults, so ["Hello", true] is complete.
  expect_rows<json::Form<TextSpan>, TextSpan>({
      {R"({"text": "Hello"})", TextSpan{"Hello", false, false}},
      {R"(["Hello", true])", TextSpan{"Hello", true, false}},
      {R"({"text": "", "italic": true})", TextSpan{"", false, true}},
      {R"({"text": "Hello", "underline": true})", "unknown field `underline`, expected one of `text`, `bold`, `italic`"},
      {R"("Hello")", R"(invalid type: string "Hello", expected struct TextSpan)"},
      {R"({"bold": true})", "missing field `text`"},
  });
  // hello leaves the optional members at their defaults, and styled copies it and sets the rest,
  // so the rows compare short texts with full ones.
  TextBlock hello;
  hello.width = 200;
  hello.height = 50;
  hello.runs = {TextSpan{"Hello"}};
  TextBlock styled = hello;
  styled.align = TextAlign::Center;
  styled.fonts = {StandardFont::Courier};
  styled.size = 9;
  styled.color = colour::Rgb{0, 0, 1};
  // Null is accepted for color, which is optional, but refused for size, which has a default yet
  // must be a number when given. Leaving a key out and giving it null are therefore different
  // things.
  expect_rows<json::Form<TextBlock>, TextBlock>({
      {R"([200, 50, [["Hello"]]])", hello},
      {R"({"width": 200, "height": 50, "runs": [{"text": "Hello"}], "color": null})", hello},
      {R"([200, 50, [["Hello"]], "center", ["courier"], 9, [0, 0, 1]])", styled},
      {"[200, 50]", "invalid length 2, expected struct TextBlock with 7 elements"},
      {R"({"width": 200, "height": 50, "runs": {"text": "Hello"}})", "invalid type: map, expected a sequence"},
      {R"({"width": 200, "height": 50, "runs": [], "size": null})", "invalid type: null, expected f64"},
      {R"({"width": 200, "height": 50, "runs": [], "fonts": ["Arial"]})", kFont},
  });
}

const std::string kB(64, 'b');

// Stands in a full blob id for each capital B, so sample texts stay short. A text passed here must
// have no other capital B. The search resumes 64 characters on, past the digits just inserted.
std::string with_blob(std::string text) {
  for (std::size_t at = text.find('B'); at != std::string::npos; at = text.find('B', at + 64)) text.replace(at, 1, kB);
  return text;
}

// The value path reads a struct variant's content from an object only.
constexpr std::string_view kStructVariant = "invalid type: sequence, expected struct variant";

TEST(SpecRecordsTest, ContentObjectSpecsAreOneVariantEach) {
  BlobId b{};
  // The byte that the hex digits "bb" give, matching the ids that with_blob writes.
  b.fill(0xBB);
  object::Shape rectangle{path::Rectangle{{0, 0, 100, 50}, 0}, std::nullopt, std::nullopt};
  object::Shape rounded = rectangle;
  rounded.path = path::Rectangle{{0, 0, 100, 50}, 8};
  // closed is true here because a polygon text without that key is read as closed; open below is
  // the same shape with the flag given as false.
  object::Shape triangle{path::Polygon{{{0, 0}, {100, 0}, {50, 80}}, true}, colour::Gray{0.5}, std::nullopt};
  object::Shape open = triangle;
  open.path = path::Polygon{{{0, 0}, {100, 0}, {50, 80}}, false};
  object::Shape line{path::Line{{0, 0}, {10, 5}}, std::nullopt, Stroke{colour::Gray{0}, 2, DashStyle::Dashed}};
  TextBlock hello;
  hello.width = 200;
  hello.height = 50;
  hello.runs = {TextSpan{"Hello"}};
  // Keeps the built strings alive for the views in the rows. The rows refer to them by index, so a
  // text added in the middle shifts the ones after it and their rows must be renumbered.
  const std::vector<std::string> texts = {
      with_blob(R"({"image": {"blob": "B"}})"),
      with_blob(R"({"image": ["B"]})"),
      with_blob(R"({"image": {"blob": "B", "crop": null}})"),
      with_blob(R"({"image": {"blob": "B", "crop": [1, 1, 0, 0]}})"),
      R"({"image": []})",
      R"("image")",
      R"("text")",
      with_blob(R"({"image": {"blob": "B"}, "shape": {}})"),
      R"({"picture": {}})",
      with_blob(R"({"form": {"blob": "B", "page": 0}})"),
      with_blob(R"({"form": {"blob": "B", "page": -1}})"),
      with_blob(R"({"form": {"blob": "B"}})"),
      R"({"form": {"blob": "B", "page": 0}})",
      R"({"shape": {"path": {"rect": {"rect": [0, 0, 100, 50]}}}})",
      R"({"shape": {"path": {"rect": {"rect": [0, 0, 100, 50], "radius": 8}}}})",
      R"({"shape": {"path": {"polygon": {"points": [[0, 0], [100, 0], [50, 80]]}}, "fill": [0.5]}})",
      R"({"shape": {"path": {"polygon": {"points": [[0, 0], [100, 0], [50, 80]], "closed": false}}, "fill": [0.5]}})",
      R"({"shape": {"path": {"polygon": {"points": [[0, 0]], "closed": null}}}})",
      R"({"shape": [{"line": [[0, 0], {"x": 10, "y": 5}]}, null, [[0], 2, "dashed"]]})",
      R"({"shape": {"path": {"line": [[0, 0]]}}})",
      R"({"shape": {"path": {"ellipse": {"rect": [0, 0, 10, 10], "radius": 2}}}})",
      R"({"shape": {"path": "ellipse"}})",
      R"({"text": {"width": 200, "height": 50, "runs": [["Hello"]]}})",
      R"(7)",
      R"({"shape": {"path": {"line": {"from": {"x": 0, "y": 0}}}}})",
      R"({"shape": {"path": {"ellipse": {"rect": [0, 0, 1, 1]}}, "stroke": null}})",
      R"({"shape": {"path": {"ellipse": {"rect": [0, 0, 1, 1]}}, "colour": [0]}})",
  };
  // The image, shape and form variants take their fields directly, while text wraps a TextBlock,
  // so a bare name is refused as a struct variant or as a newtype variant. Lists for struct
  // variants pass on the text and buffered paths only. texts[12] is not run through with_blob, so
  // its one-letter id is refused, and texts[3] shows a crop sorted like any rectangle.
  expect_rows<json::Form<ContentObjectSpec>, ContentObjectSpec>({
      {texts[0], object::Image{b, std::nullopt}},
      {texts[1], object::Image{b, std::nullopt}, {}, kStructVariant},
      {texts[2], object::Image{b, std::nullopt}},
      {texts[3], object::Image{b, model::Rect{0, 0, 1, 1}}},
      {texts[4], "invalid length 0, expected struct variant ContentObjectSpec::Image with 2 elements", {}, kStructVariant},
      {texts[5], R"(invalid type: unit variant, expected struct variant)"},
      {texts[6], R"(invalid type: unit variant, expected newtype variant)"},
      {texts[7], "invalid value: map, expected map with a single key", "expected value"},
      {texts[8], "unknown variant `picture`, expected one of `image`, `shape`, `form`, `text`"},
      {texts[9], object::Form{b, 0}},
      {texts[10], "invalid value: integer `-1`, expected u32"},
      {texts[11], "missing field `page`"},
      {texts[12], "not a blob id (64 lowercase hex digits)"},
      {texts[13], rectangle},
      {texts[14], rounded},
      {texts[15], triangle},
      {texts[16], open},
      {texts[17], "invalid type: null, expected a boolean"},
      {texts[18], line, {}, kStructVariant},
      {texts[19], "invalid length 1, expected struct variant PathSpec::Line with 2 elements", {}, kStructVariant},
      {texts[20], "unknown field `radius`, expected `rect`"},
      {texts[21], R"(invalid type: unit variant, expected struct variant)"},
      {texts[22], json::Newtype<TextBlock>{hello}},
      {texts[23], "invalid type: integer `7`, expected string or map", "expected value"},
      {texts[24], "missing field `to`"},
      {texts[25], object::Shape{path::Ellipse{{0, 0, 1, 1}}, std::nullopt, std::nullopt}},
      {texts[26], "unknown field `colour`, expected one of `path`, `fill`, `stroke`"},
  });
}

// The tree paths parse 127 levels and refuse the 128th; the text path reads no deeper
// than the content-object record does, so it refuses the first level that is not a number.
TEST(SpecRecordsTest, NestingPastTheLimitIsRefusedOnEveryPath) {
  // levels must be at least 5, since the subtraction is unsigned and would wrap round. The five
  // are the four objects and the points array.
  const auto nested = [](std::size_t levels) {
    // The record itself opens five levels.
    const std::size_t inner = levels - 5;
    // The text before the inner brackets is 39 characters long. For 128 levels there are 123 inner
    // brackets, so the last one opens at column 39 + 123 = 162, the column in the parse refusal
    // below.
    return R"({"shape":{"path":{"polygon":{"points":[)" + std::string(inner, '[') + std::string(inner, ']') + "]}}}}";
  };
  const std::string deepest = nested(127);
  const std::string too_deep = nested(128);
  // At 127 levels the tree is built and the refusal comes from the content, as a point's x is a
  // list. At 128 the tree paths fail while parsing, but the text path still gives the content
  // refusal.
  expect_rows<json::Form<ContentObjectSpec>, ContentObjectSpec>({
      {deepest, "invalid type: sequence, expected f64"},
      {too_deep, "does not parse: recursion limit exceeded at line 1 column 162", "invalid type: sequence, expected f64"},
  });
}

TEST(SpecRecordsTest, ASpecTextHoldsOneSpecAndNothingElse) {
  // White space around the spec is accepted. The ellipse is given as a list of its one field, a
  // form that the value path would refuse.
  const auto spec = read_content_object_spec(" \n{\"shape\": {\"path\": {\"ellipse\": [[0, 0, 4, 2]]}}}\t ");
  // ASSERT rather than EXPECT, because the next line dereferences the result.
  ASSERT_TRUE(spec) << spec.error().message;
  EXPECT_TRUE(*spec == ContentObjectSpec(object::Shape{path::Ellipse{{0, 0, 4, 2}}, std::nullopt, std::nullopt}));
  // These messages keep their position. In the first, the spec ends at column 47, a space follows,
  // and the second object opens at column 49. The duplicate key is refused as soon as it is met,
  // before the absent blob is noticed.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"text": {"width": 1, "height": 1, "runs": []}} {})", "trailing characters at line 1 column 49"},
      {R"({"form": {"page": 1, "page": 2}})", "duplicate field `page` at line 1 column 28"},
      {"{\"text\": {\"width\": 1, \"height\": 1, \"runs\": [[\"\xFF\"]]}}", "invalid unicode code point at line 1 column 47"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, message] : refused) {
    SCOPED_TRACE(text);
    const auto read = read_content_object_spec(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, message);
  }
}

// Takes the sides in the order the positional form uses: top, right, bottom, left.
MarkMargins margins(double top, double right, double bottom, double left) { return {top, right, bottom, left}; }

TEST(MarkSpecValuesTest, MarginsSlotsAndSlotTextsHaveTheirOwnForms) {
  // Each side defaults to 36 on its own, so [10, 20] sets top and right and leaves 36 for the
  // other two. With no required field, both {} and [] are complete, but null is not. Negative
  // margins are read as they stand.
  expect_rows<json::Form<MarkMargins>, MarkMargins>({
      {"{}", MarkMargins{}},
      {"[]", MarkMargins{}},
      {"[10, 20]", margins(10, 20, 36, 36)},
      {R"({"left": 0})", margins(36, 36, 36, 0)},
      {R"({"top": 10, "left": -5})", margins(10, 36, 36, -5)},
      {"[1, 2, 3, 4, 5]", "invalid length 5, expected 4 elements in sequence", "trailing characters",
       "invalid length 5, expected fewer elements in array"},
      {R"({"inner": 5})", "unknown field `inner`, expected one of `top`, `right`, `bottom`, `left`"},
      {R"({"Top": 5})", "unknown field `Top`, expected one of `top`, `right`, `bottom`, `left`"},
      {"null", "invalid type: null, expected struct MarkMargins"},
  });
  expect_rows<json::Form<MarkSlot>, MarkSlot>({
      {R"("bottomCenter")", MarkSlot::BottomCenter},
      {R"({"bottomCenter": null})", MarkSlot::BottomCenter},
      // Only the log's object form takes {} for a unit.
      {R"({"bottomRight": {}})", MarkSlot::BottomRight, "invalid type: map, expected unit",
       "invalid type: map, expected unit"},
      {R"({"bottomRight": 1})", "invalid type: integer `1`, expected unit"},
      {R"("bottom")", "unknown variant `bottom`, expected one of `topLeft`, `topCenter`, `topRight`, `bottomLeft`, "
                      "`bottomCenter`, `bottomRight`"},
      {R"("BottomRight")", "unknown variant `BottomRight`, expected one of `topLeft`, `topCenter`, `topRight`, "
                           "`bottomLeft`, `bottomCenter`, `bottomRight`"},
  });
  MarkSlotTexts second;
  second[1] = "S";
  // Exactly six places are needed, with null for an empty slot. Unlike the margins, a short list
  // is not filled up with defaults, and an object is refused even if it has six keys.
  expect_rows<SlotTextsForm, MarkSlotTexts>({
      {R"([null, "S", null, null, null, null])", second},
      {R"([null, "S", null, null, null])", "invalid length 5, expected an array of length 6"},
      {R"([null, "S", null, null, null, null, null])", "invalid length 7, expected 6 elements in sequence",
       "trailing characters", "invalid length 7, expected fewer elements in array"},
      {R"({"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6})", "invalid type: map, expected an array of length 6"},
      {R"([null, 5, null, null, null, null])", "invalid type: integer `5`, expected a string"},
  });
}

const mark::Text kDraft{"DRAFT", {}, 48, std::nullopt};

TEST(MarkSpecRecordsTest, MarkContentIsATextOrAnImage) {
  BlobId b{};
  b.fill(0xBB);
  // The length in a refusal is the position of the first required field that is lacking, not the
  // count of items given. For ["DRAFT"], fonts at position 1 has a default, so size at position 2
  // is the first one lacking and the message says 2.
  expect_rows<json::Form<MarkContent>, MarkContent>({
      {R"({"text": {"text": "DRAFT", "size": 48}})", kDraft},
      {R"({"text": ["DRAFT", [], 48]})", kDraft, {}, kStructVariant},
      {R"({"text": ["DRAFT", ["times"], 48, [0.5]]})", mark::Text{"DRAFT", {StandardFont::Times}, 48, colour::Gray{0.5}},
       {}, kStructVariant},
      {R"({"text": {"text": "DRAFT"}})", "missing field `size`"},
      {R"({"text": ["DRAFT"]})", "invalid length 2, expected struct variant MarkContent::Text with 4 elements", {},
       kStructVariant},
      {R"("text")", "invalid type: unit variant, expected struct variant"},
      {with_blob(R"({"text": {"text": "x", "size": 1}, "image": {"blob": "B"}})"),
       "invalid value: map, expected map with a single key", "expected value"},
      {R"({"video": {}})", "unknown variant `video`, expected `text` or `image`"},
      {with_blob(R"({"image": {"blob": "B"}})"), mark::Image{b}},
      {R"({"image": {}})", "missing field `blob`"},
      {R"({"text": {"text": "x", "size": 1, "opacity": 1}})",
       "unknown field `opacity`, expected one of `text`, `fonts`, `size`, `color`"},
  });
}

TEST(MarkSpecRecordsTest, SpecsTakeTheirDefaultsAndNameTheFirstMissingRequiredPosition) {
  // Only mark is required; the others default to 1, 0 and false. Opacity follows the same 0 to 1
  // rule and message as elsewhere, and null does not ask for a default: it is refused.
  expect_rows<json::Form<WatermarkSpec>, WatermarkSpec>({
      {R"({"mark": {"text": {"text": "DRAFT", "size": 48}}})", WatermarkSpec{kDraft, 1, 0, false}},
      {R"([{"text": {"text": "DRAFT", "size": 48}}])", WatermarkSpec{kDraft, 1, 0, false}},
      {R"([{"text": {"text": "DRAFT", "size": 48}}, 0, 720, true])", WatermarkSpec{kDraft, 0, 720, true}},
      {"[]", "invalid length 0, expected struct WatermarkSpec with 4 elements"},
      {R"({"mark": {"text": {"text": "DRAFT", "size": 48}}, "opacity": null})", "invalid type: null, expected f64"},
      {R"({"mark": {"text": {"text": "DRAFT", "size": 48}}, "opacity": 1.5})", kOpacity},
      {R"({"mark": {"text": {"text": "DRAFT", "size": 48}}, "opacity": 1.01})", kOpacity},
      {R"({"mark": {"text": {"text": "DRAFT", "size": 48}}, "hideable": null})", "invalid type: null, expected a boolean"},
      {R"({"opacity": 1})", "missing field `mark`"},
      {R"({"mark": "text"})", "invalid type: unit variant, expected struct variant"},
  });
  HeaderFooterSpec ends;
  ends.slots[0] = "a";
  ends.slots[5] = "b";
  HeaderFooterSpec draft;
  draft.slots[1] = "DRAFT";
  // Only slots is required. The six-place rule still holds inside the record, and a date given as
  // null is refused where an absent one is accepted.
  expect_rows<json::Form<HeaderFooterSpec>, HeaderFooterSpec>({
      {R"({"slots": ["a", null, null, null, null, "b"]})", ends},
      {R"([[null, "DRAFT", null, null, null, null]])", draft},
      {R"({"slots": ["a", null, null, null, null]})", "invalid length 5, expected an array of length 6"},
      {R"({"slots": ["a", null, null, null, null, "b"], "date": null})", "invalid type: null, expected a string"},
      {"[]", "invalid length 0, expected struct HeaderFooterSpec with 7 elements"},
  });
  BatesSpec one;
  one.start = 1;
  one.slot = MarkSlot::BottomRight;
  BatesSpec thirty = one;
  thirty.digits = 30;
  // 18446744073709551616 is one more than a u64 can hold, so it is read as a floating point number
  // and refused on its type, whereas -1 and a digits value of 256 are refused as integers out of
  // range. Positions 0, 2 and 3 have defaults: [] lacks start at position 1, and ["BN", 1] lacks
  // slot at position 4. The last row spells those defaults out and equals the short form.
  expect_rows<json::Form<BatesSpec>, BatesSpec>({
      {R"({"start": 1, "slot": "bottomRight"})", one},
      {R"({"start": 1, "slot": "bottomRight", "digits": 30})", thirty},
      {R"({"slot": "bottomRight"})", "missing field `start`"},
      {"{}", "missing field `start`"},
      {R"({"start": 1})", "missing field `slot`"},
      {R"({"start": -1, "slot": "topLeft"})", "invalid value: integer `-1`, expected u64"},
      {R"({"start": 1.5, "slot": "topLeft"})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"start": 18446744073709551616, "slot": "topLeft"})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"start": 1, "slot": "topLeft", "digits": 256})", "invalid value: integer `256`, expected u8"},
      {"[]", "invalid length 1, expected struct BatesSpec with 9 elements"},
      {R"(["BN", 1])", "invalid length 4, expected struct BatesSpec with 9 elements"},
      {R"(["BN", 1, 6, ""])", "invalid length 4, expected struct BatesSpec with 9 elements"},
      {R"(["", 1, 6, "", "bottomRight"])", one},
  });
}

TEST(MarkSpecRecordsTest, APageMarkSpecIsNamedByItsKind) {
  const WatermarkSpec draft{kDraft, 1, 0, false};
  BatesSpec one;
  one.start = 1;
  one.slot = MarkSlot::BottomRight;
  // Watermark and background carry the same spec type, so the kind is held by the variant and not
  // by its content. These variants wrap a record, so a list as content is read on each path,
  // unlike the struct variants above, which the value path refuses as lists.
  expect_rows<json::Form<PageMarkSpec>, PageMarkSpec>({
      {R"({"watermark": {"mark": {"text": {"text": "DRAFT", "size": 48}}}})", page_mark<MarkKind::Watermark>(draft)},
      {R"({"background": {"mark": {"text": {"text": "DRAFT", "size": 48}}}})", page_mark<MarkKind::Background>(draft)},
      {R"({"bates": {"start": 1, "slot": "bottomRight"}})", page_mark<MarkKind::Bates>(one)},
      {R"("watermark")", "invalid type: unit variant, expected newtype variant"},
      {R"({"headerFooter": null})", "invalid type: null, expected struct HeaderFooterSpec"},
      {R"({"watermark": []})", "invalid length 0, expected struct WatermarkSpec with 4 elements"},
      {R"({"bates": {"start": 1, "slot": "topLeft"}, "watermark": {"mark": {"image": {}}}})",
       "invalid value: map, expected map with a single key", "expected value"},
      {R"({"Watermark": {}})",
       "unknown variant `Watermark`, expected one of `watermark`, `background`, `headerFooter`, `bates`"},
      {"null", "invalid type: null, expected string or map", "expected value"},
  });
  // The kind is recovered from the built variant, which must tell background from watermark though
  // the contents are equal.
  EXPECT_EQ(mark_kind(page_mark<MarkKind::Background>(draft)), MarkKind::Background);
}

// A mark's stored text is read whole and strictly; the log, parsed whole first,
// keeps one entry per key, the last given.
TEST(MarkSpecRecordsTest, AKeyGivenTwiceIsRefusedInAStoredTextAndTheLastKeptInALog) {
  const std::string_view text = R"({"bates": {"start": 1, "start": 2, "slot": "topLeft"}})";
  const auto stored = read_page_mark_spec(text);
  ASSERT_FALSE(stored);
  // The repeated key fills columns 24 to 30, and the position reported is the one just after it.
  EXPECT_EQ(stored.error().message, "duplicate field `start` at line 1 column 31");
  // With this key order the parser itself drops the earlier start, so the readers below see one
  // key and have no duplicate to refuse.
  const auto log = json::parse(text, {.key_order = json::KeyOrder::sorted_last_wins});
  ASSERT_TRUE(log);
  for (const auto& read : {json::read_value<PageMarkSpec>(*log), json::read_buffered<PageMarkSpec>(*log)}) {
    ASSERT_TRUE(read) << read.error().message;
    // Index 3 is the bates alternative, after watermark, background and headerFooter; reordering
    // the variant would break this line. The value is 2 because the last start given is kept.
    EXPECT_EQ(std::get<3>(*read).value.start, 2U);
  }
  const auto spaced = read_page_mark_spec("\n {\"watermark\": {\"mark\": {\"image\": {\"blob\": \"" + kB + "\"}}}} ");
  ASSERT_TRUE(spaced) << spaced.error().message;
  EXPECT_EQ(mark_kind(*spaced), MarkKind::Watermark);
  const auto trailing = read_page_mark_spec(R"({"bates": {"start": 1, "slot": "topLeft"}}])");
  ASSERT_FALSE(trailing);
  // The spec closes at column 42, so the stray bracket at column 43 is refused even though a
  // complete spec came before it.
  EXPECT_EQ(trailing.error().message, "trailing characters at line 1 column 43");
}

}  // namespace
}  // namespace osmirapdf::build
