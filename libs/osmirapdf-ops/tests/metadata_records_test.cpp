// The records of the metadata and XMP operations, read on both paths.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/ops/log.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::read_args;
using model::XmpValue;

// Feeds JSON argument text for the five metadata and XMP operations to the reader and checks the
// messages and records that come out. Tables go through expect_both_paths, with one expected
// message for each of two reading paths and an empty one where the text reads; read_args then
// gives records whose fields are compared. The last test reads whole logs with parse_op_log and
// reaches the arguments through op_as. The string here ends the message for an unknown value kind.
const std::string kKindNames =
    "expected one of `text`, `uri`, `integer`, `real`, `boolean`, `date`, `langAlt`, `seq`, `bag`";

// A record comes as an object or as an array by position: patch, at, replaceMalformed. The members
// may be left out, but null is another matter: at and patch fields such as modified take it, while
// patch itself, replaceMalformed and an item of authors refuse it.
TEST(MetadataRecordsTest, SetMetadataReadsAPatchOfEightFieldsTheMomentAndThePolicy) {
  const std::string keys =
      "expected one of `title`, `authors`, `subject`, `keywords`, `creator`, `producer`, `created`, `modified`";
  // The messages of the two paths differ in one row here, the array with four elements for three
  // places. The key "author" is refused because the field is "authors", so a misspelt key is not
  // dropped silently.
  expect_both_paths("setMetadata",
                    {
                        {"{}", "", ""},
                        {R"({"at":null})", "", ""},
                        {R"({"patch":["T"]})", "", ""},
                        {R"({"patch":{"modified":null},"at":"D:20240301"})", "", ""},
                        {R"([{"authors":["A","B"],"created":"D:2023"},null,true])", "", ""},
                        {R"({"patch":null})", "invalid type: null, expected struct MetadataPatch",
                         "invalid type: null, expected struct MetadataPatch"},
                        {R"({"replaceMalformed":null})", "invalid type: null, expected a boolean",
                         "invalid type: null, expected a boolean"},
                        {R"({"patch":{"authors":["A",null]}})", "invalid type: null, expected a string",
                         "invalid type: null, expected a string"},
                        {R"({"patch":{"created":"last year"}})", "not a PDF date", "not a PDF date"},
                        {R"({"at":"now"})", "not a PDF date", "not a PDF date"},
                        {R"({"patch":{"author":"x"}})", "unknown field `author`, " + keys,
                         "unknown field `author`, " + keys},
                        {R"([{},null,false,1])", "invalid length 4, expected 3 elements in sequence",
                         "invalid length 4, expected fewer elements in array"},
                    });

  EXPECT_EQ(read_args<OpKind::SetMetadata>("{}"), SetMetadata{});
  // In the array form a patch is cut only at its end: [null] clears the title.
  EXPECT_EQ(read_args<OpKind::SetMetadata>(R"({"patch":["T"]})").patch.title, syntax::Patch<std::string>::set("T"));
  // A patch field has three states: keep, clear and set. The array ends after its first element,
  // so title gets an explicit null and is cleared, while authors, past the end, is kept.
  const auto cleared = read_args<OpKind::SetMetadata>(R"({"patch":[null]})").patch;
  EXPECT_TRUE(cleared.title.is_clear());
  EXPECT_TRUE(cleared.authors.is_keep());
  // The title is given twice and the later value, "y", is the one read. The second element of the
  // outer array is the moment and the third the malformed flag.
  const auto full = read_args<OpKind::SetMetadata>(
      R"([{"authors":["A","B"],"created":"D:2023","modified":null,"title":"x","title":"y"},"D:20240301",true])");
  EXPECT_EQ(full.patch.authors, (syntax::Patch<std::vector<std::string>>::set({"A", "B"})));
  EXPECT_EQ(full.patch.created, syntax::Patch<syntax::PdfDate>::set(*syntax::parse_pdf_date("D:2023")));
  EXPECT_TRUE(full.patch.modified.is_clear());
  EXPECT_EQ(full.patch.title, syntax::Patch<std::string>::set("y"));
  EXPECT_EQ(full.at, syntax::parse_pdf_date("D:20240301"));
  EXPECT_TRUE(full.replace_malformed);
}

