// The repair scan on small files written by the tests: which definition of an object
// wins, how trailers merge and how /Root is chosen, what counts as an object header,
// the chunked search of files not held in memory, and its data-pending answers.

#include "osmirapdf/cos/repair.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::cos {
namespace {

using syntax::Object;
using testing::PdfFixture;

// The catalog refers to its page tree as 2 0 R, so a fixture meant to be complete has to write
// kPages under number 2.
const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kPages = "<< /Type /Pages /Kids [] /Count 0 >>";

// The sink already holds the XrefRepaired warning before the scan starts. Tests that read the
// reader's warnings therefore find it first, and anything the scan adds comes after it.
WarningSink repaired_sink() {
  WarningSink sink;
  EXPECT_TRUE(push_warning(sink, warning::XrefRepaired{}, 1000, false).has_value());
  return sink;
}

// Each call builds a new sink, so a source can be repaired several times without warnings carrying
// over from one run to the next.
std::expected<Reader, ReadError> repair_source(std::shared_ptr<SharedSource> source,
                                               const OpenOptions& options = {}) {
  return repair(std::move(source), options, std::string("1.7"), repaired_sink());
}

std::expected<Reader, ReadError> repair_bytes(const std::string& bytes,
                                              const OpenOptions& options = {}) {
  return repair_source(testing::memory_source(bytes), options);
}

// Text that is not a dictionary gives an empty one, so a mistyped expectation shows up as a failed
// comparison and not as a null dereference.
syntax::Dictionary dict_of(const std::string& text) {
  const Object value = osmirapdf::testing::parse(text);
  return value.as_dictionary() != nullptr ? *value.as_dictionary() : syntax::Dictionary();
}

// Loads by number alone, with the generation check off. The guard is built first and stays alive
// until the object has been copied out. On failure the test is marked failed and a default Object
// comes back, so the caller's comparison still runs.
Object loaded(const Reader& reader, std::uint32_t number) {
  NestingGuard guard(reader);
  auto object = load_object(reader, number, GenerationCheck::Off, 0);
  // gtest evaluates the streamed message on failure alone, so error() is not called on a result
  // that holds a value.
  EXPECT_TRUE(object.has_value()) << number << ": " << object.error().message();
  return object ? **object : Object();
}

XrefEntry in_use(std::uint64_t offset, std::uint16_t generation = 0) {
  return XrefInUse{offset, generation};
}

// An uncompressed object stream holding the members, in order.
std::string object_stream(const std::vector<std::pair<std::uint32_t, std::string>>& members,
                          const std::string& extra = "") {
  // The header lists "number offset" pairs, and each offset counts from the end of the header,
  // which is where /First points. For {1, kCatalog} and {5, "(member)"}, the 33-byte catalog plus
  // its newline puts the second member at 34. The header is "1 0 5 34 " with /First 9, and the
  // data is 9 + 34 + 9 = 52 bytes.
  std::string header;
  std::string body;
  for (const auto& [number, text] : members) {
    // The body's size has to be taken before the member is appended, because it is that member's
    // start.
    header += std::to_string(number) + " " + std::to_string(body.size()) + " ";
    body += text + "\n";
  }
  const std::string data = header + body;
  // `extra` lands inside the dictionary while the data stays plain, so a test can name a filter
  // that the data does not satisfy.
  return "<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
         std::to_string(header.size()) + " /Length " + std::to_string(data.size()) + extra +
         " >>\nstream\n" + data + "\nendstream";
}

// A file whose table and startxref are wrong: every offset is shifted by bytes
// inserted after the header.
TEST(RepairTest, WrongOffsetsRepairToTheObjectsInTheFile) {
  PdfFixture pdf;
  pdf.object(1, kCatalog).object(2, kPages).object(3, "<< /Title (t) >>");
  pdf.object(4, "<< /Length 5 >>\nstream\nhello\nendstream");
  pdf.table("/Size 5 /Root 1 0 R /Info 3 0 R");
  // A comment line is no object and changes no value, so the single effect of the insertion is
  // that every later offset grows by its 9 bytes.
  const std::string inserted = "%padding\n";
  std::string bytes = pdf.bytes();
  bytes.insert(9, inserted);
  // The same bytes go through both kinds of source, one held in memory and one read in chunks, and
  // must give the same reader.
  for (const auto& source : {testing::memory_source(bytes), testing::chunked_source(bytes)}) {
    auto reader = repair_source(source);
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    EXPECT_TRUE(reader->repaired());
    // A rebuilt table has no position in the file, so there is no startxref and no section offset.
    // The section count still reflects the trailers found: one here, three in
    // TrailersMergeInFileOrder.
    EXPECT_FALSE(reader->startxref().has_value());
    EXPECT_TRUE(reader->xref().section_offsets.empty());
    EXPECT_EQ(reader->xref().section_count, 1u);
    // Exactly the four written objects are listed. Together with the loop below, this shows that
    // no entry for object 0 is made up.
    ASSERT_EQ(reader->entries().size(), 4u);
    for (std::uint32_t n = 1; n <= 4; ++n)
      EXPECT_EQ(reader->entries().at(n), in_use(pdf.offset_of(n) + inserted.size())) << n;
    EXPECT_EQ(reader->trailer(), dict_of("<< /Size 5 /Root 1 0 R /Info 3 0 R >>"));
    EXPECT_EQ(loaded(*reader, 3), osmirapdf::testing::parse("<< /Title (t) >>"));
    EXPECT_EQ(loaded(*reader, 4).as_stream()->data(), "hello");
    auto root = catalog(*reader);
    ASSERT_TRUE(root.has_value());
    // This is the warning the helper put in beforehand, so a repair that drops nothing adds none
    // of its own.
    ASSERT_EQ(reader->warnings.warnings().size(), 1u);
    EXPECT_EQ(reader->warnings.warnings()[0].code(), WarningCode::XrefRepaired);
  }
}

// Several definitions of object 5, in file order; the one that must win.
struct RankCase {
  const char* name;
  std::vector<std::string> bodies;
  // Zero-based index into bodies, and into the offsets the test records in the same order.
  std::size_t winner;
};

TEST(RepairTest, RankingOfDefinitions) {
  // Three grades of definition: a value that parses fully, a dictionary with a key that is no name
  // and has to be skipped, and a lone ">>" that starts no value. A better grade wins wherever it
  // stands, and position in the file decides only between equals.
  const std::string clean_a = "(a)";
  const std::string clean_b = "(b)";
  const std::string skipped = "<< (junk) /K 1 >>";
  const std::string unread = ">>";
  const std::vector<RankCase> cases = {
      {"later clean wins", {clean_a, clean_b}, 1},
      {"clean beats later skipped key", {clean_a, skipped}, 0},
      {"clean beats later unread", {clean_a, unread}, 0},
      {"skipped key beats later unread", {skipped, unread}, 0},
      {"later unread among unread", {unread, unread}, 1},
      {"skipped key loses to later clean", {skipped, clean_b}, 1},
  };
  for (const RankCase& c : cases) {
    SCOPED_TRACE(c.name);
    PdfFixture pdf;
    pdf.object(1, kCatalog).object(2, kPages);
    std::vector<std::uint64_t> offsets;
    for (const std::string& body : c.bodies) {
      // The offset is noted just before each write because all these definitions share number 5,
      // so a lookup by number could not tell them apart.
      offsets.push_back(pdf.size());
      pdf.object(5, body);
    }
    // An explicit /Root keeps the choice of catalog out of the way, leaving object 5 as the one
    // thing that varies.
    pdf.raw("trailer\n<< /Root 1 0 R >>\n");
    auto reader = repair_bytes(pdf.bytes());
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    EXPECT_EQ(reader->entries().at(5), in_use(offsets[c.winner]));
  }
}

// A member of an object stream counts at its stream's header offset.
TEST(RepairTest, ObjectStreamMembersAgainstPlainDefinitions) {
  // The two runs differ in where the plain object 5 stands relative to container 9. The later of
  // the two wins, so the member wins in the first run and the plain object in the second.
  for (const bool plain_after : {false, true}) {
    SCOPED_TRACE(plain_after ? "plain after the object stream" : "plain before it");
    PdfFixture pdf;
    pdf.object(2, kPages);
    if (!plain_after) pdf.object(5, "(plain)");
    // Members are addressed by container number and zero-based position: the catalog is {9, 0},
    // object 5 is {9, 1} and object 6 is {9, 2}.
    pdf.object(9, object_stream({{1, kCatalog}, {5, "(member)"}, {6, "[1 2]"}}));
    if (plain_after) pdf.object(5, "(plain)");
    auto reader = repair_bytes(pdf.bytes());
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    const XrefEntry expected_five =
        plain_after ? in_use(pdf.offset_of(5)) : XrefEntry(XrefCompressed{9, 1});
    EXPECT_EQ(reader->entries().at(5), expected_five);
    EXPECT_EQ(reader->entries().at(6), XrefEntry(XrefCompressed{9, 2}));
    EXPECT_EQ(loaded(*reader, 5), osmirapdf::testing::parse(plain_after ? "(plain)" : "(member)"));
    EXPECT_EQ(loaded(*reader, 6), osmirapdf::testing::parse("[1 2]"));
    // No trailer at all: the catalog inside the object stream is the root.
    EXPECT_EQ(*syntax::dict_get(reader->trailer(), "Root"), Object(syntax::ObjectId{1, 0}));
    // /Size is made up as well: one more than the highest number found, here 9 + 1.
    EXPECT_EQ(syntax::dict_get_int(reader->trailer(), "Size"), 10);
  }
}

TEST(RepairTest, DamagedObjectStreamIsSkipped) {
  PdfFixture pdf;
  pdf.object(1, kCatalog).object(2, kPages);
  // /First past the data, and data that no filter decodes.
  pdf.object(9, "<< /Type /ObjStm /N 1 /First 999 /Length 0 >>\nstream\n5 0 (member)\nendstream");
  // The members are stored as plain text but declared as Flate data, so decoding fails.
  pdf.object(10, object_stream({{6, "(member)"}}, " /Filter /FlateDecode"));
  pdf.raw("trailer\n<< /Root 1 0 R >>\n");
  auto reader = repair_bytes(pdf.bytes());
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  EXPECT_FALSE(reader->entries().contains(5));
  EXPECT_FALSE(reader->entries().contains(6));
  // The four entries are 1, 2, 9 and 10. A container whose members cannot be read is still listed
  // as an object itself.
  EXPECT_EQ(reader->entries().size(), 4u);
}

// Garbage in place of the space after /First glues it and its value into one name,
// after which /Length is a value and its number a key that is no name: the container
// lost /First and /Length, yet its members, the catalog among them, are found.
TEST(RepairTest, ObjectStreamThatLostFirstAndLengthGivesUpItsMembers) {
  PdfFixture pdf;
  pdf.object(2, kPages);
  std::string container = object_stream({{1, kCatalog}, {5, "(member)"}});
  // The overwritten byte is the space, six places after the slash. "/First 9 /Length 52" turns
  // into "/FirstQ9 /Length 52", and since the length stays the same, nothing else in the container
  // moves.
  container[container.find("/First ") + 6] = 'Q';
  pdf.object(9, container);
  // The file has neither a table nor a trailer, so the ordinary opener must reach the same entries
  // as a direct call to repair.
  for (const bool through_opener : {false, true}) {
    SCOPED_TRACE(through_opener ? "through the opener" : "repair");
    auto reader = through_opener ? open_reader(testing::memory_source(pdf.bytes()), OpenOptions{})
                                 : repair_bytes(pdf.bytes());
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    EXPECT_EQ(reader->entries().at(1), XrefEntry(XrefCompressed{9, 0}));
    EXPECT_EQ(reader->entries().at(5), XrefEntry(XrefCompressed{9, 1}));
    auto root = catalog(*reader);
    ASSERT_TRUE(root.has_value()) << root.error().message();
    EXPECT_EQ(**root, *osmirapdf::testing::parse(kCatalog).as_dictionary());
    EXPECT_EQ(loaded(*reader, 5), osmirapdf::testing::parse("(member)"));
  }
}

TEST(RepairTest, TrailersMergeInFileOrder) {
  PdfFixture pdf;
  pdf.object(1, kCatalog).object(2, kPages).object(3, "<< /Title (old) >>");
  // /Root and /ID appear in this trailer alone and must survive the merge. /Prev, like /XRefStm in
  // the next one, points at another cross-reference section by offset and must not reach the
  // rebuilt trailer.
  pdf.raw("trailer\n<< /Size 4 /Root 1 0 R /Info 3 0 R /ID [(a) (b)] /Prev 17 >>\n");
  pdf.object(7, "<< /Title (new) >>");
  pdf.raw("trailer\n<< /Info 7 0 R /XRefStm 40 /Size 3 >>\n");
  // A cross-reference stream's dictionary is a trailer too, without its own keys.
  pdf.object(8,
             "<< /Type /XRef /W [1 2 1] /Index [0 9] /Size 9 /Filter /FlateDecode "
             "/DecodeParms << /Columns 4 >> /Length 0 /Custom 1 >>\nstream\n\nendstream");
  auto reader = repair_bytes(pdf.bytes());
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  // For each key the later trailer wins, so /Info is 7 0 R. /Size 9 replaces the earlier 4 and 3,
  // and is also one more than the highest object number, 8. The unknown key /Custom is kept.
  EXPECT_EQ(reader->trailer(),
            dict_of("<< /Size 9 /Root 1 0 R /Info 7 0 R /ID [(a) (b)] /Custom 1 >>"));
  // Two trailer keywords and one cross-reference stream make three sections, and the stream alone
  // sets any_stream.
  EXPECT_EQ(reader->xref().section_count, 3u);
  EXPECT_TRUE(reader->xref().any_stream);
}

struct RootCase {
  const char* name;
  std::string trailer;  // empty: no trailer keyword
  // Expected object number of /Root; the generation is 0 in each case.
  std::uint32_t root;
};

// The file has two usable catalogs, 1 and 7, so the result shows whether the trailer's /Root was
// kept or replaced by the last catalog. The stream 8 and the object 0 are written after 7, which
// means that accepting either by mistake would change the outcome.
TEST(RepairTest, ChoiceOfRoot) {
  const std::vector<RootCase> cases = {
      {"trailer root kept", "<< /Root 1 0 R >>", 1},
      {"unknown number: last catalog", "<< /Root 99 0 R >>", 7},
      {"wrong generation: last catalog", "<< /Root 1 3 R >>", 7},
      {"not a dictionary: last catalog", "<< /Root 4 0 R >>", 7},
      {"the free list's head: last catalog", "<< /Root 0 0 R >>", 7},
      {"no trailer: last catalog", "", 7},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.name);
    PdfFixture pdf;
    pdf.object(1, kCatalog).object(2, kPages).object(4, "[1]").object(7, kCatalog);
    // A stream is never the catalog, whatever its /Type.
    pdf.object(8, "<< /Type /Catalog /Length 0 >>\nstream\n\nendstream");
    // Nor is a dictionary under number 0, which a rewritten file could not refer to.
    pdf.object(0, kCatalog);
    if (!c.trailer.empty()) pdf.raw("trailer\n" + c.trailer + "\n");
    auto reader = repair_bytes(pdf.bytes());
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    EXPECT_EQ(*syntax::dict_get(reader->trailer(), "Root"), Object(syntax::ObjectId{c.root, 0}));
  }
}

