#include "osmirapdf/cos/object_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/cos/decrypt.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::cos {
namespace {

using syntax::Dictionary;
using syntax::Name;
using syntax::Object;
using syntax::ObjectId;
using syntax::PdfString;
using syntax::SharedObject;
using testing::PdfFixture;

// A base file of four live objects: 1 (the integer 1), 2 (a string, generation 3),
// 3 (a dictionary) and 4 (the integer 4 inside object stream 10), a free entry 5, and
// /Size 12.
PdfFixture base_file() {
  PdfFixture pdf;
  pdf.object(1, "1");
  pdf.object(2, "(two)", 3);
  pdf.object(3, "<< /A 1 >>");
  const std::string data = "4 0 4";
  pdf.object(10, "<< /Type /ObjStm /N 1 /First 4 /Length " + std::to_string(data.size()) +
                     " >> stream\n" + data + "\nendstream");
  return pdf;
}

struct BaseOptions {
  Limits limits;
  bool strict = false;
};

Reader make_reader(const PdfFixture& pdf, XrefEntries entries, Dictionary trailer,
                   BaseOptions options = {}) {
  XrefChain chain;
  chain.entries = std::move(entries);
  chain.trailer = std::move(trailer);
  auto reader = new_reader(
      OpeningContext{"1.7", testing::memory_source(pdf.bytes()), options.limits, options.strict},
      std::move(chain), std::nullopt, WarningSink{});
  EXPECT_TRUE(reader.has_value());
  return std::move(*reader);
}

Dictionary base_trailer() { return Dictionary{{Name("Size"), 12}, {Name("Root"), ObjectId{3, 0}}}; }

ObjectStore base_store(BaseOptions options = {}) {
  const PdfFixture pdf = base_file();
  XrefEntries entries{{1, XrefInUse{pdf.offset_of(1), 0}},
                      {2, XrefInUse{pdf.offset_of(2), 3}},
                      {3, XrefInUse{pdf.offset_of(3), 0}},
                      {4, XrefCompressed{10, 0}},
                      {5, XrefFree{}},
                      {10, XrefInUse{pdf.offset_of(10), 0}}};
  return ObjectStore(make_reader(pdf, std::move(entries), base_trailer(), options));
}

ObjectStore empty_store(Dictionary trailer = {}, XrefEntries entries = {}, Limits limits = {}) {
  return ObjectStore(make_reader(PdfFixture(), std::move(entries), std::move(trailer), {limits}));
}

// The current value as text: "none", the value's kind and content, or the error code.
std::optional<Object> value_of(const ObjectStore& store, ObjectId id) {
  auto got = store.get_object(id);
  EXPECT_TRUE(got.has_value()) << got.error().message();
  if (!got || !*got) return std::nullopt;
  return ***got;
}

std::string overlay_message(const ReadError& error) {
  const auto* structure = error.get_if<ReadError::InvalidStructure>();
  return structure == nullptr ? std::string(error.code()) : structure->context + ": " + structure->message;
}

const std::string kNoSuchObject =
    "overlay: no such object (not in the base, not created and not a reserved number)";

std::optional<OverlaySlot::Kind> slot_kind(const ObjectStore& store, std::uint32_t number) {
  const OverlaySlot* slot = store.state().slot(number);
  return slot == nullptr ? std::nullopt : std::optional(slot->kind());
}

TEST(ObjectStoreTest, SlotTransitions) {
  ObjectStore store = base_store();
  using Kind = OverlaySlot::Kind;

  // An unchanged value writes nothing; the same value with another written form is
  // a change (only exact equality counts here).
  ASSERT_TRUE(store.put_object({1, 0}, Object(1)));
  EXPECT_EQ(store.journal().size(), 0u);
  EXPECT_EQ(slot_kind(store, 1), std::nullopt);

  // Replacing a base object, then putting its base value back, removes the slot.
  ASSERT_TRUE(store.put_object({1, 0}, Object(1.0)));
  EXPECT_EQ(slot_kind(store, 1), Kind::Replaced);
  ASSERT_TRUE(store.put_object({1, 0}, Object(1)));
  EXPECT_EQ(slot_kind(store, 1), std::nullopt);
  EXPECT_EQ(store.object_slot_state(1), ObjectLocation(InFile{0, base_file().offset_of(1)}));
  EXPECT_EQ(store.journal().size(), 2u);

  // Deleting a base object, then putting another value or the base value.
  ASSERT_TRUE(store.delete_object({2, 3}));
  EXPECT_EQ(slot_kind(store, 2), Kind::Deleted);
  EXPECT_EQ(store.object_slot_state(2), ObjectLocation(Nowhere{}));
  EXPECT_EQ(value_of(store, {2, 3}), std::nullopt);
  auto twice = store.delete_object({2, 3});
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(overlay_message(twice.error()), kNoSuchObject);
  ASSERT_TRUE(store.put_object({2, 3}, Object(PdfString{"two", false})));
  EXPECT_EQ(slot_kind(store, 2), std::nullopt);
  ASSERT_TRUE(store.delete_object({2, 3}));
  ASSERT_TRUE(store.put_object({2, 3}, Object(7)));
  EXPECT_EQ(slot_kind(store, 2), Kind::Replaced);
  // The base generation is the only one: generation 0 of object 2 names nothing.
  EXPECT_EQ(value_of(store, {2, 0}), std::nullopt);
  auto wrong = store.put_object({2, 0}, Object(8));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(overlay_message(wrong.error()), kNoSuchObject);

  // A replaced compressed object reads with generation 0.
  ASSERT_TRUE(store.put_object({4, 0}, Object(40)));
  EXPECT_EQ(value_of(store, {4, 0}), Object(40));
  EXPECT_EQ(store.object_slot_state(4), ObjectLocation(InObjectStream{10, 0}));

  // A created object: generation 0 only; deleting it leaves a reserved number that a
  // put with generation 0 fills again.
  auto created = store.add_object(Object(Name("X")));
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(*created, (ObjectId{12, 0}));
  EXPECT_EQ(slot_kind(store, 12), Kind::Created);
  EXPECT_EQ(store.object_slot_state(12), ObjectLocation(InOverlay{}));
  EXPECT_EQ(value_of(store, {12, 1}), std::nullopt);
  ASSERT_TRUE(store.put_object({12, 0}, Object(Name("Y"))));
  EXPECT_EQ(slot_kind(store, 12), Kind::Created);
  ASSERT_TRUE(store.delete_object({12, 0}));
  EXPECT_EQ(slot_kind(store, 12), std::nullopt);
  EXPECT_EQ(store.object_slot_state(12), ObjectLocation(Nowhere{}));
  auto generation_one = store.put_object({12, 1}, Object(1));
  ASSERT_FALSE(generation_one.has_value());
  EXPECT_EQ(overlay_message(generation_one.error()), kNoSuchObject);
  ASSERT_TRUE(store.put_object({12, 0}, Object(Name("Z"))));
  EXPECT_EQ(slot_kind(store, 12), Kind::Created);

  // A number the base lists as free takes a value under generation 0 only, as a
  // created object, which an undo after a save that freed it needs; deleted, the number
  // is free again.
  EXPECT_FALSE(store.put_object({5, 1}, Object(5)).has_value());
  ASSERT_TRUE(store.put_object({5, 0}, Object(5)));
  EXPECT_EQ(slot_kind(store, 5), Kind::Created);
  EXPECT_EQ(value_of(store, {5, 0}), Object(5));
  ASSERT_TRUE(store.delete_object({5, 0}));
  EXPECT_EQ(slot_kind(store, 5), std::nullopt);

  // Numbers never handed out and number 0, even listed as free, take nothing.
  ObjectStore zero_free = empty_store(base_trailer(), {{0, XrefFree{}}});
  EXPECT_FALSE(zero_free.put_object({0, 0}, Object(1)).has_value());
  for (const ObjectId id : {ObjectId{13, 0}, ObjectId{0, 0}, ObjectId{11, 0}}) {
    auto refused = store.put_object(id, Object(1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(overlay_message(refused.error()), kNoSuchObject);
    auto gone = store.delete_object(id);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(overlay_message(gone.error()), kNoSuchObject);
  }
  // Every refusal left the journal as it was.
  EXPECT_EQ(store.journal().size(), 13u);
}

TEST(ObjectStoreTest, JournalRecordsDescribeEachChange) {
  ObjectStore store = base_store();
  ASSERT_TRUE(store.put_object({3, 0}, Object(5)));
  ASSERT_TRUE(store.delete_object({3, 0}));
  auto id = store.add_object(Object(6));
  ASSERT_TRUE(id.has_value());
  ASSERT_EQ(store.journal().size(), 3u);
  const auto records = store.journal().records();

  const auto* modified = std::get_if<ObjectModified>(&records[0].change);
  ASSERT_NE(modified, nullptr);
  EXPECT_EQ(modified->id, (ObjectId{3, 0}));
  EXPECT_EQ(*modified->before, Object(Dictionary{{Name("A"), 1}}));
  EXPECT_EQ(*modified->after, Object(5));
  EXPECT_EQ(std::get<SlotPrior>(records[0].prior).slot, std::nullopt);

  const auto* removed = std::get_if<ObjectRemoved>(&records[1].change);
  ASSERT_NE(removed, nullptr);
  // The record shares the value the slot held; nothing was copied.
  EXPECT_EQ(removed->before, modified->after);
  EXPECT_EQ(std::get<SlotPrior>(records[1].prior).slot, OverlaySlot::replaced(modified->after));

  const auto* added = std::get_if<ObjectAdded>(&records[2].change);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->id, *id);
  EXPECT_EQ(records[2].number, id->number);
  EXPECT_LT(records[0].stamp, records[1].stamp);
  EXPECT_LT(records[1].stamp, records[2].stamp);
}

TEST(ObjectStoreTest, BaseSizeAndReservations) {
  const XrefEntries up_to_12{{12, XrefInUse{0, 0}}};
  EXPECT_EQ(empty_store(Dictionary{{Name("Size"), 10}}, up_to_12).reserve_object_number(),
            (ObjectId{13, 0}));
  ObjectStore size_20 = empty_store(Dictionary{{Name("Size"), 20}}, up_to_12);
  EXPECT_EQ(size_20.base_size(), 20u);
  EXPECT_EQ(size_20.reserve_object_number(), (ObjectId{20, 0}));
  EXPECT_EQ(size_20.reserve_object_number(), (ObjectId{21, 0}));
  EXPECT_EQ(empty_store().reserve_object_number(), (ObjectId{1, 0}));
  // /Size must be a direct integer; base_next_number is not raised to 1.
  ObjectStore indirect = empty_store(Dictionary{{Name("Size"), ObjectId{4, 0}}});
  EXPECT_EQ(indirect.base_size(), 1u);
  EXPECT_EQ(indirect.base_next_number(), 0u);
  EXPECT_EQ(empty_store(Dictionary{{Name("Size"), 10}}, up_to_12).base_next_number(), 13u);

  // The limit just below base size: nothing to hand out, and nothing changes.
  Limits tight;
  tight.max_object_number = 19;
  ObjectStore full = empty_store(Dictionary{{Name("Size"), 20}}, {}, tight);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = full.add_object(Object(1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), ReadError::invalid_structure(
                                   "object number",
                                   "no object number left within Limits::max_object_number"));
  }
  EXPECT_EQ(full.state().next_number(), std::nullopt);
  EXPECT_EQ(full.journal().size(), 0u);

  // A /Size beyond 32 bits leaves nothing to hand out either.
  Limits wide;
  wide.max_object_number = 0xFFFFFFFF;
  ObjectStore beyond = empty_store(Dictionary{{Name("Size"), std::int64_t{1} << 32}}, {}, wide);
  EXPECT_FALSE(beyond.reserve_object_number().has_value());
}

TEST(ObjectStoreTest, RollbackNeverGivesNumbersBack) {
  ObjectStore store = base_store();
  const JournalMark mark = store.take_mark();
  auto added = store.add_object(Object(1));
  auto reserved = store.reserve_object_number();
  ASSERT_TRUE(added && reserved);
  ASSERT_TRUE(store.rollback_to_mark(mark));
  EXPECT_EQ(value_of(store, *added), std::nullopt);
  EXPECT_EQ(store.reserve_object_number(), (ObjectId{14, 0}));
  // The rolled-back number is a reserved number again: it can still be filled.
  ASSERT_TRUE(store.put_object(*added, Object(2)));
  EXPECT_EQ(value_of(store, *added), Object(2));
}

TEST(ObjectStoreTest, TrailerOverride) {
  ObjectStore store = base_store();
  // The base trailer itself: nothing changes.
  store.set_trailer(base_trailer());
  EXPECT_EQ(store.journal().size(), 0u);

  // The same entries in another order count as a change.
  const Dictionary reordered{{Name("Root"), ObjectId{3, 0}}, {Name("Size"), 12}};
  store.set_trailer(reordered);
  ASSERT_EQ(store.journal().size(), 1u);
  ASSERT_NE(store.state().trailer_override(), nullptr);
  EXPECT_EQ(store.trailer(), reordered);
  const auto& set = std::get<TrailerSet>(store.journal().records()[0].change);
  EXPECT_EQ(*set.before, base_trailer());
  EXPECT_EQ(*set.after, reordered);

  // Back to the base trailer: a change that clears the override; rolling it back
  // restores the override.
  const JournalMark mark = store.take_mark();
  store.set_trailer(base_trailer());
  EXPECT_EQ(store.journal().size(), 2u);
  EXPECT_EQ(store.state().trailer_override(), nullptr);
  EXPECT_EQ(store.trailer(), base_trailer());
  ASSERT_TRUE(store.rollback_to_mark(mark));
  EXPECT_EQ(store.trailer(), reordered);
  ASSERT_TRUE(store.rollback_to_mark(JournalMark{}));
  EXPECT_EQ(store.state().trailer_override(), nullptr);
}

TEST(ObjectStoreTest, MarksGoStaleWhenTheirRecordsLeave) {
  ObjectStore store = base_store();
  auto change = [&](int value) { ASSERT_TRUE(store.put_object({1, 0}, Object(value))); };
  const ReadError stale =
      ReadError::invalid_structure("journal mark", "the mark's records were taken or rolled back");

  // Two puts of one number after a mark roll back to the state before the first.
  const JournalMark empty = store.take_mark();
  EXPECT_EQ(empty, (JournalMark{0, 0}));
  change(10);
  change(11);
  ASSERT_TRUE(store.rollback_to_mark(empty));
  EXPECT_EQ(value_of(store, {1, 0}), Object(1));
  EXPECT_EQ(slot_kind(store, 1), std::nullopt);

  // A, three changes, B, two changes: taking since A hands over five, B is stale.
  const JournalMark a = store.take_mark();
  change(20);
  change(21);
  change(22);
  const JournalMark b = store.take_mark();
  change(23);
  change(24);
  auto taken = store.take_since_mark(a);
  ASSERT_TRUE(taken.has_value());
  ASSERT_EQ(taken->size(), 5u);
  EXPECT_EQ(*std::get<ObjectModified>(taken->front()).after, Object(20));
  EXPECT_EQ(*std::get<ObjectModified>(taken->back()).after, Object(24));
  EXPECT_EQ(store.journal().size(), 0u);
  EXPECT_EQ(value_of(store, {1, 0}), Object(24));  // the changes stay in force
  EXPECT_EQ(store.rollback_to_mark(b).error(), stale);
  EXPECT_EQ(store.take_since_mark(b).error(), stale);
  EXPECT_EQ(value_of(store, {1, 0}), Object(24));

  // A mark at count 3, a change, M at count 4, a change, back to A, a new change: M
  // is stale though the journal holds four records again.
  change(30);
  change(31);
  change(32);
  const JournalMark at_three = store.take_mark();
  change(33);
  const JournalMark m = store.take_mark();
  change(34);
  ASSERT_TRUE(store.rollback_to_mark(at_three));
  change(35);
  EXPECT_EQ(store.journal().size(), m.count);
  EXPECT_TRUE(store.journal().is_stale(m));
  EXPECT_EQ(store.rollback_to_mark(m).error(), stale);
  EXPECT_FALSE(store.journal().is_stale(at_three));
  EXPECT_FALSE(store.journal().is_stale(JournalMark{0, 12345}));  // count 0 is never stale
}

TEST(ObjectStoreTest, BaseLoadFailures) {
  PdfFixture pdf;
  pdf.object(1, "<< /Length 99 >> stream\nabc\nendstream");  // /Length must be recovered
  const std::uint64_t garbage = pdf.size();
  pdf.raw("garbage here\n");
  const XrefEntries entries{{1, XrefInUse{pdf.offset_of(1), 0}}, {2, XrefInUse{garbage, 0}}};

  // Strict mode turns the recovery warning into a failure that reaches the caller.
  ObjectStore strict(make_reader(pdf, entries, {}, {Limits{}, true}));
  auto refused = strict.get_object({1, 0});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ReadError::Kind::Strict);
  EXPECT_FALSE(strict.put_object({1, 0}, Object(1)).has_value());
  EXPECT_EQ(strict.journal().size(), 0u);

