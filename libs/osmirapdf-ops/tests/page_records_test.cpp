// The records of the page order and page label operations, read on both paths with
// the exact refusal texts, and what the records hold once read.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "osmirapdf/ops/log.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace page_records {

using testing::expect_both_paths;
using testing::read_args;

// Reads the JSON arguments of the page operations into records and checks either the exact refusal
// or the values held. Each row given to expect_both_paths has an argument text, then the message
// expected from the buffered path and the one from the value path, where an empty message means
// the text is read. Where the paths agree the message stands twice, so a row with two different
// texts marks a real difference between them. Arguments may be an object with named fields or an
// array with the fields in order. The tests of held values use read_args, which returns the typed
// record.
ElementId page(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }

// A choice that carries a value is written as an object with one key, so a position that gives
// both before and after is refused with this text.
const std::string kSingleKey = "invalid value: map, expected map with a single key";

TEST(PageRecordsTest, PageOrderRecordsReadOrAreRefusedWithTheExactMessage) {
  const std::string size = R"("size":{"width":612,"height":792})";
  // Both parameters are raw JSON, so a caller brings its own quotes and can pass values a typed
  // parameter could not hold, such as 1.5 or -1 for the count. With "end" in quotes and 1 it
  // yields at "end", count 1, the size above and rotate 0.
  const auto insert = [&](std::string_view at, std::string_view count) {
    return std::string(R"({"at":)") + std::string(at) + R"(,"count":)" + std::string(count) + "," + size +
           R"(,"rotate":0})";
  };
  // An array that is too short is refused with the record's name and its number of fields. Three
  // elements give "invalid length 3, expected struct InsertBlankPages with 4 elements" on both
  // paths.
  const std::string insert_elements = "struct InsertBlankPages with 4 elements";
  // The count is read as u32, so 4294967296, which is 2 to the power 32, is the first value too
  // large. A whole number out of range is an invalid value, while 1.5 is an invalid type. With
  // several fields missing, the error names the first in the record's order: {} reports `at`. The
  // paths differ here only for an array that is too long, where each has its own wording. The size
  // may itself be an object or an array of two.
  expect_both_paths(
      "insertBlankPages",
      {
          {insert(R"("end")", "1"), "", ""},
          // The operation, not the record, keeps the count in range.
          {insert(R"("start")", "0"), "", ""},
          {insert(R"("start")", "20000"), "", ""},
          {insert(R"("start")", "-1"), "invalid value: integer `-1`, expected u32",
           "invalid value: integer `-1`, expected u32"},
          {insert(R"("start")", "1.5"), "invalid type: floating point `1.5`, expected u32",
           "invalid type: floating point `1.5`, expected u32"},
          {insert(R"("start")", "4294967296"), "invalid value: integer `4294967296`, expected u32",
           "invalid value: integer `4294967296`, expected u32"},
          {R"({"at":"end","count":1,"size":{"width":612,"height":792}})", "missing field `rotate`",
           "missing field `rotate`"},
          {"{}", "missing field `at`", "missing field `at`"},
          {R"({"rotate":0,"size":{"width":1,"height":1},"count":1})", "missing field `at`", "missing field `at`"},
          {R"({"at":"end","count":1,"size":{"width":612,"height":792},"rotate":45})",
           "invalid value: integer `45`, expected 0, 90, 180 or 270",
           "invalid value: integer `45`, expected 0, 90, 180 or 270"},
          {R"({"at":"end","count":1,"size":{"width":612,"height":792},"rotate":360})",
           "invalid value: integer `360`, expected 0, 90, 180 or 270",
           "invalid value: integer `360`, expected 0, 90, 180 or 270"},
          {R"({"at":"end","count":1,"size":{"width":612},"rotate":0})", "missing field `height`",
           "missing field `height`"},
          {R"({"at":"end","count":1,"size":{"width":612,"height":null},"rotate":0})",
           "invalid type: null, expected f64", "invalid type: null, expected f64"},
          {R"({"at":"end","count":1,"size":[612],"rotate":0})", "invalid length 1, expected struct Wire with 2 elements",
           "invalid length 1, expected struct Wire with 2 elements"},
          {R"({"at":"end","count":1,"size":"A4","rotate":0})", "invalid type: string \"A4\", expected struct Wire",
           "invalid type: string \"A4\", expected struct Wire"},
          {R"({"at":"end","count":1,"size":{"width":612,"height":792,"depth":1},"rotate":0})",
           "unknown field `depth`, expected `width` or `height`", "unknown field `depth`, expected `width` or `height`"},
          {R"({"at":"end","count":1,"size":[0.5,1e3],"rotate":270,"pages":[]})",
           "unknown field `pages`, expected one of `at`, `count`, `size`, `rotate`",
           "unknown field `pages`, expected one of `at`, `count`, `size`, `rotate`"},
          {R"(["end",1,[612,792],90])", "", ""},
          {R"(["end",1,[612,792]])", "invalid length 3, expected " + insert_elements,
           "invalid length 3, expected " + insert_elements},
          {R"(["end",1,[612,792],90,1])", "invalid length 5, expected 4 elements in sequence",
           "invalid length 5, expected fewer elements in array"},
      });

  // The position, through the `at` of an insertion.
  const struct {
    // Raw JSON for the position. Start and end stand as bare names or as a key with null, while
    // before and after need a page and so must be an object. The letter of an ID gives its kind: p
    // is a page, and a and o are refused as an annotation and an outline item. Names are matched
    // with their case, so "Start" is unknown.
    std::string_view at;
    // The paths part in one row: {"start":{}} is read by the buffered path and refused by the
    // value path, which accepts only null there.
    std::string buffered;
    std::string value;
  } positions[] = {
      {R"("start")", "", ""},
      {R"({"start":null})", "", ""},
      {R"({"start":{}})", "", "invalid type: map, expected unit"},
      {R"({"end":1})", "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit"},
      {R"({"before":"p3.0"})", "", ""},
      {R"({"after":"p3.0"})", "", ""},
      {R"("after")", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"after":"a3.0"})", "expected a Page ID, found a Annot ID", "expected a Page ID, found a Annot ID"},
      {R"({"after":"o3.0"})", "expected a Page ID, found a OutlineItem ID",
       "expected a Page ID, found a OutlineItem ID"},
      {R"({"before":"x"})", "not a osmira ID", "not a osmira ID"},
      {R"({"before":"p3.0","after":"p4.0"})", kSingleKey, kSingleKey},
      {R"("Start")", "unknown variant `Start`, expected one of `start`, `end`, `before`, `after`",
       "unknown variant `Start`, expected one of `start`, `end`, `before`, `after`"},
      {"3", "invalid type: integer `3`, expected string or map", "invalid type: integer `3`, expected string or map"},
      {"null", "invalid type: null, expected string or map", "invalid type: null, expected string or map"},
  };
  // The count is fixed at 1 and the other fields are valid, so a refusal can come only from the
  // position.
  for (const auto& row : positions) expect_both_paths("insertBlankPages", {{insert(row.at, "1"), row.buffered, row.value}});

  // Repeated pages and an empty list are read without complaint, because the operation settles
  // both later. The IDs are checked only for form and kind, as there is no document here to look
  // them up in. Both fields are required, and `at`, the name an insertion uses for its position,
  // is unknown here.
  expect_both_paths(
      "movePages",
      {
          {R"({"pages":["p3.0","p1.0","p3.0"],"to":"start"})", "", ""},
          {R"({"pages":[],"to":{"after":"p2.0"}})", "", ""},
          {R"([["p3.0"],"end"])", "", ""},
          {R"({"pages":["p3.0"]})", "missing field `to`", "missing field `to`"},
          {R"({"to":"end"})", "missing field `pages`", "missing field `pages`"},
          {R"({"pages":"p3.0","to":"end"})", "invalid type: string \"p3.0\", expected a sequence",
           "invalid type: string \"p3.0\", expected a sequence"},
          {R"({"pages":["a3.0"],"to":"end"})", "expected a Page ID, found a Annot ID",
           "expected a Page ID, found a Annot ID"},
          {R"({"pages":[3],"to":"end"})", "invalid type: integer `3`, expected a string",
           "invalid type: integer `3`, expected a string"},
          {R"([["p3.0"]])", "invalid length 1, expected struct MovePages with 2 elements",
           "invalid length 1, expected struct MovePages with 2 elements"},
          {R"({"pages":[],"to":"end","at":"end"})", "unknown field `at`, expected `pages` or `to`",
           "unknown field `at`, expected `pages` or `to`"},
      });

  // With a single field, the array form needs two pairs of brackets: [["p2.0"]] is a record with
  // one page. A lone [] is a record without its field and is refused, while an empty selection is
  // written {"pages":[]}. The messages use the singular "1 element" for this record.
  expect_both_paths(
      "reversePages",
      {
          {R"({"pages":["p2.0","p4.0","p5.0"]})", "", ""},
          {R"([["p2.0"]])", "", ""},
          {R"({"pages":[]})", "", ""},
          {"[]", "invalid length 0, expected struct ReversePages with 1 element",
           "invalid length 0, expected struct ReversePages with 1 element"},
          {"{}", "missing field `pages`", "missing field `pages`"},
          {R"({"pages":null})", "invalid type: null, expected a sequence", "invalid type: null, expected a sequence"},
          {R"([["p2.0"],1])", "invalid length 2, expected 1 element in sequence",
           "invalid length 2, expected fewer elements in array"},
          {R"("p2.0")", "invalid type: string \"p2.0\", expected struct ReversePages",
           "invalid type: string \"p2.0\", expected struct ReversePages"},
      });
}

