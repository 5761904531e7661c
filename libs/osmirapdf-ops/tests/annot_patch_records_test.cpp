// The arguments of changing an annotation, read on both paths (an operation in object
// form and one in array form): what every annotation has, its move, and a patch of
// each kind's own properties. Absent keeps, null keeps or removes as the field is
// plain or three-state, a value sets; where a row gives two texts, they are the
// paths' stated difference.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

namespace patch = build::annot_patch;

// One set of arguments and the text each path must refuse it with, where an empty text means it is
// read. The second text defaults to the first, which works because members are initialised in the
// order they are declared, so refusal must stay before value.
struct UpdateRow {
  std::string args;
  std::string refusal;
  std::string value = refusal;
};
void expect_update_rows(const std::vector<UpdateRow>& rows) {
  // Each row is handed over as a list of one, with the object form's text before the array form's.
  for (const UpdateRow& row : rows) expect_both_paths("updateAnnot", {{row.args, row.refusal, row.value}});
}

// Completes an object that already holds a valid id. What is passed in must be empty or start with
// its own comma: an empty text gives {"id":"a7.0"}.
std::string update_of(std::string_view more) { return R"({"id":"a7.0")" + std::string(more) + "}"; }
// Puts the text in as the value of spec unchanged, so it can be any JSON value, such as true or
// [].
std::string patch_of(std::string_view spec) { return update_of(R"(,"spec":)" + std::string(spec)); }

UpdateAnnot read_update(const std::string& args) { return read_args<OpKind::UpdateAnnot>(args); }
// A missing spec fails the test with its text, and value_or then returns a default patch, so a
// caller does not read an empty optional.
AnnotSpecPatch read_patch(const std::string& spec) {
  const auto read = read_update(patch_of(spec)).spec;
  EXPECT_TRUE(read) << spec;
  return read.value_or(AnnotSpecPatch{});
}

const std::string kPatchColour = "a colour is one, three or four numbers from 0 to 1";
// Sixty-four times the letter b, which has the form of a blob id. The parentheses matter: braces
// would make a string of two characters.
const std::string kPatchBlob(64, 'b');