  // An object that does not parse reads as null, and can be replaced.
  ObjectStore lenient(make_reader(pdf, entries, {}));
  EXPECT_EQ(value_of(lenient, {2, 0}), Object());
  ASSERT_TRUE(lenient.put_object({2, 0}, Object(2)));
  EXPECT_EQ(value_of(lenient, {2, 0}), Object(2));
}

TEST(ObjectStoreTest, OverlayAnswersTheReadersLoads) {
  ObjectStore store = base_store();
  ASSERT_TRUE(store.put_object({2, 3}, Object(9)));
  ASSERT_TRUE(store.delete_object({1, 0}));
  auto created = store.add_object(Object(5));
  ASSERT_TRUE(created.has_value());
  const auto answer = [&](std::uint32_t number, GenerationCheck check, std::uint16_t generation) {
    auto got = overlay_load(store.reader(), store.state(), number, check, generation);
    if (!got) return std::string("base");
    EXPECT_TRUE(got->has_value());
    return syntax::format_real((**got)->number().value_or(-1));
  };
  EXPECT_EQ(answer(3, GenerationCheck::On, 0), "base");
  EXPECT_EQ(answer(2, GenerationCheck::On, 3), "9");
  EXPECT_EQ(answer(2, GenerationCheck::Off, 0), "9");
  EXPECT_EQ(answer(created->number, GenerationCheck::On, 0), "5");
  EXPECT_EQ(answer(1, GenerationCheck::Off, 0), "-1");  // deleted: the null object
  EXPECT_EQ(answer(1, GenerationCheck::On, 0), "-1");
  EXPECT_TRUE(recorded_warnings(store.reader()).empty());
  EXPECT_EQ(answer(2, GenerationCheck::On, 0), "-1");
  EXPECT_EQ(answer(created->number, GenerationCheck::On, 1), "-1");
  EXPECT_EQ(recorded_warnings(store.reader()),
            (std::vector<Warning>{warning::StaleGeneration{2, 0},
                                  warning::StaleGeneration{created->number, 1}}));
  // load_base_object takes the current object of any generation.
  EXPECT_EQ(**store.load_base_object(2), Object(9));
  EXPECT_EQ(**store.load_base_object(1), Object());
  EXPECT_EQ(**store.load_base_object(3), Object(Dictionary{{Name("A"), 1}}));
}

