/*
 * Builds small PDFs in memory from lists of object bodies, reads their outline with read_outline
 * and checks the flat item list, its links and identifiers, and the warnings left on the reader.
 * The first body in a list is object 1 and the next object 2, so a reference such as 3 0 R means
 * the third string. Warnings gather on the reader while the outline is read, so they are compared
 * after read_outline has run. Damaged outlines still give a model with warnings, while strict mode
 * and data that has not arrived give an error.
 */
#include "osmirapdf/model/outline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/warning.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;
using testing::open_withholding;

// Keeps the recorded order and repeats, so a comparison checks how many warnings were raised as
// well as which.
std::vector<cos::WarningCode> codes(const cos::Reader& reader) {
  std::vector<cos::WarningCode> out;
  for (const auto& w : cos::recorded_warnings(reader)) out.push_back(w.code());
  return out;
}

// An item with no Title, or one that is not a string, gives "?" and not a gap, so position i here
// is item i of the model.
std::vector<std::string> titles(const DocModel& model) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    const auto* t = outline_item_entry(model, i, "Title");
    out.push_back(t != nullptr && t->as_string() ? t->as_string()->to_bytes() : "?");
  }
  return out;
}

TEST(ReadOutlineTest, AbsentOrEmptyOutlinesReadEmpty) {
  struct Case {
    std::string catalog;
    std::vector<cos::WarningCode> warnings;
  };
  // Null counts as absent and a dictionary without First as an empty outline, both without a
  // warning. A value of the wrong type still reads as empty, but leaves InvalidEntry.
  const std::vector<Case> cases = {
      {"<< /Type /Catalog >>", {}},
      {"<< /Outlines null >>", {}},
      {"<< /Outlines << /Type /Outlines >> >>", {}},
      {"<< /Outlines 7 >>", {cos::WarningCode::InvalidEntry}},
  };
  for (const auto& c : cases) {
    const auto reader = open_objects({c.catalog});
    auto model = read_outline(reader);
    ASSERT_TRUE(model) << c.catalog;
    EXPECT_TRUE(model->items.empty()) << c.catalog;
    EXPECT_EQ(codes(reader), c.warnings) << c.catalog;
  }
}

TEST(ReadOutlineTest, TreeOrderLinksAndIdentifiers) {
  // 2: root; 3 (kids 5, 6) then 4; 6 holds a direct child under First.
  const auto reader = open_objects({
      "<< /Outlines 2 0 R >>",
      "<< /First 3 0 R /Last 4 0 R >>",
      "<< /Title (a) /First 5 0 R /Next 4 0 R >>",
      "<< /Title (b) >>",
      "<< /Title (a1) /Next 6 0 R >>",
      "<< /Title (a2) /First << /Title (a2x) /Next << /Title (a2y) >> >> >>",
  });
  auto model = read_outline(reader);
  ASSERT_TRUE(model);
  // An item's whole subtree comes before its next sibling: b is object 4, yet it lands at index 5
  // behind the four descendants of a.
  EXPECT_EQ(titles(*model), (std::vector<std::string>{"a", "a1", "a2", "a2x", "a2y", "b"}));
  EXPECT_EQ(model->roots, (std::vector<std::size_t>{0, 5}));
  EXPECT_EQ(model->items[0].children, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(model->items[2].children, (std::vector<std::size_t>{3, 4}));
  // Depth starts at 1 for the top level: a is 1, a2 is 2, a2y is 3.
  EXPECT_EQ(model->items[4].depth, 3u);
  EXPECT_EQ(model->items[0].id, ElementId::of_object(IdKind::OutlineItem, {3, 0}));
  // a2y is a direct dictionary with no number of its own, so its identifier is the enclosing
  // object 6 plus the keys walked from there. Next follows the sibling link from a2x, so the path
  // is First, Next.
  EXPECT_EQ(model->items[4].id,
            ElementId::of_object(IdKind::OutlineItem, {6, 0},
                                 {PathStep::name("First"), PathStep::name("Next")}));
  EXPECT_EQ(model->item_index.at(model->items[4].id), 4u);
  EXPECT_TRUE(codes(reader).empty());
}

TEST(ReadOutlineTest, DirectOutlinesTakeTheirPlaceInTheCatalogOrTrailer) {
  const auto reader = open_objects({"<< /Outlines << /First << /Title (x) >> >> >>"});
  auto model = read_outline(reader);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->items.size(), 1u);
  EXPECT_EQ(model->items[0].id,
            ElementId::of_object(IdKind::OutlineItem, {1, 0},
                                 {PathStep::name("Outlines"), PathStep::name("First")}));

  // Here the catalog itself is a direct dictionary in the trailer. No numbered object encloses the
  // item, so its path starts at the trailer with Root.
  testing::PdfFixture pdf;
  pdf.table("/Size 1 /Root << /Outlines << /First << /Title (t) >> >> >>");
  const auto in_trailer = testing::open_bytes(pdf.bytes());
  auto trailer_model = read_outline(in_trailer);
  ASSERT_TRUE(trailer_model);
  ASSERT_EQ(trailer_model->items.size(), 1u);
  EXPECT_EQ(trailer_model->items[0].id,
            ElementId::of_trailer(IdKind::OutlineItem, {PathStep::name("Root"),
                                                        PathStep::name("Outlines"),
                                                        PathStep::name("First")}));
}

