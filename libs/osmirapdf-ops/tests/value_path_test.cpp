// The records of the document, outline, destination, metadata, XMP, conformance,
// attachment, annotation-answer, page-mark and added-content operations and of setAlt as an operation in array form gives them: read from the
// parsed log (the value path), each beside the same arguments of an operation in
// object form (the buffered path). A row whose two texts differ is one of the
// paths' stated differences; where both read, the records must be equal.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/ops/added/records.hpp"
#include "osmirapdf/ops/annotations/records.hpp"
#include "osmirapdf/ops/log.hpp"
#include "osmirapdf/ops/marks/records.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::read_args;
using model::XmpValue;

// Feeds the same JSON arguments to the operation-log reader in object form and in array form, and
// checks the error text, or the record, that each gives. A row holds the arguments, then the text
// expected from the buffered path, then the one from the value path; an empty text means that the
// arguments read. Rows go through expect_both_paths, and accepted arguments are often read again
// with read_args to pin the field values, because agreement between the paths does not show that
// the values are right. Small string helpers and prefixes splice JSON fragments into whole
// arguments, so the fragments must be JSON already.
const std::string kValuePathBlob = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The order of reading: keys in byte order, a repeated key's last value, a member's
// fault before a missing or surplus one, and the length texts of the array form.
TEST(ValuePathTest, TheGenericRulesHoldOnBothPaths) {
  // Two faults compete in both rows that use this text. `{"rotate":45}` also lacks `page`, and
  // `["p3.0",45,1]` also has a third element, yet the angle is what gets reported, because a
  // member is judged as it is read and the count only afterwards.
  const std::string angle = "invalid value: integer `45`, expected 0, 90, 180 or 270";
  // Byte order puts capitals first: `Z` is 0x5A and `a` is 0x61, so `Zeta` is the unknown field
  // named although `alpha` is written before it. In the three-element row the paths word the same
  // fault differently, and that pair of texts recurs for surplus elements in the other tests.
  expect_both_paths(
      "rotatePage",
      {
          {R"({"page":"p3.0","rotate":90,"rotate":180})", "", ""},
          {R"({"alpha":1,"Zeta":2})", "unknown field `Zeta`, expected `page` or `rotate`",
           "unknown field `Zeta`, expected `page` or `rotate`"},
          // "rotate" is met before "page" is missed.
          {R"({"rotate":45})", angle, angle},
          {R"({"page":"p3.0","rotate":90,"zz":1})", "unknown field `zz`, expected `page` or `rotate`",
           "unknown field `zz`, expected `page` or `rotate`"},
          {"[]", "invalid length 0, expected struct RotatePage with 2 elements",
           "invalid length 0, expected struct RotatePage with 2 elements"},
          {R"(["p3.0",90,1])", "invalid length 3, expected 2 elements in sequence",
           "invalid length 3, expected fewer elements in array"},
          {R"(["p3.0",45,1])", angle, angle},
          {R"([null,90])", "invalid type: null, expected a string", "invalid type: null, expected a string"},
          {"null", "invalid type: null, expected struct RotatePage", "invalid type: null, expected struct RotatePage"},
          {"true", "invalid type: boolean `true`, expected struct RotatePage",
           "invalid type: boolean `true`, expected struct RotatePage"},
      });
  // Two accepted reads only show that the paths agree. This pins which value won: 180, the later
  // of 90 and 180.
  EXPECT_EQ(read_args<OpKind::RotatePage>(R"({"page":"p3.0","rotate":90,"rotate":180})").rotate.degrees(), 180);
  // The same rule for an id, with the keys also written out of order: `p2.0` is replaced by
  // `p3.0`, whose numbers become the pair {3, 0}.
  EXPECT_EQ(read_args<OpKind::RotatePage>(R"({"rotate":0,"page":"p2.0","page":"p3.0"})").page,
            ElementId::of_object(IdKind::Page, {3, 0}));

  // A plain name is looked up before its value is.
  expect_both_paths("deleteOutlineItem",
                    {{R"({"item":"o7.0","children":{"Promote":1}})",
                      "unknown variant `Promote`, expected `delete` or `promote`",
                      "unknown variant `Promote`, expected `delete` or `promote`"}});
}

// Null means something different at each depth here: refused as a whole record, refused as a
// patch, and accepted inside a patch, where it clears the field.
TEST(ValuePathTest, DocumentLevelRecords) {
  // These names are hyphenated, so `active-content` is known and the camel-case `activeContent` is
  // refused. The text is kept apart because it is joined to the offending name on both sides of a
  // row.
  const std::string categories =
      "expected one of `history`, `metadata`, `attachments`, `active-content`, `annotations`, `hidden-content`";
  // The outer array is the argument list and the inner one is the patch. In
  // `[[null,null,null,null,null,null,1]]` the patch has seven elements for six fields, and the
  // complaint is about the count, not about the type of the last one.
  expect_both_paths("setInfo", {
                                   {"null", "invalid type: null, expected struct SetInfo",
                                    "invalid type: null, expected struct SetInfo"},
                                   {"[{},null]", "", ""},
                                   {"[null]", "invalid type: null, expected struct InfoPatch",
                                    "invalid type: null, expected struct InfoPatch"},
                                   {R"([[null,null,null,null,null,"P"]])", "", ""},
                                   {R"([[null,null,null,null,null,null,1]])",
                                    "invalid length 7, expected 6 elements in sequence",
                                    "invalid length 7, expected fewer elements in array"},
                                   {R"({"patch":{"title":1}})", "invalid type: integer `1`, expected a string",
                                    "invalid type: integer `1`, expected a string"},
                               });
  // Five nulls fill the places before `producer`, which is sixth. A shift in the order of the
  // patch's fields would put "P" into another field and show up here.
  const auto producer = read_args<OpKind::SetInfo>(R"([[null,null,null,null,null,"P"]])").patch;
  // Null in an array place is an order to clear, which is not the same as leaving the field alone.
  EXPECT_TRUE(producer.title.is_clear() && producer.creator.is_clear());
  EXPECT_EQ(producer.producer, syntax::Patch<std::string>::set("P"));

  // Two strings are enough in array form: the remaining members have defaults and may be left off
  // the end. A number is not converted to a string.
  expect_both_paths("setEncryption", {{R"({"user":5})", "invalid type: integer `5`, expected a string",
                                       "invalid type: integer `5`, expected a string"},
                                      {R"(["u","o"])", "", ""}});
  const auto both = read_args<OpKind::SetEncryption>(R"(["u","o"])");
  // The text is viewed through its data and size, so the comparison covers content and length and
  // needs no terminator.
  EXPECT_EQ(std::string_view(both.user.text.data(), both.user.text.size()), "u");
  EXPECT_EQ(std::string_view(both.owner.text.data(), both.owner.text.size()), "o");
  // Nothing in `["u","o"]` mentions permissions or metadata, so these two checks pin the defaults:
  // full permissions, and metadata encrypted too.
  EXPECT_EQ(both.permissions, kEveryPermission);
  EXPECT_TRUE(both.encrypt_metadata);

  // A variant without a value can be written as a plain name or as a map with one key whose value
  // is null, so `{"metadata":null}` reads as `metadata`.
  expect_both_paths("sanitise", {{R"({"categories":["activeContent"]})", "unknown variant `activeContent`, " + categories,
                                  "unknown variant `activeContent`, " + categories},
                                 {R"({"categories":[{"metadata":null}]})", "", ""}});
  // The brackets nest as argument list, then category list, then the one category in its map form.
  EXPECT_EQ(read_args<OpKind::Sanitise>(R"([[{"metadata":null}]])").categories,
            std::vector<SanitiseCategory>{SanitiseCategory::Metadata});

  // `keys` has no default, so giving only the flag is refused, while `[[]]` gives an empty list
  // and leaves the flag to its default. `{"title":{}}` is one of the stated differences: the
  // buffered path takes an empty map as unit, but the value path takes only null.
  expect_both_paths("removeMetadata", {{R"({"replaceMalformed":true})", "missing field `keys`", "missing field `keys`"},
                                       {"[[]]", "", ""},
                                       {R"({"keys":[{"title":null}]})", "", ""},
                                       {R"({"keys":[{"title":{}}]})", "", "invalid type: map, expected unit"},
                                       {R"([[],false,1])", "invalid length 3, expected 2 elements in sequence",
                                        "invalid length 3, expected fewer elements in array"}});
  // An empty key list with the flag left off must equal a default-built record, which ties the
  // reader's defaults to those of the struct.
  EXPECT_EQ(read_args<OpKind::RemoveMetadata>("[[]]"), RemoveMetadata{});

  // With no fields to list, the unknown-field text ends in "there are no fields" instead of a list
  // of names.
  expect_both_paths("stripHiddenContent", {{R"({"all":true})", "unknown field `all`, there are no fields",
                                            "unknown field `all`, there are no fields"}});
}