TEST(PageRecordsTest, PageLabelRecordsReadOrAreRefusedWithTheExactMessage) {
  // Shared end of the messages for an unknown style. The names are matched with their case, so
  // "Decimal" is refused although "decimal" is known.
  const std::string styles = "expected one of `decimal`, `upperRoman`, `lowerRoman`, `upperLetters`, `lowerLetters`";
  // Only the page of a range is required. The style may be null, which reads like leaving it out,
  // but prefix and first refuse null even though they too may be left out. The style is a plain
  // string, so {"decimal":null} is refused, although a position accepts that form. A first number
  // of 0 is read here and refused later by the operation, with invalid-label-ranges. As an array,
  // a range gives page, style, prefix and first in that order, and may stop after the style.
  expect_both_paths(
      "setPageLabels",
      {
          {R"({"ranges":[]})", "", ""},
          {R"([[]])", "", ""},
          {"{}", "missing field `ranges`", "missing field `ranges`"},
          {R"({"ranges":null})", "invalid type: null, expected a sequence", "invalid type: null, expected a sequence"},
          {R"({"ranges":[{"page":"p1.0"}]})", "", ""},
          {R"({"ranges":[{"page":"p1.0","style":null,"prefix":"A-"}]})", "", ""},
          {R"({"ranges":[["p1.0","lowerRoman"],["p4.0","decimal","",5]]})", "", ""},
          {R"({"ranges":[{"page":"p1.0","first":0}]})", "", ""},
          {R"({"ranges":[{"page":"p1.0","style":"Decimal"}]})", "unknown variant `Decimal`, " + styles,
           "unknown variant `Decimal`, " + styles},
          {R"({"ranges":[{"page":"p1.0","style":{"decimal":null}}]})", "invalid type: map, expected a string",
           "invalid type: map, expected a string"},
          {R"({"ranges":[{"page":"p1.0","style":0}]})", "invalid type: integer `0`, expected a string",
           "invalid type: integer `0`, expected a string"},
          {R"({"ranges":[{"page":"p1.0","prefix":null}]})", "invalid type: null, expected a string",
           "invalid type: null, expected a string"},
          {R"({"ranges":[{"page":"p1.0","first":null}]})", "invalid type: null, expected u32",
           "invalid type: null, expected u32"},
          {R"({"ranges":[{"page":"p1.0","first":-1}]})", "invalid value: integer `-1`, expected u32",
           "invalid value: integer `-1`, expected u32"},
          {R"({"ranges":[{"page":"p1.0","first":4294967296}]})", "invalid value: integer `4294967296`, expected u32",
           "invalid value: integer `4294967296`, expected u32"},
          {R"({"ranges":[{"page":"p1.0","first":2.5}]})", "invalid type: floating point `2.5`, expected u32",
           "invalid type: floating point `2.5`, expected u32"},
          {R"({"ranges":[["p1.0","lowerRoman","",5,6]]})", "invalid length 5, expected 4 elements in sequence",
           "invalid length 5, expected fewer elements in array"},
          {R"({"ranges":[{"page":"a1.0"}]})", "expected a Page ID, found a Annot ID",
           "expected a Page ID, found a Annot ID"},
          {R"({"ranges":[{"page":"p1.0","start":3}]})",
           "unknown field `start`, expected one of `page`, `style`, `prefix`, `first`",
           "unknown field `start`, expected one of `page`, `style`, `prefix`, `first`"},
          {R"({"ranges":[{"style":"decimal"}]})", "missing field `page`", "missing field `page`"},
          {R"({"ranges":["p1.0"]})", "invalid type: string \"p1.0\", expected struct PageLabelRange",
           "invalid type: string \"p1.0\", expected struct PageLabelRange"},
      });
}