TEST(ObjectStoreTest, ReadersSeeEditsAndTheTrailerInForce) {
  ObjectStore store = base_store();
  ASSERT_TRUE(store.put_object({3, 0}, Object(Dictionary{{Name("A"), Object(ObjectId{2, 3})}})));
  ASSERT_TRUE(store.put_object({2, 3}, Object(7)));
  const Reader& reader = store.reader();
  auto third = resolve_reference(reader, 3, 0);
  ASSERT_TRUE(third.has_value());
  auto chained = resolve(reader, *syntax::dict_get(*(*third)->as_dictionary(), "A"));
  ASSERT_TRUE(chained.has_value());
  EXPECT_EQ(**chained, Object(7));

  Dictionary trailer = current_trailer(reader);
  syntax::dict_set_ref(trailer, "Root", 3, 0);
  store.set_trailer(trailer);
  auto root = catalog(reader);
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(syntax::dict_contains(**root, "A"));

  const JournalMark start = store.take_mark();
  ASSERT_TRUE(store.delete_object({3, 0}));
  EXPECT_FALSE(catalog(reader).has_value());
  ASSERT_TRUE(store.rollback_to_mark(start));
  EXPECT_TRUE(catalog(reader).has_value());
}

TEST(ObjectStoreTest, EachOuterReadGetsTheWholeBudget) {
  PdfFixture pdf;
  pdf.object(1, "<< /Length 6 /Filter /ASCIIHexDecode >> stream\n616263\nendstream");
  Limits limits;
  limits.decode_budget = 4;
  const ObjectStore store(make_reader(pdf, {{1, XrefInUse{pdf.offset_of(1), 0}}}, {}, {limits}));
  auto object = store.load_base_object(1);
  ASSERT_TRUE(object.has_value());
  const syntax::Stream& stream = *(*object)->as_stream();
  for (int request = 0; request < 3; ++request) {
    auto data = store.stream_data(stream);
    ASSERT_TRUE(data.has_value()) << data.error().message();
    EXPECT_EQ(*data, "abc");
  }
  EXPECT_EQ(store.reader().nesting_depth, 0u);
}

