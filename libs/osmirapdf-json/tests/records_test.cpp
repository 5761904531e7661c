/*
 * Checks how records and enums are read from JSON and how their refusals are worded, along three
 * paths: read_text straight from the text, and read_value and read_buffered from a parsed tree.
 * The refusal helpers reduce a path's outcome to one string, and expect_rows runs a row through
 * the three of them. Refusals on the text path end with a line and column, while those from a tree
 * carry no position. The two tree helpers parse with sorted keys and the last repeat kept, so a
 * repeated key never reaches the record there, whereas the text path refuses one for a known
 * field.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/write.hpp"
#include "test_records.hpp"

namespace osmirapdf::json {
namespace {

using namespace test_records;

// T selects the table that is read through. Success becomes "(read)", so acceptance and refusal
// can share one column of expectations.
template <class T>
std::string text_refusal(std::string_view text) {
  const auto read = read_text<T>(text);
  return read ? std::string("(read)") : read.error().message;
}

// The engine's two paths both start from the sorted, last-wins tree.
template <class T>
std::string value_refusal(std::string_view text) {
  const auto tree = parse(text, {.key_order = KeyOrder::sorted_last_wins});
  // The prefix keeps a syntax fault in the test's own input from passing for a refusal by the
  // record.
  if (!tree) return "(not JSON) " + tree.error().message;
  const auto read = read_value<T>(*tree);
  return read ? std::string("(read)") : read.error().message;
}
template <class T>
std::string buffered_refusal(std::string_view text) {
  const auto tree = parse(text, {.key_order = KeyOrder::sorted_last_wins});
  if (!tree) return "(not JSON) " + tree.error().message;
  // Differs from value_refusal in this call alone, so any difference between their answers comes
  // from the reading path and not from the tree.
  const auto read = read_buffered<T>(*tree);
  return read ? std::string("(read)") : read.error().message;
}

// One input as each path reads it: the text, then the value and buffered paths
// from the engine's sorted, last-wins tree.
struct Row {
  // The same refusal appears with a position in by_text and without one in the other two, unless
  // the paths truly disagree.
  std::string_view text;
  std::string_view by_text;
  std::string_view by_value;
  std::string_view by_buffered;
};

// The row's text is printed on a mismatch, since one failing line here can stand for any row of
// any type.
template <class T>
void expect_rows(std::span<const Row> rows) {
  for (const auto& row : rows) {
    EXPECT_EQ(text_refusal<T>(row.text), row.by_text) << row.text;
    EXPECT_EQ(value_refusal<T>(row.text), row.by_value) << row.text;
    EXPECT_EQ(buffered_refusal<T>(row.text), row.by_buffered) << row.text;
  }
}

TEST(PathTableTest, InternalTagsReadTheirTagByTheReachingPath) {
  // The buffered path takes a whole number as the index of a variant: 2 is below 3 and reads, 3 is
  // out of range. The other two paths insist on a name. In array form the tag comes first and is
  // not counted, so ["choices","z",[],1] has length 3 where 2 are expected.
  const Row rows[] = {
      {R"({"kind":2})", "invalid type: integer `2`, expected variant identifier at line 1 column 10",
       "invalid type: integer `2`, expected variant identifier", "(read)"},
      {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier at line 1 column 10",
       "invalid type: integer `3`, expected variant identifier",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"[]", "missing field `kind` at line 1 column 2", "missing field `kind`", "missing field `kind`"},
      {R"(["separator",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 15",
       "invalid length 1, expected 0 elements in sequence", "invalid length 1, expected 0 elements in sequence"},
      {R"({"kind":"separator","x":1})", "(read)", "(read)", "(read)"},
      {R"(["choices","z",[],1])", "invalid length 3, expected 2 elements in sequence at line 1 column 20",
       "invalid length 3, expected 2 elements in sequence", "invalid length 3, expected 2 elements in sequence"},
  };
  expect_rows<KindJson>(rows);
}

TEST(PathTableTest, ExternalTagsNameTheKindOfVariantTheyMissed) {
  // With two keys the text path stops at the comma after the first value, column 11, where the
  // object should have closed. The tree paths have the whole object at hand and can say that it
  // needs a single key.
  const Row link_target[] = {
      {R"("uri")", "invalid type: unit variant, expected newtype variant at line 1 column 5",
       "invalid type: unit variant, expected newtype variant", "invalid type: unit variant, expected newtype variant"},
      {R"({"uri":""})", "(read)", "(read)", "(read)"},
      {R"({"named":null})", "invalid type: null, expected a string at line 1 column 13",
       "invalid type: null, expected a string", "invalid type: null, expected a string"},
      {R"({"destination":["p1",2]})", "(read)", "(read)", "(read)"},
      {R"({"uri":"a","named":"b"})", "expected value at line 1 column 11",
       "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
  };
  expect_rows<LinkTarget>(link_target);
  // The paths part in two rows. An array for zoom is refused by read_value alone, and an empty
  // object passes as a unit on the buffered path alone.
  const Row view[] = {
      {R"("zoom")", "invalid type: unit variant, expected struct variant at line 1 column 6",
       "invalid type: unit variant, expected struct variant", "invalid type: unit variant, expected struct variant"},
      {R"({"zoom":[1.5]})", "(read)", "invalid type: sequence, expected struct variant", "(read)"},
      {R"({"zoom":1})", "invalid type: integer `1`, expected struct variant at line 1 column 9",
       "invalid type: integer `1`, expected struct variant", "invalid type: integer `1`, expected struct variant"},
      {R"({"fit":{}})", "invalid type: map, expected unit at line 1 column 8", "invalid type: map, expected unit",
       "(read)"},
  };
  expect_rows<ViewJson>(view);
  // The alternative is picked by position, so this also fixes uri as the third one of the variant.
  EXPECT_EQ(std::get<2>(*read_text<LinkTarget>(R"({"uri":"https://e.example"})")).value, "https://e.example");
}

TEST(PathTableTest, AdjacentTagsTakeTheirOptions) {
  // The tag may be a string or an object with one key holding null, and keys other than op and
  // args are refused. When args comes first its content has to wait until op is known: the unknown
  // field page is reported at column 39, where the string stripMetadata ends, and not at page
  // itself. args must be present even for an operation without fields.
  const Row op[] = {
      {"[]", "invalid length 0, expected adjacently tagged enum Op at line 1 column 2",
       "invalid length 0, expected adjacently tagged enum Op", "invalid length 0, expected adjacently tagged enum Op"},
      {"[5]", "invalid type: integer `5`, expected variant identifier at line 1 column 2",
       "invalid type: integer `5`, expected variant identifier",
       "invalid value: integer `5`, expected variant index 0 <= i < 2"},
      {R"(["rotatePage"])", "invalid length 1, expected adjacently tagged enum Op at line 1 column 14",
       "invalid length 1, expected adjacently tagged enum Op", "invalid length 1, expected adjacently tagged enum Op"},
      {R"(["rotatePage",[1,90]])", "(read)", "(read)", "(read)"},
      {R"(["rotatePage",[1,90],0])", "trailing characters at line 1 column 22",
       "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"rotatePage","args":[1,90],"comment":"x"})",
       R"(invalid value: string "comment", expected "op" or "args" at line 1 column 43)",
       R"(invalid value: string "comment", expected "op" or "args")",
       R"(invalid value: string "comment", expected "op" or "args")"},
      {R"({"op":{"stripMetadata":null},"args":{}})", "(read)", "(read)", "(read)"},
      {R"({"args":{},"op":3})", "expected value at line 1 column 17", "invalid type: integer `3`, expected string or map",
       "invalid type: integer `3`, expected string or map"},
      {R"({"args":{}})", "missing field `op` at line 1 column 11", "missing field `op`", "missing field `op`"},
      {R"({"op":"stripMetadata"})", "missing field `args` at line 1 column 22", "missing field `args`",
       "missing field `args`"},
      {R"({"args":{"page":1},"op":"stripMetadata"})", "unknown field `page`, there are no fields at line 1 column 39",
       "unknown field `page`, there are no fields", "unknown field `page`, there are no fields"},
      {R"("rotatePage")", R"(invalid type: string "rotatePage", expected adjacently tagged enum Op at line 1 column 12)",
       R"(invalid type: string "rotatePage", expected adjacently tagged enum Op)",
       R"(invalid type: string "rotatePage", expected adjacently tagged enum Op)"},
  };
  expect_rows<Op>(op);
  // Rows with value alone and with colour alone both read, so neither member is required. A date
  // of the wrong type stops at the value, column 33, while a string that is no date is refused at
  // the brace closing the object, column 39.
  const Row xmp[] = {
      {R"({"value":{"type":"text","value":"x","lang":"en"}})", "(read)", "(read)", "(read)"},
      {R"({"value":{"value":"2024","type":{"text":null}}})", "(read)", "(read)", "(read)"},
      {R"({"value":["integer",7]})", "(read)", "(read)", "(read)"},
      // The kind of [kind, value] is a plain name but where an operation in array
      // form reaches it: there only a string names it.
      {R"({"value":[{"integer":null},7]})", "(read)", "invalid type: map, expected variant identifier", "(read)"},
      {R"({"value":[1,7]})", "expected value at line 1 column 11",
       "invalid type: integer `1`, expected variant identifier", "invalid type: integer `1`, expected string or map"},
      {R"({"value":["text"]})", "invalid length 1, expected adjacently tagged enum XmpValue at line 1 column 17",
       "invalid length 1, expected adjacently tagged enum XmpValue",
       "invalid length 1, expected adjacently tagged enum XmpValue"},
      {R"({"value":{"type":"date","value":"2024"}})", "a date must be a PDF date string at line 1 column 39",
       "a date must be a PDF date string", "a date must be a PDF date string"},
      {R"({"value":{"type":"date","value":7}})", "invalid type: integer `7`, expected a string at line 1 column 33",
       "invalid type: integer `7`, expected a string", "invalid type: integer `7`, expected a string"},
      {R"({"colour":"#ff8800"})", "(read)", "(read)", "(read)"},
      {R"({"colour":"ff8800"})", R"(a colour is "#rrggbb" at line 1 column 18)", R"(a colour is "#rrggbb")",
       R"(a colour is "#rrggbb")"},
      {R"({"colour":5})", "invalid type: integer `5`, expected a string at line 1 column 11",
       "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a string"},
  };
  expect_rows<SetXmpProperty>(xmp);
  // The typed results are checked too, since "(read)" says nothing about the content: ff, 88 and
  // 00 must become 255, 136 and 0.
  const auto set = read_text<SetXmpProperty>(R"({"value":["integer",7],"colour":"#ff8800"})");
  ASSERT_TRUE(set);
  EXPECT_EQ(std::get<1>(set->value).value, 7);
  EXPECT_EQ(set->colour, (Rgb{255, 136, 0}));
}

TEST(PathTableTest, ATreeGivenToTheReaderIsMovedIntoTheRecord) {
  // The text has to be long. A short one could lie inside the object itself, and its address would
  // then change even on a proper move.
  auto tree = parse(R"({"kind":"apply","log":{"ops":["a long text that no small buffer holds"]}})",
                    {.key_order = KeyOrder::sorted_last_wins});
  ASSERT_TRUE(tree);
  // The address is taken before the move, because the tree may not be relied on for its content
  // afterwards.
  const char* bytes = tree->find("log")->find("ops")->as_array()->front().as_text()->view().data();
  // Passing the tree as an rvalue is what allows its parts to be taken over.
  const auto request = read_value<EditRequest>(std::move(*tree));
  ASSERT_TRUE(request);
  // The same address means that the buffer changed owner and no copy of the bytes was made.
  EXPECT_EQ(std::get<Apply>(*request).log.find("ops")->as_array()->front().as_text()->view().data(), bytes);
}

TEST(RecordTest, DesktopRecordRefusalsEndWithWhereReadingStopped) {
  struct Case {
    std::string_view text;
    std::string_view refusal;
  };
  // An array gives the fields in table order and must have exactly two elements. The third one of
  // ["a","b","c"] is refused where it starts, column 10. A repeated key is refused at the colon
  // after it, column 21, before its value is read. Values under unknown keys are skipped but still
  // have to be valid JSON, as the skipped row shows.
  const Case cases[] = {
      {R"(["a","b"])", "(read)"},
      {R"({"title":"t","value":"v","extra":[1,{"x":null}]})", "(read)"},
      {R"(["a"])", "invalid length 1, expected struct ChoiceJson with 2 elements at line 1 column 5"},
      {R"(["a","b","c"])", "trailing characters at line 1 column 10"},
      {R"({"value":"v"})", "missing field `title` at line 1 column 13"},
      {R"({"value":"v","value":"v","title":"t"})", "duplicate field `value` at line 1 column 21"},
      {R"({"value":1,"title":"t"})", "invalid type: integer `1`, expected a string at line 1 column 10"},
      {R"("v")", "invalid type: string \"v\", expected struct ChoiceJson at line 1 column 3"},
      {R"([true])", "invalid type: boolean `true`, expected a string at line 1 column 5"},
      {R"({"value":"v","title":"t","skipped":[1,}])", "expected value at line 1 column 39"},
      {R"({"value":"v","title":"t"} {})", "trailing characters at line 1 column 27"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_refusal<ChoiceJson>(c.text), c.refusal) << c.text;
}

TEST(RecordTest, IntegerFieldsTakeOnlyWholeNumbersInRange) {
  // This beginning is 55 bytes long, so a value put after it starts at column 56: -1 ends at 57
  // and 1.0 at 58.
  const std::string_view entry = R"({"id":"1","path":"/a","name":"a","lastOpened":0,"size":)";
  struct Case {
    std::string_view size;
    std::string_view refusal;
  };
  // 2^32 fits the 64-bit size but not the 32-bit pages. A number with a fraction or an exponent is
  // refused even when its value is whole, and 1e3 is named in the message as 1000.0.
  const Case cases[] = {
      {"4294967296}", "(read)"},
      {"-1}", "invalid value: integer `-1`, expected u64 at line 1 column 57"},
      {"1.0}", "invalid type: floating point `1.0`, expected u64 at line 1 column 58"},
      {"1e3}", "invalid type: floating point `1000.0`, expected u64 at line 1 column 58"},
      {"4294967296,\"pages\":4294967296}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 84"},
      {"\"5\"}", "invalid type: string \"5\", expected u64 at line 1 column 58"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_refusal<Entry>(std::string(entry) + std::string(c.size)), c.refusal) << c.size;
  }
  const auto read = read_text<Entry>(std::string(entry) + "4294967296}");
  ASSERT_TRUE(read);
  // The value lies just past 32 bits, so a size cut down on the way would come out as 0.
  EXPECT_EQ(read->size, 4294967296u);
  EXPECT_FALSE(read->pages);
  // An object may leave pages out, but an array has to hold all eight elements, nulls included.
  EXPECT_EQ(text_refusal<Entry>(R"(["1","/a","a",1,0,null,null])"),
            "invalid length 7, expected struct Entry with 8 elements at line 1 column 28");
}

TEST(RecordTest, RecordsWithDefaultsFillWhatIsAbsent) {
  const auto empty = read_text<Preferences>("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->remember_recent);
  // With defaults an array may be short as well: the first field is taken from it and open_in
  // keeps its default. A record without defaults refuses such an array by its length.
  const auto positional = read_text<Preferences>("[false]");
  ASSERT_TRUE(positional);
  EXPECT_FALSE(positional->remember_recent);
  EXPECT_EQ(positional->open_in, OpenIn::new_tab);
  // An unknown name for the page appearance reads as absent instead of failing the whole record,
  // so one odd setting does not cost the others.
  const auto lenient = read_text<Preferences>(R"({"pageAppearance":"neon","openIn":"newWindow"})");
  ASSERT_TRUE(lenient);
  EXPECT_FALSE(lenient->page_appearance);
  EXPECT_EQ(lenient->open_in, OpenIn::new_window);
  EXPECT_EQ(read_text<Preferences>(R"({"pageAppearance":"sepia"})")->page_appearance,
            PageAppearance::sepia);
  // openIn has no such leniency: an unknown name is a refusal that lists the known ones.
  EXPECT_EQ(text_refusal<Preferences>(R"({"openIn":"tab"})"),
            "unknown variant `tab`, expected `newTab` or `newWindow` at line 1 column 15");
  EXPECT_EQ(text_refusal<Preferences>(R"({"openIn":{"newWindow":null}})"), "(read)");
  EXPECT_EQ(text_refusal<Preferences>(R"({"openIn":3})"), "expected value at line 1 column 11");
  // The leniency covers unknown names only. A number in that place is still refused.
  EXPECT_EQ(text_refusal<Preferences>(R"({"pageAppearance":5})"), "expected value at line 1 column 19");
  EXPECT_EQ(text_refusal<Preferences>(""), "EOF while parsing a value at line 1 column 0");
}

TEST(RecordTest, GenericValueFieldKeepsAnyValueButMustOccur) {
  // A null counts as a value here, and the last entry keeps its repeated key, because the text
  // path does not sort or merge what goes into a generic value.
  for (const std::string_view view : {"null", "3", "\"s\"", "[1,[2]]", R"({"a":1,"a":2})"}) {
    const auto tab = read_text<TabRef>(std::string(R"({"path":"/p","view":)") + std::string(view) + "}");
    ASSERT_TRUE(tab) << view;
    EXPECT_EQ(to_json(tab->view), view);
  }
  // Unlike an optional member, a generic value is not filled in with null when its key is missing.
  EXPECT_EQ(text_refusal<TabRef>(R"({"path":"/p"})"), "missing field `view` at line 1 column 13");
  // Five levels are the record's own: the view has 122 left.
  const auto nested = [](int depth) {
    return std::string(R"({"w":[{"tabs":[{"path":"/p","view":)") + std::string(depth, '[') +
           std::string(depth, ']') + "}]}]}";
  };
  // Five outer levels and 122 inner ones make 127, the most that parse takes. One more makes 128
  // and is refused.
  EXPECT_TRUE(parse(nested(122)));
  EXPECT_FALSE(parse(nested(123)));
}

TEST(EnumTest, AdjacentlyTaggedTakesTagAndContentInEitherOrder) {
  const auto window = read_text<MoveTo>(R"({"label":"w2","to":"window"})");
  ASSERT_TRUE(window);
  EXPECT_EQ(std::get<Window>(*window).label, "w2");
  // A variant without content does not ask for a label, and unknown keys are passed over.
  EXPECT_TRUE(std::holds_alternative<NewWindow>(*read_text<MoveTo>(R"({"to":"newWindow","x":1})")));
  // The tag is judged as soon as it is read: column 17 is the end of the string, not the brace
  // after it.
  EXPECT_EQ(text_refusal<MoveTo>(R"({"to":"elsewhere"})"),
            "unknown variant `elsewhere`, expected `newWindow` or `window` at line 1 column 17");
  EXPECT_EQ(text_refusal<MoveTo>(R"({"label":"w"})"), "missing field `to` at line 1 column 13");
  EXPECT_EQ(text_refusal<MoveTo>(R"({"to":"window"})"), "missing field `label` at line 1 column 15");
  // Column 20 is the colon after the second key, so the repeat is caught before its value is seen.
  EXPECT_EQ(text_refusal<MoveTo>(R"({"to":"window","to":"window","label":"w"})"),
            "duplicate field `to` at line 1 column 20");
  // This enum has no array form, so it is refused at the opening bracket, whereas Op goes on to
  // complain about the length.
  EXPECT_EQ(text_refusal<MoveTo>("[]"),
            "invalid type: sequence, expected adjacently tagged enum MoveTo at line 1 column 1");
}

TEST(EnumTest, InternallyTaggedReadsTheWholeObjectFirst) {
  struct Case {
    std::string_view text;
    std::string_view refusal;
  };
  // The object is collected before it is matched, as send may come before state. Faults in its
  // content are therefore placed at its closing brace: the repeated state is reported at column
  // 53, although it stands at column 29. Only a syntax fault is met on the way, as at column 41.
  // In array form the tag is not counted, which gives ["asked"] the length 0.
  const Case cases[] = {
      {R"({"consent":{"send":true,"state":"asked","other":1}})", "(read)"},
      {R"({})", "(read)"},
      {R"({"consent":{"state":"asked"}})", "missing field `send` at line 1 column 28"},
      {R"({"consent":{"state":"sometimes"}})",
       "unknown variant `sometimes`, expected one of `notAsked`, `asked`, `always` at line 1 column 32"},
      {R"({"consent":{"send":true}})", "missing field `state` at line 1 column 24"},
      {R"({"consent":{"state":"asked","state":"asked","send":1}})",
       "duplicate field `state` at line 1 column 53"},
      {R"({"consent":{"send":1,"state":"asked"}})",
       "invalid type: integer `1`, expected a boolean at line 1 column 37"},
      {R"({"consent":{"state":"asked","send":true,]}})", "key must be a string at line 1 column 41"},
      {R"({"consent":["asked",true]})", "(read)"},
      {R"({"consent":["asked"]})",
       "invalid length 0, expected struct variant ConsentState::Asked with 1 element at line 1 column 20"},
      {R"({"consent":"asked"})",
       "invalid type: string \"asked\", expected internally tagged enum ConsentState at line 1 column 18"},
      {R"({"consent":{"state":5}})", "invalid type: integer `5`, expected variant identifier at line 1 column 22"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_refusal<CrashSaved>(c.text), c.refusal) << c.text;
  // Here send comes before the tag that says where it belongs, so its value has to survive the
  // wait.
  const auto asked = read_text<CrashSaved>(R"({"consent":{"send":true,"state":"asked"}})");
  ASSERT_TRUE(asked);
  EXPECT_TRUE(std::get<Asked>(asked->consent).send);
}

TEST(EnumTest, SecretRecordsNameNoStringTheyMeet) {
  const auto owner = read_text<EditRequest>(R"({"kind":"authenticateOwner","password":"pw"})");
  ASSERT_TRUE(owner);
  // Only the length is compared, so a failing test does not print the password.
  EXPECT_EQ(std::get<AuthenticateOwner>(*owner).password.size(), 2u);
  EXPECT_EQ(text_refusal<EditRequest>(R"({"kind":"authenticateOwner","password":"a","password":"b"})"),
            "duplicate field `password` at line 1 column 58");
  // An unknown key is ignored whatever it holds, so its string cannot turn up in a message.
  EXPECT_EQ(text_refusal<EditRequest>(R"({"kind":"authenticateOwner","password":"a","x":["hunter2"]})"),
            "(read)");
  // A container is named by its kind alone, so the string inside it stays out of the message.
  EXPECT_EQ(text_refusal<EditRequest>(R"(["authenticateOwner",["hunter2"]])"),
            "invalid type: sequence, expected a string at line 1 column 33");
  EXPECT_EQ(text_refusal<EditRequest>(R"(["authenticateOwner","a","hunter2"])"),
            "invalid length 2, expected 1 element in sequence at line 1 column 35");
  // A number is still quoted. It is strings that are held back.
  EXPECT_EQ(value_refusal<AuthenticateOwner>(R"({"password":5})"),
            "invalid type: integer `5`, expected a string");
  // A string where a record stood: named, but not quoted.
  EXPECT_EQ(value_refusal<AuthenticateOwner>(R"("hunter2")"),
            "invalid type: string, expected struct variant EditRequest::AuthenticateOwner");
  EXPECT_EQ(text_refusal<EditRequest>(R"({"kind":"undo","log":1})"), "(read)");
  EXPECT_EQ(text_refusal<EditRequest>(R"({"kind":"apply"})"), "missing field `log` at line 1 column 16");
  // Read on its own, EditRequest does quote an unknown kind. The SecretHolder case below has the
  // same enum inside a secret record, and there the name is dropped.
  EXPECT_EQ(text_refusal<EditRequest>(R"({"kind":"Apply"})"),
            "unknown variant `Apply`, expected one of `apply`, `undo`, `authenticateOwner` at line 1 column 16");
  // Inside a secret record, names are not quoted either.
  EXPECT_EQ(value_refusal<SecretHolder>(R"({"request":{"kind":"hunter2"}})"),
            "unknown variant, expected one of `apply`, `undo`, `authenticateOwner`");
  // The name of an unknown key comes from the input as well, so it is left out, while the expected
  // names come from the table and may be shown.
  EXPECT_EQ(value_refusal<SetEncryption>(R"({"hunter2":"x","user":"pw"})"), "unknown field, expected `user`");
  // A string in place of the whole enum is not quoted either, although this one is merely the name
  // of a variant.
  EXPECT_EQ(text_refusal<EditRequest>(R"("undo")"),
            "invalid type: string, expected internally tagged enum EditRequest at line 1 column 6");
}

TEST(EnumTest, FlattenedKindSharesTheItemsObject) {
  // The item's own key on stands beside the keys of its kind, and it comes before kind here, so
  // keys have to be sorted out between the two whatever their order. The choices show that a
  // record may be given as an array or as an object within one list.
  const auto item = read_text<ItemJson>(
      R"({"on":"doc","kind":"choices","id":"zoom","choices":[["1","One"],{"value":"2","title":"Two"}]})");
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(item->on, "doc");
  EXPECT_EQ(std::get<Choices>(item->kind).choices[1], (ChoiceJson{"2", "Two"}));
  // on may be left out, and a kind without fields needs nothing beyond its name.
  EXPECT_TRUE(std::holds_alternative<Separator>(read_text<ItemJson>(R"({"kind":"separator"})")->kind));
  EXPECT_EQ(text_refusal<ItemJson>(R"({"kind":"command","id":"open"})"),
            "missing field `title` at line 1 column 30");
  // The repeat is reported at the end of the object, column 57, and not at the second key.
  EXPECT_EQ(text_refusal<ItemJson>(R"({"kind":"command","id":"a","title":"b","on":"x","on":"y"})"),
            "duplicate field `on` at line 1 column 57");
}

TEST(EnumTest, UntaggedTriesEachVariantInOrder) {
  // The alternatives have no name in the text, so the first one whose shape fits is taken.
  EXPECT_EQ(std::get<bool>(*read_text<CheckedState>("true")), true);
  EXPECT_EQ(std::get<std::string>(*read_text<CheckedState>(R"("mixed")")), "mixed");
  // When no alternative fits, the reasons of the single attempts are not passed on. The message
  // uses the name from the table, Checked, and not that of the C++ type.
  EXPECT_EQ(text_refusal<CheckedState>("1"),
            "data did not match any variant of untagged enum Checked at line 1 column 1");
  const auto script = read_text<Frame>(R"({"file":"a.js","line":3,"column":4})");
  ASSERT_TRUE(script);
  EXPECT_EQ(std::get<Script>(*script).line, 3u);
  EXPECT_TRUE(std::holds_alternative<Native>(*read_text<Frame>(R"({"module":"m","offset":9})")));
  // module alone lacks the offset that Native was given above, and a partial match does not count.
  EXPECT_EQ(text_refusal<Frame>(R"({"module":"m"})"),
            "data did not match any variant of untagged enum Frame at line 1 column 14");
}

TEST(EnumTest, ExternallyTaggedNamesTheVariantByItsOneKey) {
  // A unit variant may be given as its bare name or as an object holding null under that name.
  EXPECT_TRUE(std::holds_alternative<Fit>(*read_text<ViewJson>(R"("fit")")));
  EXPECT_TRUE(std::holds_alternative<Fit>(*read_text<ViewJson>(R"({"fit":null})")));
  // A whole number is accepted for a floating-point field, though a floating-point number is
  // refused for an integer one.
  EXPECT_EQ(std::get<Zoom>(*read_text<ViewJson>(R"({"zoom":{"factor":2}})")).factor, 2.0);
  // The array form is read through the buffered path, and from a tree whose keys were left in text
  // order.
  EXPECT_EQ(std::get<Zoom>(*read_buffered<ViewJson>(*parse(R"({"zoom":[1.5]})"))).factor, 1.5);
  EXPECT_EQ(text_refusal<ViewJson>(R"({"zoom":{}})"), "missing field `factor` at line 1 column 10");
  // Without the whole object at hand, the text path can only report the comma where it wanted the
  // closing brace, column 12.
  EXPECT_EQ(text_refusal<ViewJson>(R"({"fit":null,"zoom":{}})"), "expected value at line 1 column 12");
  EXPECT_EQ(value_refusal<ViewJson>(R"({"fit":null,"zoom":{}})"),
            "invalid value: map, expected map with a single key");
  // Input of the wrong kind gets a general message from the text path, while the tree paths say
  // that a string or a map was wanted.
  EXPECT_EQ(text_refusal<ViewJson>("[]"), "expected value at line 1 column 1");
  EXPECT_EQ(value_refusal<ViewJson>("[]"), "invalid type: sequence, expected string or map");
  EXPECT_EQ(text_refusal<ViewJson>(R"("fill")"), "unknown variant `fill`, expected `fit` or `zoom` at line 1 column 6");
}

TEST(EngineRecordTest, SortedTreeReadsTheLastRepeatAndTheFirstUnknownKeyInByteOrder) {
  const auto tree = parse(R"({"rotate":90,"page":1,"rotate":180})", {.key_order = KeyOrder::sorted_last_wins});
  ASSERT_TRUE(tree);
  // Sorting has already dropped the first rotate, so the record sees 180 and no duplicate.
  EXPECT_EQ(read_value<RotatePage>(*tree)->rotate, 180u);
  // The text has alpha first, but byte order puts the capital Z ahead of it, so Zeta is the
  // unknown key met first.
  EXPECT_EQ(value_refusal<RotatePage>(R"({"page":1,"rotate":0,"alpha":1,"Zeta":2})"),
            "unknown field `Zeta`, expected `page` or `rotate`");
  struct Case {
    std::string_view text;
    std::string_view refusal;
  };
  // From a tree a short array is refused by the length expected, and one that is too long with a
  // message of its own that does not name the record.
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct RotatePage with 2 elements"},
      {"[1]", "invalid length 1, expected struct RotatePage with 2 elements"},
      {"[1,2,3]", "invalid length 3, expected fewer elements in array"},
      {R"({"page":1})", "missing field `rotate`"},
      {R"({"page":-1,"rotate":0})", "invalid value: integer `-1`, expected u32"},
      {R"({"page":1.5,"rotate":0})", "invalid type: floating point `1.5`, expected u32"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_refusal<RotatePage>(c.text), c.refusal) << c.text;
  // A record without fields takes an empty object or an empty array, but null does not stand for
  // it.
  EXPECT_EQ(value_refusal<RemoveEncryption>("{}"), "(read)");
  EXPECT_EQ(value_refusal<RemoveEncryption>("[]"), "(read)");
  EXPECT_EQ(value_refusal<RemoveEncryption>("null"), "invalid type: null, expected struct RemoveEncryption");
  EXPECT_EQ(value_refusal<RemoveEncryption>(R"({"x":1})"), "unknown field `x`, there are no fields");
}

TEST(EngineRecordTest, TheTwoPathsDifferOnlyWhereTheTableSays) {
  struct Case {
    std::string_view text;
    std::string_view buffered;
    std::string_view value;
  };
  // Both paths refuse the extra element, but the buffered one names the number of elements it
  // expected.
  const Case remove_encryption[] = {
      {"[1]", "invalid length 1, expected 0 elements in sequence",
       "invalid length 1, expected fewer elements in array"},
  };
  for (const auto& c : remove_encryption) {
    EXPECT_EQ(buffered_refusal<RemoveEncryption>(c.text), c.buffered);
    EXPECT_EQ(value_refusal<RemoveEncryption>(c.text), c.value);
  }
  // Just the first row is a difference in what is accepted: an empty object counts as a unit on
  // the buffered path. The third differs in wording, and the rest must agree.
  const Case reverse_pages[] = {
      {R"({"direction":{"backward":{}}})", "(read)", "invalid type: map, expected unit"},
      {R"({"direction":{"backward":null}})", "(read)", "(read)"},
      {R"([{"backward":null},1])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array"},
      // The same on both paths.
      {R"({"direction":{"backward":1}})", "invalid type: integer `1`, expected unit",
       "invalid type: integer `1`, expected unit"},
      {R"({"direction":{}})", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {R"({"direction":{"a":null,"b":null}})", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {R"({"direction":3})", "invalid type: integer `3`, expected string or map",
       "invalid type: integer `3`, expected string or map"},
      {R"({"direction":"up"})", "unknown variant `up`, expected `forward` or `backward`",
       "unknown variant `up`, expected `forward` or `backward`"},
  };
  for (const auto& c : reverse_pages) {
    EXPECT_EQ(buffered_refusal<ReversePages>(c.text), c.buffered) << c.text;
    EXPECT_EQ(value_refusal<ReversePages>(c.text), c.value) << c.text;
  }
  // Only the buffered path names a variant by its index.
  EXPECT_EQ(buffered_refusal<CrashSaved>(R"({"consent":{"state":2}})"), "(read)");
  EXPECT_EQ(buffered_refusal<CrashSaved>(R"({"consent":{"state":3}})"),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
  // The same number that reads as an index above is refused here, where a variant has to be given
  // by name.
  EXPECT_EQ(value_refusal<CrashSaved>(R"({"consent":{"state":2}})"),
            "invalid type: integer `2`, expected variant identifier");
}

}  // namespace
}  // namespace osmirapdf::json
