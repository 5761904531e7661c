/*
 * Checks the lenient readers that turn PDF objects into numbers, rectangles, lists, names, text
 * and dictionaries, first on single objects, then on dictionary entries and inherited page
 * entries. Results have two layers: the outer one holds a read error, the inner optional is empty
 * when the value is absent or has the wrong type. Calling value() on the outer layer thus also
 * claims that no error occurred. Malformed input gives an empty optional, while data that has not
 * arrived yet must come through as an error.
 */
#include "osmirapdf/model/values.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "osmirapdf/model/page_node.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using syntax::Array;
using syntax::Dictionary;
using syntax::Name;
using syntax::Object;
using syntax::PdfString;
using testing::open_objects;
using testing::open_withholding;
using testing::ref;

// Passed in as a ready-made object, since PDF syntax has no notation for infinity.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Takes object number 1 in each document, so the bodies under test start at 2.
const std::string kCatalog = "<< /Type /Catalog >>";

TEST(ValuesTest, ReadsFiniteNumbersThroughReferences) {
  // Object 3 leads to 2 and so to 2.5, while object 4 refers to itself.
  const cos::Reader reader = open_objects({kCatalog, "2.5", "2 0 R", "4 0 R", "12"});
  EXPECT_EQ(read_number(reader, Object(7)).value(), 7.0);
  EXPECT_EQ(read_number(reader, Object(-0.5)).value(), -0.5);
  EXPECT_EQ(read_number(reader, ref(3)).value(), 2.5);
  EXPECT_EQ(read_number(reader, Object(kInfinity)).value(), std::nullopt);
  EXPECT_EQ(read_number(reader, Object(std::numeric_limits<double>::quiet_NaN())).value(),
            std::nullopt);
  EXPECT_EQ(read_number(reader, ref(4)).value(), std::nullopt);   // a cycle reads as absent
  EXPECT_EQ(read_number(reader, ref(99)).value(), std::nullopt);  // missing object
  // Object 5 exists with generation 0, so asking for generation 3 must not return its 12.
  EXPECT_EQ(read_number(reader, Object(syntax::ObjectId{5, 3})).value(),
            std::nullopt);  // wrong generation
  // A string of digits is not converted to a number.
  EXPECT_EQ(read_number(reader, Object(PdfString{"1", false})).value(), std::nullopt);
}

TEST(ValuesTest, ReadsNormalisedRectangles) {
  const cos::Reader reader = open_objects({kCatalog, "20", "[0 0 612 792]"});
  // The array gives two opposite corners in either order, and each axis is sorted by itself: x 10
  // and 0 become 0 and 10, y 20 and 5 become 5 and 20.
  EXPECT_EQ(read_rect(reader, Object(Array{Object(10), Object(20), Object(0), Object(5)})).value(),
            (Rect{0, 5, 10, 20}));
  EXPECT_EQ(read_rect(reader, Object(Array{Object(10), ref(2), Object(0.5), Object(5)})).value(),
            (Rect{0.5, 5, 10, 20}));
  EXPECT_EQ(read_rect(reader, ref(3)).value(), (Rect{0, 0, 612, 792}));

  // One bad element voids the whole rectangle: too few or too many numbers, a string, infinity or
  // a missing object. The last two cases are not arrays at all.
  for (const Object& bad :
       {Object(Array{Object(0), Object(0), Object(612)}),
        Object(Array{Object(0), Object(0), Object(612), Object(792), Object(1)}),
        Object(Array{Object(0), Object(0), Object(PdfString{"612", false}), Object(792)}),
        Object(Array{Object(0), Object(0), Object(kInfinity), Object(792)}),
        Object(Array{Object(0), Object(0), ref(50), Object(792)}), Object(5), ref(60)}) {
    EXPECT_EQ(read_rect(reader, bad).value(), std::nullopt);
  }
}

TEST(ValuesTest, ReadsNumberListsWholeOrNotAtAll) {
  const cos::Reader reader = open_objects({kCatalog, "[1 2 3 4]"});
  const Object partial(Array{Object(1), Object(2), Object(Name("x"))});
  const Object empty(Array{});
  const Object five(Array{Object(1), Object(2), Object(3), Object(4), Object(5)});
  const Object four = ref(2);

  // A null pointer stands for an absent entry and reads as none, whereas an empty array is a valid
  // list with no items. Callers can tell the two apart.
  EXPECT_EQ(read_numbers(reader, nullptr).value(), std::nullopt);
  EXPECT_EQ(read_numbers(reader, &partial).value(), std::nullopt);
  EXPECT_EQ(read_numbers(reader, &empty).value(), std::vector<double>{});
  EXPECT_EQ(read_numbers(reader, &four).value(), (std::vector<double>{1, 2, 3, 4}));

  EXPECT_EQ(read_points(reader, &four).value(), (std::vector<Point>{{1, 2}, {3, 4}}));
  // Points take the numbers in pairs. With five the last has no partner, and the whole list is
  // refused instead of being shortened.
  EXPECT_EQ(read_points(reader, &five).value(), std::nullopt);
  EXPECT_EQ(read_points(reader, &empty).value(), std::vector<Point>{});
  EXPECT_EQ(read_points(reader, nullptr).value(), std::nullopt);
}

