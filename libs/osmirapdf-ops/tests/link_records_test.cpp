// The link records on both paths: the operation in object form (buffered) and in
// array form (the value path), with the exact refusal texts of each.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "osmirapdf/ops/log.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::read_args;

// Two accepted records are checked field by field before the table of refusals. Each table row
// holds the arguments, the text expected when the operation is in object form, and the text
// expected when it is in array form; an empty text means the arguments are accepted. The arguments
// themselves may be an object or an array on either path, so the two notions of array form are
// independent.
TEST(LinkRecordsTest, AddLinkReadsItsDefaultsAndRefusesWhatTheRulesRefuse) {
  // The corners come in the wrong order on purpose: x runs from 10 to 0 and y from 20 to 5.
  // Reading sorts each axis, which gives (0, 5) and (10, 20) below. An empty uri is still a valid
  // target.
  const AddLink plain = read_args<OpKind::AddLink>(R"({"page":"p3.0","rect":[10,20,0,5],"target":{"uri":""}})");
  EXPECT_EQ(plain.rect, (WireRect{0, 5, 10, 20}));
  // Left out, quads and marked become empty lists and not unset values, so a new link has no
  // separate state for "not given". UpdateLink differs here.
  EXPECT_TRUE(plain.quads.empty());
  EXPECT_TRUE(plain.marked.empty());
  EXPECT_FALSE(plain.contents || plain.nm);
  EXPECT_EQ(plain.target.index(), kUriTarget);

  // Points may mix both spellings within one quad, here two objects around two pairs, and rect may
  // be an object with named corners.
  const AddLink full = read_args<OpKind::AddLink>(
      R"({"page":"p3.0","rect":{"x0":1,"y0":2,"x1":3,"y1":4},)"
      R"("quads":[[{"x":1,"y":2},[3,4],[5,6],{"x":7,"y":8}]],"target":{"named":"ch2"},)"
      R"("contents":"Go","nm":"l1","marked":[4,4,0]})");
  // An assertion that stops the test, because the next line indexes the first quad.
  ASSERT_EQ(full.quads.size(), 1u);
  EXPECT_EQ(full.quads[0][3], (Point{7, 8}));
  // The list keeps its order and its duplicate 4, and 0 is a valid number; nothing is sorted or
  // merged while reading.
  EXPECT_EQ(full.marked, (std::vector<std::uint32_t>{4, 4, 0}));
  EXPECT_EQ(full.contents, "Go");

  // A valid target for the rows in object form that test another field, so that the field under
  // test is the only reason for a refusal.
  const std::string target = R"("target":{"uri":"u"})";
  // Quads and marked may be absent but not null. A marked number must fit in 32 unsigned bits:
  // 4294967296 is 2^32, one past the largest. A quad of three points fails with the same text on
  // both paths, while one of five points has a different text on each. In array arguments the
  // order is page, rect, quads, target, and what follows the target may be left out; without
  // quads, the target map lands where a sequence is due.
  expect_both_paths(
      "addLink",
      {
          {R"({"page":"p3.0","rect":[0,0,1,1]})", "missing field `target`", "missing field `target`"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"quads":null,)" + target + "}",
           "invalid type: null, expected a sequence", "invalid type: null, expected a sequence"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"marked":null,)" + target + "}",
           "invalid type: null, expected a sequence", "invalid type: null, expected a sequence"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"marked":[-1],)" + target + "}", "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u32"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"marked":[4294967296],)" + target + "}", "invalid value: integer `4294967296`, expected u32", "invalid value: integer `4294967296`, expected u32"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"marked":[1.5],)" + target + "}", "invalid type: floating point `1.5`, expected u32", "invalid type: floating point `1.5`, expected u32"},
          {R"({"page":"p3.0","rect":[0,0,1],)" + target + "}", "invalid length 3, expected struct Wire with 4 elements", "invalid length 3, expected struct Wire with 4 elements"},
          {R"({"page":"p3.0","rect":{"x0":0,"y0":0,"x1":1,"y1":1,"z":0},)" + target + "}", "unknown field `z`, expected one of `x0`, `y0`, `x1`, `y1`", "unknown field `z`, expected one of `x0`, `y0`, `x1`, `y1`"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"quads":[[[0,0],[1,0],[1,1]]],)" + target + "}", "invalid length 3, expected an array of length 4", "invalid length 3, expected an array of length 4"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"quads":[[[0,0],[1,0],[1,1],[0,1],[0,0]]],)" + target + "}", "invalid length 5, expected 4 elements in sequence", "invalid length 5, expected fewer elements in array"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"quads":[[[0],[1,0],[1,1],[0,1]]],)" + target + "}", "invalid length 1, expected struct Point with 2 elements", "invalid length 1, expected struct Point with 2 elements"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"quads":[[{"x":0,"y":0,"z":3},[1,0],[1,1],[0,1]]],)" + target + "}", "unknown field `z`, expected `x` or `y`", "unknown field `z`, expected `x` or `y`"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"quads":[7],)" + target + "}", "invalid type: integer `7`, expected an array of length 4", "invalid type: integer `7`, expected an array of length 4"},
          // The array form: target is the fourth element.
          {R"(["p3.0",[0,0,1,1],[],{"uri":"u"}])", "", ""},
          {R"(["p3.0",[0,0,1,1],{"uri":"u"}])", "invalid type: map, expected a sequence", "invalid type: map, expected a sequence"},
          {R"(["p3.0",[0,0,1,1]])", "invalid length 3, expected struct AddLink with 7 elements", "invalid length 3, expected struct AddLink with 7 elements"},
          {R"({"page":"a3.0","rect":[0,0,1,1],)" + target + "}", "expected a Page ID, found a Annot ID", "expected a Page ID, found a Annot ID"},
          // Targets.
          {R"({"page":"p3.0","rect":[0,0,1,1],"target":"uri"})", "invalid type: unit variant, expected newtype variant", "invalid type: unit variant, expected newtype variant"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"target":{"uri":"a","named":"b"}})", "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"target":{"named":null}})", "invalid type: null, expected a string", "invalid type: null, expected a string"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"target":{"destination":{"page":"p3.0","view":{"kind":"fit"}}}})", "", ""},
          {R"({"page":"p3.0","rect":[0,0,1,1],"target":{"destination":{"page":"p3.0","view":{"kind":"fit","top":1}}}})", "unknown field `top`, there are no fields", "unknown field `top`, there are no fields"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"target":{"destination":{"page":"p3.0",)"
           R"("view":{"kind":4,"left":0,"bottom":0,"right":1,"top":1}}}})", "", "invalid type: integer `4`, expected variant identifier"},
          {R"({"page":"p3.0","rect":[0,0,1,1],"target":{"destination":{"page":"p3.0","view":{"kind":"FitH"}}}})", "unknown variant `FitH`, expected one of `xyz`, `fit`, `fitH`, `fitV`, `fitR`, `fitB`, `fitBH`, `fitBV`", "unknown variant `FitH`, expected one of `xyz`, `fit`, `fitH`, `fitV`, `fitR`, `fitB`, `fitBH`, `fitBV`"},
      });
}