// Checks which trailing places may be left off. Leaving a place off and writing null there are
// separate cases: a defaulted struct such as the style accepts the first and refuses the second.
TEST(ValuePathTest, OutlineDestinationAndXmpOperationRecords) {
  // Four of the five places must be filled. The length text still names the full count of 5, so an
  // array of two gives "invalid length 2" against 5 elements rather than against the 4 that are
  // needed.
  expect_both_paths(
      "addOutlineItem",
      {
          {R"([null,"first","Chapter",{"uri":"x"}])", "", ""},
          {R"([null,"last"])", "invalid length 2, expected struct AddOutlineItem with 5 elements",
           "invalid length 2, expected struct AddOutlineItem with 5 elements"},
          {R"([null,"last","T"])", "invalid length 3, expected struct AddOutlineItem with 5 elements",
           "invalid length 3, expected struct AddOutlineItem with 5 elements"},
          {R"([null,"last","T",{"uri":"x"},null])", "invalid type: null, expected struct OutlineStyle",
           "invalid type: null, expected struct OutlineStyle"},
      });
  const auto chapter = read_args<OpKind::AddOutlineItem>(R"([null,"first","Chapter",{"uri":"x"}])");
  // Null in the first place is accepted and means no parent.
  EXPECT_FALSE(chapter.parent);
  // The fifth place was left off, so the style must equal a default-built one.
  EXPECT_EQ(chapter.style, OutlineStyle{});
  EXPECT_EQ(chapter.at.index(), 0u);

  // The length in this text is the place where reading stopped, not the size of the array.
  // `["o7.0"]` has one element; the second place may be left off, the third may not, so reading
  // passes two places and reports 2.
  expect_both_paths("moveOutlineItem", {{R"(["o7.0"])", "invalid length 2, expected struct MoveOutlineItem with 3 elements",
                                         "invalid length 2, expected struct MoveOutlineItem with 3 elements"}});
  expect_both_paths("updateOutlineItem", {{R"({"item":"o7.0","title":null})", "", ""}});
  // This title has only two states, given or not given. Null reads as not given, unlike in the
  // patch of setInfo, where null clears the field.
  EXPECT_FALSE(read_args<OpKind::UpdateOutlineItem>(R"({"item":"o7.0","title":null})").title);

  // The text tells which reader met the null: `from` wants a string, while the third place holds a
  // variant chosen by name, which can be a string or a map.
  expect_both_paths("renameNamedDestination",
                    {{R"({"from":null,"to":"b"})", "invalid type: null, expected a string",
                      "invalid type: null, expected a string"},
                     {R"(["a","b",null])", "invalid type: null, expected string or map",
                      "invalid type: null, expected string or map"}});

  // The closing brace is left off on purpose: users append either a further member and a brace, or
  // just the brace.
  const std::string xmp = R"({"namespace":"n","prefix":"p","name":"x","value":["text","v"])";
  // A defaulted boolean may be absent but not null. The six-element row is valid up to its fifth
  // place, so only the surplus element can be at fault.
  expect_both_paths("setXmpProperty",
                    {
                        {xmp + R"(,"replaceMalformed":null})", "invalid type: null, expected a boolean",
                         "invalid type: null, expected a boolean"},
                        {"[]", "invalid length 0, expected struct SetXmpProperty with 5 elements",
                         "invalid length 0, expected struct SetXmpProperty with 5 elements"},
                        {R"(["n","p","x",["text","v"],false,1])", "invalid length 6, expected 5 elements in sequence",
                         "invalid length 6, expected fewer elements in array"},
                    });
  // With the flag absent the record holds false, so replacing a malformed packet has to be asked
  // for.
  EXPECT_FALSE(read_args<OpKind::SetXmpProperty>(xmp + "}").replace_malformed);
  // After one element the second place is already required, so the reported length is 1.
  expect_both_paths("removeXmpProperty",
                    {{R"(["n"])", "invalid length 1, expected struct RemoveXmpProperty with 3 elements",
                      "invalid length 1, expected struct RemoveXmpProperty with 3 elements"},
                     {R"(["n","x",true])", "", ""}});
  // An empty packet text reads: the reader checks that it is a string and leaves its content
  // alone. With one field the text uses the singular "1 element".
  expect_both_paths("replaceXmpPacket", {{R"([""])", "", ""},
                                         {R"(["a","b"])", "invalid length 2, expected 1 element in sequence",
                                          "invalid length 2, expected fewer elements in array"}});
}