TEST(RepairTest, FilesThatCannotBeRepaired) {
  // Each piece comes close to something the scan looks for: "obj" without numbers before it, "1 0
  // objx" with a letter glued to the keyword, and "trailer" with no dictionary after it.
  auto garbage = repair_bytes("%PDF-1.7\nnothing here but obj words, 1 0 objx, trailer\n");
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error(), ReadError::not_pdf("no objects found"));

  PdfFixture pdf;
  // Objects are found this time, but neither is a catalog. The error therefore changes from "no
  // objects found" to a missing root.
  pdf.object(1, "<< /Type /Pages >>").object(2, "(text)");
  auto rootless = repair_bytes(pdf.bytes());
  ASSERT_FALSE(rootless.has_value());
  EXPECT_EQ(rootless.error(), ReadError::missing_root());
}

// What stands before and after "obj" decides whether it is a header.
TEST(RepairTest, WhatCountsAsAnObjectHeader) {
  struct HeaderCase {
    std::string text;
    bool header;
  };
  // The accepted texts show that a delimiter may touch the number or the keyword, that any white
  // space may separate the parts, and that leading zeros do no harm. The rejected ones have a
  // letter glued to the number or keyword, lack a separator or a generation, or overflow:
  // 4294967296 is one more than 32 bits hold, and 65536 one more than 16 bits hold.
  const std::vector<HeaderCase> cases = {
      {"3 0 obj (x)", true},
      {"3 0 obj<< >>", true},
      {"[3 0 obj (x)", true},
      {"3\r\n0\tobj%c\n(x)", true},
      {"00003 00000 obj (x)", true},
      {"3 0 objx (x)", false},
      {"a3 0 obj (x)", false},
      {"3 0obj (x)", false},
      {"3  obj (x)", false},
      {"4294967296 0 obj (x)", false},
      {"3 65536 obj (x)", false},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Object 1 comes first and is valid, so a rejected text leaves exactly one hit and an accepted
    // one leaves two.
    const std::string prefix = "%PDF-1.7\n1 0 obj " + kCatalog + " endobj\n";
    const std::string bytes = prefix + c.text + "\n";
    std::vector<ScanHit> hits;
    std::vector<TrailerCandidate> trailers;
    // Calling the scan directly shows the raw hits in file order, before definitions are ranked or
    // a root is chosen.
    ASSERT_TRUE(repair_scan(*testing::memory_source(bytes), Limits{}, hits, trailers).has_value());
    ASSERT_EQ(hits.size(), c.header ? 2u : 1u);
    if (c.header) {
      EXPECT_EQ(hits[1].number, 3u);
      // A hit's offset is that of the first digit of the object number. For "[3 0 obj" this is one
      // past the prefix, after the bracket.
      EXPECT_EQ(hits[1].offset, prefix.size() + c.text.find_first_of("0123456789"));
      EXPECT_EQ(hits[1].state, HitState::Plain);
    }
  }
}

