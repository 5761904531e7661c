/*
 * Checks the text form of element ids and the ordering and equality of the ids themselves. An id
 * has a kind, a holder, which is an object or the trailer, and a path of name and index steps down
 * from it. The text is canonical: one id has one spelling, so parsing and formatting must undo
 * each other and other spellings are refused. That lets callers compare ids as text or as values
 * with the same outcome.
 */
#include "osmirapdf/model/element_id.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <string>
#include <vector>

namespace osmirapdf::model {
namespace {

using syntax::ObjectId;

// Shorthand for an id of kind Page; the tests that need another kind call of_object() directly.
ElementId page(std::uint32_t number, std::uint16_t generation, std::vector<PathStep> path = {}) {
  return ElementId::of_object(IdKind::Page, ObjectId{number, generation}, std::move(path));
}

TEST(ElementIdTest, ParsesCanonicalTexts) {
  struct Case {
    std::string text;
    ElementId expected;
  };
  // Covers the upper limits of the numbers: 32 bits for the object, 16 for the generation and 64
  // for an index step. "7" and "#37" differ on purpose: bare digits are an index, so a name that
  // starts with a digit has to be escaped.
  const std::vector<Case> cases = {
      {"p0.0", page(0, 0)},
      {"p4294967295.65535", page(4294967295u, 65535)},
      {"pt", ElementId::of_trailer(IdKind::Page)},
      {"pt/Root/Pages",
       ElementId::of_trailer(IdKind::Page, {PathStep::name("Root"), PathStep::name("Pages")})},
      {"p1.0/#", page(1, 0, {PathStep::name("")})},
      {"p1.0/7", page(1, 0, {PathStep::index(7)})},
      {"p1.0/0", page(1, 0, {PathStep::index(0)})},
      {"p1.0/#37", page(1, 0, {PathStep::name("7")})},
      {"p1.0/a#2Fb", page(1, 0, {PathStep::name("a/b")})},
      {"p5.0/Kids/2", page(5, 0, {PathStep::name("Kids"), PathStep::index(2)})},
      {"p1.0/18446744073709551615", page(1, 0, {PathStep::index(18446744073709551615ull)})},
      {"o3.1", ElementId::of_object(IdKind::OutlineItem, ObjectId{3, 1})},
      {"a3.0", ElementId::of_object(IdKind::Annot, ObjectId{3, 0})},
      {"f3.0", ElementId::of_object(IdKind::Field, ObjectId{3, 0})},
      {"e3.0/EF/F", ElementId::of_object(IdKind::Attachment, ObjectId{3, 0},
                                         {PathStep::name("EF"), PathStep::name("F")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto id = parse_element_id(c.text);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, c.expected);
    // Formatting must give back the very same text, which proves that the accepted spelling is the
    // canonical one.
    EXPECT_EQ(element_id_text(*id), c.text);
  }
}

TEST(ElementIdTest, RejectsEveryNonCanonicalText) {
  // Many of these could be read without doubt but are second spellings: "07" for 7, "#41" for a
  // plain A, "#2f" with a lower case digit, "2nd" for "#32nd". Others are one past a limit, such
  // as 4294967296 and 65536. "#C3" is a lead byte without its continuation, so the name is not
  // valid UTF-8.
  for (const std::string text :
       {"", "p", "p1", "p.0", "P1.0", "x1.0", "p1.0.0", "p00.0", "p1.01", "p+1.0", "p-1.0",
        "p4294967296.0", "p1.65536", "p1.", "p 1.0", "pt5", "pt.0", "p1.0/", "p1.0//Kids",
        "p1.0/Kids/", "p1.0/07", "p1.0/#41", "p1.0/a#2fb", "p1.0/a#2", "p1.0/a#G0", "p1.0/2nd",
        "p1.0/My Key", "p1.0/\xC3\xA9", "p1.0/#C3", "p1.0/##", "p1.0/18446744073709551616",
        "p1.0/a b", "p12345678901.0", "p1.100000", "p1.0x", "ptt"}) {
    SCOPED_TRACE(text);
    const auto id = parse_element_id(text);
    ASSERT_FALSE(id.has_value());
    const auto* not_an_id = id.error().get_if<IdError::NotAnId>();
    ASSERT_NE(not_an_id, nullptr);
    // The error carries the whole input, not the part where parsing stopped.
    EXPECT_EQ(not_an_id->text, text);
  }
}

// A list's element is parsed in place, over whatever it held: nothing of that stays.
TEST(ElementIdTest, ParsesIntoAnIdInPlace) {
  ElementId id = ElementId::of_trailer(IdKind::Annot, {PathStep::name("Annots"), PathStep::index(3)});
  ASSERT_TRUE(parse_element_id("p12.0", id));
  // Both the trailer holder and the two old path steps have to be gone, or the comparison fails.
  EXPECT_EQ(id, page(12, 0));
  ASSERT_TRUE(parse_element_id("ft/AcroForm", id));
  EXPECT_EQ(id, ElementId::of_trailer(IdKind::Field, {PathStep::name("AcroForm")}));
  // Just the error is checked after a refusal; what id then holds is left open.
  const auto refused = parse_element_id("p12.0/", id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), IdError(IdError::NotAnId{"p12.0/"}));
}

// The path is held behind a pointer; it still copies, moves and compares as a value.
TEST(ElementIdTest, PathsAreValues) {
  const ElementId kids = page(5, 0, {PathStep::name("Kids"), PathStep::index(2)});
  ElementId copy = kids;
  copy.path.push_back(PathStep::index(0));
  // The step added to the copy must not show up here, as it would if the two shared one path.
  EXPECT_EQ(element_id_text(kids), "p5.0/Kids/2");
  EXPECT_EQ(element_id_text(copy), "p5.0/Kids/2/0");
  copy = kids;
  EXPECT_EQ(copy, kids);
  ElementId moved = std::move(copy);
  EXPECT_EQ(moved, kids);
  // A path emptied again equals one that never had a step.
  moved.path.clear();
  EXPECT_EQ(moved, page(5, 0));
  // The ordering has to agree with ==, so an emptied path and one that was never filled must tie
  // as well.
  EXPECT_EQ(moved <=> page(5, 0), std::strong_ordering::equal);
  const std::vector<PathStep>& steps = kids.path;
  EXPECT_EQ(steps, (std::vector<PathStep>{PathStep::name("Kids"), PathStep::index(2)}));
}

TEST(ElementIdTest, EscapesNameSteps) {
  EXPECT_EQ(escape_name_step("Kids"), "Kids");
  EXPECT_EQ(escape_name_step("My Key"), "My#20Key");
  // A digit is escaped at the start of a name, where it would read as an index; 0x32 is "2". In
  // "a2" it stays as it is.
  EXPECT_EQ(escape_name_step("2nd"), "#32nd");
  EXPECT_EQ(escape_name_step("a2"), "a2");
  EXPECT_EQ(escape_name_step("a/b"), "a#2Fb");
  EXPECT_EQ(escape_name_step("#"), "#23");
  EXPECT_EQ(escape_name_step(""), "#");
  // Escaping works on bytes, so one two-byte character gives two escapes.
  EXPECT_EQ(escape_name_step("\xC3\xA9"), "#C3#A9");
}

TEST(ElementIdTest, FormattedTextParsesBackToAnEqualId) {
  // Puts the awkward steps into one path: a space, both separators, a character outside ASCII, a
  // leading digit and index 0.
  const std::vector<ElementId> ids = {
      page(12, 0),
      ElementId::of_object(IdKind::Annot, ObjectId{7, 3},
                           {PathStep::name("My Key"), PathStep::name("a/b#c"),
                            PathStep::name("\xE2\x82\xAC" "uro"), PathStep::name("9lives"),
                            PathStep::name(""), PathStep::index(0), PathStep::index(42)}),
      ElementId::of_trailer(IdKind::Attachment, {PathStep::name("Root"), PathStep::index(3)}),
  };
  for (const auto& id : ids) {
    const std::string text = element_id_text(id);
    SCOPED_TRACE(text);
    const auto parsed = parse_element_id(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, id);
  }
}

TEST(ElementIdTest, KindParsersCheckTheKind) {
  const auto wrong = parse_page_id("a3.0");
  ASSERT_FALSE(wrong.has_value());
  // The expected kind comes first and the one found second, the order the message uses too.
  EXPECT_EQ(wrong.error(), IdError(IdError::WrongKind{IdKind::Page, IdKind::Annot}));
  EXPECT_EQ(fmt_id_error(wrong.error()), "expected a Page ID, found a Annot ID");

  // No kind has the letter q, so this is not an id at all and the error is NotAnId, not WrongKind.
  const auto garbage = parse_page_id("q3.0");
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error(), IdError(IdError::NotAnId{"q3.0"}));
  EXPECT_EQ(garbage.error().message(), "not a osmira ID");

  EXPECT_TRUE(parse_page_id("p3.0").has_value());
  EXPECT_TRUE(parse_outline_item_id("o3.0").has_value());
  EXPECT_TRUE(parse_annot_id("a3.0").has_value());
  EXPECT_TRUE(parse_field_id("f3.0").has_value());
  EXPECT_TRUE(parse_attachment_id("e3.0").has_value());
  EXPECT_EQ(parse_attachment_id("f3.0").error(),
            IdError(IdError::WrongKind{IdKind::Attachment, IdKind::Field}));
  EXPECT_EQ(fmt_id_error(IdError::WrongKind{IdKind::OutlineItem, IdKind::Attachment}),
            "expected a OutlineItem ID, found a Attachment ID");
}

TEST(ElementIdTest, SortsByKindHolderThenPath) {
  // In ascending order.
  const std::vector<ElementId> sorted = {
      page(1, 0),
      page(1, 0, {PathStep::name("")}),
      page(1, 0, {PathStep::name("A")}),
      page(1, 0, {PathStep::name("A"), PathStep::index(0)}),
      page(1, 0, {PathStep::name("AB")}),
      page(1, 0, {PathStep::name("\xC3\xA9")}),  // bytewise: above every ASCII name
      page(1, 0, {PathStep::index(2)}),
      page(1, 0, {PathStep::index(10)}),
      page(1, 1),
      page(2, 0),
      page(4294967295u, 65535),
      ElementId::of_trailer(IdKind::Page),
      ElementId::of_trailer(IdKind::Page, {PathStep::name("Root")}),
      ElementId::of_object(IdKind::OutlineItem, ObjectId{0, 0}),
      ElementId::of_object(IdKind::Annot, ObjectId{0, 0}),
      ElementId::of_object(IdKind::Field, ObjectId{0, 0}),
      ElementId::of_object(IdKind::Attachment, ObjectId{0, 0}),
  };
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    SCOPED_TRACE(element_id_text(sorted[i]));
    // Neighbours are compared directly, so a failure names the pair that is out of order.
    EXPECT_LT(sorted[i], sorted[i + 1]);
    EXPECT_NE(sorted[i], sorted[i + 1]);
  }
  auto shuffled = sorted;
  // Sorting from the reverse order tests the comparison on pairs that are not neighbours too.
  std::reverse(shuffled.begin(), shuffled.end());
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, sorted);
}