// Uses arguments with several optional places in a row, where it matters which field a value lands
// in. The records are therefore compared field by field as well as between the paths.
TEST(ValuePathTest, ConformanceAndAttachmentRecords) {
  expect_both_paths("removeConformanceClaims", {{R"({"pdfa":true})", "", ""}, {"[false,true]", "", ""}});
  // An absent flag is false, so naming one claim does not remove the other.
  EXPECT_EQ(read_args<OpKind::RemoveConformanceClaims>(R"({"pdfa":true})"), (RemoveConformanceClaims{true, false}));
  // The array gives the flags by position, and only the second is set here. Swapped fields would
  // pass the accept row above but fail this comparison.
  EXPECT_EQ(read_args<OpKind::RemoveConformanceClaims>("[false,true]"), (RemoveConformanceClaims{false, true}));

  // The JSON quotes are added here so that the rows can splice the id straight into their arrays.
  const std::string blob = "\"" + kValuePathBlob + "\"";
  // Fills the eight places with distinct values: name, blob, media type, description, creation
  // date, modification date, target and relationship. The two dates differ, so exchanging them
  // would be noticed.
  const std::string full = R"(["a.xml",)" + blob + R"(,"text/xml","Schema","D:2023","D:2024",{"annotation":"a9.0"},"schema"])";
  // The first three places are required; an array of two stops at the third. The description and
  // the dates may be null, but the target and the relationship may only be left off. A date reads
  // without its `D:` prefix, yet `D:20240230` fails because February has no 30th day.
  expect_both_paths(
      "attachFile",
      {
          {full, "", ""},
          {R"(["a.xml",)" + blob + R"(,"text/xml","Schema","D:2023","D:2024",{"annotation":"a9.0"},"schema",1])",
           "invalid length 9, expected 8 elements in sequence", "invalid length 9, expected fewer elements in array"},
          {R"(["a.xml",)" + blob + R"(,"text/xml",null,null,null,"embeddedFiles",null])",
           "invalid type: null, expected a string", "invalid type: null, expected a string"},
          {R"(["a.xml",)" + blob + R"(,"text/xml",null,null,null,null])", "invalid type: null, expected string or map",
           "invalid type: null, expected string or map"},
          {R"(["a.xml",)" + blob + R"(,"text/xml",null,null,"2024"])", "", ""},
          {R"(["a.xml",)" + blob + R"(,"text/xml",null,null,"D:20240230"])", "not a PDF date", "not a PDF date"},
          {R"(["a.xml",)" + blob + R"(])", "invalid length 2, expected struct AttachFile with 8 elements",
           "invalid length 2, expected struct AttachFile with 8 elements"},
      });
  const auto attached = read_args<OpKind::AttachFile>(full);
  EXPECT_EQ(attached.description, "Schema");
  // The expected dates come from the same parser the test names elsewhere, so this checks which
  // field got which date, not how a date is parsed.
  EXPECT_EQ(attached.created, syntax::parse_pdf_date("D:2023"));
  EXPECT_EQ(attached.modified, syntax::parse_pdf_date("D:2024"));
  // The key `annotation` chooses the alternative and the id beneath it becomes its value; the
  // extra braces build the wrapper around the reference.
  EXPECT_EQ(attached.attach_to, AttachTarget(json::Newtype<AnnotRef>{{ElementId::of_object(IdKind::Annot, {9, 0})}}));
  EXPECT_EQ(attached.relationship, model::AfRelationship::Schema);

  // The relationship takes a string only. `{"data":null}`, a form that other variants such as the
  // sanitise categories accept, is refused here with "expected a string".
  expect_both_paths("updateAttachment",
                    {{R"(["e7.0",null,null])", "", ""},
                     {R"(["e7.0",null])", "", ""},
                     {R"({"attachment":"e7.0","relationship":{"data":null}})", "invalid type: map, expected a string",
                      "invalid type: map, expected a string"},
                     {R"({"attachment":"e7.0","description":7})", "invalid type: integer `7`, expected a string",
                      "invalid type: integer `7`, expected a string"}});
  // Left off the end, the description is kept; a null in its place clears it.
  EXPECT_TRUE(read_args<OpKind::UpdateAttachment>(R"(["e7.0",null])").description.is_keep());
  EXPECT_TRUE(read_args<OpKind::UpdateAttachment>(R"(["e7.0",null,null])").description.is_clear());

  // An id is checked in two steps. `e7` lacks its second number and is no id, while `p7.0` is well
  // formed but names a page, so its text gives the kind wanted and the kind found.
  expect_both_paths("deleteAttachment",
                    {{R"({"attachment":"p7.0"})", "expected a Attachment ID, found a Page ID",
                      "expected a Attachment ID, found a Page ID"},
                     {R"(["e7"])", "not a osmira ID", "not a osmira ID"},
                     {R"(["e7.0","e8.0"])", "invalid length 2, expected 1 element in sequence",
                      "invalid length 2, expected fewer elements in array"}});
}

// Alternate text is set on one object of a page, so a row can fail on the page id, on the object
// reference or on the text.
TEST(ValuePathTest, ContentObjectRecords) {
  // The object part is valid by itself, so a row that includes it can only fail on another member.
  const std::string object = R"({"ordinal":3,"hash":"0123456789abcdef"})";
  // An empty `alt` is a value and reads, null is not and fails. Names match by case: `Alt` is
  // unknown, and since `A` sorts before the lower-case keys it is reported before the absence of
  // `alt` is noticed. The hash is not folded either, so capital hex digits are refused.
  expect_both_paths(
      "setAlt",
      {{R"({"page":"p3.0","object":)" + object + R"(,"alt":""})", "", ""},
       {R"({"page":"p3.0","object":)" + object + R"(,"alt":null})", "invalid type: null, expected a string",
        "invalid type: null, expected a string"},
       {R"({"page":"p3.0","alt":"x"})", "missing field `object`", "missing field `object`"},
       {R"({"page":"p3.0","object":)" + object + R"(,"Alt":"x"})",
        "unknown field `Alt`, expected one of `page`, `object`, `alt`",
        "unknown field `Alt`, expected one of `page`, `object`, `alt`"},
       {R"({"page":"a3.0","object":)" + object + R"(,"alt":"x"})", "expected a Page ID, found a Annot ID",
        "expected a Page ID, found a Annot ID"},
       {R"({"page":"p3.0","object":{"ordinal":3,"hash":"0123456789ABCDEF"},"alt":"x"})",
        "an object's hash is 16 lowercase hex digits", "an object's hash is 16 lowercase hex digits"},
       {R"(["p3.0",)" + object + "]", "invalid length 2, expected struct SetAlt with 3 elements",
        "invalid length 2, expected struct SetAlt with 3 elements"}});
  // The object reference has an array form of its own inside the array of arguments, ordinal first
  // and hash second.
  const SetAlt read = read_args<OpKind::SetAlt>(R"(["p3.0",[3,"0123456789abcdef"],"Café"])");
  // The sixteen hex digits become one 64-bit number, with the first digit as the highest. The
  // accented letter is expected as its two UTF-8 bytes, C3 A9, which shows that the text is
  // carried through unchanged.
  EXPECT_EQ(read, (SetAlt{ElementId::of_object(IdKind::Page, {3, 0}), ObjectRef{3, 0x0123456789abcdefull},
                          "Caf\xc3\xa9"}));
}

// Puts `value` in the fourth of five places and leaves the last, defaulted one off. `value` is
// inserted without quotes, so a bare string must bring its own. The conversion to std::string is
// there because a string_view does not join with `+` to a string.
std::string xmp_property(std::string_view value) { return R"(["n","p","x",)" + std::string(value) + "]"; }

// The value of setXmpProperty: its foreign keys, its tag's forms, and the one
// difference of its array form.
TEST(ValuePathTest, XmpValuesSkipForeignKeysAndNameTheirKindAsTheirPathSays) {
  // Kind names are matched exactly, so both `Text` and `colour` end in this list.
  const std::string kinds =
      "expected one of `text`, `uri`, `integer`, `real`, `boolean`, `date`, `langAlt`, `seq`, `bag`";
  // The first rows use the object form, in which unknown keys beside `type` and `value` are
  // skipped, whatever is nested in them. That leniency stops at the value itself: a langAlt entry
  // with a key `x` is refused.
  const struct {
    std::string_view value;
    // The texts are owned strings because some are joined with `kinds` at run time, whereas the
    // values can be views of literals. The buffered text comes before the value-path text, in the
    // order expect_both_paths takes them.
    std::string buffered;
    std::string value_path;
  } rows[] = {
      {R"({"type":"text","value":"a","note":{"deep":[1,{"x":null}]}})", "", ""},
      {R"({"aa":1,"type":"text","value":"a","zz":[]})", "", ""},
      {R"({"type":{"text":1},"value":"a"})", "invalid type: integer `1`, expected unit",
       "invalid type: integer `1`, expected unit"},
      {R"({"type":{"text":null,"uri":null},"value":"a"})", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {R"({"type":{"colour":null},"value":"a"})", "unknown variant `colour`, " + kinds,
       "unknown variant `colour`, " + kinds},
      {R"({"type":"boolean","value":"true"})", "invalid type: string \"true\", expected a boolean",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"type":"langAlt","value":[{"lang":"en","text":"T","x":1}]})",
       "unknown field `x`, expected `lang` or `text`", "unknown field `x`, expected `lang` or `text`"},
      {R"({"type":"langAlt","value":[["en","T","U"]]})", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {R"(["seq",[{"type":"text","value":"a"},["uri","b"]]])", "", ""},
      // [kind, value] in an operation in array form names its kind by a string only.
      {R"([{"text":null},"a"])", "", "invalid type: map, expected variant identifier"},
      {R"([{"text":{}},"a"])", "", "invalid type: map, expected variant identifier"},
      {R"([0,"a"])", "invalid type: integer `0`, expected string or map",
       "invalid type: integer `0`, expected variant identifier"},
      {R"([null,"a"])", "invalid type: null, expected string or map",
       "invalid type: null, expected variant identifier"},
      {R"(["Text","a"])", "unknown variant `Text`, " + kinds, "unknown variant `Text`, " + kinds},
      {R"("text")", "invalid type: string \"text\", expected adjacently tagged enum XmpValue",
       "invalid type: string \"text\", expected adjacently tagged enum XmpValue"},
  };
  // Each value is wrapped into whole arguments and run in a call of its own.
  for (const auto& row : rows) {
    expect_both_paths("setXmpProperty", {{xmp_property(row.value), row.buffered, row.value_path}});
  }
  const auto value_of = [](std::string_view value) { return read_args<OpKind::SetXmpProperty>(xmp_property(value)).value; };
  // The skipped `note` must leave nothing behind: the result equals a plain text value.
  EXPECT_EQ(value_of(R"({"type":"text","value":"a","note":{"deep":[1,{"x":null}]}})"), XmpValue{XmpValue::Text{"a"}});
  // Items of one sequence may mix forms, the first tagged by keys and the second by position, and
  // both reach the same kind of value.
  EXPECT_EQ(value_of(R"(["seq",[{"type":"text","value":"a"},["uri","b"]]])"),
            (XmpValue{XmpValue::Seq{{XmpValue{XmpValue::Text{"a"}}, XmpValue{XmpValue::Uri{"b"}}}}}));
}