TEST(ObjectStoreTest, EncryptForWriting) {
  SecurityHandler security;
  security.file_key = syntax::SecretBytes(syntax::BytesView("0123456789abcdef"));
  security.v = 4;
  security.r = 4;
  security.string_method = syntax::CryptMethod::AESV2;
  security.stream_method = syntax::CryptMethod::AESV2;
  security.encrypt_metadata = false;
  security.encrypt_is_ref = true;
  security.encrypt_ref_number = 9;
  syntax::SeededByteGenerator generator(std::array<char, 32>{}, 0);
  const ObjectStore store = base_store();
  const ObjectId id{7, 0};

  // Strings, stream data and nested values encrypt, and decrypt back; a signature's
  // /Contents and a clear metadata stream's data stay as they are.
  const Dictionary sig{{Name("Type"), Name("Sig")}, {Name("Contents"), PdfString{"<sig>", true}},
                       {Name("Name"), PdfString{"me", false}}};
  const Object plain(syntax::Array{PdfString{"text", false}, sig, Name("N"), 3});
  Object value = plain;
  ASSERT_TRUE(store.encrypt_object(security, value, id, generator));
  const auto& array = *value.as_array();
  EXPECT_NE(array[0], plain.as_array()->at(0));
  const auto& stored_sig = *array[1].as_dictionary();
  EXPECT_EQ(*syntax::dict_get(stored_sig, "Contents"), Object(PdfString{"<sig>", true}));
  EXPECT_NE(*syntax::dict_get(stored_sig, "Name"), Object(PdfString{"me", false}));
  EXPECT_TRUE(decrypt_object(security, value, id, {}));
  EXPECT_EQ(value, plain);

  const Object stream(syntax::Stream(Dictionary{{Name("S"), PdfString{"s", false}}}, "data"));
  value = stream;
  ASSERT_TRUE(store.encrypt_object(security, value, id, generator));
  EXPECT_NE(value.as_stream()->data(), "data");
  EXPECT_TRUE(decrypt_object(security, value, id, {}));
  EXPECT_EQ(value, stream);

  const Object metadata(syntax::Stream(Dictionary{{Name("Type"), Name("Metadata")}}, "<x/>"));
  value = metadata;
  ASSERT_TRUE(store.encrypt_object(security, value, id, generator));
  EXPECT_EQ(value, metadata);

  // The Encrypt dictionary's own object and a cross-reference stream are untouched.
  const Object xref(syntax::Stream(Dictionary{{Name("Type"), Name("XRef")},
                                              {Name("ID"), PdfString{"id", false}}},
                                   "rows"));
  value = xref;
  ASSERT_TRUE(store.encrypt_object(security, value, id, generator));
  EXPECT_EQ(value, xref);
  value = plain;
  ASSERT_TRUE(store.encrypt_object(security, value, {9, 0}, generator));
  EXPECT_EQ(value, plain);

  // AESV3 wants a 32-byte file key: every part fails, and the answer says so.
  security.string_method = syntax::CryptMethod::AESV3;
  value = plain;
  EXPECT_FALSE(store.encrypt_object(security, value, id, generator));
}