TEST(RepairTest, NumbersAboveTheLimitAreDroppedWithAWarning) {
  PdfFixture pdf;
  pdf.object(1, kCatalog).object(2, kPages).object(500, "(high)");
  pdf.object(9, object_stream({{600, "(member)"}, {5, "(low)"}}));
  pdf.raw("trailer\n<< /Root 1 0 R >>\n");
  OpenOptions options;
  // Objects 500 and 600 exceed the limit, one as a plain object and one as a member. Member 5 of
  // the same container is kept, so the limit applies to each number and not to the container as a
  // whole.
  options.limits.max_object_number = 100;
  auto reader = repair_bytes(pdf.bytes(), options);
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  EXPECT_FALSE(reader->entries().contains(500));
  EXPECT_FALSE(reader->entries().contains(600));
  EXPECT_TRUE(reader->entries().contains(5));
  // The dropped numbers do not count towards /Size: the highest one kept is 9.
  EXPECT_EQ(syntax::dict_get_int(reader->trailer(), "Size"), 10);
  const std::vector<Warning> expected = {warning::XrefRepaired{},
                                         warning::ObjectNumberOutOfRange{500},
                                         warning::ObjectNumberOutOfRange{600}};
  EXPECT_EQ(reader->warnings.warnings(), expected);

  // The limit of 100 still applies. In strict mode the first warning becomes the error, so the
  // repair stops at 500 and does not get as far as reporting 600.
  options.strict = true;
  auto strict = repair(testing::memory_source(pdf.bytes()), options, std::nullopt, WarningSink());
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error(), ReadError::strict(warning::ObjectNumberOutOfRange{500}));
}