TEST(PageRecordsTest, RotationAndBoxRecordsReadOrAreRefusedWithTheExactMessage) {
  // An angle is checked in two steps. It is first read as u16, where -90 and 90.0 fail with
  // messages about that type. Only then is it held against the four allowed values, so 45 and 360
  // fail with this text.
  const std::string angle = "expected 0, 90, 180 or 270";
  // The mode may be left out, given as a bare name or as a key with null, but not as null itself.
  // The array form may stop after the angle, yet one that stops after the pages is refused with "3
  // elements", the full number of fields.
  expect_both_paths(
      "rotatePages",
      {
          {R"({"pages":["p3.0"],"angle":90})", "", ""},
          {R"({"pages":[],"angle":270,"mode":"turn"})", "", ""},
          {R"({"pages":[],"angle":0,"mode":{"set":null}})", "", ""},
          {R"([["p3.0"],180])", "", ""},
          {R"([["p3.0"],180,"turn"])", "", ""},
          {R"({"pages":[],"angle":45})", "invalid value: integer `45`, " + angle,
           "invalid value: integer `45`, " + angle},
          {R"({"pages":[],"angle":360})", "invalid value: integer `360`, " + angle,
           "invalid value: integer `360`, " + angle},
          {R"({"pages":[],"angle":-90})", "invalid value: integer `-90`, expected u16",
           "invalid value: integer `-90`, expected u16"},
          {R"({"pages":[],"angle":90.0})", "invalid type: floating point `90.0`, expected u16",
           "invalid type: floating point `90.0`, expected u16"},
          {R"({"pages":[]})", "missing field `angle`", "missing field `angle`"},
          {R"({"pages":[],"angle":90,"mode":"add"})", "unknown variant `add`, expected `set` or `turn`",
           "unknown variant `add`, expected `set` or `turn`"},
          {R"({"pages":[],"angle":90,"mode":null})", "invalid type: null, expected string or map",
           "invalid type: null, expected string or map"},
          {R"([[]])", "invalid length 1, expected struct RotatePages with 3 elements",
           "invalid length 1, expected struct RotatePages with 3 elements"},
      });

  // What happens to references is optional, and the page list is not. The choice is read like the
  // rotation mode: as a bare name or as a key with null, in exact case, and null in place of the
  // choice is refused. There is no word for every page, so "all" fails as a string where a
  // sequence belongs.
  expect_both_paths(
      "deletePages",
      {
          {R"({"pages":["p3.0"]})", "", ""},
          {R"([["p3.0"]])", "", ""},
          {R"({"pages":[],"references":"remove"})", "", ""},
          {R"([[],{"retarget":null}])", "", ""},
          {R"({"pages":[],"references":"Remove"})", "unknown variant `Remove`, expected `retarget` or `remove`",
           "unknown variant `Remove`, expected `retarget` or `remove`"},
          {R"({"pages":[],"references":null})", "invalid type: null, expected string or map",
           "invalid type: null, expected string or map"},
          {R"({"references":"remove"})", "missing field `pages`", "missing field `pages`"},
          {R"({"pages":"all"})", "invalid type: string \"all\", expected a sequence",
           "invalid type: string \"all\", expected a sequence"},
      });

  // A box is four numbers. Three of them, a string and a null media box all end in this text,
  // while five numbers get the wording for arrays that are too long, which differs between the
  // paths.
  const std::string length_4 = "expected an array of length 4";
  // Crop, bleed, trim and art accept null, but media does not, in the object form and in the array
  // form alike. In the array form the boxes stand in the order media, crop, bleed, trim, art and
  // may stop early, so [[],[]] is an empty selection with no box given. An error inside a box
  // names the number's type, as for the string "1".
  expect_both_paths(
      "setPageBoxes",
      {
          {R"({"pages":["p3.0"],"boxes":{}})", "", ""},
          {R"({"pages":[],"boxes":{"media":[0,0,612,792],"crop":null,"bleed":[1,2,3,4.5],"trim":null,"art":null}})",
           "", ""},
          {R"([[],[[0,0,1,1],null]])", "", ""},
          {R"([[],[]])", "", ""},
          {R"({"pages":[],"boxes":{"media":null}})", "invalid type: null, " + length_4,
           "invalid type: null, " + length_4},
          {R"([[],[null]])", "invalid type: null, " + length_4, "invalid type: null, " + length_4},
          {R"({"pages":[],"boxes":{"crop":[0,0,612]}})", "invalid length 3, " + length_4,
           "invalid length 3, " + length_4},
          {R"({"pages":[],"boxes":{"crop":[0,0,612,792,1]}})", "invalid length 5, expected 4 elements in sequence",
           "invalid length 5, expected fewer elements in array"},
          {R"({"pages":[],"boxes":{"trim":"A4"}})", "invalid type: string \"A4\", " + length_4,
           "invalid type: string \"A4\", " + length_4},
          {R"({"pages":[],"boxes":{"art":[0,0,"1",1]}})", "invalid type: string \"1\", expected f64",
           "invalid type: string \"1\", expected f64"},
          {R"({"pages":[],"boxes":{"bleed":[0,0,1,1],"box":[0,0,1,1]}})",
           "unknown field `box`, expected one of `media`, `crop`, `bleed`, `trim`, `art`",
           "unknown field `box`, expected one of `media`, `crop`, `bleed`, `trim`, `art`"},
          {R"({"pages":[]})", "missing field `boxes`", "missing field `boxes`"},
          {R"({"pages":[],"boxes":null})", "invalid type: null, expected struct PageBoxes",
           "invalid type: null, expected struct PageBoxes"},
          {R"([[]])", "invalid length 1, expected struct SetPageBoxes with 2 elements",
           "invalid length 1, expected struct SetPageBoxes with 2 elements"},
      });

  // Each margin may be left out but not null. Negative numbers and fractions are read, as the
  // record sets no range. The array form gives top, right, bottom, left and may stop early, so
  // [10,20] sets only the first two. The margins as a whole are required, even when they are
  // empty.
  expect_both_paths(
      "cropPages",
      {
          {R"({"pages":["p3.0"],"margins":{}})", "", ""},
          {R"({"pages":[],"margins":{"top":10,"right":20.5,"bottom":-1,"left":1e3}})", "", ""},
          {R"([[],[10,20]])", "", ""},
          {R"({"pages":[],"margins":{"top":null}})", "invalid type: null, expected f64",
           "invalid type: null, expected f64"},
          {R"({"pages":[],"margins":{"inner":1}})",
           "unknown field `inner`, expected one of `top`, `right`, `bottom`, `left`",
           "unknown field `inner`, expected one of `top`, `right`, `bottom`, `left`"},
          {R"({"pages":[],"margins":[1,2,3,4,5]})", "invalid length 5, expected 4 elements in sequence",
           "invalid length 5, expected fewer elements in array"},
          {R"({"margins":{}})", "missing field `pages`", "missing field `pages`"},
          {R"({"pages":[]})", "missing field `margins`", "missing field `margins`"},
      });
}

