/*
 * Checks how form fields are named, renamed and looked up, on small PDFs built from lists of
 * object bodies in which the first body is object 1. Downward, read_field_tree turns the form into
 * a map from qualified name to object id; upward, field_qualified_name starts at one object and
 * climbs its /Parent links. The last two tests need no PDF: free_partial_name works on a set of
 * taken names that it also updates, and the lookups run over hand-made records.
 */
#include "osmirapdf/model/form_fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

// A failed read is reported here and comes back as an empty map, so the caller's own comparison
// still runs.
FieldNameMap tree_of(const std::vector<std::string>& bodies) {
  const cos::Reader reader = open_objects(bodies);
  auto map = read_field_tree(reader);
  EXPECT_TRUE(map) << (map ? "" : map.error().message());
  return map ? *map : FieldNameMap{};
}

TEST(FieldTreeTest, QualifiedNamesDepthFirstFirstWins) {
  // Object 5 takes "a" and its kid 6 "a.b"; 7 has no /T, so 8 below it is "a.c". The later "a" in
  // 9 leaves the entry at 5, and the direct dictionary has no object id to map to.
  const FieldNameMap map = tree_of({
      "<< /AcroForm 2 0 R >>",
      "<< /Fields [5 0 R 9 0 R 5 0 R << /T (direct) >> 10 0 R] >>",
      "<< >>", "<< >>",
      "<< /T (a) /Kids [6 0 R 7 0 R] >>",
      "<< /T (b) /Parent 5 0 R >>",
      "<< /Kids [8 0 R] /Parent 5 0 R >>",
      "<< /T (c) /Parent 7 0 R >>",
      "<< /T (a) /Kids [11 0 R] >>",  // 9: a second "a"; its kid is still named
      "<< /T /name /Kids [12 0 R 10 0 R] >>",  // 10: a name as T adds nothing
      "<< /T <FEFF00E9> >>",                    // 11
      "<< /T (loose) /Kids [10 0 R] >>",        // 12: Kids cycle back to 10
  });
  // The UTF-16 string in object 11 comes out as UTF-8, hence the bytes C3 A9.
  const FieldNameMap expected = {
      {"a", {5, 0}}, {"a.b", {6, 0}}, {"a.c", {8, 0}}, {"a.\xC3\xA9", {11, 0}}, {"loose", {12, 0}}};
  EXPECT_EQ(map, expected);
}

TEST(FieldTreeTest, MissingOrOddFormsGiveNoNames) {
  EXPECT_TRUE(tree_of({"<< >>"}).empty());
  EXPECT_TRUE(tree_of({"<< /AcroForm 9 0 R >>"}).empty());
  EXPECT_TRUE(tree_of({"<< /AcroForm [1] >>"}).empty());
  // /Fields may itself be a reference to the array.
  EXPECT_EQ(tree_of({"<< /AcroForm << /Fields 2 0 R >> >>", "[3 0 R]", "<< /T (x) >>"}),
            (FieldNameMap{{"x", {3, 0}}}));
}

TEST(FieldTreeTest, NestingDeeperThanTheLimitIsNotRead) {
  cos::OpenOptions options;
  // Fields a, b and c fill the three levels; d on the fourth is left out without an error.
  options.limits.max_tree_depth = 3;
  const cos::Reader reader = open_objects(
      {"<< /AcroForm << /Fields [2 0 R] >> >>", "<< /T (a) /Kids [3 0 R] >>",
       "<< /T (b) /Kids [4 0 R] >>", "<< /T (c) /Kids [5 0 R] >>", "<< /T (d) >>"},
      options);
  auto map = read_field_tree(reader);
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (FieldNameMap{{"a", {2, 0}}, {"a.b", {3, 0}}, {"a.b.c", {4, 0}}}));
}

TEST(FieldQualifiedNameTest, WalksParentsUpward) {
  const cos::Reader reader = open_objects({
      "<< >>",
      "<< /T (form) >>",
      "<< /T (x) /Parent 2 0 R >>",
      "<< /Subtype /Widget /Parent 3 0 R >>",  // 4: widget without T
      "<< /T /n /Parent 2 0 R >>",             // 5: name as T
      "<< /T (p) /Parent 7 0 R >>",            // 6: loops with 7
      "<< /Parent 6 0 R >>",
      "<< /Subtype /Widget >>",                // 8: nothing named
  });
  // Tells a failed read from a name that is missing: the first is a test failure, the second comes
  // back as nullopt.
  const auto name = [&](std::uint32_t n) {
    auto result = field_qualified_name(reader, {n, 0});
    EXPECT_TRUE(result);
    return result ? *result : std::nullopt;
  };
  // Object 4 has no /T and adds no part, so it shares the name of its parent 3.
  EXPECT_EQ(name(4), "form.x");
  EXPECT_EQ(name(3), "form.x");
  // One /T of the wrong type on the way up voids the whole name, even though the parent has a good
  // one.
  EXPECT_EQ(name(5), std::nullopt);
  EXPECT_EQ(name(6), std::nullopt);
  // A chain that reads well but holds no /T gives an empty name, not nullopt.
  EXPECT_EQ(name(8), "");
  EXPECT_EQ(name(40), std::nullopt);
}