// Appends a comment so that the bytes reach `size`.
void pad_to(std::string& bytes, std::size_t size) {
  // The smallest padding is two bytes, the percent sign and the newline. The newline is needed, or
  // whatever is appended next would become part of the comment.
  ASSERT_GE(size, bytes.size() + 2);
  bytes += "%" + std::string(size - bytes.size() - 2, 'x') + "\n";
}

// Keywords and headers that cross the borders of the 64 KiB chunks of a ranged search.
std::string chunk_border_file() {
  // Each pad_to call fixes where the next piece starts, so changing the length of a piece is
  // harmless as long as the padding after it still fits.
  std::string bytes = "%PDF-1.7\n1 0 obj " + kCatalog + " endobj\n";
  pad_to(bytes, 65536 - 5);
  // The object starts at 65531, and "2 0 " takes four bytes, which puts the "o" on 65535, the last
  // byte of the first chunk.
  bytes += "2 0 obj " + kPages + " endobj\n";  // "obj" starts one byte before the border
  pad_to(bytes, 2 * 65536 - 3);
  bytes += "trailer << /Root 1 0 R /Info 12345 0 R >>\n";  // "trailer" crosses the border
  pad_to(bytes, 3 * 65536 - 100);
  // The digits 12345 fill bytes 196603 to 196607, and the next chunk begins at 196608 with the
  // space after them. The keyword is thus found in one chunk while its object number lies in the
  // one before.
  bytes += std::string(95, ' ') + "12345 0 obj << /Title (t) >> endobj\n";  // digits before
  pad_to(bytes, 4 * 65536 - 7);
  // These seven bytes end exactly at 4 * 65536. With no value behind the keyword, the hit is
  // reported as Unread.
  bytes += "7 0 obj";  // the file ends right after the keyword
  return bytes;
}