TEST(PageRecordsTest, RecordsHoldWhatTheArgumentsSay) {
  const auto inserted = read_args<OpKind::InsertBlankPages>(
      R"({"at":{"before":"p3.0"},"count":3,"size":{"width":0.5,"height":14400},"rotate":270})");
  // The index is asserted before the get below, since std::get throws when the variant holds
  // another alternative, and that would end the test without showing which one it was.
  ASSERT_EQ(inserted.at.index(), kPageBefore);
  EXPECT_EQ(std::get<kPageBefore>(inserted.at).value.id, page(3));
  EXPECT_EQ(inserted.count, 3u);
  EXPECT_EQ(inserted.size, (PageSize{0.5, 14400}));
  // The record holds quarter turns: 270 degrees are read as 3.
  EXPECT_EQ(inserted.rotate, Angle{3});
  // The form with null selects the same alternative as the bare name "start", the first one, at
  // index 0.
  EXPECT_EQ(read_args<OpKind::InsertBlankPages>(R"({"at":{"start":null},"count":1,"size":[1,2],"rotate":0})").at.index(),
            0u);

  // A page listed twice is kept for the operation to settle.
  const auto moved = read_args<OpKind::MovePages>(R"({"pages":["p3.0","p1.0","p3.0"],"to":{"after":"p2.0"}})");
  EXPECT_EQ(moved.pages, (std::vector{page(3), page(1), page(3)}));
  ASSERT_EQ(moved.to.index(), kPageAfter);
  EXPECT_EQ(std::get<kPageAfter>(moved.to).value.id, page(2));
  // The order of the request is kept in the record, so 5 stays before 2, even though the operation
  // itself puts pages by their places.
  EXPECT_EQ(read_args<OpKind::ReversePages>(R"([["p5.0","p2.0"]])").pages, (std::vector{page(5), page(2)}));

  const auto rotated = read_args<OpKind::RotatePages>(R"({"pages":["p4.0"],"angle":270})");
  EXPECT_EQ(rotated.pages, std::vector{page(4)});
  EXPECT_EQ(rotated.angle, Angle{3});
  // With no mode given, the first alternative is taken, and "turn" is the second.
  EXPECT_EQ(rotated.mode.index(), 0u);
  EXPECT_EQ(read_args<OpKind::RotatePages>(R"([[],90,"turn"])").mode.index(), 1u);

  // Leaving out the choice for references gives retarget. The pages stay in the order written, 4
  // before 3.
  EXPECT_EQ(read_args<OpKind::DeletePages>(R"([["p4.0","p3.0"]])"),
            (DeletePages{{page(4), page(3)}, ReferencesRetarget{}}));
  EXPECT_EQ(read_args<OpKind::DeletePages>(R"({"pages":[],"references":"remove"})").references.index(), 1u);

  // Corners in any order read as the lower-left and upper-right ones.
  const auto boxes = read_args<OpKind::SetPageBoxes>(
      R"({"pages":["p3.0"],"boxes":{"media":[612,792,0,0],"crop":[10,700,600,5],"trim":null}})");
  // Each axis is put in order on its own. The media box has both corners swapped, so 612, 792, 0,
  // 0 becomes 0, 0, 612, 792. In the crop box only the vertical pair is reversed, so 10, 700, 600,
  // 5 becomes 10, 5, 600, 700.
  EXPECT_EQ(boxes.boxes.media, (PageRect{0, 0, 612, 792}));
  EXPECT_EQ(boxes.boxes.crop, syntax::Patch<PageRect>::set(PageRect{10, 5, 600, 700}));
  // The boxes that may be removed have three states: a value sets, null clears, and a box left out
  // gives an untouched patch, as for bleed. The operation depends on null and absent staying
  // apart. The media box has only two states, given or not.
  EXPECT_EQ(boxes.boxes.trim, syntax::Patch<PageRect>::clear());
  EXPECT_EQ(boxes.boxes.bleed, syntax::Patch<PageRect>{});
  EXPECT_FALSE(read_args<OpKind::SetPageBoxes>(R"([[],[]])").boxes.media);

  // Margins fill in the order top, right, bottom, left, and those not given are 0.
  EXPECT_EQ(read_args<OpKind::CropPages>(R"([[],[10,20]])").margins, (CropMargins{10, 20, 0, 0}));
  EXPECT_EQ(read_args<OpKind::CropPages>(R"({"pages":[],"margins":{"left":40}})").margins, (CropMargins{0, 0, 0, 40}));

  const auto labels =
      read_args<OpKind::SetPageLabels>(R"({"ranges":[{"page":"p1.0"},["p4.0","lowerRoman"],)"
                                       R"({"page":"p7.0","style":null,"prefix":"A-","first":5}]})");
  // The first range shows the defaults: no style, an empty prefix and a first number of 1. The
  // second gets the last two defaults from a short array. In the third, a null style ends up the
  // same as one left out.
  EXPECT_EQ(labels.ranges, (std::vector<PageLabelRange>{{page(1), std::nullopt, "", 1},
                                                        {page(4), PageLabelStyle::LowerRoman, "", 1},
                                                        {page(7), std::nullopt, "A-", 5}}));
}