TEST(ObjectStoreTest, RisingOffsetsAndRenumbering) {
  const std::vector<std::uint64_t> offsets{900, 500, 700, 100};
  EXPECT_EQ(rising_offsets(offsets), (std::vector<std::uint64_t>{100, 700, 900}));
  EXPECT_TRUE(rising_offsets({}).empty());

  const std::map<std::uint32_t, std::uint16_t> generations{{4, 0}, {7, 2}};
  const std::map<std::uint32_t, ObjectId> renumbered{{4, ObjectId{1, 0}}, {7, ObjectId{2, 0}}};
  EXPECT_EQ(renumbered_id(generations, renumbered, {7, 2}), (ObjectId{2, 0}));
  EXPECT_EQ(renumbered_id(generations, renumbered, {7, 0}), std::nullopt);
  EXPECT_EQ(renumbered_id(generations, {}, {4, 0}), std::nullopt);
  EXPECT_EQ(renumbered_id(generations, renumbered, {9, 0}), std::nullopt);
}

// Over a real file with object streams: edits of every object, then a rollback, give
// back exactly the values read before (the same shared objects), with no slot left.
TEST(ObjectStoreCorpusTest, RollbackRestoresEveryObjectOfARealFile) {
  const auto files = osmirapdf::testing::corpus_files();
  const auto manual = std::find_if(files.begin(), files.end(),
                                   [](const auto& path) { return path.filename() == "asymptote.pdf"; });
  ASSERT_NE(manual, files.end());
  auto reader =
      open_reader(testing::memory_source(osmirapdf::testing::read_file(*manual)), OpenOptions{});
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  ObjectStore store(std::move(*reader));

  std::map<ObjectId, SharedObject> before;
  std::size_t compressed = 0;
  for (const auto& [number, entry] : store.reader().entries()) {
    std::optional<ObjectId> id;
    if (const auto* in_use = std::get_if<XrefInUse>(&entry)) id = ObjectId{number, in_use->generation};
    if (std::holds_alternative<XrefCompressed>(entry)) {
      id = ObjectId{number, 0};
      ++compressed;
    }
    if (!id) continue;
    auto got = store.get_object(*id);
    ASSERT_TRUE(got && *got) << number;
    before[*id] = **got;
  }
  ASSERT_GT(compressed, 100u);

  const JournalMark mark = store.take_mark();
  std::size_t i = 0;
  for (const auto& [id, value] : before) {
    if (++i % 3 == 0)
      ASSERT_TRUE(store.delete_object(id));
    else
      ASSERT_TRUE(store.put_object(id, Object(static_cast<std::int64_t>(i))));
  }
  for (int added = 0; added < 100; ++added) ASSERT_TRUE(store.add_object(Object(added)));
  store.set_trailer(Dictionary{{Name("Size"), 1}});
  EXPECT_EQ(store.journal().size(), before.size() + 101);

  ASSERT_TRUE(store.rollback_to_mark(mark));
  EXPECT_EQ(store.state().slot_count(), 0u);
  EXPECT_EQ(store.state().trailer_override(), nullptr);
  for (const auto& [id, value] : before) {
    auto got = store.get_object(id);
    ASSERT_TRUE(got && *got);
    ASSERT_EQ(**got, value) << id.number;
  }
}