TEST(RepairTest, RangedSearchFindsWhatTheInMemorySearchFinds) {
  const std::string bytes = chunk_border_file();
  // Guards the layout: if the catalog or page text changed so that the keyword moved, the test
  // would no longer cover the border.
  ASSERT_EQ(bytes.substr(65535, 3), "obj");
  std::vector<ScanHit> whole_hits, ranged_hits;
  std::vector<TrailerCandidate> whole_trailers, ranged_trailers;
  ASSERT_TRUE(repair_scan(*testing::memory_source(bytes), Limits{}, whole_hits, whole_trailers));
  ASSERT_TRUE(repair_scan(*testing::chunked_source(bytes), Limits{}, ranged_hits, ranged_trailers));
  ASSERT_EQ(whole_hits.size(), 4u);
  ASSERT_EQ(whole_trailers.size(), 1u);
  ASSERT_EQ(ranged_hits.size(), whole_hits.size());
  ASSERT_EQ(ranged_trailers.size(), 1u);
  EXPECT_EQ(ranged_trailers[0].offset, whole_trailers[0].offset);
  EXPECT_EQ(ranged_trailers[0].dictionary, whole_trailers[0].dictionary);
  // File order, not numeric order. The reference "12345 0 R" in the trailer adds no hit.
  const std::vector<std::uint32_t> numbers = {1, 2, 12345, 7};
  for (std::size_t i = 0; i < whole_hits.size(); ++i) {
    EXPECT_EQ(whole_hits[i].number, numbers[i]);
    EXPECT_EQ(ranged_hits[i].number, whole_hits[i].number);
    EXPECT_EQ(ranged_hits[i].offset, whole_hits[i].offset);
    EXPECT_EQ(ranged_hits[i].state, whole_hits[i].state);
  }
  EXPECT_EQ(whole_hits[2].state, HitState::Plain);
  EXPECT_EQ(whole_hits[3].state, HitState::Unread);
}

