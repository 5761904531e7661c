// The arguments of adding an annotation of each kind and of marking a redaction,
// read on both paths (an operation in object form and one in array form): equal
// records with every default filled in, or the same refusal, except where a row
// gives the paths' stated difference.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/ops/annotations/records.hpp"
#include "osmirapdf/ops/log.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::read_args;

// Both paths alike, or where `value` is given, each its own.
struct AnnotRow {
  // JSON text of the arguments alone, without the operation's name, which is passed once for the
  // whole table.
  std::string args;
  // The exact message expected. An empty string means the arguments must be accepted.
  std::string refusal;
  // The default copies `refusal`, so a row with two strings expects the same outcome on both
  // paths. This relies on `value` being declared after `refusal`, because members are initialised
  // in declaration order. An accepted outcome beside a refused one is written as "" followed by
  // the message.
  std::string value = refusal;
};
// Rows go over one at a time, as a table of one row each, with `row.refusal` and `row.value` as
// the outcomes of the two paths in that order. Swapping them would go unnoticed by the many rows
// where both are equal and fail only in those that differ.
void expect_annot_rows(std::string_view op, const std::vector<AnnotRow>& rows) {
  for (const AnnotRow& row : rows) expect_both_paths(op, {{row.args, row.refusal, row.value}});
}

// Pastes raw JSON together and escapes nothing. `more` lands after the spec and inside the outer
// object, so it has to begin with a comma: `,"nm":null` after a spec S gives
// {"page":"p1.0","spec":S,"nm":null}. A spec that is malformed on purpose, such as `[]`, passes
// through unchanged.
std::string annot_of(std::string_view spec, std::string_view more = "") {
  return R"({"page":"p1.0","spec":)" + std::string(spec) + std::string(more) + "}";
}
// Keeps the page and a valid note fixed, so that a refusal can come only from the `common` text
// under test.
std::string annot_with_common(std::string_view common) {
  return annot_of(R"({"type":"note","at":[72,720]})", R"(,"common":)" + std::string(common));
}

// The tail of the unknown variant message, compared word for word, so names and order must both
// match the reader's. The order also fits the rows that give the kind as a number: 1 is accepted
// with the `at` of a note, the second name here, and 11 is refused as one past the last of the
// eleven names.
constexpr std::string_view kKinds =
    "expected one of `textMarkup`, `note`, `caret`, `ink`, `shape`, `line`, `poly`, `freeText`, `stamp`, "
    "`fileAttachment`, `redact`";