// A seeded random run of puts, adds, reservations, deletes, trailer changes, marks,
// rollbacks and takes, checked after every step against a plain model: the value of
// every number, the trailer, the journal's length, and that a base object has a slot
// exactly when it differs from the base. Rolling back to a mark must give back
// exactly the model's state at that mark, and no number is handed out twice.
TEST(ObjectStoreTest, RandomEditsMatchAModel) {
  const std::map<std::uint32_t, std::uint16_t> base_generations{{1, 0}, {2, 3}, {3, 0}, {4, 0}};
  const std::map<std::uint32_t, Object> base_values{
      {1, Object(1)}, {2, Object(PdfString{"two", false})},
      {3, Object(Dictionary{{Name("A"), 1}})}, {4, Object(4)}};
  const std::vector<Object> pool{Object(1), Object(4), Object(1.0), Object(Name("X")),
                                 Object(PdfString{"two", false}), Object(Dictionary{{Name("A"), 1}}),
                                 Object()};
  const std::vector<Dictionary> trailers{
      base_trailer(), Dictionary{{Name("Root"), ObjectId{3, 0}}, {Name("Size"), 12}},
      Dictionary{{Name("Size"), 12}}};

  struct Model {
    std::map<std::uint32_t, Object> live;  // number -> value
    Dictionary trailer;
  };
  struct Marked {
    JournalMark mark;
    Model model;
  };

  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t count) {
      return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    ObjectStore store = base_store();
    Model model{base_values, base_trailer()};
    std::vector<std::uint32_t> handed;  // numbers given out, in order
    std::vector<Marked> marks;
    std::vector<JournalMark> stale_marks;

    const auto generation_of = [&](std::uint32_t number) -> std::uint16_t {
      const auto base = base_generations.find(number);
      return base == base_generations.end() ? 0 : base->second;
    };
    // Number 5 is free in the base: it takes a value under generation 0.
    const auto known = [&](std::uint32_t number) {
      return base_generations.contains(number) || number == 5 ||
             std::find(handed.begin(), handed.end(), number) != handed.end();
    };
    const auto some_id = [&]() -> ObjectId {
      std::vector<std::uint32_t> numbers{0, 5, 1, 2, 3, 4, 12 + static_cast<std::uint32_t>(handed.size())};
      numbers.insert(numbers.end(), handed.begin(), handed.end());
      const std::uint32_t number = numbers[pick(numbers.size())];
      const bool wrong_generation = pick(8) == 0;
      return {number, static_cast<std::uint16_t>(generation_of(number) + (wrong_generation ? 1 : 0))};
    };
    const auto valid = [&](ObjectId id) { return known(id.number) && generation_of(id.number) == id.generation; };

    for (int step = 0; step < 1500; ++step) {
      const std::size_t before = store.journal().size();
      bool writes = false;  // an operation that writes one record exactly when it changes
      bool changed = false;
      switch (pick(9)) {
        case 0:
        case 1: {  // put
          const ObjectId id = some_id();
          const Object& value = pool[pick(pool.size())];
          writes = true;
          auto put = store.put_object(id, value);
          ASSERT_EQ(put.has_value(), valid(id));
          if (put) {
            const auto now = model.live.find(id.number);
            changed = now == model.live.end() || !(now->second == value);
            model.live[id.number] = value;
          }
          break;
        }
        case 2: {  // delete
          const ObjectId id = some_id();
          writes = true;
          auto deleted = store.delete_object(id);
          ASSERT_EQ(deleted.has_value(), valid(id) && model.live.contains(id.number));
          if (deleted) {
            model.live.erase(id.number);
            changed = true;
          }
          break;
        }
        case 3: {  // add or reserve
          const bool add = pick(2) == 0;
          const Object& value = pool[pick(pool.size())];
          writes = true;
          auto id = add ? store.add_object(value) : store.reserve_object_number();
          ASSERT_TRUE(id.has_value());
          ASSERT_EQ(id->generation, 0);
          ASSERT_GE(id->number, 12u);
          ASSERT_TRUE(handed.empty() || id->number == handed.back() + 1) << id->number;
          handed.push_back(id->number);
          if (add) {
            model.live[id->number] = value;
            changed = true;
          }
          break;
        }
        case 4: {  // trailer
          const Dictionary& next = trailers[pick(trailers.size())];
          writes = true;
          store.set_trailer(next);
          changed = !(next == model.trailer);
          model.trailer = next;
          break;
        }
        case 5:
        case 6:  // mark
          marks.push_back({store.take_mark(), model});
          break;
        case 7: {  // rollback
          if (marks.empty()) break;
          const std::size_t chosen = pick(marks.size());
          ASSERT_TRUE(store.rollback_to_mark(marks[chosen].mark));
          model = marks[chosen].model;
          for (std::size_t later = chosen + 1; later < marks.size(); ++later)
            if (marks[later].mark.count > marks[chosen].mark.count)
              stale_marks.push_back(marks[later].mark);
          marks.resize(chosen + 1);
          break;
        }
        case 8: {  // take, or try a stale mark
          if (!stale_marks.empty() && pick(2) == 0) {
            const JournalMark mark = stale_marks[pick(stale_marks.size())];
            ASSERT_TRUE(store.journal().is_stale(mark));  // stale for good
            ASSERT_FALSE(store.rollback_to_mark(mark).has_value());
            ASSERT_FALSE(store.take_since_mark(mark).has_value());
            break;
          }
          if (marks.empty()) break;
          const std::size_t chosen = pick(marks.size());
          const JournalMark mark = marks[chosen].mark;
          auto taken = store.take_since_mark(mark);
          ASSERT_TRUE(taken.has_value());
          ASSERT_EQ(taken->size(), before - mark.count);
          for (std::size_t later = chosen + 1; later < marks.size(); ++later)
            if (marks[later].mark.count > mark.count) stale_marks.push_back(marks[later].mark);
          // Earlier marks stay valid, but rolling back to them now keeps the taken
          // changes, which the model's snapshots do not know: forget them.
          for (std::size_t kept = 0; kept <= chosen; ++kept)
            ASSERT_FALSE(store.journal().is_stale(marks[kept].mark));
          marks.clear();
          break;
        }
      }
      if (writes) {
        ASSERT_EQ(store.journal().size(), before + (changed ? 1 : 0));
      }

      // The whole visible state against the model.
      ASSERT_EQ(store.trailer(), model.trailer);
      ASSERT_EQ(store.state().trailer_override() == nullptr, model.trailer == base_trailer());
      std::vector<std::uint32_t> numbers{0, 5, 1, 2, 3, 4};
      numbers.insert(numbers.end(), handed.begin(), handed.end());
      for (const std::uint32_t number : numbers) {
        const std::uint16_t generation = generation_of(number);
        auto got = store.get_object({number, generation});
        ASSERT_TRUE(got.has_value());
        const auto expected = model.live.find(number);
        ASSERT_EQ(got->has_value(), expected != model.live.end()) << number;
        if (*got) {
          ASSERT_EQ(***got, expected->second) << number;
        }
        ASSERT_FALSE(store.get_object({number, static_cast<std::uint16_t>(generation + 1)})->has_value());
        const auto base = base_values.find(number);
        if (base != base_values.end()) {
          const bool differs = expected == model.live.end() || !(expected->second == base->second);
          ASSERT_EQ(store.state().slot(number) != nullptr, differs) << number;
        } else {
          ASSERT_EQ(store.state().slot(number) != nullptr, expected != model.live.end()) << number;
        }
      }
    }
  }
}

}  // namespace
}  // namespace osmirapdf::cos