// Missing bytes are asked for, and the repair succeeds once they are supplied.
TEST(RepairTest, DataPendingAnswersResumeOnceSupplied) {
  const std::string bytes = chunk_border_file();
  auto whole = repair_bytes(bytes);
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  // The source outlives the loop, because each round starts the repair again from the beginning on
  // the same source with more bytes supplied.
  testing::WithholdingSource withheld(bytes);
  int rounds = 0;
  for (;; ++rounds) {
    // Bounds the loop, so a repair that keeps asking without getting further fails instead of
    // hanging.
    ASSERT_LT(rounds, 10);
    auto reader = repair_source(withheld.source());
    if (reader) {
      EXPECT_EQ(reader->entries(), whole->entries());
      EXPECT_EQ(reader->trailer(), whole->trailer());
      break;
    }
    const auto* pending = reader.error().get_if<ReadError::DataPending>();
    ASSERT_NE(pending, nullptr) << reader.error().message();
    // An answer that names no range could not be satisfied, and the next round would be the same
    // as this one.
    ASSERT_FALSE(pending->ranges.empty());
    withheld.supply(pending->ranges);
  }
  // At least one round must have been pending, or the test would have passed without trying a
  // resume.
  EXPECT_GE(rounds, 1);
}

// Values that never end: each parse stops at the next header or trailer keyword, so
// the scan stays linear however many of them there are.
TEST(RepairTest, UnterminatedValuesDoNotMakeTheScanQuadratic) {
  for (const std::string unit : {"1 0 obj (", "trailer << /A ("}) {
    std::string bytes = "%PDF-1.7\n";
    // The first unit is 9 bytes, so the file is about 1.35 MB. If each of the 150000 open strings
    // were read to the end of the file, the scan would go over roughly 10^11 bytes.
    for (int i = 0; i < 150000; ++i) bytes += unit;
    for (const auto& source : {testing::memory_source(bytes), testing::chunked_source(bytes)}) {
      auto reader = repair_source(source);
      ASSERT_FALSE(reader.has_value());
      // Neither unit holds a catalog, and the second holds no object header at all, so either
      // error is a proper end.
      EXPECT_TRUE(reader.error() == ReadError::missing_root() ||
                  reader.error() == ReadError::not_pdf("no objects found"))
          << reader.error().message();
    }
  }
}

}  // namespace
}  // namespace osmirapdf::cos