// The patch of setMetadata in its array form: a date element goes through the
// date patch, null clearing and a missing element keeping.
TEST(ValuePathTest, AMetadataPatchInArrayFormReadsItsDatesAsPatches) {
  // Only the patch is in array form here; the arguments around it name their member. The creation
  // date is seventh and the modification date eighth, so a ninth element is surplus even when it
  // is null.
  expect_both_paths(
      "setMetadata",
      {
          {R"({"patch":[null,null,null,null,null,null,"D:2023",null]})", "", ""},
          {R"({"patch":[null,null,null,null,null,null,"yesterday"]})", "not a PDF date", "not a PDF date"},
          {R"({"patch":[null,null,null,null,null,null,5]})", "invalid type: integer `5`, expected a string",
           "invalid type: integer `5`, expected a string"},
          {R"({"patch":[null,null,null,null,null,null,null,null,null]})",
           "invalid length 9, expected 8 elements in sequence", "invalid length 9, expected fewer elements in array"},
          {R"({"patch":{"authors":"A"}})", "invalid type: string \"A\", expected a sequence",
           "invalid type: string \"A\", expected a sequence"},
          {R"({"patch":{"title":null,"created":"D:2024"}})", "", ""},
      });
  const auto dated = read_args<OpKind::SetMetadata>(R"({"patch":[null,null,null,null,null,null,"D:2023"]})").patch;
  // The six nulls before the date are orders to clear, not gaps.
  EXPECT_TRUE(dated.title.is_clear() && dated.producer.is_clear());
  // The parsed date is dereferenced without a check, so the text has to be one that the parser
  // accepts.
  EXPECT_EQ(dated.created, syntax::Patch<syntax::PdfDate>::set(*syntax::parse_pdf_date("D:2023")));
  // The array stops after seven elements, and the missing eighth keeps the modification date. One
  // more null turns this into a clear, as the next read shows.
  EXPECT_TRUE(dated.modified.is_keep());
  const auto cleared = read_args<OpKind::SetMetadata>(R"({"patch":[null,null,null,null,null,null,"D:2023",null]})");
  EXPECT_TRUE(cleared.patch.modified.is_clear());
  // In object form an absent key plays the part of an element left off the end: it keeps the
  // field, and null clears it.
  const auto mixed = read_args<OpKind::SetMetadata>(R"({"patch":{"title":null,"created":"D:2024"}})").patch;
  EXPECT_TRUE(mixed.title.is_clear());
  EXPECT_EQ(mixed.created, syntax::Patch<syntax::PdfDate>::set(*syntax::parse_pdf_date("D:2024")));
  EXPECT_TRUE(mixed.authors.is_keep() && mixed.subject.is_keep() && mixed.modified.is_keep());
}

// Builds a destination called `n` on page `p3.0` with `view` spliced in as JSON. The view is the
// last element of the destination's own array, and the third place of the outer array is left off.
std::string view_destination(std::string_view view) {
  return R"(["n",["p3.0",)" + std::string(view) + "]]";
}

// ViewWire, the records' one internally tagged enum: its tag missing, unknown, an
// index or of the wrong kind; the rest of the record handed on whole.
TEST(ValuePathTest, AViewsTagIsFoundAnywhereAndMustBeAString) {
  // Eight kinds are known, and `fitz` shows that a near match such as `fit` does not count.
  const std::string kinds = "expected one of `xyz`, `fit`, `fitH`, `fitV`, `fitR`, `fitB`, `fitBH`, `fitBV`";
  // The tag is taken out before the rest is read: `["fitR"]` leaves nothing for the four numbers
  // and reports length 0, while the object form misses `left` by name. `bottom` sorts before
  // `kind`, yet the tag is still found. `[1]` reads on the buffered path only, which accepts an
  // index as a tag. Unlike a sanitise category, the tag may not be a map with one key.
  expect_both_paths(
      "setNamedDestination",
      {
          {view_destination(R"({"kind":"fitR"})"), "missing field `left`", "missing field `left`"},
          {view_destination(R"(["fitR"])"), "invalid length 0, expected struct variant ViewWire::FitR with 4 elements",
           "invalid length 0, expected struct variant ViewWire::FitR with 4 elements"},
          {view_destination(R"({"bottom":0,"kind":"fitR","left":null,"right":1,"top":1})"),
           "invalid type: null, expected f64", "invalid type: null, expected f64"},
          {view_destination(R"({"kind":["fit"]})"), "invalid type: sequence, expected variant identifier",
           "invalid type: sequence, expected variant identifier"},
          {view_destination(R"({"kind":{"fit":null}})"), "invalid type: map, expected variant identifier",
           "invalid type: map, expected variant identifier"},
          {view_destination(R"({"kind":true})"), "invalid type: boolean `true`, expected variant identifier",
           "invalid type: boolean `true`, expected variant identifier"},
          {view_destination("[1]"), "", "invalid type: integer `1`, expected variant identifier"},
          {view_destination(R"(["fitz"])"), "unknown variant `fitz`, " + kinds, "unknown variant `fitz`, " + kinds},
          {view_destination("true"), "invalid type: boolean `true`, expected internally tagged enum ViewWire",
           "invalid type: boolean `true`, expected internally tagged enum ViewWire"},
          {view_destination("null"), "invalid type: null, expected internally tagged enum ViewWire",
           "invalid type: null, expected internally tagged enum ViewWire"},
          {view_destination(R"({"kind":"xyz","left":-1,"top":18446744073709551615,"zoom":0.5})"), "", ""},
      });
  const auto view = read_args<OpKind::SetNamedDestination>(
                        view_destination(R"({"kind":"xyz","left":-1,"top":18446744073709551615,"zoom":0.5})"))
                        .destination.view;
  // Whole numbers are accepted where a double is stored. 18446744073709551615 is 2^64 - 1, which a
  // double cannot hold exactly; both the read value and this literal round to 2^64, so they
  // compare equal.
  EXPECT_EQ(view, ViewWire(view::Xyz{-1.0, 18446744073709551615.0, 0.5}));
}