// The list of keys is required, so {} and [] fail, but it may itself be empty. Names are
// case-sensitive: "Title" is an unknown variant.
TEST(MetadataRecordsTest, RemoveMetadataNamesTheSharedKeys) {
  const std::string names =
      "expected one of `title`, `authors`, `subject`, `keywords`, `creator`, `producer`, `created`, `modified`";
  expect_both_paths("removeMetadata",
                    {
                        {R"({"keys":[]})", "", ""},
                        {R"([["title","title"],true])", "", ""},
                        {R"({"keys":["Title"]})", "unknown variant `Title`, " + names,
                         "unknown variant `Title`, " + names},
                        {"{}", "missing field `keys`", "missing field `keys`"},
                        {"[]", "invalid length 0, expected struct RemoveMetadata with 2 elements",
                         "invalid length 0, expected struct RemoveMetadata with 2 elements"},
                        {R"({"keys":null})", "invalid type: null, expected a sequence",
                         "invalid type: null, expected a sequence"},
                    });
  using enum model::MetadataKey;
  // Some JSON names differ from their enumerators: "authors" reads as Author, "created" as
  // CreationDate and "modified" as ModDate. The second "title" at the end shows that order and
  // repeats are kept, nine keys for eight names, so code that uses the list has to cope with
  // duplicates.
  EXPECT_EQ(read_args<OpKind::RemoveMetadata>(
                R"({"keys":["title","authors","subject","keywords","creator","producer","created","modified","title"]})")
                .keys,
            (std::vector<model::MetadataKey>{Title, Author, Subject, Keywords, Creator, Producer, CreationDate, ModDate,
                                             Title}));
}

// The value is spliced in as raw JSON, so the caller passes a finished fragment with its own
// quotes and braces. replaceMalformed is left out and takes its default.
std::string property(std::string_view value) {
  return R"({"namespace":"http://ns.example/","prefix":"ex","name":"n","value":)" + std::string(value) + "}";
}

