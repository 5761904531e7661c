/*
 * Checks how JSON argument text for adding, moving, updating and deleting outline items turns into
 * records, and which exact message refuses text that does not fit. The first test hands tables of
 * rows to expect_both_paths, each row holding the text, the message expected on the buffered path
 * and the one expected on the value path. The second test reads accepted text through read_args
 * and compares the records themselves, so a field read into the wrong place shows up there. Object
 * and array forms are covered in both. The tests share only constants and the id helper, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/ops/log.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::read_args;

// Builds the typed id that records are compared with. The text has to name an outline item, such
// as o7.0, because the result of typed_id is dereferenced at once.
ElementId item(std::string_view text) { return *typed_id<IdKind::OutlineItem>(std::string(text)); }

// Expected both for a map with two keys, such as before together with after, and for an empty map:
// a position written as a map must have exactly one key.
const std::string kSingleKey = "invalid value: map, expected map with a single key";
// Expected wherever an id with the p prefix stands in an outline item's place: the parent of an
// added item and the neighbour named by a position.
const std::string kNotAnOutlineItem = "expected a OutlineItem ID, found a Page ID";

// Every outline record and the values nested in it, with the paths' differences:
// surplus elements are told apart, and a one-key enum object takes {} for null on
// the buffered path only.
TEST(OutlineRecordsTest, EachRecordReadsOrIsRefusedWithTheExactMessage) {
  // Shared by the add and move tables, since both records need a position and neither has a
  // default for it.
  const std::string missing_at = "missing field `at`";
  // The message lists the fields in the same order as the columns of the array form, so parent is
  // column 0, at is 1, title 2, target 3 and style 4. Moving a field changes this text and the
  // meaning of the array rows together.
  const std::string unknown_key = "unknown field `colour`, expected one of `parent`, `at`, `title`, `target`, `style`";
  // Variant names are matched with their case. The capitalised name is refused with this one
  // message whether it comes as a plain string or as the key of a map.
  const std::string unknown_first = "unknown variant `First`, expected one of `first`, `last`, `before`, `after`";
  // The length in a too-short array's message is the column that could not be filled, not the
  // number of elements given. With an empty array the optional parent is passed over and column 1
  // is missing, hence 1; with a null and "last" the title in column 2 is missing, hence 2. A
  // too-long array reports its real length, 6, worded differently on each path. A null style is
  // refused here, although the style may be left out.
  expect_both_paths(
      "addOutlineItem",
      {
          {R"({"at":"last","title":"Intro","target":{"named":"intro"}})", "", ""},
          {R"({"parent":null,"at":"last","title":"Intro","target":{"named":"intro"}})", "", ""},
          {R"({"parent":"o2.0","at":"first","title":"","target":{"uri":""},"style":{}})", "", ""},
          // The first required key missing, in column order.
          {"{}", missing_at, missing_at},
          {R"({"target":{"uri":""},"title":"t"})", missing_at, missing_at},
          {R"({"at":"last","target":{"uri":""}})", "missing field `title`", "missing field `title`"},
          {R"({"at":"last","title":"t"})", "missing field `target`", "missing field `target`"},
          // An unknown key is reported before a missing one.
          {R"({"colour":"#000000"})", unknown_key, unknown_key},
          {R"({"at":"last","title":"t","target":{"uri":""},"style":null})",
           "invalid type: null, expected struct OutlineStyle", "invalid type: null, expected struct OutlineStyle"},
          {R"({"parent":"p2.0","at":"last","title":"t","target":{"uri":""}})", kNotAnOutlineItem, kNotAnOutlineItem},
          {R"({"at":"last","title":null,"target":{"uri":""}})", "invalid type: null, expected a string",
           "invalid type: null, expected a string"},
          // Column 0 is optional: an empty array misses `at`, in column 1.
          {"[]", "invalid length 1, expected struct AddOutlineItem with 5 elements",
           "invalid length 1, expected struct AddOutlineItem with 5 elements"},
          {R"([null,"last"])", "invalid length 2, expected struct AddOutlineItem with 5 elements",
           "invalid length 2, expected struct AddOutlineItem with 5 elements"},
          {R"([null,"last","Intro",{"named":"intro"}])", "", ""},
          {R"([null,"last","Intro",{"named":"intro"},[],1])", "invalid length 6, expected 5 elements in sequence",
           "invalid length 6, expected fewer elements in array"},
          {R"("Intro")", "invalid type: string \"Intro\", expected struct AddOutlineItem",
           "invalid type: string \"Intro\", expected struct AddOutlineItem"},
      });

  // The position, through the `at` of a move.
  const auto move_to = [](std::string_view at) {
    // Splices raw JSON into the text, so the argument must bring its own quotes: "first" with its
    // quotes gives {"item":"o7.0","at":"first"}. The item is fixed and valid, which leaves the
    // position as the only thing a row can be refused for.
    return std::string(R"({"item":"o7.0","at":)") + std::string(at) + "}";
  };
  // The two messages are separate columns because the paths disagree on one row, the empty map
  // given to last. First and last carry no value and may be written as a bare string; before and
  // after carry an id, so the bare string before is refused as a unit variant.
  const struct {
    std::string_view at;
    std::string buffered;
    std::string value;
  } positions[] = {
      {R"("first")", "", ""},
      {R"({"first":null})", "", ""},
      {R"({"last":{}})", "", "invalid type: map, expected unit"},
      {R"({"first":1})", "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit"},
      {R"({"before":"o8.0"})", "", ""},
      {R"({"after":"o8.0"})", "", ""},
      {R"("before")", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"before":null})", "invalid type: null, expected a string", "invalid type: null, expected a string"},
      {R"({"after":"p8.0"})", kNotAnOutlineItem, kNotAnOutlineItem},
      {R"({"before":"o8.0","after":"o9.0"})", kSingleKey, kSingleKey},
      {"{}", kSingleKey, kSingleKey},
      {R"("First")", unknown_first, unknown_first},
      {R"({"First":null})", unknown_first, unknown_first},
      {"0", "invalid type: integer `0`, expected string or map", "invalid type: integer `0`, expected string or map"},
      {"null", "invalid type: null, expected string or map", "invalid type: null, expected string or map"},
      {R"(["before","o8.0"])", "invalid type: sequence, expected string or map",
       "invalid type: sequence, expected string or map"},
  };
  // One table row per call keeps each position text a case of its own.
  for (const auto& row : positions) {
    expect_both_paths("moveOutlineItem", {{move_to(row.at), row.buffered, row.value}});
  }

  // Array columns are item, parent, at. With two elements "last" is read as the parent and fails
  // as an id before the missing position is noticed. With a null in the parent's place the reader
  // gets as far as column 2 and reports length 2.
  expect_both_paths(
      "moveOutlineItem",
      {
          {R"({"item":"o7.0","parent":"o7.0","at":"last"})", "", ""},
          {R"({"item":"o7.0","parent":null,"at":"last"})", "", ""},
          {R"({"item":"o7.0"})", missing_at, missing_at},
          {R"({"at":"last"})", "missing field `item`", "missing field `item`"},
          {R"({"item":null,"at":"last"})", "invalid type: null, expected a string",
           "invalid type: null, expected a string"},
          // Two elements put "last" in the parent's column.
          {R"(["o7.0","last"])", "not a osmira ID", "not a osmira ID"},
          {R"(["o7.0",null,"last"])", "", ""},
          {R"(["o7.0",null])", "invalid length 2, expected struct MoveOutlineItem with 3 elements",
           "invalid length 2, expected struct MoveOutlineItem with 3 elements"},
      });

  // Only the item is required, so an empty array already fails in column 0 and reports length 0,
  // where the add record reports 1. The nested style follows its own column order of color, bold,
  // italic: four elements are one too many and give length 4, not a length counted in the outer
  // array. A colour with four hex digits is refused, as six are needed.
  expect_both_paths(
      "updateOutlineItem",
      {
          {R"({"item":"o7.0"})", "", ""},
          {R"({"item":"o7.0","title":null,"target":null,"style":null,"open":null})", "", ""},
          {R"({"item":"o7.0","title":"","open":false,"style":{"color":"#336699","italic":true}})", "", ""},
          {R"(["o7.0"])", "", ""},
          {R"(["o7.0",null,null,null,true])", "", ""},
          {"{}", "missing field `item`", "missing field `item`"},
          {"[]", "invalid length 0, expected struct UpdateOutlineItem with 5 elements",
           "invalid length 0, expected struct UpdateOutlineItem with 5 elements"},
          {R"(["o7.0",null,null,null,true,1])", "invalid length 6, expected 5 elements in sequence",
           "invalid length 6, expected fewer elements in array"},
          {R"({"item":"o7.0","open":"yes"})", "invalid type: string \"yes\", expected a boolean",
           "invalid type: string \"yes\", expected a boolean"},
          {R"({"item":"o7.0","expanded":true})",
           "unknown field `expanded`, expected one of `item`, `title`, `target`, `style`, `open`",
           "unknown field `expanded`, expected one of `item`, `title`, `target`, `style`, `open`"},
          // The style's own fields keep their rules inside the update.
          {R"({"item":"o7.0","style":{"bold":null}})", "invalid type: null, expected a boolean",
           "invalid type: null, expected a boolean"},
          {R"({"item":"o7.0","style":{"color":"#FF88"}})", "a colour is \"#rrggbb\"", "a colour is \"#rrggbb\""},
          {R"({"item":"o7.0","style":{"colour":"#FF8800"}})",
           "unknown field `colour`, expected one of `color`, `bold`, `italic`",
           "unknown field `colour`, expected one of `color`, `bold`, `italic`"},
          {R"({"item":"o7.0","style":[null,true]})", "", ""},
          {R"({"item":"o7.0","style":[null,true,false,true]})", "invalid length 4, expected 3 elements in sequence",
           "invalid length 4, expected fewer elements in array"},
          {R"({"item":"o7.0","style":"bold"})", "invalid type: string \"bold\", expected struct OutlineStyle",
           "invalid type: string \"bold\", expected struct OutlineStyle"},
      });

  // With two variants the message joins them by "or"; the longer lists above use "expected one
  // of".
  const std::string unknown_mode = "unknown variant `Promote`, expected `delete` or `promote`";
  // The children mode has no default: leaving it out is a missing field, and null is refused as
  // neither string nor map. Deleting therefore needs an explicit choice between delete and
  // promote.
  expect_both_paths(
      "deleteOutlineItem",
      {
          {R"({"item":"o7.0","children":"promote"})", "", ""},
          {R"(["o7.0","delete"])", "", ""},
          {R"({"item":"o7.0","children":{"promote":null}})", "", ""},
          {R"({"item":"o7.0","children":{"promote":{}}})", "", "invalid type: map, expected unit"},
          {R"({"item":"o7.0"})", "missing field `children`", "missing field `children`"},
          {R"({"item":"o7.0","children":null})", "invalid type: null, expected string or map",
           "invalid type: null, expected string or map"},
          {R"({"item":"o7.0","children":"Promote"})", unknown_mode, unknown_mode},
          {R"(["o7.0"])", "invalid length 1, expected struct DeleteOutlineItem with 2 elements",
           "invalid length 1, expected struct DeleteOutlineItem with 2 elements"},
          {R"(["o7.0","delete",1])", "invalid length 3, expected 2 elements in sequence",
           "invalid length 3, expected fewer elements in array"},
      });
}

TEST(OutlineRecordsTest, RecordsHoldWhatTheArgumentsSay) {
  // The alternative is picked by index rather than by its type, so the constant states which kind
  // of target is meant.
  const LinkTarget intro(std::in_place_index<kNamedTarget>, json::Newtype<std::string>{"intro"});
  // The record that three differently written texts must give. Its empty parent and default style
  // are what the reader fills in when those keys are left out.
  const AddOutlineItem top{std::nullopt, OutlineLast{}, "Intro", intro, OutlineStyle{}};
  EXPECT_EQ(read_args<OpKind::AddOutlineItem>(R"({"at":"last","title":"Intro","target":{"named":"intro"}})"), top);
  // Four elements are enough: the style in column 4 is absent and gets its default, just as in the
  // object form.
  EXPECT_EQ(read_args<OpKind::AddOutlineItem>(R"([null,"last","Intro",{"named":"intro"}])"), top);
  // A repeated key counts with its last value.
  EXPECT_EQ(read_args<OpKind::AddOutlineItem>(
                R"({"title":"Draft","at":"last","title":"Intro","target":{"uri":"x"},"target":{"named":"intro"}})"),
            top);

  // The two adjacent raw strings are joined into one JSON text. The uri target holds a space,
  // which must come through unescaped and unchanged.
  const auto styled = read_args<OpKind::AddOutlineItem>(
      R"({"parent":"o2.0","at":{"after":"o5.0"},"title":"B","target":{"uri":"https://e.example/a b"},)"
      R"("style":{"color":"#FF8800","bold":true}})");
  EXPECT_EQ(styled.parent, item("o2.0"));
  // The index is asserted before std::get, which would throw on another alternative; the assertion
  // ends the test with a readable failure instead.
  ASSERT_EQ(styled.at.index(), kOutlineAfter);
  EXPECT_EQ(std::get<kOutlineAfter>(styled.at).value.id, item("o5.0"));
  ASSERT_EQ(styled.target.index(), kUriTarget);
  EXPECT_EQ(std::get<kUriTarget>(styled.target).value, "https://e.example/a b");
  // FF, 88 and 00 are 255, 136 and 0. Italic is not in the text and stays false.
  EXPECT_EQ(styled.style, (OutlineStyle{Rgb{255, 136, 0}, true, false}));

  // An update keeps every property it is not given; an empty title is one.
  EXPECT_EQ(read_args<OpKind::UpdateOutlineItem>(R"({"item":"o7.0","title":null,"style":null})"),
            (UpdateOutlineItem{item("o7.0"), std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  // Columns are item, title, target, style, open. A style object whose only colour is null is
  // still a given style and reads as a default OutlineStyle, unlike a null style, which reads as
  // no value. Likewise false for open is a value and not an absence.
  const auto update = read_args<OpKind::UpdateOutlineItem>(R"(["o7.0","",null,{"color":null},false])");
  EXPECT_EQ(update, (UpdateOutlineItem{item("o7.0"), "", std::nullopt, OutlineStyle{}, false}));

  // The null is needed to hold the parent's column, so that the position lands in the third one.
  const auto before = read_args<OpKind::MoveOutlineItem>(R"(["o7.0",null,{"before":"o8.0"}])");
  EXPECT_EQ(before.parent, std::nullopt);
  ASSERT_EQ(before.at.index(), kOutlineBefore);
  EXPECT_EQ(std::get<kOutlineBefore>(before.at).value.id, item("o8.0"));

  // The lower-case text maps to the enum value; the first test shows that the capitalised spelling
  // is refused.
  EXPECT_EQ(read_args<OpKind::DeleteOutlineItem>(R"({"item":"o7.0","children":"promote"})"),
            (DeleteOutlineItem{item("o7.0"), OutlineChildrenMode::Promote}));
}

}  // namespace
}  // namespace osmirapdf::ops