// The parser's depth is the one bound on nesting, whichever path reads it: an
// XMP value nested down to the 127th level reads, one more level is refused.
TEST(ValuePathTest, NestingIsReadTo127LevelsOnBothPaths) {
  // The log, its list, the operation and its arguments are four levels; each seq
  // adds two.
  const auto nested = [](int seqs, std::string_view innermost) {
    // Each round opens two arrays, the tagged value and its list of items, and the second loop
    // closes them again. The number of rounds must be the same in both loops or the text is not
    // JSON.
    std::string value;
    for (int i = 0; i < seqs; ++i) value += R"(["seq",[)";
    value += innermost;
    for (int i = 0; i < seqs; ++i) value += "]]";
    return xmp_property(value);
  };
  // Four outer levels, 61 sequences of two levels each and the innermost array make 4 + 122 + 1 =
  // 127, exactly the limit.
  const std::string deepest = nested(61, R"(["text","x"])");
  // The innermost value is now a sequence with an empty list, which adds two levels instead of
  // one: 4 + 122 + 2 = 128.
  const std::string too_deep = nested(61, R"(["seq",[]])");
  // Both forms have to put the arguments at the same depth, or the counts above would hold for
  // only one of them.
  for (const auto& log : {testing::object_form_log("setXmpProperty", deepest),
                          testing::array_form_log("setXmpProperty", deepest)}) {
    const auto read = parse_op_log(log);
    // Ends the test on a failed read, since the next step dereferences the result.
    ASSERT_TRUE(read) << read.error().message();
    // Points into the parsed log, so `read` has to stay alive while the walk below follows the
    // pointer.
    const XmpValue* value = &op_as<OpKind::SetXmpProperty>(*read->ops.at(0))->args().value;
    int depth = 0;
    // Descends one sequence at a time and stops at the first value of another kind, which should
    // be the innermost text.
    while (const auto* seq = std::get_if<XmpValue::Seq>(&value->value)) {
      // Taking the front of an empty list would be undefined, so the size is asserted before the
      // step down.
      ASSERT_EQ(seq->items.size(), 1u);
      value = &seq->items.front();
      ++depth;
    }
    // Counts the levels that came through, so a reader that dropped or flattened one would fail
    // even though it reported success.
    EXPECT_EQ(depth, 61);
    EXPECT_EQ(*value, XmpValue{XmpValue::Text{"x"}});
  }
  for (const auto& log : {testing::object_form_log("setXmpProperty", too_deep),
                          testing::array_form_log("setXmpProperty", too_deep)}) {
    const auto read = parse_op_log(log);
    ASSERT_FALSE(read);
    // Only the start of the message is compared. The column is left open because the two forms
    // place the arguments at different points of their single line.
    EXPECT_TRUE(read.error().message().starts_with("recursion limit exceeded at line 1 column "))
        << read.error().message();
  }
}

