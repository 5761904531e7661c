#include "osmirapdf/cos/kept_reading.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::cos {
namespace {

using syntax::Dictionary;
using syntax::Name;
using syntax::Object;
using syntax::ObjectId;
using Numbers = std::vector<std::uint32_t>;

// Objects 1 to 3 are dictionaries, 1 referring to 2; the trailer's /Root is 1.
ObjectStore small_store() {
  testing::PdfFixture pdf;
  pdf.object(1, "<< /Next 2 0 R >>");
  pdf.object(2, "<< /A 1 >>");
  pdf.object(3, "<< /B 2 >>");
  XrefChain chain;
  chain.entries = {{1, XrefInUse{pdf.offset_of(1), 0}},
                   {2, XrefInUse{pdf.offset_of(2), 0}},
                   {3, XrefInUse{pdf.offset_of(3), 0}}};
  chain.trailer = Dictionary{{Name("Size"), 4}, {Name("Root"), ObjectId{1, 0}}};
  auto reader = new_reader(OpeningContext{"1.7", testing::memory_source(pdf.bytes()), Limits{}, false},
                           std::move(chain), std::nullopt, WarningSink{});
  EXPECT_TRUE(reader.has_value());
  return ObjectStore(std::move(*reader));
}

std::optional<Numbers> touched(const ObjectStore& store, const Footprint& footprint) {
  return touched_since(store.reader(), footprint);
}

TEST(KeptReadingTest, RecordingsNestAndKeptReadsCountForTheOuterOne) {
  ObjectStore store = small_store();
  const Reader& reader = store.reader();
  {
    const LoadRecording outer(reader);
    {
      const LoadRecording inner(reader);
      // A number with no object counts too.
      ASSERT_TRUE(catalog(reader));
      ASSERT_TRUE(resolve_reference(reader, 9, 0));
      EXPECT_EQ(inner.footprint().numbers, (Numbers{1, 9}));
    }
    note_kept_reads(reader, Footprint{0, {3}});
    EXPECT_EQ(outer.footprint().numbers, (Numbers{1, 3, 9}));
  }
  EXPECT_EQ(reader.recorded_loads, nullptr) << "only while a recording lives";
}

// Every way the store changes an object or the trailer moves the revision on, and the
// footprint learns exactly which of its numbers changed since it was taken.
TEST(KeptReadingTest, EditsRollbacksAndTheTrailerTouchWhatWasRead) {
  ObjectStore store = small_store();
  const Footprint read{store.state().revision(), {1, 2}};
  EXPECT_EQ(touched(store, read), Numbers{});

  ASSERT_TRUE(store.put_object({3, 0}, Object(7)));
  EXPECT_EQ(touched(store, read), Numbers{}) << "3 was not read";
  const JournalMark mark = store.take_mark();
  ASSERT_TRUE(store.put_object({2, 0}, Object(5)));
  ASSERT_TRUE(store.put_object({2, 0}, Object(5)));  // no change: no record, no revision
  const std::uint64_t after_edit = store.state().revision();
  EXPECT_EQ(touched(store, read), Numbers{2});

  // Undoing the edit is a change of its own for anyone who read the edited value.
  const Footprint read_edited{after_edit, {2}};
  ASSERT_TRUE(store.rollback_to_mark(mark));
  EXPECT_EQ(touched(store, read_edited), Numbers{2});
  EXPECT_GT(store.state().revision(), after_edit);

  // Taking the records changes no object.
  const Footprint before_take{store.state().revision(), {1, 2, 3}};
  ASSERT_TRUE(store.take_since_mark(JournalMark{}));
  EXPECT_EQ(touched(store, before_take), Numbers{});

  ASSERT_TRUE(store.delete_object({1, 0}));
  EXPECT_EQ(touched(store, before_take), Numbers{1});

  // The trailer is part of every reading.
  const Footprint before_trailer{store.state().revision(), {2}};
  store.set_trailer(Dictionary{{Name("Size"), 4}, {Name("Root"), ObjectId{3, 0}}});
  EXPECT_EQ(touched(store, before_trailer), std::nullopt);
  // A revision the store never reached is not trusted either.
  EXPECT_EQ(touched(store, Footprint{store.state().revision() + 1, {2}}), std::nullopt);
}

TEST(KeptReadingTest, FootprintsJoinNumbersInOrderOnce) {
  Footprint footprint{0, {2, 5}};
  footprint.add(Numbers{9, 2, 1, 9});
  EXPECT_EQ(footprint.numbers, (Numbers{1, 2, 5, 9}));
  EXPECT_TRUE(footprint.holds(5));
  EXPECT_FALSE(footprint.holds(3));
}

}  // namespace
}  // namespace osmirapdf::cos
