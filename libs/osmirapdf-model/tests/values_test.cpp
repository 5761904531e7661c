#include "osmirapdf/model/values.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "object_map.hpp"

namespace osmirapdf::model {
namespace {

using syntax::Array;
using syntax::Dictionary;
using syntax::Name;
using syntax::Object;
using syntax::PdfString;
using testing::ObjectMap;
using testing::ref;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ValuesTest, ReadsFiniteNumbersThroughReferences) {
  ObjectMap doc;
  doc.put(1, Object(2.5));
  doc.put(2, ref(1));
  doc.put(3, Object(kInf));
  doc.put(4, ref(4));
  EXPECT_EQ(read_number(doc, Object(7)).value(), 7.0);
  EXPECT_EQ(read_number(doc, Object(-0.5)).value(), -0.5);
  EXPECT_EQ(read_number(doc, ref(2)).value(), 2.5);
  EXPECT_EQ(read_number(doc, Object(kInf)).value(), std::nullopt);
  EXPECT_EQ(read_number(doc, Object(std::numeric_limits<double>::quiet_NaN())).value(),
            std::nullopt);
  EXPECT_EQ(read_number(doc, ref(3)).value(), std::nullopt);
  EXPECT_EQ(read_number(doc, ref(4)).value(), std::nullopt);   // a cycle reads as absent
  EXPECT_EQ(read_number(doc, ref(99)).value(), std::nullopt);  // missing object
  EXPECT_EQ(read_number(doc, Object(PdfString{"1", false})).value(), std::nullopt);
}

TEST(ValuesTest, ReadsNormalisedRectangles) {
  ObjectMap doc;
  doc.put(1, Object(20));
  doc.put(2, Object(Array{Object(0), Object(0), Object(612), Object(792)}));
  EXPECT_EQ(read_rect(doc, Object(Array{Object(10), Object(20), Object(0), Object(5)})).value(),
            (Rect{0, 5, 10, 20}));
  EXPECT_EQ(read_rect(doc, Object(Array{Object(10), ref(1), Object(0.5), Object(5)})).value(),
            (Rect{0.5, 5, 10, 20}));
  EXPECT_EQ(read_rect(doc, ref(2)).value(), (Rect{0, 0, 612, 792}));

  for (const Object& bad :
       {Object(Array{Object(0), Object(0), Object(612)}),
        Object(Array{Object(0), Object(0), Object(612), Object(792), Object(1)}),
        Object(Array{Object(0), Object(0), Object(PdfString{"612", false}), Object(792)}),
        Object(Array{Object(0), Object(0), Object(kInf), Object(792)}),
        Object(Array{Object(0), Object(0), ref(50), Object(792)}), Object(5), ref(60)}) {
    EXPECT_EQ(read_rect(doc, bad).value(), std::nullopt);
  }
}

TEST(ValuesTest, ReadsNumberListsWholeOrNotAtAll) {
  ObjectMap doc;
  doc.put(1, Object(Array{Object(1), Object(2), Object(3), Object(4)}));
  const Object partial(Array{Object(1), Object(2), Object(Name("x"))});
  const Object empty(Array{});
  const Object five(Array{Object(1), Object(2), Object(3), Object(4), Object(5)});

  EXPECT_EQ(read_numbers(doc, nullptr).value(), std::nullopt);
  EXPECT_EQ(read_numbers(doc, &partial).value(), std::nullopt);
  EXPECT_EQ(read_numbers(doc, &empty).value(), std::vector<double>{});
  const Object one = ref(1);
  EXPECT_EQ(read_numbers(doc, &one).value(), (std::vector<double>{1, 2, 3, 4}));

  EXPECT_EQ(read_points(doc, &one).value(), (std::vector<Point>{{1, 2}, {3, 4}}));
  EXPECT_EQ(read_points(doc, &five).value(), std::nullopt);
  EXPECT_EQ(read_points(doc, &empty).value(), std::vector<Point>{});
  EXPECT_EQ(read_points(doc, nullptr).value(), std::nullopt);
}

TEST(ValuesTest, ResolvesNamesAndObjectDictionaries) {
  ObjectMap doc;
  doc.put(1, Object(Name("Page")));
  doc.put(2, Object(Dictionary{{Name("Type"), Object(Name("Page"))}}));
  doc.put(3, Object(syntax::Stream(Dictionary{{Name("Length"), Object(3)}}, "abc")));
  doc.put(4, Object(12));

  const Object name_ref = ref(1);
  const Object string(PdfString{"Page", false});
  EXPECT_EQ(resolve_name(doc, &name_ref).value(), "Page");
  EXPECT_EQ(resolve_name(doc, &string).value(), std::nullopt);
  EXPECT_EQ(resolve_name(doc, nullptr).value(), std::nullopt);

  EXPECT_EQ(load_object_dict(doc, {2, 0}).value(),
            (Dictionary{{Name("Type"), Object(Name("Page"))}}));
  EXPECT_EQ(load_object_dict(doc, {3, 0}).value(), (Dictionary{{Name("Length"), Object(3)}}));
  EXPECT_EQ(load_object_dict(doc, {4, 0}).value(), std::nullopt);
  EXPECT_EQ(load_object_dict(doc, {99, 0}).value(), std::nullopt);
}

TEST(ValuesTest, PassesOnOnlyTheErrorsLenientReadsCannotAbsorb) {
  ObjectMap doc;
  doc.put(1, Object(Array{Object(0), ref(7), Object(1), Object(1)}));
  doc.fail(7, cos::ReadError::data_pending({{100, 20}}));
  doc.fail(8, cos::ReadError::source("disk gone"));
  doc.fail(9, cos::ReadError::invalid_structure("xref", "broken"));
  doc.fail(10, cos::ReadError::limit_exceeded(syntax::LimitKind::MaxNestingDepth));

  const auto pending = read_rect(doc, ref(1));
  ASSERT_FALSE(pending.has_value());
  EXPECT_EQ(pending.error().kind(), cos::ReadError::Kind::DataPending);

  // An element that is not a number does not hide a later element's error.
  const Object late(Array{Object(Name("x")), ref(8), Object(1), Object(1)});
  ASSERT_FALSE(read_rect(doc, late).has_value());

  const Object list(Array{Object(1), ref(8)});
  EXPECT_EQ(read_numbers(doc, &list).error().kind(), cos::ReadError::Kind::Source);
  const Object name = ref(8);
  EXPECT_FALSE(resolve_name(doc, &name).has_value());
  EXPECT_EQ(load_object_dict(doc, {7, 0}).error().kind(), cos::ReadError::Kind::DataPending);

  EXPECT_EQ(read_number(doc, ref(9)).value(), std::nullopt);
  EXPECT_EQ(read_number(doc, ref(10)).value(), std::nullopt);
  EXPECT_EQ(load_object_dict(doc, {9, 0}).value(), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::model