TEST(ReadOutlineTest, CyclesAreCutOnceWithAWarning) {
  const auto loop = open_objects({
      "<< /Outlines 2 0 R >>",
      "<< /First 3 0 R >>",
      "<< /Title (a) /Next 4 0 R >>",
      "<< /Title (b) /Next 3 0 R >>",
  });
  auto model = read_outline(loop);
  ASSERT_TRUE(model);
  EXPECT_EQ(titles(*model), (std::vector<std::string>{"a", "b"}));
  const auto warnings = cos::recorded_warnings(loop);
  ASSERT_EQ(warnings.size(), 1u);
  // The warning carries the number of the item reached a second time, 3, and not that of item 4
  // whose Next points back to it.
  EXPECT_EQ(warnings[0], cos::Warning(cos::warning::OutlineCycle{3}));

  // A child pointing back at the outline root; a stale generation counts the same.
  const auto to_root = open_objects({
      "<< /Outlines 2 0 R >>",
      "<< /First 3 0 R >>",
      "<< /Title (a) /First 2 0 R /Next 3 5 R >>",
  });
  auto root_model = read_outline(to_root);
  ASSERT_TRUE(root_model);
  EXPECT_EQ(root_model->items.size(), 1u);
  // One warning for each link cut: First leads to the root 2, and Next to 3, which is matched by
  // number although the reference says generation 5.
  EXPECT_EQ(codes(to_root), (std::vector<cos::WarningCode>{cos::WarningCode::OutlineCycle,
                                                           cos::WarningCode::OutlineCycle}));
}

// Items 2.. nested `depth` levels below the root in object 1's Outlines.
std::vector<std::string> nested(std::size_t depth) {
  std::vector<std::string> bodies = {"<< /Outlines 2 0 R >>", "<< /First 3 0 R >>"};
  for (std::size_t level = 1; level <= depth; ++level) {
    // Level n is object n + 2, so its child is n + 3. The deepest level gets no First.
    const std::string next = level < depth ? " /First " + std::to_string(level + 3) + " 0 R" : "";
    // Only the first level has a sibling, the "last" item, which follows the deepest level: object
    // depth + 3, or 68 for a depth of 65.
    const std::string sibling = level == 1 ? " /Next " + std::to_string(depth + 3) + " 0 R" : "";
    bodies.push_back("<< /Title (" + std::to_string(level) + ")" + next + sibling + " >>");
  }
  bodies.push_back("<< /Title (last) >>");
  return bodies;
}

TEST(ReadOutlineTest, DepthIsBoundedByTheTreeLimit) {
  const auto deep = open_objects(nested(65));
  auto model = read_outline(deep);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->items.size(), 65u);  // levels 1..64 and the top-level sibling
  EXPECT_EQ(model->items[63].depth, 64u);
  const auto warnings = cos::recorded_warnings(deep);
  ASSERT_EQ(warnings.size(), 1u);
  // Level 65 is object 65 + 2 = 67, the first one past the limit. It is dropped with a single
  // warning, and the sibling of level 1 is still read.
  EXPECT_EQ(warnings[0], cos::Warning(cos::warning::OutlineItemSkipped{67}));

  cos::OpenOptions shallow;
  // With a limit of 1 only the top level survives: levels 2 and 3 are dropped, "last" is kept.
  shallow.limits.max_tree_depth = 1;
  const auto top_only = open_objects(nested(3), shallow);
  auto top_model = read_outline(top_only);
  ASSERT_TRUE(top_model);
  EXPECT_EQ(titles(*top_model), (std::vector<std::string>{"1", "last"}));

  // A very deep chain of siblings is read without recursion.
  std::vector<std::string> chain = {"<< /Outlines 2 0 R >>", "<< /First 3 0 R >>"};
  // Objects 3 to 5002 make 5000 siblings. The Next of the last one names object 5003, which does
  // not exist, and the items before it are still kept.
  for (std::uint32_t n = 3; n < 5003; ++n)
    chain.push_back("<< /Title (x) /Next " + std::to_string(n + 1) + " 0 R >>");
  const auto long_chain = open_objects(chain);
  auto chain_model = read_outline(long_chain);
  ASSERT_TRUE(chain_model);
  EXPECT_EQ(chain_model->roots.size(), 5000u);
}