TEST(PageRecordsTest, ResizeAndOrientationRecordsReadOrAreRefusedWithTheExactMessage) {
  // The nine names run row by row from the top left. Their place in this list, counted from 0, is
  // the index of the anchor in the record, so center is 4 and bottomRight is 8.
  const std::string anchors =
      "expected one of `topLeft`, `top`, `topRight`, `left`, `center`, `right`, `bottomLeft`, `bottom`, "
      "`bottomRight`";
  // Scale carries nothing, so it may be a bare name or a key with null. Extend carries a body and
  // must be an object with one key, though the body may be empty. An unknown key inside that body,
  // such as "note", is passed over on both paths, while other records refuse unknown fields. A
  // body written as an array is read only by the buffered path, and even there two elements are
  // too many.
  expect_both_paths(
      "resizePages",
      {
          {R"({"pages":["p3.0"],"size":{"width":595,"height":842}})", "", ""},
          {R"([[],{"width":595,"height":842}])", "", ""},
          {R"({"pages":[],"size":[595,842],"mode":"scale"})", "", ""},
          {R"({"pages":[],"size":[595,842],"mode":{"scale":null}})", "", ""},
          {R"({"pages":[],"size":[595,842],"mode":{"extend":{}}})", "", ""},
          {R"({"pages":[],"size":[595,842],"mode":{"extend":{"anchor":"top","note":1}}})", "", ""},
          // The value path reads the body of "extend" as an object only.
          {R"({"pages":[],"size":[595,842],"mode":{"extend":["topLeft"]}})",
           "", "invalid type: sequence, expected struct variant"},
          {R"({"pages":[],"size":[595,842],"mode":{"extend":[]}})", "",
           "invalid type: sequence, expected struct variant"},
          {R"({"pages":[],"size":[595,842],"mode":"extend"})", "invalid type: unit variant, expected struct variant",
           "invalid type: unit variant, expected struct variant"},
          {R"({"pages":[],"size":[595,842],"mode":{"extend":null}})", "invalid type: null, expected struct variant",
           "invalid type: null, expected struct variant"},
          {R"({"pages":[],"size":[595,842],"mode":{"extend":["top","left"]}})",
           "invalid length 2, expected 1 element in sequence", "invalid type: sequence, expected struct variant"},
          {R"({"pages":[],"size":[595,842],"mode":{"extend":{"anchor":"middle"}}})",
           "unknown variant `middle`, " + anchors, "unknown variant `middle`, " + anchors},
          {R"({"pages":[],"size":[595,842],"mode":7})", "invalid type: integer `7`, expected string or map",
           "invalid type: integer `7`, expected string or map"},
          {R"({"pages":[],"size":[595,842],"mode":{"scale":null,"extend":{}}})",
           "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
          {R"({"pages":[],"size":[595,842],"mode":null})", "invalid type: null, expected string or map",
           "invalid type: null, expected string or map"},
          {R"([[]])", "invalid length 1, expected struct ResizePages with 3 elements",
           "invalid length 1, expected struct ResizePages with 3 elements"},
          {R"({"pages":[],"size":{"width":595}})", "missing field `height`", "missing field `height`"},
          {R"({"pages":[],"size":595})", "invalid type: integer `595`, expected struct Wire",
           "invalid type: integer `595`, expected struct Wire"},
      });
  // A mode left out takes the first alternative, at index 0; extend is the second.
  EXPECT_EQ(read_args<OpKind::ResizePages>(R"([[],[595,842]])").mode.index(), 0u);
  const auto extend = read_args<OpKind::ResizePages>(R"([[],[595,842],{"extend":{}}])");
  // Asserted before the get below, which throws if the mode is not the extend alternative.
  ASSERT_EQ(extend.mode.index(), 1u);
  // An empty body still gives an anchor, the middle one of the nine.
  EXPECT_EQ(std::get<ResizeExtend>(extend.mode).anchor.index(), 4u);  // center
  EXPECT_EQ(std::get<ResizeExtend>(
                read_args<OpKind::ResizePages>(R"([[],[595,842],{"extend":{"anchor":"bottomRight"}}])").mode)
                .anchor.index(),
            8u);

  // The orientation is required and the method may be left out. Both are read as a bare name or as
  // a key with null, and the names are matched in full and with their case: "Landscape" is
  // refused, and so is "swap", which is only the beginning of `swapBox`. An array that holds just
  // the pages fails with the full number of fields, 3, although two would be enough for the object
  // form.
  expect_both_paths(
      "setOrientation",
      {
          {R"({"pages":["p3.0"],"orientation":"landscape"})", "", ""},
          {R"([[],"portrait","swapBox"])", "", ""},
          {R"({"pages":[],"orientation":{"portrait":null},"method":{"rotate":null}})", "", ""},
          {R"({"pages":[],"orientation":"Landscape"})",
           "unknown variant `Landscape`, expected `portrait` or `landscape`",
           "unknown variant `Landscape`, expected `portrait` or `landscape`"},
          {R"({"pages":[],"orientation":"portrait","method":"swap"})",
           "unknown variant `swap`, expected `rotate` or `swapBox`",
           "unknown variant `swap`, expected `rotate` or `swapBox`"},
          {R"({"pages":[]})", "missing field `orientation`", "missing field `orientation`"},
          {R"([[]])", "invalid length 1, expected struct SetOrientation with 3 elements",
           "invalid length 1, expected struct SetOrientation with 3 elements"},
      });
  const auto orientation = read_args<OpKind::SetOrientation>(R"({"pages":[],"orientation":"landscape"})");
  // Landscape is the second alternative after portrait. The method, left out here, takes the first
  // of its own, at index 0.
  EXPECT_EQ(orientation.orientation.index(), 1u);
  EXPECT_EQ(orientation.method.index(), 0u);
}

}  // namespace page_records
}  // namespace
}  // namespace osmirapdf::ops