// Deleting and answering an annotation: any text answers, the states are named in
// lower case, and a date must be a real day.
TEST(ValuePathTest, DeleteReplyAndReviewStateRecords) {
  // The same text is expected for `id`, `parent` and `target`, since it names the kinds of id and
  // not the field.
  const std::string not_annot = "expected a Annot ID, found a Page ID";
  // The id is the only field, so an empty array already lacks a required element, and a second
  // element is surplus.
  expect_both_paths("deleteAnnot",
                    {
                        {R"({"id":"a7.0"})", "", ""},
                        {R"({"id":"p3.0"})", not_annot, not_annot},
                        {"{}", "missing field `id`", "missing field `id`"},
                        {"[]", "invalid length 0, expected struct DeleteAnnot with 1 element",
                         "invalid length 0, expected struct DeleteAnnot with 1 element"},
                        {R"(["a7.0",1])", "invalid length 2, expected 1 element in sequence",
                         "invalid length 2, expected fewer elements in array"},
                    });
  // Only the parent and the contents are required. The author, the date and the name accept null:
  // the six-element row passes three nulls and fails on its count alone. 29 February exists in
  // 2024 but not in 2023, so one date reads and the other is refused.
  expect_both_paths(
      "addReply",
      {
          {R"({"parent":"a7.0","contents":""})", "", ""},
          {R"(["a7.0","ok","Ann","D:20240229120000Z","n1"])", "", ""},
          {R"({"parent":"a7.0","contents":null})", "invalid type: null, expected a string",
           "invalid type: null, expected a string"},
          {R"({"parent":"a7.0"})", "missing field `contents`", "missing field `contents`"},
          {R"({"parent":"p3.0","contents":"x"})", not_annot, not_annot},
          {R"({"parent":"a7.0","contents":"x","created":"D:20230229"})", "not a PDF date", "not a PDF date"},
          {R"(["a7.0"])", "invalid length 1, expected struct AddReply with 5 elements",
           "invalid length 1, expected struct AddReply with 5 elements"},
          {R"(["a7.0","x",null,null,null,1])", "invalid length 6, expected 5 elements in sequence",
           "invalid length 6, expected fewer elements in array"},
      });
  // Mixes the ways of giving nothing: empty contents, a null author, and a name left off the end.
  const auto reply = read_args<OpKind::AddReply>(R"(["a7.0","",null,"D:20240229"])");
  EXPECT_EQ(reply.contents, "");
  // Null and a place left off both come out as no value.
  EXPECT_FALSE(reply.author || reply.nm);
  // Has to hold before the date is dereferenced below.
  ASSERT_TRUE(reply.created);
  EXPECT_EQ(reply.created->day, 29);

  // Lower-case names only; `Accepted` is answered with this list.
  const std::string states =
      "expected one of `none`, `accepted`, `rejected`, `cancelled`, `completed`, `marked`, `unmarked`";
  // A state written as a map must have exactly one key, so naming two states at once is refused
  // instead of one being picked. Here too the date has to be a real day.
  expect_both_paths(
      "setReviewState",
      {
          {R"({"target":"a7.0","state":{"accepted":null}})", "", ""},
          {R"(["a7.0","unmarked","Bob",null,"n2"])", "", ""},
          {R"({"target":"a7.0","state":"Accepted"})", "unknown variant `Accepted`, " + states,
           "unknown variant `Accepted`, " + states},
          {R"({"target":"a7.0","state":{"accepted":null,"rejected":null}})",
           "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
          {R"({"target":"p3.0","state":"none"})", not_annot, not_annot},
          {R"({"target":"a7.0"})", "missing field `state`", "missing field `state`"},
          {R"({"target":"a7.0","state":"none","created":"D:20230229"})", "not a PDF date", "not a PDF date"},
          {R"(["a7.0","none",null,null,null,1])", "invalid length 6, expected 5 elements in sequence",
           "invalid length 6, expected fewer elements in array"},
      });
  // The map form must give the state itself, not merely be accepted.
  EXPECT_EQ(read_args<OpKind::SetReviewState>(R"({"target":"a7.0","state":{"accepted":null}})").state,
            ReviewState::Accepted);
  // Two elements suffice, since the author, the date and the name may be left off.
  EXPECT_EQ(read_args<OpKind::SetReviewState>(R"(["a7.0","unmarked"])").state, ReviewState::Unmarked);
}

// Stamping pages: the mark's own fields stand beside the id, the pages and the date, with
// the mark's defaults; the date comes last, so the array form gives every field.
TEST(ValuePathTest, PageMarkRecords) {
  // A bare member without braces, so that rows can put it between other members of an object.
  const std::string mark = R"("mark":{"text":{"text":"DRAFT","size":48}})";
  // Gives only the members without defaults: id, pages, mark and date. It is used below to read
  // the defaults of two operations.
  const std::string least = R"({"id":"wm","pages":["p1.0","p3.0"],)" + mark + R"(,"modified":"D:2024"})";
  // The date is seventh and required, so an array that gives six places still falls short, even
  // though the three before the date have defaults in object form.
  const std::string length6 = "invalid length 6, expected struct AddWatermark with 7 elements";
  const std::string opacity = "an opacity is a number from 0 to 1";
  // The opacity is checked for its range as well as its type: 1.5 is a number but is refused. A
  // null angle does not stand for the default. Reading checks that `pages` is a list of page ids
  // and nothing about how many there are or whether they repeat.
  expect_both_paths(
      "addWatermark",
      {
          {least, "", ""},
          {R"(["wm",["p1.0"],{"image":{"blob":")" + kValuePathBlob + R"("}},0.3,45,true,"D:2024"])", "", ""},
          {R"(["wm",["p1.0"],{"text":{"text":"DRAFT","size":48}},1,0,false])", length6, length6},
          {R"({"id":"wm","pages":["p1.0"],)" + mark + R"(,"opacity":1.5,"modified":"D:2024"})", opacity, opacity},
          {R"({"id":"wm","pages":["p1.0"],)" + mark + R"(,"angle":null,"modified":"D:2024"})",
           "invalid type: null, expected f64", "invalid type: null, expected f64"},
          {R"({"id":"wm","pages":["p1.0"],"modified":"D:2024"})", "missing field `mark`", "missing field `mark`"},
          // Repeats and an empty list are the marking's to refuse.
          {R"({"id":"wm","pages":["p1.0","p1.0"],)" + mark + R"(,"modified":"D:2024"})", "", ""},
          {R"({"id":"wm","pages":[],)" + mark + R"(,"modified":"D:2024"})", "", ""},
          {R"({"id":"wm","pages":"p1.0",)" + mark + R"(,"modified":"D:2024"})", "invalid type: string \"p1.0\", expected a sequence",
           "invalid type: string \"p1.0\", expected a sequence"},
          {R"({"id":"wm","pages":["a7.0"],)" + mark + R"(,"modified":"D:2024"})", "expected a Page ID, found a Annot ID",
           "expected a Page ID, found a Annot ID"},
      });
  const auto watermark = read_args<OpKind::AddWatermark>(least);
  // A mark without further settings is opaque, unrotated and not hideable.
  EXPECT_EQ(watermark.opacity, 1);
  EXPECT_EQ(watermark.angle, 0);
  EXPECT_FALSE(watermark.hideable);
  EXPECT_EQ(watermark.pages.size(), 2u);
  // The same text is read as the other operation, so a background must take the same members and
  // defaults as a watermark.
  const auto background = read_args<OpKind::AddBackground>(least);
  EXPECT_EQ(background.mark, watermark.mark);
  EXPECT_EQ(background.pages, watermark.pages);
  EXPECT_EQ(background.opacity, 1);
  // The fields are alike, but the message must name the struct that was being read.
  expect_both_paths("addBackground", {{R"(["bg",[],{"text":{"text":"X","size":9}},1,0,false])",
                                       "invalid length 6, expected struct AddBackground with 7 elements",
                                       "invalid length 6, expected struct AddBackground with 7 elements"}});

  // Six places of fixed length, with text only in the fifth, which is index 4.
  const std::string slots = R"("slots":[null,null,null,null,"Page {page} of {pages}",null])";
  const std::string footer = R"({"id":"hf","pages":["p1.0"],)" + slots + R"(,"modified":"D:2024"})";
  const std::string length9 = "invalid length 9, expected struct SetHeaderFooter with 10 elements";
  // The slots differ from an ordinary argument array: their length must match exactly, so five are
  // refused instead of the sixth being left empty. Six nulls do read. The margins can be left out,
  // or given as a map or an array, but not as null.
  expect_both_paths(
      "setHeaderFooter",
      {
          {footer, "", ""},
          {R"({"id":"hf","pages":["p1.0"],"slots":[null,null,null,null,null,null],"modified":"D:2024"})", "", ""},
          {R"({"id":"hf","pages":["p1.0"],"slots":[null,null,null,null,null],"modified":"D:2024"})",
           "invalid length 5, expected an array of length 6", "invalid length 5, expected an array of length 6"},
          {R"(["hf",["p1.0"],[null,null,null,null,"x",null],[],12,null,{},"",""])", length9, length9},
          {R"(["hf",["p1.0"],[null,null,null,null,"x",null],["times"],9,[1,0,0],[10,20],"today","a.pdf","D:2024"])",
           "", ""},
          {R"({"id":"hf","pages":["p1.0"],)" + slots + R"(,"margins":null,"modified":"D:2024"})",
           "invalid type: null, expected struct MarkMargins", "invalid type: null, expected struct MarkMargins"},
          {R"({"id":"hf","pages":["p1.0"],"modified":"D:2024"})", "missing field `slots`", "missing field `slots`"},
      });
  const auto header = read_args<OpKind::SetHeaderFooter>(footer);
  // Compares with default-built margins, so the reader and the struct cannot drift apart in their
  // defaults.
  EXPECT_EQ(header.margins, build::MarkMargins{});
  EXPECT_EQ(header.size, 12);
  EXPECT_TRUE(header.date.empty() && header.file.empty() && header.fonts.empty() && !header.color);
  // The braces are kept as written: reading stores the placeholders and does not fill them in.
  EXPECT_EQ(header.slots[4], "Page {page} of {pages}");

  // Ends in a comma, so each row appends its `start`, with or without `digits`, and the closing
  // brace.
  const std::string bates = R"({"id":"b","pages":["p1.0"],"prefix":"OCT","slot":"bottomRight","modified":"D:2024",)";
  const std::string length11 = "invalid length 11, expected struct ApplyBates with 12 elements";
  // `start` covers the full unsigned 64-bit range: 0 and 18446744073709551615 read, -1 does not,
  // and 1.0 is refused as a floating-point number although it is whole. `digits` is an 8-bit
  // number, so 255 is the last accepted value and 256 is out of range.
  expect_both_paths(
      "applyBates",
      {
          {bates + R"("start":0})", "", ""},
          {bates + R"("start":-1})", "invalid value: integer `-1`, expected u64", "invalid value: integer `-1`, expected u64"},
          {bates + R"("start":1.0})", "invalid type: floating point `1.0`, expected u64",
           "invalid type: floating point `1.0`, expected u64"},
          {bates + R"("start":18446744073709551615})", "", ""},
          {bates + R"("start":1,"digits":255})", "", ""},
          {bates + R"("start":1,"digits":256})", "invalid value: integer `256`, expected u8",
           "invalid value: integer `256`, expected u8"},
          {R"({"id":"b","pages":["p1.0"],"start":1,"modified":"D:2024"})", "missing field `slot`", "missing field `slot`"},
          {R"(["b",["p1.0"],"",1,6,"","topLeft",[],12,null,{}])", length11, length11},
          {R"(["b",["p1.0"],"",1,6,"","topLeft",[],12,null,{},"D:2024"])", "", ""},
      });
  const auto numbers = read_args<OpKind::ApplyBates>(bates + R"("start":7})");
  // `digits` was not given, so this is its default of six.
  EXPECT_EQ(numbers.digits, 6);
  EXPECT_EQ(numbers.start, 7u);
  EXPECT_EQ(numbers.slot, build::MarkSlot::BottomRight);
  EXPECT_EQ(numbers.prefix, "OCT");
  EXPECT_TRUE(numbers.suffix.empty());

  // The new version's kind is its key; the spec under it is read by that kind's
  // reader, which meets the keys in byte order: `slot` is the first it does not know.
  const std::string numbered = R"({"start":1,"slot":"topLeft"})";
  // Only the mark's own settings are listed, because the id, the pages and the date belong to the
  // operation around it. `slot` is named rather than `start` because `l` sorts before `t`.
  const std::string not_watermark = "unknown field `slot`, expected one of `mark`, `opacity`, `angle`, `hideable`";
  // The same settings read under `bates` and fail under `watermark`, so the key alone decides how
  // they are understood.
  expect_both_paths(
      "updatePageMark",
      {
          {R"({"id":"b","pages":["p1.0"],"mark":{"bates":)" + numbered + R"(},"modified":"D:2024"})", "", ""},
          {R"({"id":"b","pages":["p1.0"],"mark":{"watermark":)" + numbered + R"(},"modified":"D:2024"})",
           not_watermark, not_watermark},
          {R"({"id":"b","pages":["p1.0"],"modified":"D:2024"})", "missing field `mark`", "missing field `mark`"},
          {R"(["b",["p1.0"],{"bates":{"start":1,"slot":"topLeft"}}])",
           "invalid length 3, expected struct UpdatePageMark with 4 elements",
           "invalid length 3, expected struct UpdatePageMark with 4 elements"},
      });
  const auto update = read_args<OpKind::UpdatePageMark>(
      R"({"id":"b","pages":["p1.0"],"mark":{"bates":)" + numbered + R"(},"modified":"D:2024"})");
  EXPECT_EQ(build::mark_kind(update.mark), build::MarkKind::Bates);
  // The alternative is taken by position, so this index has to follow if the order of the
  // variant's alternatives changes.
  EXPECT_EQ(std::get<3>(update.mark).value.start, 1u);

  const std::string length1 = "invalid length 1, expected struct DeletePageMark with 2 elements";
  // An empty page list reads here as well. A bare string is not taken as shorthand for a record
  // whose first member is the id.
  expect_both_paths("deletePageMark", {
                                          {R"({"id":"b","pages":[]})", "", ""},
                                          {R"(["b"])", length1, length1},
                                          {R"("b")", "invalid type: string \"b\", expected struct DeletePageMark",
                                           "invalid type: string \"b\", expected struct DeletePageMark"},
                                          {R"({"pages":[]})", "missing field `id`", "missing field `id`"},
                                      });
}

// Adding content: a modification date is required, defaulted fields refuse null, and
// the layer, the tag and the alternate-text choice are variants by name.
TEST(ValuePathTest, AddContentObjectAndAddTextRecords) {
  const std::string shape = R"({"shape":{"path":{"ellipse":{"rect":[0,0,1,1]}},"fill":[0]}})";
  // Holds the required members except the date and ends in a comma, so a row must append at least
  // one more member and the closing brace.
  const std::string head = R"({"id":"logo","page":"p1.0","object":)" + shape + R"(,"matrix":[1,0,0,1,0,0],)";
  // Rows append one more member to this. Some append one that is present already, such as `matrix`
  // or `id`; they rely on the last value of a repeated key being the one that is read.
  const std::string dated = head + R"("modified":"D:2024",)";
  const std::string layers = "expected `front` or `behind`";
  const std::string alts = "expected `text` or `decorative`";
  const std::string content_id = "a content ID is 1 to 64 ASCII letters, digits, '-', '_' or '.'";
  const std::string length7 = "invalid length 7, expected struct AddContentObject with 8 elements";
  // Whether null is accepted depends on the member: `opacity` and `layer` have defaults and refuse
  // it, while `alt` has no value by default and takes it. The two choices of `alt` are opposites
  // in form: `text` needs a value, so the bare name fails, and `decorative` takes none, so `true`
  // under it fails.
  expect_both_paths(
      "addContentObject",
      {
          {head + R"("modified":"D:2024"})", "", ""},
          {R"({"id":"logo","page":"p1.0","object":)" + shape + R"(,"modified":"D:2024"})", "missing field `matrix`",
           "missing field `matrix`"},
          {head + R"("opacity":1})", "missing field `modified`", "missing field `modified`"},
          {R"(["logo","p1.0",)" + shape + R"(,[1,0,0,1,0,0],1,"front",null])", length7, length7},
          {dated + R"("opacity":null})", "invalid type: null, expected f64", "invalid type: null, expected f64"},
          {dated + R"("layer":null})", "invalid type: null, expected string or map",
           "invalid type: null, expected string or map"},
          {dated + R"("opacity":1.5})", "an opacity is a number from 0 to 1", "an opacity is a number from 0 to 1"},
          // The layer's stated path difference: an empty map is unit on the buffered path only.
          {dated + R"("layer":{"behind":{}}})", "", "invalid type: map, expected unit"},
          {dated + R"("layer":"back"})", "unknown variant `back`, " + layers, "unknown variant `back`, " + layers},
          {dated + R"("alt":"text"})", "invalid type: unit variant, expected newtype variant",
           "invalid type: unit variant, expected newtype variant"},
          {dated + R"("alt":{"text":null}})", "invalid type: null, expected a string",
           "invalid type: null, expected a string"},
          {dated + R"("alt":"Figure"})", "unknown variant `Figure`, " + alts, "unknown variant `Figure`, " + alts},
          {dated + R"("alt":{"decorative":true}})", "invalid type: boolean `true`, expected unit",
           "invalid type: boolean `true`, expected unit"},
          {dated + R"("matrix":[1,0,0,1,0]})", "invalid length 5, expected an array of length 6",
           "invalid length 5, expected an array of length 6"},
          {dated + R"("id":"two words"})", content_id, content_id},
          {dated + R"("page":"a7.0"})", "expected a Page ID, found a Annot ID", "expected a Page ID, found a Annot ID"},
          {dated + R"("object":{"text":{"width":1,"height":1,"runs":[]}}})", "", ""},
          {dated + R"("modified":"D:20230229"})", "not a PDF date", "not a PDF date"},
      });
  const auto least = read_args<OpKind::AddContentObject>(head + R"("modified":"D:2024"})");
  // Left out, the object is opaque, lies in front and carries no choice of alternate text.
  EXPECT_EQ(least.opacity, 1);
  EXPECT_EQ(least.layer, ContentLayer::Front);
  EXPECT_FALSE(least.alt);
  EXPECT_EQ(least.id.text, "logo");
  // The plain name and the map with a null must give equal records, not merely both be accepted.
  EXPECT_EQ(read_args<OpKind::AddContentObject>(dated + R"("layer":"behind"})"),
            read_args<OpKind::AddContentObject>(dated + R"("layer":{"behind":null}})"));
  EXPECT_FALSE(read_args<OpKind::AddContentObject>(dated + R"("alt":null})").alt);
  // The three reads keep three cases apart: no choice made, a text given, and an object declared
  // decorative.
  EXPECT_EQ(read_args<OpKind::AddContentObject>(dated + R"("alt":{"text":"Figure"}})").alt, alt_text("Figure"));
  EXPECT_EQ(read_args<OpKind::AddContentObject>(dated + R"("alt":"decorative"})").alt, AltChoice(Decorative{}));
  // Each of the eight places differs from its default or is required, so a value that lands in the
  // wrong place cannot pass for a default.
  const auto full = read_args<OpKind::AddContentObject>(R"(["logo","p1.0",)" + shape +
                                                         R"(,[2,0,0,2,5,6],0.5,"behind",{"text":""},"D:2024"])");
  // An empty alternate text is still a text: both forms must keep it instead of turning it into no
  // choice.
  EXPECT_EQ(full, read_args<OpKind::AddContentObject>(
                      R"({"id":"logo","page":"p1.0","object":)" + shape +
                      R"(,"matrix":[2,0,0,2,5,6],"opacity":0.5,"layer":"behind","alt":{"text":""},"modified":"D:2024"})"));
  EXPECT_EQ(full.matrix, (model::Matrix{2, 0, 0, 2, 5, 6}));

  // The corners of the rectangle are given in reverse, the larger ones first, which the check on
  // `plain.rect` below relies on.
  const std::string text = R"({"id":"t","page":"p1.0","rect":[100,200,10,20],"runs":[{"text":"Hello"}],)";
  const std::string tags = "expected `paragraph` or `artifact`";
  const std::string length9 = "invalid length 9, expected struct AddText with 10 elements";
  // Null is refused for `size` and `align`, which have defaults, as it is for the runs. A run must
  // be a struct: a bare string in the list is not taken as its text, and an unknown key such as
  // `underline` is refused rather than skipped.
  expect_both_paths(
      "addText",
      {
          {text + R"("modified":"D:2024"})", "", ""},
          {text + R"("size":12})", "missing field `modified`", "missing field `modified`"},
          {R"(["t","p1.0",[0,0,1,1],[],"left",[],12,null,null])", length9, length9},
          {text + R"("modified":"D:2024","size":null})", "invalid type: null, expected f64",
           "invalid type: null, expected f64"},
          {text + R"("modified":"D:2024","align":null})", "invalid type: null, expected string or map",
           "invalid type: null, expected string or map"},
          {text + R"("modified":"D:2024","tag":"Artifact"})", "unknown variant `Artifact`, " + tags,
           "unknown variant `Artifact`, " + tags},
          {text + R"("modified":"D:2024","tag":{"artifact":true}})", "invalid type: boolean `true`, expected unit",
           "invalid type: boolean `true`, expected unit"},
          {R"({"id":"t","page":"p1.0","rect":[0,0,1,1],"runs":{"text":"Hello"},"modified":"D:2024"})",
           "invalid type: map, expected a sequence", "invalid type: map, expected a sequence"},
          {R"({"id":"t","page":"p1.0","rect":[0,0,1,1],"runs":["Hello"],"modified":"D:2024"})",
           "invalid type: string \"Hello\", expected struct TextSpan",
           "invalid type: string \"Hello\", expected struct TextSpan"},
          {R"({"id":"t","page":"p1.0","rect":[0,0,1,1],"runs":null,"modified":"D:2024"})",
           "invalid type: null, expected a sequence", "invalid type: null, expected a sequence"},
          {R"({"id":"t","page":"p1.0","rect":[0,0,1,1],"runs":[{"text":"a","underline":true}],"modified":"D:2024"})",
           "unknown field `underline`, expected one of `text`, `bold`, `italic`",
           "unknown field `underline`, expected one of `text`, `bold`, `italic`"},
          {text + R"("modified":"D:2024","fonts":["Helvetica"]})", "a font is helvetica, times, courier or a blob id",
           "a font is helvetica, times, courier or a blob id"},
      });
  const auto plain = read_args<OpKind::AddText>(text + R"("modified":"D:2024","color":null,"tag":null})");
  // Reading puts the corners in order on each axis: 100 and 10 become 10 and 100, 200 and 20
  // become 20 and 200.
  EXPECT_EQ(plain.rect, (model::Rect{10, 20, 100, 200}));
  EXPECT_EQ(plain.align, build::TextAlign::Left);
  EXPECT_TRUE(plain.fonts.empty());
  EXPECT_EQ(plain.size, 12);
  // Both were written as null, which these optional members accept as no value.
  EXPECT_FALSE(plain.color || plain.tag);
  EXPECT_EQ(read_args<OpKind::AddText>(text + R"("modified":"D:2024","tag":"artifact"})").tag,
            read_args<OpKind::AddText>(text + R"("modified":"D:2024","tag":{"artifact":null}})").tag);
  // A run has an array form too: text first, then bold, with the italic flag left off the end.
  const auto bold = read_args<OpKind::AddText>(
      R"(["t","p1.0",[0,0,1,1],[["Hello",true]],"center",["times"],9,[1,0,0],"artifact","D:2024"])");
  // Must hold before the first run is indexed.
  ASSERT_EQ(bold.runs.size(), 1u);
  EXPECT_TRUE(bold.runs[0].bold);
  EXPECT_EQ(bold.tag, TextTag::Artifact);
  EXPECT_EQ(bold.align, build::TextAlign::Center);
}

// An update may change a single property, so what matters is telling "not mentioned" from "take
// away". Some members have only the first meaning for null, others have both states.
TEST(ValuePathTest, UpdateAndDeleteContentObjectRecords) {
  // The three required members, ending in a comma for the one change that a row appends.
  const std::string head = R"({"id":"logo","page":"p1.0","modified":"D:2024",)";
  // The date stands third here, not last as in the operations that add content, so an array can
  // stop right after the required members.
  const std::string length2 = "invalid length 2, expected struct UpdateContentObject with 12 elements";
  // `order` is a signed 32-bit number: -2147483648 is the lowest accepted, while 2147483648 is one
  // above the highest and is refused. A colour's count of numbers picks its kind, so two numbers
  // fit none.
  expect_both_paths(
      "updateContentObject",
      {
          {R"(["logo","p1.0","D:2024"])", "", ""},
          {R"(["logo","p1.0"])", length2, length2},
          {R"({"id":"logo","page":"p1.0"})", "missing field `modified`", "missing field `modified`"},
          {head + R"("order":2147483648})", "invalid value: integer `2147483648`, expected i32",
           "invalid value: integer `2147483648`, expected i32"},
          {head + R"("order":1.0})", "invalid type: floating point `1.0`, expected i32",
           "invalid type: floating point `1.0`, expected i32"},
          {head + R"("order":-2147483648})", "", ""},
          {head + R"("opacity":2})", "an opacity is a number from 0 to 1", "an opacity is a number from 0 to 1"},
          {head + R"("fill":[0,0]})", "a colour is one, three or four numbers from 0 to 1",
           "a colour is one, three or four numbers from 0 to 1"},
          {head + R"("Fill":null})", "unknown field `Fill`, expected one of `id`, `page`, `modified`, `matrix`, "
                                     "`opacity`, `crop`, `fill`, `stroke`, `blob`, `alt`, `order`, `text`",
           "unknown field `Fill`, expected one of `id`, `page`, `modified`, `matrix`, `opacity`, `crop`, `fill`, "
           "`stroke`, `blob`, `alt`, `order`, `text`"},
      });
  using Update = UpdateContentObject;
  const Update least = read_args<OpKind::UpdateContentObject>(R"(["logo","p1.0","D:2024"])");
  // For `order`, `text` and `alt`, null equals leaving the member out, so these nulls must change
  // nothing in the record.
  EXPECT_EQ(least, read_args<OpKind::UpdateContentObject>(head + R"("order":null,"text":null,"alt":null})"));
  // The three members that can also be cleared start out as keep.
  EXPECT_TRUE(least.crop.is_keep() && least.fill.is_keep() && least.stroke.is_keep());
  EXPECT_FALSE(least.matrix || least.opacity || least.blob || least.alt || least.order || least.text);
  // Null elements of the three-state members take the value away.
  const Update cleared = read_args<OpKind::UpdateContentObject>(R"(["logo","p1.0","D:2024",null,null,null])");
  // After the three required places come matrix, opacity and crop, so the sixth null is the crop's
  // and clears it. The fill is the next place, was left off, and is kept.
  EXPECT_TRUE(cleared.crop.is_clear() && cleared.fill.is_keep());
  // The crop is put in order like any rectangle read here: 100 and 0 become 0 and 100, 200 and 50
  // become 50 and 200.
  EXPECT_EQ(read_args<OpKind::UpdateContentObject>(head + R"("crop":[100,200,0,50]})").crop,
            syntax::Patch<model::Rect>::set({0, 50, 100, 200}));
  // The last value of a repeated key wins for a patch too, and the two are not merged: null
  // followed by a colour sets the colour, and the next check has them the other way round and
  // clears it.
  EXPECT_EQ(read_args<OpKind::UpdateContentObject>(head + R"("fill":null,"fill":[0]})").fill,
            syntax::Patch<content::Colour>::set(content::colour::Gray{0}));
  EXPECT_TRUE(read_args<OpKind::UpdateContentObject>(head + R"("fill":[0],"fill":null})").fill.is_clear());
  EXPECT_TRUE(read_args<OpKind::UpdateContentObject>(head + R"("stroke":null})").stroke.is_clear());
  // Negative orders are valid values and must keep their sign.
  EXPECT_EQ(read_args<OpKind::UpdateContentObject>(head + R"("order":-1})").order, -1);

  // Both members are required, so an id alone fails in either form.
  expect_both_paths("deleteContentObject",
                    {
                        {R"(["logo","p1.0"])", "", ""},
                        {R"({"id":"logo"})", "missing field `page`", "missing field `page`"},
                        {R"(["logo"])", "invalid length 1, expected struct DeleteContentObject with 2 elements",
                         "invalid length 1, expected struct DeleteContentObject with 2 elements"},
                    });
  // The keys are written in the opposite order to the array's places, which must make no
  // difference to the record.
  EXPECT_EQ(read_args<OpKind::DeleteContentObject>(R"(["logo","p1.0"])"),
            read_args<OpKind::DeleteContentObject>(R"({"page":"p1.0","id":"logo"})"));
}

}  // namespace
}  // namespace osmirapdf::ops
