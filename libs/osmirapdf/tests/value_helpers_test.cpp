/*
 * Checks small helpers on PDF values, mostly as tables of inputs with the expected result:
 * equivalence of objects, decoding of text, rotation, page labels, bounds, number sets, warning
 * codes, object numbers and locked fields. Tests that need stored objects get them from reader_of,
 * which lays out numbered bodies in memory and fills the cross-reference entries itself, so a
 * broken body can be planted at a known number.
 */
#include "osmirapdf/value_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>
#include <string>
#include <utility>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/syntax/serialiser.hpp"

namespace osmirapdf {
namespace {

using syntax::Array;
using syntax::Dictionary;
using syntax::Name;
using syntax::Object;
using syntax::ObjectId;
using syntax::PdfString;
using syntax::Stream;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Object literal(const char* text) { return PdfString{text, false}; }
// Takes a std::string, so zero bytes inside the text survive; literal takes a C string and would
// stop at the first one. The flag is what separates the two kinds of string.
Object hex(std::string text) { return PdfString{std::move(text), true}; }

TEST(ObjectsEquivalentTest, Cases) {
  const Dictionary ab{{Name("A"), 1}, {Name("B"), Name("x")}};
  // The same entries as ab in another order, with the real 1.0 for the integer 1, so a match needs
  // both rules at once.
  const Dictionary ba{{Name("B"), Name("x")}, {Name("A"), 1.0}};
  const Dictionary ab_len{{Name("A"), 1}, {Name("B"), Name("x")}, {Name("Length"), 3}};
  const Dictionary ab_len9{{Name("Length"), 9}, {Name("A"), 1}, {Name("B"), Name("x")}};
  // Numbers are compared as they would be written: 0.1234561 and 0.1234559 both round to 0.123456
  // and match, while NaN and infinity are written as 0 and match 0. A difference in /Length is
  // ignored for a stream's dictionary, but counts in a plain one.
  const struct {
    const char* what;
    Object a;
    Object b;
    bool equivalent;
  } cases[] = {
      {"integer and real", 1, 1.0, true},
      {"real and integer", -3.0, -3, true},
      {"integer and fractional real", 1, 1.5, false},
      {"NaN real writes as 0", 0, kNaN, true},
      {"infinite real writes as 0", std::numeric_limits<double>::infinity(), 0, true},
      {"reals equal at written precision", 0.1234561, 0.1234559, true},
      {"reals differing at written precision", 0.123456, 0.123457, false},
      {"negative zero", -0.0, 0, true},
      {"same integers", 7, 7, true},
      {"different variants", 1, true, false},
      {"literal and hex strings", literal("ab"), hex("ab"), false},
      {"same strings", literal("ab"), literal("ab"), true},
      {"references", ObjectId{1, 0}, ObjectId{1, 1}, false},
      {"arrays elementwise", Array{1, 2.0, Array{literal("a")}},
       Array{1.0, 2, Array{literal("a")}}, true},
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
    // Swapped arguments must give the same answer, which catches a comparison that walks the
    // entries of one side alone.
    EXPECT_EQ(objects_equivalent(c.b, c.a), c.equivalent);
  }
}

TEST(ObjectsEquivalentTest, DictionaryEntriesMatchByFirstKey) {
  const Dictionary a{{Name("K"), 1}, {Name("K"), 2}};
  const Dictionary b{{Name("K"), 1}, {Name("K"), 3}};
  EXPECT_FALSE(dicts_equivalent(a, b, false));  // a's second K meets b's first K
  // Equal sizes do not settle it: the keys have to match as well.
  EXPECT_FALSE(dicts_equivalent(Dictionary{{Name("A"), 1}}, Dictionary{{Name("B"), 1}}, false));
  // With the last argument true, /Length is left out before comparing, so a dictionary that holds
  // nothing else equals an empty one.
  EXPECT_TRUE(dicts_equivalent(Dictionary{{Name("Length"), 1}}, Dictionary{}, true));
}

TEST(ObjectTextTest, StringsAndNames) {
  EXPECT_EQ(object_text(literal("plain")), "plain");
  // FE FF marks UTF-16 with the high byte first: 0041 is A and 00E9 is é, which is C3 A9 in UTF-8.
  // The length 6 is given because the text contains zero bytes.
  EXPECT_EQ(object_text(hex(std::string("\xFE\xFF\x00\x41\x00\xE9", 6))), "A\xC3\xA9");
  // The byte FF is not valid UTF-8 and becomes U+FFFD, written EF BF BD. The literals are split
  // because the B would otherwise be read as part of the hex escape.
  EXPECT_EQ(object_text(Name("A\xFF" "B")), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(object_text(Object(3)), std::nullopt);
  EXPECT_EQ(object_text(Object()), std::nullopt);
}

TEST(ParseRotateTest, Cases) {
  // The result counts quarter turns from 0 to 3 after reduction to one full turn: 450 leaves 90
  // and gives 1, -450 leaves 270 and gives 3. Reals are accepted when they are whole multiples of
  // 90. 1e15 leaves 280, which is no quarter turn, so it gives nothing.
  const struct {
    Object value;
    std::optional<std::uint8_t> turns;
  } cases[] = {
      {0, 0},     {90, 1},    {450, 1},  {-90, 3},  {-450, 3},    {180, 2},
      {270, 3},   {360, 0},   {45, {}},  {90.0, 1}, {-270.0, 1},  {90.5, {}},
      {kNaN, {}}, {1e15, {}}, {Name("R"), {}},      {literal("90"), {}},
      {std::numeric_limits<std::int64_t>::min(), {}},  // -9223372036854775808 mod 360 = 352
  };
  for (const auto& c : cases) {
    // Values that are not numbers appear as -1 in the trace, so a failing name row and a failing
    // string row look alike there.
    SCOPED_TRACE(syntax::format_real(c.value.number().value_or(-1)));
    EXPECT_EQ(parse_rotate(c.value), c.turns);
  }
}

TEST(PageLabelDictTest, WritesOnlyWhatDiffersFromDefaults) {
  // No style, no prefix and a start of 1 are the defaults, so nothing is written.
  EXPECT_TRUE(page_label_dict(PageLabelStyle::None, "", 1).empty());
  const Dictionary expected{
      {Name("S"), Name("r")}, {Name("P"), literal("A-")}, {Name("St"), 5}};
  EXPECT_EQ(page_label_dict(PageLabelStyle::LowerRoman, "A-", 5), expected);
  EXPECT_EQ(page_label_dict(PageLabelStyle::Decimal, "", 1), (Dictionary{{Name("S"), Name("D")}}));
  // The prefix is the euro sign in UTF-8, which PDFDocEncoding stores as the single byte A0. The
  // start does not fit a signed 64-bit integer and is held at the largest one instead of turning
  // negative.
  const Dictionary big = page_label_dict(PageLabelStyle::None, "\xE2\x82\xAC", UINT64_MAX);
  EXPECT_EQ(big, (Dictionary{{Name("P"), literal("\xA0")},
                             {Name("St"), std::numeric_limits<std::int64_t>::max()}}));
}

TEST(PointBoundsTest, CoversEveryListAndIgnoresNaN) {
  using Points = std::vector<std::array<double, 2>>;
  // No points means no bounds, not a box at zero. Lists that are all empty give the same answer.
  EXPECT_EQ(point_bounds({}), std::nullopt);
  const std::vector<Points> empty_lists{{}, {}};
  EXPECT_EQ(point_bounds(empty_lists), std::nullopt);
  const std::vector<Points> lists{{{kNaN, 5}, {3, kNaN}}, {}, {{-1, 7}, {4, 2}}};
  // The x range comes from -1 and 4, the y range from 2 and 7. The numbers beside the NaNs, 5 and
  // 3, lie inside these ranges.
  EXPECT_EQ(point_bounds(lists), (PointBounds{-1, 2, 4, 7}));
}

TEST(SelectKeptNumbersTest, FlagChoosesTheRule) {
  const std::set<std::uint32_t> candidates{1, 2, 3, 4};
  const std::set<std::uint32_t> first{1, 2, 9};
  const std::set<std::uint32_t> second{2, 4, 8};
  // With the flag set, a candidate stays unless it is in first and not in second: 1 goes, 2 is
  // saved by second, and 3 and 4 are not in first.
  EXPECT_EQ(select_kept_numbers(candidates, true, first, second), (std::set<std::uint32_t>{2, 3, 4}));
  // Without the flag, being in second is what counts. The numbers 8 and 9 are no candidates and
  // appear in neither result.
  EXPECT_EQ(select_kept_numbers(candidates, false, first, second), (std::set<std::uint32_t>{2, 4}));
}

TEST(WarningCodeLookupTest, FirstLastAndOutOfRange) {
  EXPECT_EQ(warning_code_name(0), "missing-header");
  EXPECT_EQ(warning_code_name(88), "summary-page-not-drawn");
  // The codes run from 0 to 88, so 89 is the first one outside; it gives no value instead of
  // reading past the table. A code added at the end changes these numbers.
  EXPECT_EQ(warning_code_name(89), std::nullopt);
  EXPECT_TRUE(warning_code_hint(0).has_value());
  EXPECT_EQ(warning_code_hint(89), std::nullopt);
}

// A reader over objects given as text, each at the offset where it lands.
cos::Reader reader_of(const std::vector<std::string>& bodies, bool strict = false,
                      cos::Limits limits = {}) {
  std::string bytes = "%PDF-1.7\n";
  cos::XrefChain chain;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(i + 1);
    // The offset is taken before the object is appended, so it points at the object's own number.
    // The header line has 9 bytes, which puts object 1 at offset 9.
    chain.entries[number] = cos::XrefInUse{bytes.size(), 0};
    bytes += std::to_string(number) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  auto source = cos::share_source(std::make_shared<cos::MemoryByteSource>(std::move(bytes)));
  auto reader = cos::new_reader(cos::OpeningContext{"1.7", source, limits, strict},
                                std::move(chain), std::nullopt, cos::WarningSink{});
  EXPECT_TRUE(reader.has_value());
  return std::move(*reader);
}

TEST(ToUnicodeStreamTest, OnlyAStreamCounts) {
  // Object 1 is a stream, object 2 a plain dictionary, and object 3 an array that is never closed.
  const cos::Reader reader = reader_of({"<< /Length 2 >> stream\nab\nendstream", "<< /A 1 >>", "[1"});
  const auto found = [&](Object value) {
    auto got = to_unicode_stream(Dictionary{{Name("ToUnicode"), std::move(value)}}, reader);
    EXPECT_TRUE(got.has_value());
    // An empty result turns into "none"; an error does too, but has already failed the test above.
    return got && *got ? (**got)->as_stream()->data() : "none";
  };
  EXPECT_EQ(found(ObjectId{1, 0}), "ab");
  EXPECT_EQ(found(Stream(Dictionary{}, "cd")), "cd");
  EXPECT_EQ(found(ObjectId{2, 0}), "none");
  EXPECT_EQ(found(ObjectId{3, 0}), "none");  // does not parse
  // Object 9 is not in the table: a reference to nothing counts as no stream, not as an error.
  EXPECT_EQ(found(ObjectId{9, 0}), "none");
  EXPECT_EQ(found(Name("Identity")), "none");
  auto missing = to_unicode_stream(Dictionary{}, reader);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, std::nullopt);

  // Strict mode: the recovered /Length of the stream is a failure that reaches the caller.
  const cos::Reader strict = reader_of({"<< /Length 9 >> stream\nab\nendstream"}, true);
  // The stream holds two bytes but claims nine. Unlike the broken object 3 above, which counts as
  // no stream, this error must not be swallowed.
  auto refused = to_unicode_stream(Dictionary{{Name("ToUnicode"), ObjectId{1, 0}}}, strict);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), cos::ReadError::Kind::Strict);
}