// Each XmpValue as the value of setXmpProperty; empty where it reads.
TEST(MetadataRecordsTest, AnXmpValueIsReadWholeAndThenTestedDepthFirst) {
  // An empty on_value_path stands for the same outcome as message, so a row can say that the value
  // path alone refuses a text, but not that it alone accepts one.
  struct Row {
    std::string value;
    std::string message;
    std::string on_value_path;  // when it differs
  };
  // The first ten rows read on at least one path, the later ones fail on both. Members may come in
  // either order, and an extra one such as lang is ignored. The type may be a map with one member,
  // but the value path refuses such a map as the first element of an array, and {} in place of its
  // null. The lowest 64-bit integer reads, while 9223372036854775808, one past the highest, is
  // refused, as is 1.5; a real takes a plain 3.
  const Row rows[] = {
      {R"({"type":"text","value":"x","lang":"en"})", "", ""},
      {R"({"value":"2024","type":"text"})", "", ""},
      {R"(["text","x"])", "", ""},
      {R"([{"uri":null},"x"])", "", "invalid type: map, expected variant identifier"},
      {R"({"type":{"boolean":null},"value":true})", "", ""},
      {R"({"type":{"boolean":{}},"value":true})", "", "invalid type: map, expected unit"},
      {R"({"type":"real","value":3})", "", ""},
      {R"({"type":"integer","value":-9223372036854775808})", "", ""},
      {R"({"type":"langAlt","value":[{"lang":"en","text":"Hi"},["de","Hallo"]]})", "", ""},
      {R"({"type":"bag","value":[{"type":"seq","value":[]}]})", "", ""},
      {R"({"type":"integer","value":1.5})", "invalid type: floating point `1.5`, expected i64", ""},
      {R"({"type":"integer","value":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64", ""},
      {R"({"type":"date","value":"soon"})", "a date must be a PDF date string", ""},
      {R"({"type":"seq","value":[{"type":"date","value":"D:2024"},{"type":"date","value":"x"}]})",
       "a date must be a PDF date string", ""},
      // Reading comes before the tests: the unknown kind of the second item wins.
      {R"({"type":"seq","value":[{"type":"date","value":"x"},{"type":"colour","value":1}]})",
       "unknown variant `colour`, " + kKindNames, ""},
      {R"(["text"])", "invalid length 1, expected adjacently tagged enum XmpValue", ""},
      {R"([])", "invalid length 0, expected adjacently tagged enum XmpValue", ""},
      {R"(["text","x",1])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {R"([2,"x"])", "invalid type: integer `2`, expected string or map",
       "invalid type: integer `2`, expected variant identifier"},
      {R"({"type":2,"value":"x"})", "invalid type: integer `2`, expected string or map", ""},
      {R"({"value":"x"})", "missing field `type`", ""},
      {R"({"type":"text"})", "missing field `value`", ""},
      {R"({"type":"langAlt","value":[{"lang":"en"}]})", "missing field `text`", ""},
      {R"({"type":"langAlt","value":[["en"]]})", "invalid length 1, expected struct XmpLangText with 2 elements", ""},
      {"null", "invalid type: null, expected adjacently tagged enum XmpValue", ""},
  };
  for (const Row& row : rows) {
    const std::string args = property(row.value);
    const std::string& on_value = row.on_value_path.empty() ? row.message : row.on_value_path;
    // An empty third column would mean that the value path accepts the text, so the shared message
    // is filled in before the call.
    expect_both_paths("setXmpProperty", {{args, row.message, on_value}});
  }

  const auto value_of = [](std::string_view value) { return read_args<OpKind::SetXmpProperty>(property(value)).value; };
  EXPECT_EQ(value_of(R"({"type":"text","value":"x","lang":"en"})"), XmpValue{XmpValue::Text{"x"}});
  EXPECT_EQ(value_of(R"({"value":"2024","type":"text"})"), XmpValue{XmpValue::Text{"2024"}});
  EXPECT_EQ(value_of(R"({"type":"text","value":"a","value":"b"})"), XmpValue{XmpValue::Text{"b"}});
  // A repeated member doesn't fail; the last one counts. Here the value is read as text, not as a
  // uri, just as "b" replaced "a" in the line before.
  EXPECT_EQ(value_of(R"({"type":"uri","type":"text","value":"a"})"), XmpValue{XmpValue::Text{"a"}});
  EXPECT_EQ(value_of(R"(["uri","https://example.org/"])"), XmpValue{XmpValue::Uri{"https://example.org/"}});
  // The declared type decides, not the look of the number: 3 has no fraction but becomes the
  // double 3.0.
  EXPECT_EQ(value_of(R"({"type":"real","value":3})"), XmpValue{3.0});
  EXPECT_EQ(value_of(R"({"type":"integer","value":-7})"), XmpValue{std::int64_t{-7}});
  EXPECT_EQ(value_of(R"({"type":"boolean","value":false})"), XmpValue{false});
  EXPECT_EQ(value_of(R"({"type":"date","value":"D:20240301"})"), XmpValue{*syntax::parse_pdf_date("D:20240301")});
  // An item may be an object or a two-element array with the language first, and both forms can
  // stand in one list.
  EXPECT_EQ(value_of(R"({"type":"langAlt","value":[{"lang":"en","text":"Hi"},["de","Hallo"]]})"),
            (XmpValue{XmpValue::LangAlt{{{"en", "Hi"}, {"de", "Hallo"}}}}));
  EXPECT_EQ(value_of(R"({"type":"seq","value":[["text","b"],["text","a"]]})"),
            (XmpValue{XmpValue::Seq{{XmpValue{XmpValue::Text{"b"}}, XmpValue{XmpValue::Text{"a"}}}}}));
  EXPECT_EQ(value_of(R"({"type":"bag","value":[["seq",[["integer",1]]]]})"),
            (XmpValue{XmpValue::Bag{{XmpValue{XmpValue::Seq{{XmpValue{std::int64_t{1}}}}}}}}));
}

// JSON has no number that is not finite, so the test of a real is met only by a
// value made here.
TEST(MetadataRecordsTest, ARealThatIsNotFiniteIsRefused) {
  XmpValueRead real;
  // The alternative is picked by its index from zero: real is 3 and seq is 7, as in the order of
  // kKindNames. Moving an alternative in the variant would make these numbers pick another kind.
  real.value.emplace<3>(std::numeric_limits<double>::infinity());
  EXPECT_EQ(tested_xmp_value(real).error(), "a real must be finite");
  XmpValueRead seq;
  // The sequence has nothing to refuse in itself, so the error has to come from its one item and
  // be passed up unchanged.
  seq.value.emplace<7>(XmpValueRead::Items{real});
  EXPECT_EQ(tested_xmp_value(seq).error(), "a real must be finite");
}

// Empty strings read for the namespace, prefix, name, text and XML. Reading checks the shape of a
// record, so a rule on what these strings may hold has to be applied elsewhere.
TEST(MetadataRecordsTest, PropertyAndPacketRecordsTakeAnyText) {
  expect_both_paths("setXmpProperty",
                    {
                        {R"(["","","",["text",""],true])", "", ""},
                        {R"({"namespace":"n","prefix":"p","name":"x"})", "missing field `value`",
                         "missing field `value`"},
                        {R"(["n","p","x"])", "invalid length 3, expected struct SetXmpProperty with 5 elements",
                         "invalid length 3, expected struct SetXmpProperty with 5 elements"},
                    });
  // Removal has no prefix, so one copied from a setXmpProperty record is an unknown field. That is
  // stricter than an XmpValue, where an extra member reads.
  expect_both_paths("removeXmpProperty",
                    {
                        {R"({"namespace":"","name":""})", "", ""},
                        {R"({"namespace":"n"})", "missing field `name`", "missing field `name`"},
                        {R"({"namespace":"n","name":"x","prefix":"p"})",
                         "unknown field `prefix`, expected one of `namespace`, `name`, `replaceMalformed`",
                         "unknown field `prefix`, expected one of `namespace`, `name`, `replaceMalformed`"},
                        {"[]", "invalid length 0, expected struct RemoveXmpProperty with 3 elements",
                         "invalid length 0, expected struct RemoveXmpProperty with 3 elements"},
                    });
  expect_both_paths("replaceXmpPacket",
                    {
                        {R"({"xml":""})", "", ""},
                        {"[]", "invalid length 0, expected struct ReplaceXmpPacket with 1 element",
                         "invalid length 0, expected struct ReplaceXmpPacket with 1 element"},
                        {R"({"xml":null})", "invalid type: null, expected a string",
                         "invalid type: null, expected a string"},
                    });
  // The array order is namespace, prefix, name, value, replaceMalformed. The first three are
  // strings, so distinct values are needed to show up a swap.
  const auto set = read_args<OpKind::SetXmpProperty>(R"(["urn:ns","ns","Label",["text","Draft"],true])");
  EXPECT_EQ(set.namespace_uri, "urn:ns");
  EXPECT_EQ(set.prefix, "ns");
  EXPECT_EQ(set.name, "Label");
  EXPECT_TRUE(set.replace_malformed);
  const auto removed = read_args<OpKind::RemoveXmpProperty>(R"({"namespace":"urn:ns","name":"Label"})");
  EXPECT_EQ(removed.namespace_uri, "urn:ns");
  EXPECT_FALSE(removed.replace_malformed);
}

// The log the properties dialog sends: the XMP edits in order, then the patch and
// the removals, each with replaceMalformed when the packet can't be read.
TEST(MetadataRecordsTest, ThePropertiesDialogsLogsRead) {
  const auto log = parse_op_log(
      R"({"v":1,"ops":[)"
      R"({"op":"setXmpProperty","args":{"namespace":"http://purl.org/dc/elements/1.1/","prefix":"dc",)"
      R"("name":"rights","value":{"type":"langAlt","value":[{"lang":"x-default","text":"CC BY 4.0"}]}}},)"
      R"({"op":"removeXmpProperty","args":{"namespace":"http://ns.adobe.com/xap/1.0/","name":"Label"}},)"
      R"({"op":"setMetadata","args":{"patch":{"title":"Annual report","authors":["A. Writer","B. Editor"],)"
      R"("keywords":null}}},)"
      R"({"op":"removeMetadata","args":{"keys":["subject","created"]}}]})");
  ASSERT_TRUE(log) << log.error().message();
  // The operations are indexed from 0 to 3 below, so a wrong count has to end the test here.
  ASSERT_EQ(log->ops.size(), 4u);
  const auto* rights = op_as<OpKind::SetXmpProperty>(*log->ops[0]);
  ASSERT_NE(rights, nullptr);
  EXPECT_EQ(rights->args().value, (XmpValue{XmpValue::LangAlt{{{"x-default", "CC BY 4.0"}}}}));
  ASSERT_NE(op_as<OpKind::RemoveXmpProperty>(*log->ops[1]), nullptr);
  const auto* patch = op_as<OpKind::SetMetadata>(*log->ops[2]);
  ASSERT_NE(patch, nullptr);
  // The patch gives null for keywords, which clears it, and leaves subject out, which keeps it.
  // The removal of subject is the next operation and does not alter this record.
  EXPECT_TRUE(patch->args().patch.keywords.is_clear());
  EXPECT_TRUE(patch->args().patch.subject.is_keep());
  const auto* removal = op_as<OpKind::RemoveMetadata>(*log->ops[3]);
  ASSERT_NE(removal, nullptr);
  EXPECT_EQ(removal->args().keys,
            (std::vector<model::MetadataKey>{model::MetadataKey::Subject, model::MetadataKey::CreationDate}));

  const auto malformed = parse_op_log(
      R"({"v":1,"ops":[{"op":"replaceXmpPacket","args":{"xml":"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"}},)"
      R"({"op":"setMetadata","args":{"patch":{"title":"T"},"replaceMalformed":true}},)"
      R"({"op":"removeMetadata","args":{"keys":["title"],"replaceMalformed":true}}]})");
  ASSERT_TRUE(malformed) << malformed.error().message();
  // The raw string keeps the backslashes before the inner quotes, and the JSON reader then takes
  // them away, so the packet is compared without them.
  EXPECT_EQ(op_as<OpKind::ReplaceXmpPacket>(*malformed->ops[0])->args().xml, R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"/>)");
  EXPECT_TRUE(op_as<OpKind::SetMetadata>(*malformed->ops[1])->args().replace_malformed);
  EXPECT_TRUE(op_as<OpKind::RemoveMetadata>(*malformed->ops[2])->args().replace_malformed);
}

}  // namespace
}  // namespace osmirapdf::ops