TEST(ElementIdTest, TrailerHoldersIgnoreNumberAndGeneration) {
  // Ids parsed from text and ids built by hand compare equal.
  EXPECT_EQ(*parse_element_id("pt/Root"),
            ElementId::of_trailer(IdKind::Page, {PathStep::name("Root")}));
  EXPECT_NE(ElementId::of_trailer(IdKind::Page), ElementId::of_trailer(IdKind::Annot));
  // Object 0 generation 0 is an ordinary holder; its zeros must not be taken for the trailer.
  EXPECT_FALSE(page(0, 0).held_by_trailer());
  EXPECT_EQ(ElementId::of_trailer(IdKind::Page).holder_object(), std::nullopt);
}

TEST(ElementIdTest, FindsIdsInLists) {
  const std::vector<ElementId> list = {page(1, 0), page(5, 0, {PathStep::name("Kids")})};
  EXPECT_TRUE(id_in_list(page(5, 0, {PathStep::name("Kids")}), list));
  // A match needs the whole id: here the path is missing, and below the generation or the kind
  // differs.
  EXPECT_FALSE(id_in_list(page(5, 0), list));
  EXPECT_FALSE(id_in_list(page(1, 1), list));
  EXPECT_FALSE(id_in_list(ElementId::of_object(IdKind::Annot, ObjectId{1, 0}), list));
  EXPECT_FALSE(id_in_list(page(1, 0), {}));
}

}  // namespace
}  // namespace osmirapdf::model