// For contents, an absent field means keep and null means clear, so the two must never be folded
// together. For rect, null reads the same as absent.
TEST(LinkRecordsTest, UpdateAndDeleteLinkReadTheirThreeStatesAndRefuseAPageId) {
  const UpdateLink keep = read_args<OpKind::UpdateLink>(R"({"link":"a7.0"})");
  EXPECT_TRUE(keep.contents.is_keep());
  // Unlike in AddLink, these are optional values: unset says that the update does not mention
  // them.
  EXPECT_FALSE(keep.rect || keep.quads || keep.target);
  EXPECT_TRUE(read_args<OpKind::UpdateLink>(R"({"link":"a7.0","contents":null})").contents.is_clear());
  // An empty list of quads is a value of its own and must stay distinct from no quads at all,
  // while the null rect ends up unset.
  const UpdateLink empty = read_args<OpKind::UpdateLink>(R"({"link":"a7.0","quads":[],"rect":null})");
  // Stops the test before the optional is dereferenced on the next line.
  ASSERT_TRUE(empty.quads);
  EXPECT_TRUE(empty.quads->empty());
  EXPECT_FALSE(empty.rect);
  // An update sorts the corners as an added link does: (5, 5) and (1, 1) become (1, 1) and (5, 5).
  EXPECT_EQ(read_args<OpKind::UpdateLink>(R"({"link":"a7.0","rect":[5,5,1,1]})").rect, (WireRect{1, 1, 5, 5}));

  // The first letter of an ID carries its kind, p for a page and a for an annotation, and a
  // well-formed ID of the wrong kind is refused while reading, before a document is involved.
  // Contents takes null, as above, but not a number.
  expect_both_paths("updateLink", {
                                      {R"({"link":"p7.0"})", "expected a Annot ID, found a Page ID", "expected a Annot ID, found a Page ID"},
                                      {R"({"link":"a7.0","contents":3})", "invalid type: integer `3`, expected a string", "invalid type: integer `3`, expected a string"},
                                  });
  // With a single field, the object path words its limit in the singular, "1 element", while the
  // array path uses the same general text as for an overlong quad.
  expect_both_paths("deleteLink", {
                                      {R"(["a7.0"])", "", ""},
                                      {R"(["a7.0",1])", "invalid length 2, expected 1 element in sequence", "invalid length 2, expected fewer elements in array"},
                                      {R"({"link":"p7.0"})", "expected a Annot ID, found a Page ID", "expected a Annot ID, found a Page ID"},
                                  });
}

}  // namespace
}  // namespace osmirapdf::ops