TEST(ValuesTest, ResolvesNamesAndObjectDictionaries) {
  const cos::Reader reader = open_objects(
      {kCatalog, "/Page", "<< /Type /Page >>", "<< /Length 3 >>\nstream\nabc\nendstream", "12"});
  const Object name_ref = ref(2);
  const Object string(PdfString{"Page", false});
  EXPECT_EQ(resolve_name(reader, &name_ref).value(), "Page");
  // A string with the same characters is still not a name.
  EXPECT_EQ(resolve_name(reader, &string).value(), std::nullopt);
  EXPECT_EQ(resolve_name(reader, nullptr).value(), std::nullopt);

  EXPECT_EQ(load_object_dict(reader, {3, 0}).value(),
            (Dictionary{{Name("Type"), Object(Name("Page"))}}));
  // A stream object yields its dictionary, without the data.
  EXPECT_EQ(load_object_dict(reader, {4, 0}).value(), (Dictionary{{Name("Length"), Object(3)}}));
  EXPECT_EQ(load_object_dict(reader, {5, 0}).value(), std::nullopt);
  EXPECT_EQ(load_object_dict(reader, {99, 0}).value(), std::nullopt);
}

TEST(ValuesTest, PassesOnOnlyTheErrorsLenientReadsCannotAbsorb) {
  // Object 4 has not arrived yet.
  const cos::Reader reader =
      open_withholding({kCatalog, "[0 4 0 R 1 1]", "5 0 R", "7", "4 0 R"}, 4);
  // The second coordinate is the withheld object. An empty optional here would wrongly say that
  // the rectangle is malformed, when it may turn out valid.
  const auto pending = read_rect(reader, ref(2));
  ASSERT_FALSE(pending.has_value());
  EXPECT_EQ(pending.error().kind(), cos::ReadError::Kind::DataPending);

  // An element that is not a number does not hide a later element's error.
  const Object late(Array{Object(Name("x")), ref(4), Object(1), Object(1)});
  // The elements after the bad name must still be read. Stopping at the name would settle the
  // answer as none while object 4 is pending.
  EXPECT_EQ(read_rect(reader, late).error().kind(), cos::ReadError::Kind::DataPending);

  const Object list(Array{Object(1), ref(3)});  // through a chain 3 -> 5 -> 4
  EXPECT_EQ(read_numbers(reader, &list).error().kind(), cos::ReadError::Kind::DataPending);
  const Object name = ref(4);
  EXPECT_FALSE(resolve_name(reader, &name).has_value());
  EXPECT_EQ(load_object_dict(reader, {4, 0}).error().kind(), cos::ReadError::Kind::DataPending);
  EXPECT_EQ(read_number(reader, ref(5)).error().kind(), cos::ReadError::Kind::DataPending);
}