TEST(FreePartialNameTest, NumbersPastTakenNames) {
  struct Case {
    std::optional<std::string_view> parent;
    std::string_view partial;
    std::string expected;
    std::string now_taken;
  };
  // A numeric suffix is replaced: "q#7" restarts at 2, finds "p.q#2" taken and gets 3. "#x7" and a
  // bare "#" are not numbers, so they stay and "#2" is appended. Without a parent, "q#2" does not
  // clash with "p.q#2".
  const std::vector<Case> cases = {
      {"p", "q#7", "q#3", "p.q#3"},
      {"p", "q#x7", "q#x7#2", "p.q#x7#2"},
      {"p", "q#", "q##2", "p.q##2"},
      {std::nullopt, "q", "q#2", "q#2"},
  };
  for (const Case& c : cases) {
    std::set<std::string> taken = {"p.q#2"};
    EXPECT_EQ(free_partial_name(taken, c.parent, c.partial), c.expected) << c.partial;
    EXPECT_TRUE(taken.contains(c.now_taken)) << c.partial;
  }
  // Each call records the name it hands out, so the same request moves on from 2 to 3.
  std::set<std::string> taken;
  EXPECT_EQ(free_partial_name(taken, std::nullopt, "f"), "f#2");
  EXPECT_EQ(free_partial_name(taken, std::nullopt, "f"), "f#3");
}

TEST(FieldRecordsTest, LookupsOverRecords) {
  const ElementId page1 = ElementId::of_object(IdKind::Page, {1, 0});
  const ElementId page2 = ElementId::of_object(IdKind::Page, {2, 0});
  const ElementId w1 = ElementId::of_object(IdKind::Annot, {11, 0});
  const ElementId w2 = ElementId::of_object(IdKind::Annot, {12, 0});
  const auto widget = [](ElementId id, std::optional<std::string> on, std::optional<ElementId> page) {
    WidgetRecord record;
    record.id = std::move(id);
    record.on_state = std::move(on);
    record.page = std::move(page);
    return record;
  };
  FieldRecord radio;
  radio.id = ElementId::of_object(IdKind::Field, {10, 0});
  radio.merged_ids = {ElementId::of_object(IdKind::Field, {13, 0})};
  radio.name = "group.choice";
  radio.options = {{"one", "one"}, {"two", "Two"}, {"three", "three"}};
  radio.widgets = {widget(w1, "A", page2), widget(w2, std::nullopt, page1)};
  FieldRecord text;
  text.id = ElementId::of_object(IdKind::Field, {20, 0});
  text.name = "group";
  const std::vector<FieldRecord> fields = {text, radio};

  EXPECT_EQ(find_field(fields, w2), &fields[1]);
  EXPECT_EQ(find_field(fields, text.id), &fields[0]);
  EXPECT_EQ(find_field(fields, radio.merged_ids[0]), &fields[1]);
  // Object 11 is a widget of the radio field, but an id matches by kind as well as by number.
  EXPECT_EQ(find_field(fields, ElementId::of_object(IdKind::Field, {11, 0})), nullptr);
  EXPECT_EQ(find_field_by_name(fields, "group.choice"), &fields[1]);
  EXPECT_EQ(find_field_by_name(fields, "Group"), nullptr);

  // Options pair with widgets by position, and are looked up by their first string: "two" finds
  // the second widget, which has no on state, while the label "Two" finds nothing.
  EXPECT_EQ(option_on_state(radio, "one"), "A");
  EXPECT_EQ(option_on_state(radio, "two"), std::nullopt);
  EXPECT_EQ(option_on_state(radio, "three"), std::nullopt);  // no third widget
  EXPECT_EQ(option_on_state(radio, "Two"), std::nullopt);

  // Both helpers skip absent values and drop repeats while keeping the order of first sight:
  // page2, none, page1, page2 gives page2, page1.
  const std::vector<WidgetRecord> widgets = {widget(w1, "On", page2), widget(w2, std::nullopt, std::nullopt),
                                             widget(w2, "Off", page1), widget(w1, "On", page2)};
  EXPECT_EQ(widget_pages(widgets), (std::vector<ElementId>{page2, page1}));
  EXPECT_EQ(widget_on_states(widgets), (std::vector<std::string_view>{"On", "Off"}));
}

}  // namespace
}  // namespace osmirapdf::model
