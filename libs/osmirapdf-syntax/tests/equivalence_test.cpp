/*
 * Checks when two PDF objects count as equivalent even if they are not equal. Numbers compare by
 * the value they would be written as, dictionaries by their entries in any order, and streams
 * without regard to Length. The table covers whole objects, while a second test calls the
 * dictionary comparison directly to reach repeated keys and the flag that ignores Length.
 */
#include "osmirapdf/syntax/equivalence.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

namespace osmirapdf::syntax {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Object literal_string(const char* text) { return PdfString{text, false}; }
Object hex_string(std::string text) { return PdfString{std::move(text), true}; }

TEST(ObjectsEquivalentTest, Cases) {
  // ab and ba differ both in order and in 1 against 1.0, so they match only if entries are looked
  // up by key and their values are compared by equivalence too.
  const Dictionary ab{{Name("A"), 1}, {Name("B"), Name("x")}};
  const Dictionary ba{{Name("B"), Name("x")}, {Name("A"), 1.0}};
  const Dictionary ab_len{{Name("A"), 1}, {Name("B"), Name("x")}, {Name("Length"), 3}};
  const Dictionary ab_len9{{Name("Length"), 9}, {Name("A"), 1}, {Name("B"), Name("x")}};
  // 0.1234561 and 0.1234559 both round to 0.123456 at six decimals, so they match. 2e15 is exact
  // as a double, so the integer one above it must be told apart.
  const struct {
    const char* what;
    Object a;
    Object b;
    bool equivalent;
  } cases[] = {
      {"integer and real", 1, 1.0, true},
      {"real and integer", -3.0, -3, true},
      {"large whole real and integer", 2e15, std::int64_t{2000000000000000}, true},
      {"large whole real and another integer", 2e15, std::int64_t{2000000000000001}, false},
      {"integer and fractional real", 1, 1.5, false},
      {"NaN real writes as 0", 0, kNaN, true},
      {"infinite real writes as 0", std::numeric_limits<double>::infinity(), 0, true},
      {"reals equal at written precision", 0.1234561, 0.1234559, true},
      {"reals differing at written precision", 0.123456, 0.123457, false},
      {"negative zero", -0.0, 0, true},
      {"same integers", 7, 7, true},
      {"different variants", 1, true, false},
      {"literal and hex strings", literal_string("ab"), hex_string("ab"), false},
      {"same strings", literal_string("ab"), literal_string("ab"), true},
      {"references", ObjectId{1, 0}, ObjectId{1, 1}, false},
      {"arrays elementwise", Array{1, 2.0, Array{literal_string("a")}},
       Array{1.0, 2, Array{literal_string("a")}}, true},
      {"arrays in another order", Array{1, 2}, Array{2, 1}, false},
      {"arrays of other length", Array{1}, Array{1, 1}, false},
      {"dictionaries in another order", ab, ba, true},
      {"dictionaries differing only in Length", ab, ab_len, false},
      {"nested dictionaries", Array{ab}, Array{ba}, true},
      {"streams differing only in Length", Stream(ab_len, "data"), Stream(ab_len9, "data"), true},
      {"stream with and without Length", Stream(ab, "data"), Stream(ab_len, "data"), true},
      {"streams with other data", Stream(ab, "data"), Stream(ab, "datb"), false},
      {"stream and dictionary", Stream(ab, ""), ab, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(objects_equivalent(c.a, c.b), c.equivalent);
    // The relation has to be symmetric, so each pair also runs the other way round.
    EXPECT_EQ(objects_equivalent(c.b, c.a), c.equivalent);
  }
}

TEST(ObjectsEquivalentTest, DictionaryEntriesMatchByFirstKey) {
  // The sizes and the first K values agree, so the result depends on the second entry: 2 is
  // compared with 1.
  const Dictionary a{{Name("K"), 1}, {Name("K"), 2}};
  const Dictionary b{{Name("K"), 1}, {Name("K"), 3}};
  EXPECT_FALSE(dicts_equivalent(a, b, false));  // a's second K meets b's first K
  EXPECT_FALSE(dicts_equivalent(Dictionary{{Name("A"), 1}}, Dictionary{{Name("B"), 1}}, false));
  // With the flag set, Length is left out of the count as well, so this dictionary matches an
  // empty one.
  EXPECT_TRUE(dicts_equivalent(Dictionary{{Name("Length"), 1}}, Dictionary{}, true));
}

}  // namespace
}  // namespace osmirapdf::syntax