TEST(ValuesTest, ReadsTypedEntriesLeniently) {
  const cos::Reader reader = open_objects(
      {kCatalog,
       "<< /N /Pages /NR 3 0 R /T (caf\\351) /TR 4 0 R /X 2.5 /R [4 3 2 1] /D << /A 1 >>"
       " /S 5 0 R /K [1 2] /Bad 99 0 R /Null null >>",
       "/Page", "(ref)", "<< /Length 0 >>\nstream\n\nendstream"});
  // The first value() unwraps the read result, the second the optional dictionary.
  const Dictionary dict = load_object_dict(reader, {2, 0}).value().value();

  EXPECT_EQ(entry_name(reader, dict, "N").value(), "Pages");
  EXPECT_EQ(entry_name(reader, dict, "NR").value(), "Page");
  // The fixture writes the last letter as an octal escape for byte E9, which the text reader
  // returns as UTF-8.
  EXPECT_EQ(entry_text(reader, dict, "T").value(), "caf\u00e9");
  EXPECT_EQ(entry_text(reader, dict, "TR").value(), "ref");
  EXPECT_EQ(entry_number(reader, dict, "X").value(), 2.5);
  // Sorted like any other rectangle: corners (4, 3) and (2, 1) give 2, 1, 4, 3.
  EXPECT_EQ(entry_rect(reader, dict, "R").value(), (Rect{2, 1, 4, 3}));
  const auto inner = entry_dict(reader, dict, "D").value();
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(*syntax::dict_get(**inner, "A"), Object(1));
  // The entry refers to a stream, and its dictionary is accepted where a dictionary is asked for.
  const auto stream_dict = entry_dict(reader, dict, "S").value();
  ASSERT_TRUE(stream_dict.has_value());
  EXPECT_TRUE(syntax::dict_contains(**stream_dict, "Length"));
  const auto kids = entry_array(reader, dict, "K").value();
  ASSERT_TRUE(kids.has_value());
  EXPECT_EQ((*kids)->size(), 2U);

  // Absent, broken, null and mistyped entries all read as none.
  for (const char* key : {"Missing", "Bad", "Null"}) {
    EXPECT_EQ(entry_name(reader, dict, key).value(), std::nullopt) << key;
    EXPECT_EQ(entry_text(reader, dict, key).value(), std::nullopt) << key;
    EXPECT_EQ(entry_number(reader, dict, key).value(), std::nullopt) << key;
    EXPECT_FALSE(entry_dict(reader, dict, key).value().has_value()) << key;
    EXPECT_FALSE(entry_array(reader, dict, key).value().has_value()) << key;
  }
  // These entries exist but have another type. Names and strings are not interchangeable, and
  // neither are arrays and dictionaries.
  EXPECT_EQ(entry_name(reader, dict, "T").value(), std::nullopt);
  EXPECT_EQ(entry_text(reader, dict, "N").value(), std::nullopt);
  EXPECT_EQ(entry_number(reader, dict, "K").value(), std::nullopt);
  EXPECT_FALSE(entry_dict(reader, dict, "K").value().has_value());
  EXPECT_FALSE(entry_array(reader, dict, "D").value().has_value());
}

TEST(ValuesTest, FindsInheritedEntriesUpTheParentChain) {
  const cos::Reader reader = open_objects({
      kCatalog,
      "<< /Type /Pages /Rotate 90 /Resources << /Font << >> >> >>",  // 2: the root
      "<< /Type /Pages /Parent 2 0 R /Rotate null >>",                 // 3
      "<< /Type /Page /Parent 3 0 R >>",                               // 4
      "<< /Type /Page /Parent 6 0 R >>",                               // 5: a cycle above
      "<< /Type /Pages /Parent 5 0 R >>",                              // 6
      "<< /Type /Page /Parent 8 0 R /Rotate 180 >>",                   // 7
      "null",                                                          // 8
  });
  // The page has none of the entries itself; the search goes from 4 to 3 and ends at 2.
  const Dictionary page = load_object_dict(reader, {4, 0}).value().value();
  const auto resources = inherited_entry(reader, page, "Resources").value();
  ASSERT_TRUE(resources.has_value());
  EXPECT_NE(dict_of(**resources), nullptr);
  // A null on the way counts as absent, so the root's value shows through.
  const auto rotate = inherited_entry(reader, page, "Rotate").value();
  ASSERT_TRUE(rotate.has_value());
  EXPECT_EQ(**rotate, Object(90));
  // No node on the chain has the key, so reaching the root without a find gives none and no error.
  EXPECT_FALSE(inherited_entry(reader, page, "CropBox").value().has_value());

  // Objects 5 and 6 are each other's parent, so the search must notice the loop and end with none.
  const Dictionary looping = load_object_dict(reader, {5, 0}).value().value();
  EXPECT_FALSE(inherited_entry(reader, looping, "MediaBox").value().has_value());
  // The parent is null. The page's own value is still found, and a key it lacks reads as none.
  const Dictionary orphan = load_object_dict(reader, {7, 0}).value().value();
  EXPECT_EQ(**inherited_entry(reader, orphan, "Rotate").value(), Object(180));
  EXPECT_FALSE(inherited_entry(reader, orphan, "MediaBox").value().has_value());
}

TEST(ValuesTest, TellsPagesNodesFromPages) {
  // Builds the dictionaries in memory, so these checks need no reader.
  const auto dict = [](std::initializer_list<std::pair<const char*, Object>> entries) {
    Dictionary d;
    for (const auto& [key, value] : entries) syntax::dict_set_object(d, key, value);
    return d;
  };
  // Type decides when it is present: a Page with Kids is still a page. Without Type, having Kids
  // makes it a Pages node.
  EXPECT_TRUE(is_pages_node(dict({{"Type", Object(Name("Pages"))}})));
  EXPECT_FALSE(is_pages_node(dict({{"Type", Object(Name("Page"))}, {"Kids", Object(Array{})}})));
  EXPECT_TRUE(is_pages_node(dict({{"Kids", Object(Array{})}})));
  EXPECT_FALSE(is_pages_node(dict({{"Type", Object(Name("Other"))}})));
  EXPECT_EQ(inheritable_key_name(InheritableKey::CropBox), "CropBox");
}

}  // namespace
}  // namespace osmirapdf::model
