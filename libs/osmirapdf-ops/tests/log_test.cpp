/*
 * Checks how the text of an operation log becomes a list of typed operations, and which exact
 * message is given when it does not. The tests work inwards from the envelope with its version,
 * through JSON syntax and nesting depth, to the name and arguments of a single operation. Most
 * tables send a text through refusal(), which folds the result of parse_op_log into one string to
 * compare. A separate walk over kOpWireNames takes the smallest valid arguments from least_args()
 * and reads each kind in the object form and in the array form. No state is shared between the
 * tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/ops/log.hpp"
#include "paths.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;

// One message covers a missing version, a version of the wrong type and a log that is not an
// object at all.
constexpr std::string_view kNoVersion = "`v` is missing or not a version number";

// Gives the message of a refused log, or "(read)" if it was accepted. The error's kind is checked
// here too, so a log of another version, which fails with UnsupportedVersion, cannot be tested
// through this helper.
std::string refusal(std::string_view log) {
  auto read = parse_op_log(log);
  if (read) return "(read)";
  EXPECT_EQ(read.error().kind(), OpError::Kind::InvalidOpLog) << log;
  return read.error().message();
}

TEST(OpLogTest, TheEnvelopeIsCheckedBeforeAnyOperation) {
  struct Case {
    std::string_view log;
    std::string_view message;
  };
  // The version must be an unsigned integer in the text itself, so 1.0 fails although it equals 1,
  // and so does -1. Once the version is accepted, an unknown field is named, and a null where the
  // operations belong is a wrong type and not an empty list.
  const Case cases[] = {
      {R"({"v":1.0,"ops":[]})", kNoVersion},
      {R"({"v":-1,"ops":[]})", kNoVersion},
      {R"({"v":"1","ops":[]})", kNoVersion},
      {R"({"v":null,"ops":[]})", kNoVersion},
      {R"({"ops":[]})", kNoVersion},
      {R"([{"v":1,"ops":[]}])", kNoVersion},
      {R"("log")", kNoVersion},
      {R"({"v":1,"x":1,"ops":[]})", "unknown field `x`, expected `v` or `ops`"},
      {R"({"v":1})", "missing field `ops`"},
      {R"({"v":1,"ops":null})", "invalid type: null, expected a sequence"},
      {R"({"v":1,"ops":{}})", "invalid type: map, expected a sequence"},
  };
  for (const auto& [log, message] : cases) EXPECT_EQ(refusal(log), message) << log;

  // An empty list of operations is a valid log.
  const auto empty = parse_op_log(R"({"v":1,"ops":[]})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->v, 1u);
  EXPECT_TRUE(empty->ops.empty());
}

TEST(OpLogTest, AnotherVersionIsUnsupportedAndCarriesTheVersionFound) {
  // The last value is 2^64 - 1, the greatest a std::uint64_t holds, so the version found must be
  // carried without narrowing. "none" is no valid list of operations and would give another error
  // if it were read first.
  for (const std::uint64_t version : {0ull, 2ull, 18446744073709551615ull}) {
    // The version is checked before the operations, which are not read.
    const auto read = parse_op_log(R"({"ops":"none","v":)" + std::to_string(version) + "}");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), OpError::Kind::UnsupportedVersion);
    EXPECT_EQ(read.error().code(), "unsupported-version");
    EXPECT_EQ(read.error().version_found(), version);
  }
}

TEST(OpLogTest, TextThatIsNotOneJsonValueFailsWithThePosition) {
  // The object takes 16 characters and the space is the 17th, so the stray x is at column 18. In
  // the next text the closing brace is the 8th character after the line break, and columns start
  // again there.
  EXPECT_EQ(refusal(R"({"v":1,"ops":[]} x)"), "trailing characters at line 1 column 18");
  EXPECT_EQ(refusal("{\"v\":1,\n\"ops\":[}"), "expected value at line 2 column 8");
  // White space after the value is allowed. The second literal is an ordinary one, because \n and
  // \t would not be escapes inside a raw string.
  EXPECT_TRUE(refusal(R"({"v":1,"ops":[]})" "\n\t ") == "(read)");
  // The reader's own rule: 127 levels read (the log, "ops", the operation and 124
  // more), a 128th is refused. At 127 the text is read, and it is the arguments'
  // record that refuses an array where the field's name stands.
  const std::string deep = R"({"v":1,"ops":[["setFieldBehaviour",)" + std::string(124, '[') + std::string(124, ']') + "]]}";
  EXPECT_EQ(refusal(deep), "invalid type: sequence, expected a string");
  // One bracket more than above makes 3 + 125 = 128 levels. Only the start of the message is
  // compared, which leaves the column open.
  const std::string deeper = R"({"v":1,"ops":[["setFieldBehaviour",)" + std::string(125, '[') + std::string(125, ']') + "]]}";
  EXPECT_TRUE(refusal(deeper).starts_with("recursion limit exceeded at line 1")) << refusal(deeper);
}

// Every refusal of reading one operation, in a log of one operation.
TEST(OpLogTest, OneOperationIsRefusedWithTheExactMessage) {
  // The list of known names is cut from the reader's own message for an empty name, so the rows
  // below need no change when a kind is added.
  const std::string all_names = op_kind_by_name("").error().substr(std::string_view("unknown variant ``, ").size());
  struct Case {
    std::string_view op;
    std::string message;
  };
  // In the object form the name may be a string or a map with one key whose value is null; in the
  // array form only a string will do. Names are matched by case, so SetInfo is unknown. A third
  // element in the array is reported after the arguments have been read, so faulty arguments are
  // named first.
  const Case cases[] = {
      {R"("setInfo")", "invalid type: string \"setInfo\", expected adjacently tagged enum Op"},
      {"3", "invalid type: integer `3`, expected adjacently tagged enum Op"},
      {"{}", "missing field `op`"},
      {R"({"args":{}})", "missing field `op`"},
      {R"({"op":"removeEncryption"})", "missing field `args`"},
      {R"({"op":"setInfo"})", "missing field `args`"},
      {R"({"op":"removeEncryption","args":{},"comment":1})",
       "invalid value: string \"comment\", expected \"op\" or \"args\""},
      // "aaa" is visited before the arguments, which would be refused themselves.
      {R"({"aaa":1,"op":"removeEncryption","args":[1]})", "invalid value: string \"aaa\", expected \"op\" or \"args\""},
      // "b" comes between "args" and "op": the arguments are copied, not yet read.
      {R"({"b":1,"op":"removeEncryption","args":[1]})", "invalid value: string \"b\", expected \"op\" or \"args\""},
      // "zz" comes after "op": the arguments are read first.
      {R"({"zz":1,"op":"removeEncryption","args":[1]})", "invalid length 1, expected 0 elements in sequence"},
      {R"({"op":{"rotatePages":{}},"args":{}})", "invalid type: map, expected unit"},
      {R"({"op":{},"args":{}})", "invalid value: map, expected map with a single key"},
      {R"({"op":{"a":null,"b":null},"args":{}})", "invalid value: map, expected map with a single key"},
      {R"({"op":3,"args":{}})", "invalid type: integer `3`, expected string or map"},
      {R"({"op":null,"args":{}})", "invalid type: null, expected string or map"},
      {R"({"op":"rotate","args":{}})", "unknown variant `rotate`, " + all_names},
      {R"({"op":"updateSaveMetadata","args":{}})", "unknown variant `updateSaveMetadata`, " + all_names},
      {R"({"op":{"updateSaveMetadata":null},"args":{}})", "unknown variant `updateSaveMetadata`, " + all_names},
      {"[]", "invalid length 0, expected adjacently tagged enum Op"},
      {R"(["removeEncryption"])", "invalid length 1, expected adjacently tagged enum Op"},
      {R"(["removeEncryption",{},1])", "invalid length 3, expected fewer elements in array"},
      {R"(["removeEncryption",[1],1])", "invalid length 1, expected fewer elements in array"},
      {R"([3,{}])", "invalid type: integer `3`, expected variant identifier"},
      {R"([{"rotatePages":null},{}])", "invalid type: map, expected variant identifier"},
      {R"(["SetInfo",{}])", "unknown variant `SetInfo`, " + all_names},
  };
  for (const auto& [op, message] : cases) {
    EXPECT_EQ(refusal(R"({"v":1,"ops":[)" + std::string(op) + "]}"), message) << op;
    // read_op gets the value already parsed, with the keys sorted and the last of a repeated key
    // kept. Both ways in must give the same message, so a change to one must be matched in the
    // other.
    EXPECT_EQ(read_op(*json::parse(op, {.key_order = json::KeyOrder::sorted_last_wins})).error(), message) << op;
  }
}

TEST(OpLogTest, KeysAreReadInByteOrderAndARepeatKeepsItsLastValue) {
  // The version stands last in the text and is still found. In the second operation the later "op"
  // wins; had rotatePages been kept, the empty arguments would lack its required fields. The third
  // gives its name as a map with a null value.
  const auto read = parse_op_log(
      R"({"ops":[{"args":{},"op":"stripMetadata"},)"
      R"({"op":"rotatePages","op":"removeEncryption","args":{}},)"
      R"({"op":{"removeXfa":null},"args":{}}],"v":1})");
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(read->ops.size(), 3u);
  EXPECT_EQ(read->ops[0]->kind(), OpKind::StripMetadata);
  EXPECT_EQ(read->ops[1]->kind(), OpKind::RemoveEncryption);
  EXPECT_EQ(read->ops[2]->kind(), OpKind::RemoveXfa);
}

TEST(OpLogTest, AFaultInAnyOperationRefusesTheWholeLogWithoutSayingWhere) {
  // The fault is in the second of three operations. The message carries no index, and the valid
  // operations around it are not returned.
  EXPECT_EQ(refusal(R"({"v":1,"ops":[{"op":"stripMetadata","args":{}},)"
                    R"({"op":"stripMetadata","args":null},{"op":"removeXfa","args":{}}]})"),
            "invalid type: null, expected struct StripMetadata");
}

// The least arguments of each kind whose record has required fields, as an object
// and as an array; {} and [] for every other kind.
std::pair<std::string, std::string> least_args(std::string_view name) {
  // These pieces carry their own quotes and are joined in as whole JSON values. The ids need not
  // exist, because reading a log does not look into any document.
  const std::string page = R"("p1.0")";
  const std::string attachment = R"("e7.0")";
  // Unlike the pieces above, this one has no quotes, so the literals around it supply them.
  const std::string blob(64, 'a');
  // The first text names the fields; the second gives their values by position. An optional field
  // can be left out of the first, but if a required field follows it, the second must write a
  // value in its place.
  if (name == "rotatePage") return {R"({"page":)" + page + R"(,"rotate":0})", "[" + page + ",0]"};
  if (name == "sanitise") return {R"({"categories":[]})", "[[]]"};
  if (name == "removeMetadata") return {R"({"keys":[]})", "[[]]"};
  if (name == "setXmpProperty") {
    return {R"({"namespace":"","prefix":"","name":"","value":["text",""]})", R"(["","","",["text",""]])"};
  }
  if (name == "removeXmpProperty") return {R"({"namespace":"","name":""})", R"(["",""])"};
  if (name == "replaceXmpPacket") return {R"({"xml":""})", R"([""])"};
  if (name == "attachFile") {
    return {R"({"name":"a","file":")" + blob + R"(","mime":""})", R"(["a",")" + blob + R"(",""])"};
  }
  if (name == "updateAttachment" || name == "deleteAttachment") {
    return {R"({"attachment":)" + attachment + "}", "[" + attachment + "]"};
  }
  const std::string item = R"("o7.0")";
  const std::string target = R"({"named":"n"})";
  const std::string destination = R"(["p1.0",["fit"]])";
  // The null at the front of the array holds the place of an optional field that the object leaves
  // out. moveOutlineItem has the same need between its item and its position.
  if (name == "addOutlineItem") {
    return {R"({"at":"last","title":"","target":)" + target + "}", R"([null,"last","",)" + target + "]"};
  }
  if (name == "updateOutlineItem") return {R"({"item":)" + item + "}", "[" + item + "]"};
  if (name == "moveOutlineItem") return {R"({"item":)" + item + R"(,"at":"last"})", "[" + item + R"(,null,"last"])"};
  if (name == "deleteOutlineItem") {
    return {R"({"item":)" + item + R"(,"children":"delete"})", "[" + item + R"(,"delete"])"};
  }
  if (name == "setNamedDestination") {
    return {R"({"name":"","destination":)" + destination + "}", R"(["",)" + destination + "]"};
  }
  if (name == "renameNamedDestination") return {R"({"from":"","to":""})", R"(["",""])"};
  if (name == "deleteNamedDestination") return {R"({"name":""})", R"([""])"};
  // The size is a record of its own and changes form along with the one around it: width and
  // height by name, or [1,1].
  if (name == "insertBlankPages") {
    return {R"({"at":"end","count":1,"size":{"width":1,"height":1},"rotate":0})", R"(["end",1,[1,1],0])"};
  }
  if (name == "movePages") return {R"({"pages":[],"to":"end"})", R"([[],"end"])"};
  if (name == "duplicatePages") return {R"({"pages":[],"at":"end"})", R"([[],"end"])"};
  if (name == "deletePages") return {R"({"pages":[]})", "[[]]"};
  if (name == "insertPagesFrom") {
    return {R"({"source":")" + blob + R"(","pages":[],"at":"end"})", R"([")" + blob + R"(",[],"end"])"};
  }
  if (name == "replacePages") {
    return {R"({"targets":[],"source":")" + blob + R"(","pages":[]})", R"([[],")" + blob + R"(",[]])"};
  }
  if (name == "mergeDocuments") return {R"({"sources":[],"at":"end"})", R"([[],"end"])"};
  if (name == "reversePages" || name == "setPageLabels") {
    return {name == "reversePages" ? R"({"pages":[]})" : R"({"ranges":[]})", "[[]]"};
  }
  if (name == "rotatePages") return {R"({"pages":[],"angle":0})", R"([[],0])"};
  if (name == "setPageBoxes") return {R"({"pages":[],"boxes":{}})", R"([[],{}])"};
  if (name == "cropPages") return {R"({"pages":[],"margins":{}})", R"([[],{}])"};
  // The empty list before the target stands for the quads, which the object form may omit.
  if (name == "addLink") {
    return {R"({"page":"p1.0","rect":[0,0,1,1],"target":)" + target + "}", R"(["p1.0",[0,0,1,1],[],)" + target + "]"};
  }
  if (name == "updateLink" || name == "deleteLink") return {R"({"link":"a7.0"})", R"(["a7.0"])"};
  if (name == "resizePages") return {R"({"pages":[],"size":[1,1]})", R"([[],[1,1]])"};
  if (name == "setOrientation") return {R"({"pages":[],"orientation":"portrait"})", R"([[],"portrait"])"};
  if (name == "setAlt") {
    const std::string object = R"({"ordinal":0,"hash":"0000000000000000"})";
    return {R"({"page":"p1.0","object":)" + object + R"(,"alt":""})", R"(["p1.0",)" + object + R"(,""])"};
  }
  // The date comes last in the array, so the three values 1, 0 and false must be written before
  // it. The object form omits all three.
  if (name == "addWatermark" || name == "addBackground") {
    return {R"({"id":"m","pages":[],"mark":{"text":{"text":"","size":1}},"modified":"D:2024"})",
            R"(["m",[],{"text":{"text":"","size":1}},1,0,false,"D:2024"])"};
  }
  if (name == "setHeaderFooter") {
    return {R"({"id":"m","pages":[],"slots":[null,null,null,null,null,null],"modified":"D:2024"})",
            R"(["m",[],[null,null,null,null,null,null],[],12,null,{},"","","D:2024"])"};
  }
  // Only start and slot are needed besides the id, the pages and the date. In the array start is
  // the fourth value and slot the seventh, with the optional ones filled in around them.
  if (name == "applyBates") {
    return {R"({"id":"m","pages":[],"start":0,"slot":"topLeft","modified":"D:2024"})",
            R"(["m",[],"",0,6,"","topLeft",[],12,null,{},"D:2024"])"};
  }
  if (name == "updatePageMark") {
    return {R"({"id":"m","pages":[],"mark":{"bates":{"start":0,"slot":"topLeft"}},"modified":"D:2024"})",
            R"(["m",[],{"bates":{"start":0,"slot":"topLeft"}},"D:2024"])"};
  }
  if (name == "deletePageMark") return {R"({"id":"m","pages":[]})", R"(["m",[]])"};
  // The shape keeps its object form inside the array as well: a record may be written by position
  // while a value in it is written by name.
  if (name == "addContentObject") {
    const std::string shape = R"({"shape":{"path":{"rect":{"rect":[0,0,1,1]}},"fill":[0]}})";
    return {R"({"id":"a","page":"p1.0","object":)" + shape + R"(,"matrix":[1,0,0,1,0,0],"modified":"D:2024"})",
            R"(["a","p1.0",)" + shape + R"(,[1,0,0,1,0,0],1,"front",null,"D:2024"])"};
  }
  if (name == "updateContentObject") {
    return {R"({"id":"a","page":"p1.0","modified":"D:2024"})", R"(["a","p1.0","D:2024"])"};
  }
  if (name == "deleteContentObject") return {R"({"id":"a","page":"p1.0"})", R"(["a","p1.0"])"};
  if (name == "addText") {
    return {R"({"id":"t","page":"p1.0","rect":[0,0,1,1],"runs":[],"modified":"D:2024"})",
            R"(["t","p1.0",[0,0,1,1],[],"left",[],12,null,null,"D:2024"])"};
  }
  if (name == "editContent") return {R"({"page":"p1.0","edits":[]})", R"(["p1.0",[]])"};
  // The reverse mixture: the run is an object in both texts, and the pair that identifies its
  // content object is an array inside it.
  if (name == "editText") {
    const std::string run = R"({"object":[0,"0000000000000000"],"start":0,"end":1})";
    return {R"({"page":"p1.0","run":)" + run + R"(,"text":""})", R"(["p1.0",)" + run + R"(,""])"};
  }
  if (name == "replaceText") return {R"({"edits":[]})", "[[]]"};
  if (name == "setTextStyle") return {R"({"page":"p1.0","runs":[]})", R"(["p1.0",[]])"};
  // setInitialView's and the hand-read form kinds' own readers take their arguments
  // as an object only.
  if (name == "setInitialView") return {"{}", "{}"};
  const std::string field = R"("f7.0")";
  // The same object is returned twice, so the array-form log pairs the operation's name with
  // arguments that are still an object.
  if (name == "setFieldValue") {
    const std::string args = R"({"field":)" + field + R"(,"value":{"type":"clear"}})";
    return {args, args};
  }
  if (name == "setFieldHidden") {
    const std::string args = R"({"field":)" + field + R"(,"hidden":true})";
    return {args, args};
  }
  if (name == "flattenForm") return {R"({"fields":[],"intent":"view"})", R"({"fields":[],"intent":"view"})"};
  // A value that names its own type becomes an array with that name first: {"type":"rows"} is
  // ["rows"], and in addAnnot below a note at 0 0 is ["note",[0,0]].
  if (name == "setTabOrder") return {R"({"page":"p1.0","order":{"type":"rows"}})", R"(["p1.0",["rows"]])"};
  if (name == "setCalculationOrder") return {R"({"fields":[]})", "[[]]"};
  if (name == "addAnnot") return {R"({"page":"p1.0","spec":{"type":"note","at":[0,0]}})", R"(["p1.0",["note",[0,0]]])"};
  if (name == "updateAnnot" || name == "deleteAnnot") return {R"({"id":"a7.0"})", R"(["a7.0"])"};
  if (name == "flattenAnnots") return {R"({"annots":[],"intent":"view"})", R"([[],"view"])"};
  if (name == "addReply") return {R"({"parent":"a7.0","contents":""})", R"(["a7.0",""])"};
  if (name == "setReviewState") return {R"({"target":"a7.0","state":"none"})", R"(["a7.0","none"])"};
  if (name == "markRedaction") {
    return {R"({"page":"p1.0","area":{"type":"area","rect":[0,0,1,1]}})", R"(["p1.0",["area",[0,0,1,1]]])"};
  }
  if (name == "createField") return {R"({"name":"a","kind":{"type":"checkBox"},"widgets":[]})", R"(["a",["checkBox"],[]])"};
  if (name == "deleteField" || name == "updateFieldDef" || name == "setFieldBehaviour") return {R"({"field":"f7.0"})", R"(["f7.0"])"};
  if (name == "renameField") return {R"({"field":"f7.0","name":"b"})", R"(["f7.0","b"])"};
  if (name == "moveWidget") return {R"({"widget":"a9.0","rect":[0,0,1,1]})", R"(["a9.0",[0,0,1,1]])"};
  if (name == "addWidget") return {R"({"field":"f7.0","widget":{"page":"p1.0","rect":[0,0,1,1]}})", R"(["f7.0",["p1.0",[0,0,1,1]]])"};
  if (name == "removeWidget") return {R"({"widget":"a9.0"})", R"(["a9.0"])"};
  // The claimed time is the last of seven values in the params array, so the six before it are
  // written out. The target's type is given under "kind" here, not "type" as in the field and
  // annotation records above.
  if (name == "sign") {
    return {R"({"target":{"kind":"field","field":"f7.0"},"params":{"claimedTime":"D:2024"}})",
            R"([["field","f7.0"],[null,"cadesDetached","sha256",null,null,null,"D:2024"]])"};
  }
  // Reached by the kinds without required fields. A new kind that has some needs a branch of its
  // own above; with {} and [] it would be refused and fail the walk over kOpWireNames.
  return {"{}", "[]"};
}

TEST(OpLogTest, EveryKindReadsInBothFormsToTheSameKind) {
  for (const std::string_view name : kOpWireNames) {
    const auto [object, array] = least_args(name);
    // The loop stops at the first log that is refused, since the operation is looked up by index
    // right after.
    for (const auto& log : {testing::object_form_log(name, object), testing::array_form_log(name, array)}) {
      const auto read = parse_op_log(log);
      ASSERT_TRUE(read) << log << ": " << read.error().message();
      ASSERT_EQ(read->ops.size(), 1u);
      EXPECT_EQ(read->ops[0]->name(), name);
      EXPECT_EQ(read->ops[0]->kind(), *op_kind_by_name(name));
      // The flag is expected for setFieldValue alone, and there even though the arguments clear
      // the value and do not set one.
      EXPECT_EQ(read->ops[0]->sets_field_value(), name == "setFieldValue");
    }
  }
}

TEST(OpLogTest, RecordsWithoutFieldsNeedTheirArgumentsEmpty) {
  for (const std::string_view op : {"stripMetadata", "stripAnnotations", "stripAttachments", "stripActiveContent",
                                    "stripHiddenContent", "removeXfa"}) {
    std::string record(op);
    // The message names the record, which differs from the wire name in its first letter only: 's'
    // - 'a' + 'A' is 'S', so stripMetadata gives StripMetadata.
    record[0] = static_cast<char>(record[0] - 'a' + 'A');
    const std::string wrong_type = "invalid type: null, expected struct " + record;
    // Each row holds the arguments and two expected messages, empty where they are accepted. They
    // are kept apart because surplus elements are worded differently: "expected 0 elements in
    // sequence" is what the object form gives in the table of single operations above, and
    // "expected fewer elements in array" what the array form gives.
    expect_both_paths(op, {{"{}", "", ""},
                           {"null", wrong_type, wrong_type},
                           {"[null]", "invalid length 1, expected 0 elements in sequence",
                            "invalid length 1, expected fewer elements in array"}});
  }
  // Also shows that an empty array is as good as an empty object, and that an unknown key is
  // refused even where there are no fields to list.
  expect_both_paths("removeEncryption",
                    {
                        {"{}", "", ""},
                        {"[]", "", ""},
                        {"null", "invalid type: null, expected struct RemoveEncryption",
                         "invalid type: null, expected struct RemoveEncryption"},
                        {"[1]", "invalid length 1, expected 0 elements in sequence",
                         "invalid length 1, expected fewer elements in array"},
                        {R"({"x":1})", "unknown field `x`, there are no fields", "unknown field `x`, there are no fields"},
                        {R"("none")", "invalid type: string \"none\", expected struct RemoveEncryption",
                         "invalid type: string \"none\", expected struct RemoveEncryption"},
                    });
}

TEST(OpLogTest, TheSavesOwnOperationIsMadeButNeverRead) {
  const auto date = syntax::parse_pdf_date("D:20240301120000Z");
  // make_op builds this kind directly from its arguments, without going through the reader or its
  // list of names.
  const OpPtr stamp = make_op<OpKind::UpdateSaveMetadata>({date, "uuid:5f1c"});
  EXPECT_EQ(stamp->name(), "updateSaveMetadata");
  ASSERT_NE(op_as<OpKind::UpdateSaveMetadata>(*stamp), nullptr);
  EXPECT_EQ(op_as<OpKind::UpdateSaveMetadata>(*stamp)->args().instance_id, "uuid:5f1c");
  // op_as gives a null pointer when the operation is of another kind, so its result must be
  // checked before use.
  EXPECT_EQ(op_as<OpKind::SetInfo>(*stamp), nullptr);
  // The pointers are dereferenced, so the operations are compared by kind and arguments and not by
  // address. A missing date makes the next pair unequal.
  EXPECT_EQ(*stamp, *make_op<OpKind::UpdateSaveMetadata>({date, "uuid:5f1c"}));
  EXPECT_FALSE(*stamp == *make_op<OpKind::UpdateSaveMetadata>({std::nullopt, "uuid:5f1c"}));
  // Arguments are not reached here: the name itself is unknown to the reader, so a log cannot
  // bring this operation in.
  EXPECT_TRUE(refusal(testing::object_form_log("updateSaveMetadata", "{}")).starts_with("unknown variant"));
}

}  // namespace
}  // namespace osmirapdf::ops