TEST(AnnotPatchRecordsTest, TheCommonFieldsKeepClearOrSet) {
  // The id is the one required field, and field names are case-sensitive, as "Color" shows. An
  // array may stop early but may not run past ten elements, and there the two paths word the
  // refusal differently.
  expect_update_rows({
      {update_of(""), ""},
      {R"(["a7.0",null,null])", ""},
      {"[]", "invalid length 0, expected struct UpdateAnnot with 10 elements"},
      {"{}", "missing field `id`"},
      {R"({"id":"p1.0"})", "expected a Annot ID, found a Page ID"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string"},
      {update_of(R"(,"author":"","subject":"s","contents":"c")"), ""},
      {update_of(R"(,"author":3)"), "invalid type: integer `3`, expected a string"},
      {update_of(R"(,"color":[])"), kPatchColour},
      {update_of(R"(,"color":[1,0])"), kPatchColour},
      {update_of(R"(,"color":null)"), ""},
      {update_of(R"(,"modified":"soon")"), "not a PDF date"},
      {update_of(R"(,"flags":-1)"), "invalid value: integer `-1`, expected u32"},
      {update_of(R"(,"opacity":1.5)"), "an opacity is a number from 0 to 1"},
      {update_of(R"(,"Color":[1])"),
       "unknown field `Color`, expected one of `id`, `contents`, `author`, `subject`, `modified`, `flags`, "
       "`translate`, `color`, `opacity`, `spec`"},
      {R"(["a7.0",null,null,null,null,null,null,null,null,null,null])",
       "invalid length 11, expected 10 elements in sequence", "invalid length 11, expected fewer elements in array"},
  });

  // The baseline of this test: an update that names its annotation and changes nothing. Other
  // spellings of "no change" are compared with it.
  const UpdateAnnot least = read_update(update_of(""));
  // The id text a7.0 stands for the Annot kind with the pair 7 and 0. All other members must equal
  // their defaults.
  EXPECT_EQ(least, UpdateAnnot{.id = ElementId::of_object(IdKind::Annot, {7, 0})});
  EXPECT_TRUE(least.contents.is_keep() && least.author.is_keep() && least.subject.is_keep() && least.color.is_keep());
  EXPECT_EQ(read_update(R"(["a7.0"])"), least);
  // Null cannot remove what has no three states.
  EXPECT_EQ(read_update(update_of(R"(,"modified":null,"flags":null,"translate":null,"opacity":null,"spec":null)")),
            least);
  // In a full array of nulls the second element is contents, a three-state field, so null clears
  // it where a plain field would be kept.
  EXPECT_EQ(read_update(R"(["a7.0",null,null,null,null,null,null,null,null,null])").contents,
            syntax::Patch<std::string>::clear());

  // The nulls fall on contents and author and clear them. The array ends there, so subject and
  // color, which it does not reach, are kept.
  const UpdateAnnot cleared = read_update(R"(["a7.0",null,null])");
  EXPECT_TRUE(cleared.contents.is_clear() && cleared.author.is_clear());
  EXPECT_TRUE(cleared.subject.is_keep() && cleared.color.is_keep());

  // An empty author is a value to set and is not the same as null, which would clear it.
  const UpdateAnnot set = read_update(
      update_of(R"(,"author":"","color":[1,0,0],"modified":"D:2024","flags":4,"opacity":0.5,"translate":[1,-2])"));
  EXPECT_EQ(set.author, syntax::Patch<std::string>::set(""));
  EXPECT_EQ(set.color, syntax::Patch<content::Colour>::set(content::colour::Rgb{1, 0, 0}));
  EXPECT_EQ(set.flags, 4u);
  EXPECT_EQ(set.opacity, 0.5);
  EXPECT_EQ(set.translate, (Move{1, -2}));
  EXPECT_TRUE(set.modified.has_value());
  EXPECT_TRUE(read_update(update_of(R"(,"color":null)")).color.is_clear());
}

TEST(AnnotPatchRecordsTest, AMoveIsTwoFiniteNumbersCheckedOnceWhole) {
  const std::string finite = "a move must be finite";
  // Both dx and dy are required, as an object or as an array of exactly two. Unknown keys are
  // refused as well.
  expect_update_rows({
      {update_of(R"(,"translate":{"dx":1,"dy":2})"), ""},
      {update_of(R"(,"translate":{"dx":1})"), "missing field `dy`"},
      {update_of(R"(,"translate":[1])"), "invalid length 1, expected struct Wire with 2 elements"},
      {update_of(R"(,"translate":[1,2,3])"), "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {update_of(R"(,"translate":{"dx":1,"dy":2,"dz":3})"), "unknown field `dz`, expected `dx` or `dy`"},
      {update_of(R"(,"translate":"up")"), R"(invalid type: string "up", expected struct Wire)"},
      // A log's text cannot hold an infinite number: the reader refuses it first.
      {update_of(R"(,"translate":{"dx":1e999,"dy":0})"), "number out of range at line 1 column 77",
       "number out of range at line 1 column 65"},
  });

  // Parsed values can: they are tested once the record is whole, on either path.
  const double infinite = std::numeric_limits<double>::infinity();
  // Reads a move straight from a parsed value, through the buffered source or the direct one, and
  // returns the refusal's message or an empty text on success. No JSON text is involved, so
  // infinity and NaN can get this far.
  const auto read_move = [](json::Value value, bool buffered) -> std::string {
    Move move;
    json::ReadResult<void> result;
    if (buffered) {
      json::BufferedSource source(std::move(value));
      result = MoveForm::read(source, move);
    } else {
      json::ValueSource source(std::move(value));
      result = MoveForm::read(source, move);
    }
    return result ? "" : result.error().message;
  };
  // Each expectation runs on both sources, so a difference between them in the checks or the
  // messages would show here.
  for (const bool buffered : {false, true}) {
    EXPECT_EQ(read_move(json::Array{json::Value(0.0), json::Value(-infinite)}, buffered), finite);
    EXPECT_EQ(read_move(json::Array{json::Value(std::nan("")), json::Value(0.0)}, buffered), finite);
    // The value is infinite and the array is also one short. The length is what is reported, since
    // finiteness is tested after both numbers have been read.
    EXPECT_EQ(read_move(json::Array{json::Value(infinite)}, buffered),
              "invalid length 1, expected struct Wire with 2 elements");
    EXPECT_EQ(read_move(json::Array{json::Value(1.0), json::Value(2.0)}, buffered), "");
  }
}

TEST(AnnotPatchRecordsTest, TheKindOfAPatchIsItsTag) {
  // Ten kinds, in the order that gives each its index from 0 to 9. Stamp is not among them, so a
  // patch cannot name it.
  const std::string kinds =
      "expected one of `textMarkup`, `note`, `caret`, `ink`, `shape`, `line`, `poly`, `freeText`, "
      "`fileAttachment`, `redact`";
  // The type may come after other keys: with rect first, the note is still recognised and rect is
  // refused by the note's own list of fields.
  expect_update_rows({
      {patch_of(R"({"type":"stamp"})"), "unknown variant `stamp`, " + kinds},
      {patch_of(R"({"type":"Ink"})"), "unknown variant `Ink`, " + kinds},
      {patch_of(R"({"rect":[0,0,1,1]})"), "missing field `type`"},
      {patch_of("[]"), "missing field `type`"},
      {patch_of(R"("ink")"), R"(invalid type: string "ink", expected internally tagged enum AnnotSpecPatch)"},
      {patch_of("true"), "invalid type: boolean `true`, expected internally tagged enum AnnotSpecPatch"},
      {patch_of(R"({"type":"note","rect":[0,0,1,1]})"), "unknown field `rect`, expected `icon` or `open`"},
      {patch_of(R"({"rect":[0,0,1,1],"type":"note"})"), "unknown field `rect`, expected `icon` or `open`"},
      // The kind is an index only where the buffered path reached it.
      {patch_of(R"({"type":4,"rect":[0,0,1,1]})"), "", "invalid type: integer `4`, expected variant identifier"},
      {patch_of(R"({"type":10})"), "invalid value: integer `10`, expected variant index 0 <= i < 10",
       "invalid type: integer `10`, expected variant identifier"},
  });
  // A kind with no further fields is a valid patch that changes nothing. In array form, on the
  // next line, the tag is simply the first element.
  EXPECT_EQ(read_patch(R"({"type":"ink"})"), AnnotSpecPatch(patch::Ink{}));
  EXPECT_EQ(read_patch(R"(["ink"])"), AnnotSpecPatch(patch::Ink{}));
  // Goes through a whole log in object form, because the array form refuses an index as the type.
  // Counting from 0, index 4 is shape, and the corners 9,9,0,0 come back as 0,0,9,9.
  const auto by_index = parse_op_log(testing::object_form_log("updateAnnot", patch_of(R"({"type":4,"rect":[9,9,0,0]})")));
  // The log must have been read before its first operation is accessed, so a failure here ends the
  // test.
  ASSERT_TRUE(by_index);
  EXPECT_EQ(op_as<OpKind::UpdateAnnot>(*by_index->ops[0])->args().spec,
            AnnotSpecPatch(patch::Shape{.rect = build::WireRect{0, 0, 9, 9}}));
}

TEST(AnnotPatchRecordsTest, MarkupNoteAndCaretPatches) {
  // Reading checks the form and not whether the result can be drawn: an empty list of quads is
  // read without complaint. A variant may also be written as an object with one key and null, as
  // {"help":null} shows.
  expect_update_rows({
      {patch_of(R"({"type":"textMarkup","quads":[]})"), ""},
      {patch_of(R"({"type":"textMarkup","quads":[[[0,0],[1,0],[0,1]]]})"),
       "invalid length 3, expected an array of length 4"},
      {patch_of(R"({"type":"note","icon":"Comment"})"),
       "unknown variant `Comment`, expected one of `note`, `comment`, `key`, `help`, `paragraph`, `newParagraph`, "
       "`insert`"},
      {patch_of(R"({"type":"note","icon":{"help":null},"open":null})"), ""},
      {patch_of(R"({"type":"note","open":0})"), "invalid type: integer `0`, expected a boolean"},
      {patch_of(R"(["caret",[10,10,0,0],"paragraph"])"), ""},
      {patch_of(R"({"type":"caret","kind":1})"), "unknown field `kind`, expected `rect` or `symbol`"},
      {patch_of(R"({"type":"caret","rect":[0,0,1]})"), "invalid length 3, expected struct Wire with 4 elements"},
  });
  // An empty list is a value and must not be mistaken for an absent field, which would keep the
  // old quads.
  EXPECT_EQ(read_patch(R"({"type":"textMarkup","quads":[]})"),
            AnnotSpecPatch(patch::TextMarkup{std::vector<build::Quad>{}}));
  // Open is a plain field, so its null leaves it unset, the same as leaving the key out.
  EXPECT_EQ(read_patch(R"({"type":"note","icon":{"help":null},"open":null})"),
            AnnotSpecPatch(patch::Note{build::NoteIcon::Help, std::nullopt}));
  // A caret's rectangle is read on both paths, normalised.
  EXPECT_EQ(read_patch(R"(["caret",[10,10,0,0],"paragraph"])"),
            AnnotSpecPatch(patch::Caret{build::WireRect{0, 0, 10, 10}, build::CaretSymbol::Paragraph}));
}

TEST(AnnotPatchRecordsTest, InkShapeLineAndPolygonPatches) {
  // Among ink's fields, remove and add are plain lists and refuse null; leaving them out gives an
  // empty list. Strokes, width and smoothing accept null and are then kept. A leader must give its
  // length, though its other numbers may be left out.
  expect_update_rows({
      {patch_of(R"({"type":"ink","remove":[0,0]})"), ""},
      {patch_of(R"({"type":"ink","remove":[-1]})"), "invalid value: integer `-1`, expected u32"},
      {patch_of(R"({"type":"ink","remove":null})"), "invalid type: null, expected a sequence"},
      {patch_of(R"({"type":"ink","add":null})"), "invalid type: null, expected a sequence"},
      {patch_of(R"({"type":"ink","add":[{"widths":[1]}]})"), "missing field `points`"},
      {patch_of(R"({"type":"ink","strokes":null,"width":null,"smoothing":null})"), ""},
      {patch_of(R"({"type":"line","ends":["none","openArrow"]})"), ""},
      {patch_of(R"({"type":"line","ends":["none"]})"), "invalid length 1, expected an array of length 2"},
      {patch_of(R"({"type":"line","ends":"none"})"), R"(invalid type: string "none", expected an array of length 2)"},
      {patch_of(R"({"type":"line","ends":null,"leader":null})"), ""},
      {patch_of(R"({"type":"line","leader":{"offset":1}})"), "missing field `length`"},
      {patch_of(R"({"type":"line","from":[1]})"), "invalid length 1, expected struct Wire with 2 elements"},
      {patch_of(R"({"type":"shape","interior":[2,0,0]})"), kPatchColour},
      {patch_of(R"({"type":"shape","border":{"width":"thick"}})"),
       R"(invalid type: string "thick", expected f64)"},
      {patch_of(R"({"type":"poly","vertices":[[0,0],[1,1]]})"), ""},
      {patch_of(R"({"type":"poly","vertices":[[0,0],[1]]})"), "invalid length 1, expected struct Point with 2 elements"},
  });

  EXPECT_EQ(read_patch(R"({"type":"ink","width":3})"), AnnotSpecPatch(patch::Ink{.width = 3}));
  // In array form the order is tag, strokes, remove, add. The fields after add are left off the
  // end, and null stands in for strokes to reach the later ones.
  const auto ink = std::get<patch::Ink>(read_patch(R"(["ink",null,[0,0],[{"points":[[1,2]],"widths":[1,2.5]}]])"));
  // The repeated index passes through as given; reading does not drop duplicates.
  EXPECT_EQ(ink.remove, (std::vector<std::uint32_t>{0, 0}));
  // The next line indexes into the list, so the test must stop here if the list is empty.
  ASSERT_EQ(ink.add.size(), 1u);
  EXPECT_EQ(ink.add[0].widths, (std::vector<float>{1.0f, 2.5f}));
  // Null strokes leave the field unset, so this patch works through remove and add and does not
  // replace the list.
  EXPECT_FALSE(ink.strokes);

  // Takes the further fields with their leading comma and returns the line patch. std::get throws
  // if the text was read as another kind.
  const auto line = [](std::string_view fields) {
    return std::get<patch::LineMark>(read_patch(R"({"type":"line")" + std::string(fields) + "}"));
  };
  EXPECT_EQ(line(R"(,"ends":["none","openArrow"])").ends,
            (build::LineEndings{build::LineEnding::None, build::LineEnding::OpenArrow}));
  // The two nulls act differently: ends is plain and stays as it was, while leader has three
  // states and is cleared.
  EXPECT_EQ(line(R"(,"ends":null,"leader":null)"), (patch::LineMark{.leader = syntax::Patch<build::Leader>::clear()}));
  // With the length alone given, the extension and offset become 0, so {"length":10} reads as 10,
  // 0, 0.
  EXPECT_EQ(line(R"(,"leader":{"length":10})").leader, syntax::Patch<build::Leader>::set({10, 0, 0}));
  EXPECT_TRUE(line("").leader.is_keep());

  // Returns the interior colour alone, so its three states can be checked one by one: null clears,
  // a colour sets, absence keeps.
  const auto interior = [](std::string_view fields) {
    return std::get<patch::Shape>(read_patch(R"({"type":"shape")" + std::string(fields) + "}")).interior;
  };
  EXPECT_TRUE(interior(R"(,"interior":null)").is_clear());
  EXPECT_EQ(interior(R"(,"interior":[1,0,0])"), syntax::Patch<content::Colour>::set(content::colour::Rgb{1, 0, 0}));
  EXPECT_TRUE(interior("").is_keep());
  // Of the two nulls, the one for the interior clears it and the other leaves a plain field unset.
  // The empty object is a value and sets a border made of defaults.
  EXPECT_EQ(std::get<patch::Poly>(read_patch(R"(["poly",[[0,0],[1,1]],null,null,{}])")),
            (patch::Poly{.vertices = std::vector<build::Point>{{0, 0}, {1, 1}},
                         .interior = syntax::Patch<content::Colour>::clear(),
                         .border = build::Border{}}));
}

TEST(AnnotPatchRecordsTest, FreeTextPatches) {
  // Text is a list of lines, each a list of spans, so both "Hi" and ["Hi"] are refused. Rotation
  // must be a whole number that fits 16 bits without a sign: 65535 is the largest, so 65536, -90
  // and 1.5 each fail with a message of their own.
  expect_update_rows({
      {patch_of(R"({"type":"freeText","intent":{"type":"textBox","line":[]}})"), ""},
      {patch_of(R"({"type":"freeText","intent":{"type":"callout"}})"), "missing field `line`"},
      {patch_of(R"({"type":"freeText","intent":{"type":"callout","line":[[0,0],[5,5]]}})"), ""},
      {patch_of(R"({"type":"freeText","intent":{"type":"callout","line":[],"width":1}})"),
       "unknown field `width`, expected `line` or `end`"},
      {patch_of(R"({"type":"freeText","text":[[]]})"), ""},
      {patch_of(R"({"type":"freeText","text":"Hi"})"), R"(invalid type: string "Hi", expected a sequence)"},
      {patch_of(R"({"type":"freeText","text":["Hi"]})"), R"(invalid type: string "Hi", expected a sequence)"},
      {patch_of(R"({"type":"freeText","font":"Helvetica"})"), "a font is helvetica, times, courier or a blob id"},
      {patch_of(R"({"type":"freeText","fallbacks":["abc"]})"), "not a blob id (64 lowercase hex digits)"},
      {patch_of(R"({"type":"freeText","align":"justify"})"),
       "unknown variant `justify`, expected one of `left`, `center`, `right`"},
      {patch_of(R"({"type":"freeText","rotation":90})"), ""},
      {patch_of(R"({"type":"freeText","rotation":65536})"), "invalid value: integer `65536`, expected u16"},
      {patch_of(R"({"type":"freeText","rotation":-90})"), "invalid value: integer `-90`, expected u16"},
      {patch_of(R"({"type":"freeText","rotation":1.5})"), "invalid type: floating point `1.5`, expected u16"},
      {patch_of(R"({"type":"freeText","fill":null,"border":null,"font":null,"size":null})"), ""},
  });

  const auto box = [](std::string_view fields) {
    return std::get<patch::FreeText>(read_patch(R"({"type":"freeText")" + std::string(fields) + "}"));
  };
  // A text box accepts a line key and does not keep it, so the result equals a plain TextBox.
  EXPECT_EQ(box(R"(,"intent":{"type":"textBox","line":[]})").intent,
            build::FreeTextIntent(build::free_text_intent::TextBox{}));
  // The callout gives no end, and the reader fills in OpenArrow.
  EXPECT_EQ(box(R"(,"intent":{"type":"callout","line":[[0,0],[5,5]]})").intent,
            build::FreeTextIntent(build::free_text_intent::Callout{{{0, 0}, {5, 5}}, build::LineEnding::OpenArrow}));
  // [[]] is one line with no spans, which differs from a text with no lines.
  EXPECT_EQ(box(R"(,"text":[[]])").text, (std::vector<std::vector<build::TextSpan>>{{}}));
  // Of these four nulls the fill alone has a cleared state. Border, font and size are plain, so
  // they must equal an untouched patch.
  EXPECT_EQ(box(R"(,"fill":null,"border":null,"font":null,"size":null)"),
            (patch::FreeText{.fill = syntax::Patch<content::Colour>::clear()}));
  EXPECT_TRUE(box("").fill.is_keep());
  // Three fields are set and the rest compared with their defaults, so a value landing in the
  // wrong field would show.
  EXPECT_EQ(box(R"(,"font":"courier","rotation":90,"align":"right")"),
            (patch::FreeText{.font = build::FontRef(build::StandardFont::Courier),
                             .align = build::TextAlign::Right,
                             .rotation = 90}));
}

TEST(AnnotPatchRecordsTest, FileAttachmentAndRedactionPatches) {
  // The closing brace is left off on purpose, so that a row can add more keys such as mime before
  // it closes the object itself.
  const std::string file = R"({"file":")" + kPatchBlob + R"(","name":"a.txt")";
  // Takes fields with their leading comma and closes the patch object, but not the file object
  // inside it.
  const auto attach = [](const std::string& fields) { return patch_of(R"({"type":"fileAttachment")" + fields + "}"); };
  // Within a file, mime refuses null, while description and created accept it. A blob id must be
  // in lower case, but a colour such as #FF00aa may mix cases. A redaction's area is not one of
  // its patchable fields.
  expect_update_rows({
      {attach(R"(,"icon":"pushPin")"), ""},
      {attach(R"(,"file":null)"), ""},
      {attach(R"(,"file":)" + file + "}"), ""},
      {attach(R"(,"file":)" + file + R"(,"mime":null})"), "invalid type: null, expected a string"},
      {attach(R"(,"file":)" + file + R"(,"description":null,"created":null})"), ""},
      {attach(R"(,"file":{"file":")" + std::string(64, 'B') + R"(","name":"a"})"),
       "not a blob id (64 lowercase hex digits)"},
      {attach(R"(,"file":{})"), "missing field `file`"},
      {attach(R"(,"file":{"file":")" + kPatchBlob + R"("})"), "missing field `name`"},
      {attach(R"(,"file":[")" + kPatchBlob + R"(","a"])"), ""},
      {attach(R"(,"icon":"PushPin")"), "unknown variant `PushPin`, expected one of `paperclip`, `pushPin`, `graph`, `tag`"},
      {patch_of(R"({"type":"redact","fill":"#FF00aa"})"), ""},
      {patch_of(R"({"type":"redact","fill":"red"})"), R"(a colour is "#rrggbb")"},
      {patch_of(R"({"type":"redact","overlayText":null,"repeat":null})"), ""},
      {patch_of(R"({"type":"redact","area":{"type":"area","rect":[0,0,1,1]}})"),
       "unknown field `area`, expected one of `fill`, `overlayText`, `repeat`"},
  });

  EXPECT_EQ(read_patch(R"({"type":"fileAttachment","icon":"pushPin"})"),
            AnnotSpecPatch(patch::FileAttachment{build::FileAttachmentIcon::PushPin, std::nullopt}));
  // A null file means keep, so the patch equals an empty one: an attachment's file can be replaced
  // but not removed this way.
  EXPECT_EQ(read_patch(R"({"type":"fileAttachment","file":null})"), AnnotSpecPatch(patch::FileAttachment{}));
  // The null keeps the icon, and the file is itself in array form, cut short after its blob id and
  // name.
  const auto attached = std::get<patch::FileAttachment>(read_patch(R"(["fileAttachment",null,[")" + kPatchBlob + R"(","a"]])"));
  ASSERT_TRUE(attached.file);
  EXPECT_EQ(attached.file->name, "a");
  // Mime left out becomes an empty text, while the description and the dates, checked next, stay
  // absent.
  EXPECT_EQ(attached.file->mime, "");
  EXPECT_FALSE(attached.file->description || attached.file->created || attached.file->modified);

  const auto redact = [](std::string_view fields) {
    return std::get<patch::Redact>(read_patch(R"({"type":"redact")" + std::string(fields) + "}"));
  };
  // Each pair of hex digits is one byte: FF is 255, 00 is 0 and aa is 170.
  EXPECT_EQ(redact(R"(,"fill":"#FF00aa")").fill, (build::RgbBytes{255, 0, 170}));
  // No default of a redaction's look applies to its patch.
  EXPECT_EQ(redact(""), patch::Redact{});
  // If defaults were filled in here, a patch meant for one field would also overwrite the fill and
  // the repeat flag of the existing redaction.
  EXPECT_FALSE(redact("").fill || redact("").repeat);
  EXPECT_TRUE(redact("").overlay_text.is_keep());
  // The overlay text has three states and is cleared by null. Repeat is plain, so its null must
  // leave no trace in the result.
  EXPECT_EQ(redact(R"(,"overlayText":null,"repeat":null)"),
            (patch::Redact{.overlay_text = syntax::Patch<std::string>::clear()}));
  // An empty overlay text is set as such and is distinct from clearing it.
  EXPECT_EQ(redact(R"(,"overlayText":"")").overlay_text, syntax::Patch<std::string>::set(""));
}

}  // namespace
}  // namespace osmirapdf::ops