TEST(ReadOutlineTest, BrokenItemsAreSkippedWithTheirSubtree) {
  const auto reader = open_objects({
      "<< /Outlines 2 0 R >>",
      "<< /First 3 0 R >>",
      "<< /Title (a) /First 9 0 R /Next 4 0 R >>",  // 9 does not exist
      "<< /Title (b) /First null /Next 5 0 R >>",
      "<< /Title (c) /Next (text) >>",
  });
  auto model = read_outline(reader);
  ASSERT_TRUE(model);
  EXPECT_EQ(titles(*model), (std::vector<std::string>{"a", "b", "c"}));
  // One warning is for the missing object 9 and one for the string given as Next. The null First
  // of b counts as no link and adds none. The items holding the bad links stay in the model.
  EXPECT_EQ(codes(reader), (std::vector<cos::WarningCode>{cos::WarningCode::OutlineItemSkipped,
                                                          cos::WarningCode::OutlineItemSkipped}));
}

TEST(ReadOutlineTest, StrictModeAndPendingDataEndTheWalk) {
  cos::OpenOptions strict;
  strict.strict = true;
  // An item whose Next points to itself. Outside strict mode such a cycle is cut with a warning;
  // here the same finding makes the whole read fail.
  const auto reader = open_objects({"<< /Outlines 2 0 R >>", "<< /First 3 0 R >>",
                                    "<< /Title (a) /Next 3 0 R >>"},
                                   strict);
  auto model = read_outline(reader);
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().kind(), cos::ReadError::Kind::Strict);

  // Data not yet available must come back as DataPending. A shorter outline would hide that the
  // read has to be repeated.
  const auto pending = open_withholding(
      {"<< /Outlines 2 0 R >>", "<< /First 3 0 R >>", "<< /Title (a) >>"}, 3);
  auto pending_model = read_outline(pending);
  ASSERT_FALSE(pending_model);
  EXPECT_EQ(pending_model.error().kind(), cos::ReadError::Kind::DataPending);
}

TEST(OutlineItemTest, CountColourAndUri) {
  // Items 0 to 4 are objects 3 to 7. Object 8 is an action and object 9 a count, both reached by
  // reference.
  const auto reader = open_objects({
      "<< /Outlines 2 0 R >>",
      "<< /First 3 0 R >>",
      "<< /Count 3 /C [1 0 0] /A << /S /URI /URI <41ff42> >> /Next 4 0 R >>",
      "<< /Count 0 /C [1 0] /A << /S /GoTo /D [0 /Fit] >> /Next 5 0 R >>",
      "<< /Count -2 /C [1 0 0 0] /A 8 0 R /Next 6 0 R >>",
      "<< /Count 2.0 /C [1 /x 0] /Next 7 0 R >>",
      "<< /Count 9 0 R /C [0 0.5 9 0 R] >>",
      "<< /S /URI /URI (http://x) >>",
      "4",
  });
  auto model = read_outline(reader);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->items.size(), 5u);
  // Only a positive integer Count means open: 3 does, 0 and -2 do not, nor does the real 2.0. The
  // last item's 9 0 R resolves to 4 and counts as open.
  const std::vector<bool> open = {true, false, false, false, true};
  for (std::size_t i = 0; i < open.size(); ++i) {
    EXPECT_EQ(outline_count(*model, i).value(), open[i]) << i;
    // Only item 0 has a usable colour. The others have two or four components, a name among them,
    // or a last component that resolves to 4.
    EXPECT_EQ(outline_item_color(*model, i).value().has_value(), i == 0) << i;
  }
  EXPECT_EQ(outline_item_color(*model, 0).value(), (std::array<double, 3>{1, 0, 0}));
  // The byte FF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. The literal is split
  // because B is a hex digit and would otherwise be read as part of the last escape.
  EXPECT_EQ(outline_item_uri(*model, 0).value(), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(outline_item_uri(*model, 1).value(), std::nullopt);
  EXPECT_EQ(outline_item_uri(*model, 2).value(), "http://x");
  // Index 9 is past the five items: the lookup gives a null pointer and the count reads as closed.
  EXPECT_EQ(outline_item_entry(*model, 9, "Count"), nullptr);
  EXPECT_FALSE(outline_count(*model, 9).value());
}

}  // namespace
}  // namespace osmirapdf::model