// A row says only whether its text is accepted or how it is refused, not which values were read.
// The equalities after the table therefore check the resulting record, including the fields the
// text left out.
TEST(AnnotRecordsTest, TheArgumentsAndTheCommonFields) {
  // One message serves both a wrong count of numbers, as in [1,0], and a number out of range, as
  // in [2,0,0].
  const std::string colour = "a colour is one, three or four numbers from 0 to 1";
  // Covers numbers outside the range on either side, 1.5 and -0.1. The bound 0 is itself accepted,
  // and a null is refused earlier with a type message.
  const std::string opacity = "an opacity is a number from 0 to 1";
  // Null is not the same as absent. `nm`, `color`, `popup` and `created` take null, while
  // `common`, `marked` and `opacity` refuse it although all of them may be left out. In array form
  // the trailing elements may be missing, so a page and a spec suffice but a page alone is
  // refused. Flags span the whole u32 range: 4294967295 is read and 4294967296 is not. With `zeta`
  // written before `alpha`, both unknown, the refusal names `alpha`.
  expect_annot_rows(
      "addAnnot",
      {
          {annot_of(R"({"type":"note","at":[72,720]})"), ""},
          {R"(["p1.0",["caret",[0,0,10,10]]])", ""},
          {R"(["p1.0",["note",[1,2]],{},null,[0,3]])", ""},
          {R"(["p1.0"])", "invalid length 1, expected struct AddAnnot with 5 elements"},
          {R"(["p1.0",["note",[1,2]],[],null,[],1])", "invalid length 6, expected 5 elements in sequence",
           "invalid length 6, expected fewer elements in array"},
          {annot_of(R"({"type":"note","at":[1,2]})", R"(,"common":null)"),
           "invalid type: null, expected struct AnnotCommon"},
          {R"({"page":"a9.0","spec":{"type":"note","at":[1,2]}})", "expected a Page ID, found a Annot ID"},
          {R"({"spec":{"type":"note","at":[1,2]}})", "missing field `page`"},
          {R"({"page":"p1.0"})", "missing field `spec`"},
          {annot_of(R"({"type":"note","at":[1,2]})", R"(,"marked":[1.5])"),
           "invalid type: floating point `1.5`, expected u32"},
          {annot_of(R"({"type":"note","at":[1,2]})", R"(,"marked":[-1])"), "invalid value: integer `-1`, expected u32"},
          {annot_of(R"({"type":"note","at":[1,2]})", R"(,"marked":null)"), "invalid type: null, expected a sequence"},
          {annot_of(R"({"type":"note","at":[1,2]})", R"(,"nm":null)"), ""},
          {annot_of(R"({"type":"note","at":[1,2]})", R"(,"zeta":1,"alpha":2)"),
           "unknown field `alpha`, expected one of `page`, `spec`, `common`, `nm`, `marked`"},
          {"5", "invalid type: integer `5`, expected struct AddAnnot"},
          {annot_with_common("{}"), ""},
          {annot_with_common("[]"), ""},
          {annot_with_common(R"({"opacity":0,"color":[0.2],"flags":4294967295,"groupWith":"a9.0"})"), ""},
          {annot_with_common(R"({"opacity":1.5})"), opacity},
          {annot_with_common(R"({"opacity":-0.1})"), opacity},
          {annot_with_common(R"({"opacity":null})"), "invalid type: null, expected f64"},
          {annot_with_common(R"({"color":[1,0]})"), colour},
          {annot_with_common(R"({"color":[2,0,0]})"), colour},
          {annot_with_common(R"({"color":null,"popup":null,"created":null})"), ""},
          {annot_with_common(R"({"created":"yesterday"})"), "not a PDF date"},
          {annot_with_common(R"({"flags":-1})"), "invalid value: integer `-1`, expected u32"},
          {annot_with_common(R"({"flags":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
          {annot_with_common(R"({"groupWith":"p1.0"})"), "expected a Annot ID, found a Page ID"},
          {annot_with_common(R"({"Author":"x"})"),
           "unknown field `Author`, expected one of `contents`, `author`, `subject`, `created`, `modified`, `color`, "
           "`opacity`, `flags`, `groupWith`, `popup`"},
          {annot_with_common(R"({"popup":{"open":true}})"), "missing field `rect`"},
          {annot_with_common(R"({"popup":[]})"), "invalid length 0, expected struct PopupSpec with 2 elements"},
          {annot_with_common(R"({"popup":[[0,0,1,1]]})"), ""},
          {annot_with_common("[null,null,null,null,null,null,1,null,null,null,null]"),
           "invalid length 11, expected 10 elements in sequence", "invalid length 11, expected fewer elements in array"},
      });

  // The point is written here as an object with x and y, where the rows above use a pair; both
  // forms must give the same record.
  const AddAnnot least = read_args<OpKind::AddAnnot>(annot_of(R"({"type":"note","at":{"x":72,"y":720}})"));
  // Members not named in the initialiser keep their C++ defaults, so this compares the reader's
  // defaults for `common`, `nm` and `marked` with those of the struct.
  EXPECT_EQ(least, (AddAnnot{.page = ElementId::of_object(IdKind::Page, {1, 0}),
                             .spec = build::annot_spec::Note{{72, 720}}}));
  // Pinned by number, since the equality above would still hold if the struct's own default
  // changed on both sides at once.
  EXPECT_EQ(least.common.opacity, 1);
  // The array form with an empty `common`, a null name and an empty `marked` must land on the very
  // same record as leaving all three out.
  EXPECT_EQ(read_args<OpKind::AddAnnot>(R"(["p1.0",["note",[72,720]],[],null,[]])"), least);
  // The numbers come back in the order given.
  EXPECT_EQ(read_args<OpKind::AddAnnot>(annot_of(R"({"type":"note","at":[72,720]})", R"(,"marked":[0,3])")).marked,
            (std::vector<std::uint32_t>{0, 3}));
  // The corners are put in order on reading: [10,20,0,0] becomes 0, 0, 10, 20. An absent `open`
  // reads as false.
  EXPECT_EQ(read_args<OpKind::AddAnnot>(annot_with_common(R"({"popup":{"rect":[10,20,0,0]}})")).common.popup,
            (PopupSpec{{0, 0, 10, 20}, false}));
  // A key written twice counts with its later value, and never as a fault.
  EXPECT_EQ(read_args<OpKind::AddAnnot>(annot_with_common(R"({"author":"a","author":"b"})")).common.author, "b");
}

// The first table covers acceptance and wording for each kind, the second the kind given as a
// number, and the checks at the end cover the defaults that an accepted row cannot show.
TEST(AnnotRecordsTest, EveryKindWithItsDefaults) {
  // 64 lowercase hex digits, the shape the refusal for "abc" asks for. Only the form of the id
  // matters here, as no blob is looked up while arguments are read.
  const std::string blob(64, 'b');
  // In array form the tag is taken off before the elements are counted: ["textMarkup","highlight"]
  // is refused as length 1 of 2, and a stamp with a rect and a rotation as length 2 of 3. Too few
  // and too many elements are worded differently, as the quads of three and five points show. A
  // choice without content may be a bare name or a map to null, like {"strikeOut":null}, but one
  // that carries content, like "standard", may not be a bare name.
  expect_annot_rows(
      "addAnnot",
      {
          {annot_of(R"({"type":"Note","at":[1,2]})"), "unknown variant `Note`, " + std::string(kKinds)},
          {annot_of(R"({"at":[1,2]})"), "missing field `type`"},
          {annot_of("[]"), "missing field `type`"},
          {annot_of(R"("note")"), R"(invalid type: string "note", expected internally tagged enum AnnotSpec)"},
          {annot_of(R"({"type":"note","at":[1,2],"size":9})"), "unknown field `size`, expected one of `at`, `icon`, `open`"},
          {annot_of(R"({"type":"note","at":[1]})"), "invalid length 1, expected struct Wire with 2 elements"},
          {annot_of(R"({"type":"note","at":[1,2],"icon":"help","open":true})"), ""},
          {annot_of(R"({"type":"textMarkup","kind":"highlight","quads":[[[0,0],[1,0],[0,1]]]})"),
           "invalid length 3, expected an array of length 4"},
          {annot_of(R"({"type":"textMarkup","kind":"highlight","quads":[[[0,0],[1,0],[0,1],[1,1],[2,2]]]})"),
           "invalid length 5, expected 4 elements in sequence"},
          {annot_of(R"({"type":"textMarkup","kind":"highlight","quads":[[[0,0],[1,0],[0,1],[1]]]})"),
           "invalid length 1, expected struct Point with 2 elements"},
          {annot_of(R"({"type":"textMarkup","kind":{"strikeOut":null},"quads":[]})"), ""},
          {annot_of(R"(["textMarkup","highlight"])"), "invalid length 1, expected struct TextMarkup with 2 elements"},
          {annot_of(R"(["ink",[{"points":[[0,0],[1,1]]}]])"), ""},
          {annot_of(R"(["ink",[{"points":[[0,0]],"widths":[0.1]}],2,false])"), ""},
          {annot_of(R"(["ink",[{"widths":[]}]])"), "missing field `points`"},
          {annot_of(R"({"type":"shape","kind":"square","rect":[0,0,10,10]})"), ""},
          {annot_of(R"({"type":"shape","kind":"square","rect":[0,0,10,10],"border":null})"),
           "invalid type: null, expected struct Border"},
          {annot_of(R"({"type":"shape","kind":"oval","rect":[0,0,10,10]})"),
           "unknown variant `oval`, expected `square` or `circle`"},
          {annot_of(R"({"type":"line","from":[0,0],"to":[10,0],"leader":null})"), ""},
          {annot_of(R"({"type":"line","from":[0,0],"to":[10,0],"ends":["none"]})"),
           "invalid length 1, expected an array of length 2"},
          {annot_of(R"({"type":"line","from":[0,0],"to":[10,0],"ends":["none","slash","butt"]})"),
           "invalid length 3, expected 2 elements in sequence"},
          {annot_of(R"({"type":"line","from":[0,0],"to":[10,0],"leader":{"offset":1}})"), "missing field `length`"},
          {annot_of(R"(["poly","polyLine",[[0,0],[1,1]],["openArrow","none"],[1,0,0]])"), ""},
          {annot_of(R"({"type":"freeText","rect":[0,0,100,50],"text":[[{"text":"Hi"}]]})"), ""},
          {annot_of(R"({"type":"freeText","rect":[0,0,100,50],"text":"Hi"})"),
           R"(invalid type: string "Hi", expected a sequence)"},
          {annot_of(R"({"type":"freeText","rect":[0,0,1,1],"text":[],"font":"arial"})"),
           "a font is helvetica, times, courier or a blob id"},
          {annot_of(R"({"type":"freeText","rect":[0,0,1,1],"text":[],"fallbacks":["abc"]})"),
           "not a blob id (64 lowercase hex digits)"},
          {annot_of(R"({"type":"freeText","rect":[0,0,1,1],"text":[],"intent":["textBox",1]})"),
           "invalid length 1, expected 0 elements in sequence"},
          {annot_of(R"({"type":"freeText","rect":[0,0,1,1],"text":[],"intent":{"type":"typewriter","line":[]}})"), ""},
          {annot_of(R"({"type":"freeText","rect":[0,0,1,1],"text":[],"intent":{"type":"callout"}})"),
           "missing field `line`"},
          {annot_of(R"({"type":"stamp","rect":[0,0,100,40],"stamp":{"standard":"draft"}})"), ""},
          {annot_of(R"({"type":"stamp","rect":[0,0,100,40],"stamp":"standard"})"),
           "invalid type: unit variant, expected newtype variant"},
          {annot_of(R"({"type":"stamp","rect":[0,0,100,40],"stamp":{}})"),
           "invalid value: map, expected map with a single key"},
          {annot_of(R"({"type":"stamp","rect":[0,0,100,40],"stamp":5})"),
           "invalid type: integer `5`, expected string or map"},
          {annot_of(R"({"type":"stamp","rect":[0,0,100,40],"stamp":{"image":")" + blob + R"("}})"), ""},
          {annot_of(R"({"type":"stamp","rect":[0,0,100,40],"stamp":{"dynamic":{"lines":["Checked"]}}})"), ""},
          {annot_of(R"(["stamp",[0,0,1,1],0])"), "invalid length 2, expected struct Stamp with 3 elements"},
          {annot_of(R"({"type":"fileAttachment","at":[1,2],"file":{"file":")" + blob + R"(","name":"a.txt"}})"), ""},
          {annot_of(R"({"type":"fileAttachment","at":[1,2],"file":{"file":")" + blob +
                    R"(","name":"a.txt","mime":null}})"),
           "invalid type: null, expected a string"},
          {annot_of(R"({"type":"fileAttachment","at":[1,2],"file":{"file":")" + blob +
                    R"(","name":"a","created":"soon"}})"),
           "not a PDF date"},
          {annot_of(R"({"type":"redact","area":{"type":"area","rect":[0,0,5,5]}})"), ""},
          {annot_of(R"({"type":"redact","area":{"type":"area","rect":[0,0,5,5]},"look":{"fill":"red"}})"),
           R"(a colour is "#rrggbb")"},
          // The fields of a kind are read on the buffered path whichever path reached
          // the operation, so a tag inside them may be an index on both.
          {annot_of(R"({"type":"redact","area":{"type":1,"rect":[0,0,5,5]}})"), ""},
          {annot_of(R"({"type":"shape","kind":"square","rect":[0,0,1,1],"border":{"style":{"type":2,"intensity":1}}})"),
           ""},
      });

  // The kind itself is an index only where the buffered path reached it.
  expect_annot_rows("addAnnot",
                    {
                        {annot_of(R"({"type":1,"at":[10,20]})"), "",
                         "invalid type: integer `1`, expected variant identifier"},
                        {annot_of(R"({"type":11,"at":[0,0]})"),
                         "invalid value: integer `11`, expected variant index 0 <= i < 11",
                         "invalid type: integer `11`, expected variant identifier"},
                    });

  // Returns the spec by value, so a caller that wants a reference into it must first keep the
  // result in a variable.
  const auto spec_of = [](const std::string& args) { return read_args<OpKind::AddAnnot>(args).spec; };
  // Both omitted members are spelt out on the expected side, so the default icon and the closed
  // state are pinned by value.
  EXPECT_EQ(spec_of(annot_of(R"({"type":"note","at":{"x":10,"y":20}})")),
            AnnotSpec(build::annot_spec::Note{{10, 20}, build::NoteIcon::Note, false}));
  // A stroke without `widths` keeps none at all, rather than a list filled in from the ink's own
  // width, which defaults to 1. The last member defaults to true.
  EXPECT_EQ(spec_of(annot_of(R"(["ink",[{"points":[[0,0],[1,1]]}]])")),
            AnnotSpec(build::annot_spec::Ink{{{{{0, 0}, {1, 1}}, std::nullopt}}, 1, true}));
  // The rect is given with its corners swapped and comes out ordered, as for a popup. An absent
  // fill stays absent instead of turning into a colour.
  EXPECT_EQ(spec_of(annot_of(R"({"type":"shape","kind":"square","rect":[10,10,0,0]})")),
            AnnotSpec(build::annot_spec::Shape{build::ShapeKind::Square, {0, 0, 10, 10}, std::nullopt, {}}));
  // Kept in a variable because `box` below refers into it; a temporary would be gone by then.
  const auto free_text = spec_of(annot_of(R"({"type":"freeText","rect":[0,0,100,50],"text":[[{"text":"Hi"}]],)"
                                          R"("intent":{"type":"callout","line":[[0,0],[10,10]]}})"));
  // std::get throws if the text was read as another kind, which fails the test before any default
  // is compared.
  const auto& box = std::get<build::annot_spec::FreeText>(free_text);
  // The intent is the only optional member given, so the values from here down to `fill` are the
  // reader's defaults.
  EXPECT_EQ(box.font, build::FontRef(build::StandardFont::Helvetica));
  EXPECT_EQ(box.size, 12);
  EXPECT_EQ(box.align, build::TextAlign::Left);
  EXPECT_EQ(box.rotation, 0);
  EXPECT_TRUE(box.fallbacks.empty() && !box.fill);
  // The callout's line ending was left out as well and must come back as an open arrow, whereas a
  // plain line defaults to no ending at either end.
  EXPECT_EQ(box.intent,
            build::FreeTextIntent(build::free_text_intent::Callout{{{0, 0}, {10, 10}}, build::LineEnding::OpenArrow}));
  // The temporary spec lives until the end of the full expression, so reaching into it here is
  // fine. The style was not given and defaults to blue.
  EXPECT_EQ(std::get<build::annot_spec::Stamp>(
                spec_of(annot_of(R"({"type":"stamp","rect":[0,0,1,1],"stamp":{"dynamic":{"lines":["Checked"]}}})")))
                .stamp,
            build::StampKind(build::stamp_kind::Dynamic{{{"Checked"}, build::DynamicStampStyle::Blue}}));
  // Copies the attachment out of the temporary variant, so it can be used in the statements that
  // follow.
  const auto attached = std::get<build::annot_spec::FileAttachment>(
      spec_of(annot_of(R"({"type":"fileAttachment","at":[1,2],"file":{"file":")" + blob + R"(","name":"a.txt"}})")));
  EXPECT_EQ(attached.icon, build::FileAttachmentIcon::Paperclip);
  // An absent type reads as an empty string, while an explicit null was refused in the table
  // above.
  EXPECT_EQ(attached.file.mime, "");
  // A null `leader` is the same as none, unlike the `border` of a shape, which refuses null.
  const auto line = std::get<build::annot_spec::LineMark>(
      spec_of(annot_of(R"({"type":"line","from":[0,0],"to":[10,0],"leader":null})")));
  EXPECT_EQ(line.ends, (build::LineEndings{build::LineEnding::None, build::LineEnding::None}));
  EXPECT_FALSE(line.leader);
  // Upper case digits are accepted in a colour: #FF0000 gives 255, 0, 0. The two members of the
  // look that were left out keep their defaults.
  const auto redact = std::get<build::annot_spec::Redact>(
      spec_of(annot_of(R"({"type":"redact","area":{"type":"area","rect":[0,0,5,5]},"look":{"fill":"#FF0000"}})")));
  EXPECT_EQ(redact.look, (RedactLook{{255, 0, 0}, std::nullopt, false}));
}

// The same area and look as in a redact annotation, but reached directly through an operation of
// its own, which changes how the area's tag is read.
TEST(AnnotRecordsTest, RedactionMarks) {
  // Here the area is an argument of the operation itself, so a numeric tag is accepted on one path
  // and refused on the other. Inside the spec of addAnnot the same area takes a number on both. An
  // empty look and an empty list of quads are accepted, but a null look is not, and a fill needs
  // all six digits, so "#f00" is refused.
  expect_annot_rows(
      "markRedaction",
      {
          {R"({"page":"p1.0","area":{"type":"area","rect":{"x0":100,"y0":50,"x1":10,"y1":5}}})", ""},
          {R"(["p1.0",["area",[0,0,1,1]]])", ""},
          {R"(["p1.0",["text",[]],{},"me","nm-1"])", ""},
          {R"({"page":"p1.0","area":{"type":"area","rect":[0,0,1,1]},"look":null})",
           "invalid type: null, expected struct RedactLook"},
          {R"({"page":"p1.0","area":{"type":"area","rect":[0,0,1,1]},"look":{"fill":"#f00"}})",
           R"(a colour is "#rrggbb")"},
          {R"({"page":"p1.0","area":{"type":"area","rect":[0,0,1,1]},"look":{"fill":null}})",
           "invalid type: null, expected a string"},
          {R"({"page":"p1.0","area":{"type":"area","rect":[0,0,1,1]},"look":{"repeat":true}})", ""},
          {R"({"page":"p1.0","area":{"type":"text"}})", "missing field `quads`"},
          {R"({"page":"p1.0","area":{"quads":[]}})", "missing field `type`"},
          {R"({"page":"p1.0","area":{"type":"text","quads":[],"rect":[0,0,1,1]}})",
           "unknown field `rect`, expected `quads`"},
          {R"({"page":"p1.0","area":{"type":"text","quads":[[[0,0],[1,0],[0,1]]]}})",
           "invalid length 3, expected an array of length 4"},
          {R"({"page":"p1.0","area":{"type":"blob"}})", "unknown variant `blob`, expected `text` or `area`"},
          {R"({"page":"p1.0","area":["area"]})",
           "invalid length 0, expected struct variant RedactArea::Area with 1 element"},
          // The area's tag is an index only where the buffered path reached it.
          {R"({"page":"p1.0","area":{"type":1,"rect":[0,0,1,1]}})", "",
           "invalid type: integer `1`, expected variant identifier"},
          {R"({"page":"p1.0","area":{"type":2,"rect":[0,0,1,1]}})",
           "invalid value: integer `2`, expected variant index 0 <= i < 2",
           "invalid type: integer `2`, expected variant identifier"},
          {R"(["p1.0",[1,[0,0,1,1]]])", "", "invalid type: integer `1`, expected variant identifier"},
      });

  // Names the minimum, a page and an area, with the rect's corners the wrong way round.
  const MarkRedaction mark =
      read_args<OpKind::MarkRedaction>(R"({"page":"p1.0","area":{"type":"area","rect":[100,50,10,5]}})");
  // Each axis is ordered on its own: 100 and 10 become 10 and 100, 50 and 5 become 5 and 50.
  EXPECT_EQ(mark.area, RedactArea(build::redact_area::Area{{10, 5, 100, 50}}));
  EXPECT_EQ(mark.look, RedactLook{});
  // Fixes the default fill as black by value, which the comparison with a default RedactLook above
  // cannot do.
  EXPECT_EQ(mark.look.fill, (build::RgbBytes{0, 0, 0}));
  // Comparing whole records also covers the members not checked one by one above.
  EXPECT_EQ(read_args<OpKind::MarkRedaction>(R"(["p1.0",["area",[100,50,10,5]]])"), mark);
  // Giving one member of the look leaves the others at their defaults; the empty braces stand for
  // the black fill.
  EXPECT_EQ(read_args<OpKind::MarkRedaction>(
                R"({"page":"p1.0","area":{"type":"area","rect":[100,50,10,5]},"look":{"overlayText":"X"}})")
                .look,
            (RedactLook{{}, "X", false}));
}

}  // namespace
}  // namespace osmirapdf::ops
