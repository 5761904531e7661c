/*
 * Holds the object walks to exact counts, on small values built by hand and on one document of
 * seven objects. The shared visitors answer whether they changed a dictionary, and the tests
 * compare those answers with what reaches the store's journal. A work budget is passed through the
 * walks and shrinks as they go. open_store builds the same bytes for a strict or a lenient reader,
 * so one document serves the rewriting, deleting, name lookup and read failure tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::ops {
namespace {

// Wraps an empty dictionary in the given number of arrays, so a walk meets levels + 1 values:
// nested_arrays(3) is three arrays and one dictionary.
syntax::Object nested_arrays(std::size_t levels) {
  syntax::Object value = syntax::Dictionary{};
  for (std::size_t i = 0; i < levels; ++i) value = syntax::Array{std::move(value)};
  return value;
}

const DictVisitor kUnchanged = [](std::uint32_t, syntax::Dictionary&) -> std::expected<bool, OpError> {
  return false;
};

// Answers true when the key was there to remove, and a true answer is what gets the holding object
// written.
const DictVisitor kDropPrivate = [](std::uint32_t, syntax::Dictionary& dict) -> std::expected<bool, OpError> {
  return syntax::dict_remove(dict, "Private").has_value();
};

TEST(SanitiseWalksTest, BudgetIsTakenBeforeTheWorkAndAShortChargeEmptiesIt) {
  WorkBudget empty(0);
  EXPECT_EQ(empty.take().error().kind(), OpError::Kind::SanitiseLimit);
  WorkBudget budget(5);
  EXPECT_TRUE(budget.take(5).has_value());
  EXPECT_EQ(budget.remaining(), 0u);
  // A charge larger than the rest still takes the rest: 4 from 3 fails and leaves 0, so a walk
  // can't go on with smaller charges after a refusal.
  WorkBudget short_budget(3);
  EXPECT_FALSE(short_budget.take(4).has_value());
  EXPECT_EQ(short_budget.remaining(), 0u);
  EXPECT_EQ(WorkBudget().remaining(), 64'000'000u);
}

TEST(SanitiseWalksTest, NestingBeyondTheLimitFails) {
  // Depth fails with SanitiseLimit, the same kind a spent budget gives, so a caller can't tell the
  // two apart by kind.
  const struct {
    std::size_t levels;
    bool passes;
  } cases[] = {{256, true}, {300, false}};
  for (const auto& c : cases) {
    syntax::Object value = nested_arrays(c.levels);
    WorkBudget budget;
    const auto walked = walk_value_dicts(value, 0, budget, 1, kUnchanged);
    EXPECT_EQ(walked.has_value(), c.passes) << c.levels;
    if (!walked) { EXPECT_EQ(walked.error().kind(), OpError::Kind::SanitiseLimit) << c.levels; }
  }
  syntax::Object value = nested_arrays(3);
  WorkBudget small(3);  // four values to visit
  EXPECT_FALSE(walk_value_dicts(value, 0, small, 1, kUnchanged).has_value());
}

TEST(SanitiseWalksTest, VisitorSeesNestedAndStreamDictionariesButNoReferences) {
  syntax::Dictionary inner{{syntax::Name("Private"), syntax::Object(1)}};
  // The array puts a level between the two dictionaries, and the reference to object 9 must be
  // neither followed nor visited.
  syntax::Dictionary outer{{syntax::Name("A"), syntax::Array{syntax::Object(inner)}},
                           {syntax::Name("R"), syntax::Object(syntax::ObjectId{9, 0})}};
  syntax::Object value = outer;
  WorkBudget budget;
  int visits = 0;
  const DictVisitor counting = [&](std::uint32_t holder, syntax::Dictionary& dict) -> std::expected<bool, OpError> {
    EXPECT_EQ(holder, 7u);
    ++visits;
    return kDropPrivate(holder, dict);
  };
  ASSERT_EQ(walk_value_dicts(value, 0, budget, 7, counting), true);
  EXPECT_EQ(visits, 2);
  // The outer dictionary, the array and the inner dictionary cost one unit each; the reference
  // costs nothing.
  EXPECT_EQ(budget.remaining(), 64'000'000u - 3);
  // The visitor edits in place, so the key is gone from the nested dictionary of the walked value
  // itself.
  EXPECT_EQ(syntax::dict_get(*value.as_dictionary()->entries()[0].value.as_array()->at(0).as_dictionary(), "Private"),
            nullptr);

  syntax::Object stream = syntax::Stream(inner, syntax::Bytes{});
  ASSERT_EQ(walk_value_dicts(stream, 0, budget, 7, kDropPrivate), true);
  EXPECT_TRUE(stream.as_stream()->dict().empty());
  EXPECT_EQ(referenced_objects(outer), std::vector<std::uint32_t>{9});
}

// Private stands in objects 1, 3 and 4: in a plain dictionary, a stream's dictionary and a
// dictionary inside an array. Object 3's data isn't valid Flate, and object 6 declares 50 bytes
// where three stand before endstream, yet a lenient store loads all seven.
cos::ObjectStore open_store(bool strict) {
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Private 1 >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, "<< /Length 3 /Filter /FlateDecode /Private 2 >>\nstream\nabc\nendstream")
      .object(4, "[ << /Private 3 >> ]")
      .object(5, "<< /Kept 1 >>")
      .object(6, "<< /Length 50 >>\nstream\nabc\nendstream")
      .object(7, "/Shown");
  pdf.table("/Size 8 /Root 1 0 R");
  cos::OpenOptions options;
  options.strict = strict;
  auto reader = cos::open_reader(::osmirapdf::testing::memory_source(pdf.bytes()), std::move(options));
  EXPECT_TRUE(reader.has_value());
  return cos::ObjectStore(std::move(*reader));
}

TEST(SanitiseWalksTest, RewriteWritesOnlyTheObjectsTheVisitorChanged) {
  cos::ObjectStore store = open_store(false);
  WorkBudget budget;
  const auto loaded = load_all_objects(store, budget);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->size(), 7u);

  ASSERT_TRUE(rewrite_all_objects(store, budget, kUnchanged).has_value());
  EXPECT_TRUE(store.journal().empty());

  // Undecodable stream data is still walked: only the dictionary is visited.
  ASSERT_TRUE(rewrite_all_objects(store, budget, kDropPrivate).has_value());
  EXPECT_EQ(store.journal().size(), 3u);
  // A second walk reads through the store and so sees the values just written; since its visitor
  // answers false, the journal stays at three records.
  WorkBudget again;
  std::size_t changes = 0;
  const DictVisitor finding = [&](std::uint32_t, syntax::Dictionary& dict) -> std::expected<bool, OpError> {
    if (syntax::dict_get(dict, "Private") != nullptr) ++changes;
    return false;
  };
  ASSERT_TRUE(rewrite_all_objects(store, again, finding).has_value());
  EXPECT_EQ(changes, 0u);
  EXPECT_EQ(store.journal().size(), 3u);
}

TEST(SanitiseWalksTest, DeletingTwiceDoesNothingTheSecondTime) {
  cos::ObjectStore store = open_store(false);
  EXPECT_EQ(object_exists(store, 5), true);
  EXPECT_EQ(object_exists(store, 40), false);
  ASSERT_TRUE(delete_if_present(store, 5).has_value());
  EXPECT_EQ(object_exists(store, 5), false);
  // Taken after the first deletion, so neither repeating it nor deleting the absent object 40 may
  // add a record.
  const std::size_t records = store.journal().size();
  ASSERT_TRUE(delete_if_present(store, 5).has_value());
  ASSERT_TRUE(delete_if_present(store, 40).has_value());
  EXPECT_EQ(store.journal().size(), records);
  WorkBudget budget;
  EXPECT_EQ(load_all_objects(store, budget)->size(), 6u);
}

TEST(SanitiseWalksTest, NamesAreReadThroughReferences) {
  const cos::ObjectStore store = open_store(false);
  const syntax::Dictionary dict{{syntax::Name("Direct"), syntax::Object(syntax::Name("A"))},
                                {syntax::Name("Held"), syntax::Object(syntax::ObjectId{7, 0})},
                                {syntax::Name("Number"), syntax::Object(3)},
                                {syntax::Name("Broken"), syntax::Object(syntax::ObjectId{40, 0})}};
  // A value that isn't a name, a reference to an absent object and a missing key all give an empty
  // result, not an error.
  const struct {
    const char* key;
    std::optional<syntax::Bytes> name;
  } cases[] = {{"Direct", "A"}, {"Held", "Shown"}, {"Number", std::nullopt}, {"Broken", std::nullopt},
               {"Missing", std::nullopt}};
  for (const auto& c : cases) {
    const auto found = dict_resolved_name(store, dict, c.key);
    ASSERT_TRUE(found.has_value()) << c.key;
    EXPECT_EQ(*found, c.name) << c.key;
  }
}

// Opening succeeds even in strict mode, as open_store expects; the failure appears when the walk
// loads the objects, and it keeps the reader's own error inside.
TEST(SanitiseWalksTest, StrictReadFailureEndsTheWalk) {
  cos::ObjectStore store = open_store(true);
  WorkBudget budget;
  const auto loaded = load_all_objects(store, budget);
  ASSERT_FALSE(loaded.has_value());
  ASSERT_NE(loaded.error().read_error(), nullptr);
  EXPECT_EQ(loaded.error().read_error()->kind(), cos::ReadError::Kind::Strict);
}

}  // namespace
}  // namespace osmirapdf::ops