TEST(ReserveObjectIdsTest, ConsecutiveNumbersOrTheFirstFailure) {
  cos::ObjectStore store(reader_of({"1", "2"}));
  // Objects 1 and 2 exist, so numbering goes on at 3. Asking for none gives an empty list, not an
  // error.
  EXPECT_EQ(reserve_object_ids(3, store),
            (std::vector<ObjectId>{{3, 0}, {4, 0}, {5, 0}}));
  EXPECT_EQ(reserve_object_ids(0, store), std::vector<ObjectId>{});

  cos::Limits limits;
  // Leaves room for 3 and 4, so the third of the three numbers asked for goes over the limit.
  limits.max_object_number = 4;
  cos::ObjectStore small(reader_of({"1", "2"}, false, limits));
  auto refused = reserve_object_ids(3, small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "invalid-structure");
  // 3 and 4 were handed out before 5 failed; they stay used.
  EXPECT_EQ(small.state().next_number(), 5u);
}

TEST(SignatureLockedFieldsTest, LocksRefusalsAndReadErrors) {
  using Field = LockQueryField<int>;
  // The name a.b occurs twice with the same value, and the set holds that value once.
  const std::vector<Field> fields{{"a", 3}, {"a.b", 1}, {"c", 2}, {"a.b", 1}};
  const auto locked = [&](const SignatureLockAnalysis& analysis) {
    auto got = signature_locked_fields<int>(analysis, fields);
    EXPECT_TRUE(got.has_value());
    return got.value_or(std::set<int>{});
  };
  EXPECT_EQ(locked(std::vector<FieldLockTest>{}), std::set<int>{});
  const FieldLockTest only_a_b = [](std::string_view name) { return name == "a.b"; };
  const FieldLockTest only_c = [](std::string_view name) { return name == "c"; };
  // The test is put to each full name, so a lock on a.b does not lock its parent a.
  EXPECT_EQ(locked(std::vector<FieldLockTest>{only_a_b}), std::set<int>{1});
  // A field is locked as soon as one of the tests accepts it, so the two locks add up.
  EXPECT_EQ(locked(std::vector<FieldLockTest>{only_c, only_a_b}), (std::set<int>{1, 2}));
  // A refusal for another reason: every field is locked.
  EXPECT_EQ(locked(std::unexpected(SaveError(SaveError::NotRebased{}))), (std::set<int>{1, 2, 3}));
  EXPECT_EQ(signature_locked_fields<int>(std::vector<FieldLockTest>{only_c}, {}), std::set<int>{});
  // A refusal that holds a read error is passed on.
  const SignatureLockAnalysis failed = std::unexpected(SaveError(cos::ReadError::missing_root()));
  auto error = signature_locked_fields<int>(failed, fields);
  ASSERT_FALSE(error.has_value());
  // Checked before it is dereferenced: read_error() is null when the error holds no read error.
  ASSERT_NE(error.error().read_error(), nullptr);
  EXPECT_EQ(*error.error().read_error(), cos::ReadError::missing_root());
}

}  // namespace
}  // namespace osmirapdf
