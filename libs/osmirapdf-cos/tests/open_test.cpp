/*
 * Builds small PDFs in memory, damages some of them, and checks how open_reader turns their
 * cross-reference data into a Reader. PdfFixture appends objects and remembers their offsets, so a
 * table, stream or trailer has to be written after the objects it points at. Tests mostly go
 * through open_text; expect_repair checks the two outcomes for a file rebuilt by the scan, a
 * repaired reader in normal mode and a refusal in strict mode. Where open_reader would answer a
 * broken chain with a repair, the tests call read_section_chain or read_xref_section directly to
 * see the error itself.
 */
#include "osmirapdf/cos/open.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::cos {
namespace {

using syntax::Object;
using testing::PdfFixture;

// A catalog, a page tree and one page.
PdfFixture three_objects() {
  // The fixture ends right after object 3, with no table, trailer or startxref; callers append
  // those, or damage, themselves.
  PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return pdf;
}

// A cross-reference stream (W [1 4 2], no filter) listing the entries, with the
// trailer entries in its dictionary; returns its offset after "startxref".
std::uint64_t xref_stream(PdfFixture& pdf, std::uint32_t number,
                          const std::vector<std::pair<std::uint32_t, XrefEntry>>& entries,
                          const std::string& trailer_entries, bool end = true) {
  // Each row takes 1 + 4 + 2 = 7 bytes, as /W says. An object in use at offset 300 with generation
  // 0 becomes 01, then 00 00 01 2C, then 00 00.
  std::string rows;
  std::string index;
  // Writes the highest byte first, the order cross-reference streams use. Bits of the value above
  // the given width are dropped.
  const auto put = [&](std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
      rows.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  for (const auto& [n, entry] : entries) {
    // Every entry gets a subsection of its own, so the numbers may have gaps: objects 7 and 8 give
    // 7 1 8 1.
    index += std::to_string(n) + " 1 ";
    if (const auto* in_use = std::get_if<XrefInUse>(&entry)) {
      // The comma operator runs the puts from left to right, which fixes the order of the columns.
      put(1, 1), put(in_use->offset, 4), put(in_use->generation, 2);
    } else if (const auto* compressed = std::get_if<XrefCompressed>(&entry)) {
      put(2, 1), put(compressed->container, 4), put(compressed->index, 2);
    } else {
      put(0, 1), put(0, 4), put(0, 2);
    }
  }
  // Taken before the object is appended: its header will start here, and this is the number that
  // startxref or /XRefStm must give.
  const std::uint64_t at = pdf.size();
  pdf.object(number, "<< /Type /XRef /W [1 4 2] /Index [" + index + "] /Length " +
                         std::to_string(rows.size()) + " " + trailer_entries + " >> stream\n" +
                         rows + "\nendstream");
  // With end false the section gets no startxref, so a later section can be the entry point and
  // refer to this one.
  if (end) pdf.end(at);
  return at;
}

// Looks up offsets already recorded, so the objects must have been appended before. The entries
// carry generation 0, as the headers of these objects do.
std::vector<std::pair<std::uint32_t, XrefEntry>> in_use(
    const PdfFixture& pdf, std::initializer_list<std::uint32_t> numbers) {
  std::vector<std::pair<std::uint32_t, XrefEntry>> entries;
  for (const std::uint32_t n : numbers) entries.push_back({n, XrefInUse{pdf.offset_of(n), 0}});
  return entries;
}

std::expected<Reader, ReadError> open_text(const std::string& bytes, bool strict = false,
                                           Limits limits = {}) {
  // Each call makes a new source, so a test can open the same bytes once in normal mode and once
  // in strict mode.
  OpenOptions options;
  options.strict = strict;
  options.limits = limits;
  return open_reader(testing::memory_source(bytes), options);
}

// A file that needs repair opens from the repair scan with xref-repaired; strict mode
// refuses that warning first.
void expect_repair(const std::string& bytes, Limits limits = {}) {
  // The ASSERT macros return from this helper only; a test that calls it runs on after a failure.
  auto opened = open_text(bytes, false, limits);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_TRUE(opened->repaired());
  // A repaired reader reports no startxref, even if the file has one that could be parsed.
  EXPECT_FALSE(opened->startxref().has_value());
  const std::vector<Warning> warnings = recorded_warnings(*opened);
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const Warning& w) {
    return w.code() == WarningCode::XrefRepaired;
  }));
  auto strict = open_text(bytes, true, limits);
  ASSERT_FALSE(strict.has_value());
  // The refused warning is the repair itself, so the damage that led to it raised no warning
  // earlier.
  EXPECT_EQ(strict.error(), ReadError::strict(warning::XrefRepaired{}));
}

TEST(FindHeaderTest, MarkerWithinTheFirstKilobyte) {
  // The five marker bytes must fit in the first 1024: after 1019 spaces they fill offsets 1019 to
  // 1023 and count, after 1020 they reach offset 1024 and do not. The version may run past that
  // limit. It has to start right behind the marker, is cut to eight characters (1.10.12345 gives
  // 1.10.123), and the first marker wins over a later one.
  struct Case {
    std::string bytes;
    std::optional<std::string> version;
  };
  const std::vector<Case> cases = {
      {std::string(1019, ' ') + "%PDF-1.7", "1.7"},
      {std::string(1020, ' ') + "%PDF-1.7", std::nullopt},
      {"%PDF-x1.7", std::nullopt},
      {"%PDF-1.10.12345", "1.10.123"},
      {"%PDF-", std::nullopt},
      {"junk %PDF-2.0\n%PDF-1.4", "2.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(find_header(c.bytes), c.version) << c.bytes.substr(0, 30);
}

TEST(OpenReaderTest, ClassicFileOpensLazily) {
  PdfFixture pdf = three_objects();
  // The returned offset is where the section starts; it must come back below both as startxref and
  // as the only section offset.
  const std::uint64_t xref = pdf.table("/Size 4 /Root 1 0 R");
  auto reader = open_text(pdf.bytes());
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  EXPECT_EQ(reader->header_version(), "1.7");
  EXPECT_EQ(reader->startxref(), xref);
  EXPECT_EQ(reader->xref().section_count, 1u);
  EXPECT_EQ(reader->xref().section_offsets, std::vector<std::uint64_t>{xref});
  EXPECT_EQ(reader->highest_number(), 3u);
  EXPECT_FALSE(reader->xref().any_stream);
  EXPECT_TRUE(recorded_warnings(*reader).empty());
  // Only the catalog was loaded at open.
  EXPECT_EQ(reader->object_cache.size(), 1u);
  auto root = catalog(*reader);
  ASSERT_TRUE(root.has_value());
  // Follows the reference in the catalog, which loads object 2 on demand.
  auto pages = resolve(*reader, *syntax::dict_get(**root, "Pages"));
  ASSERT_TRUE(pages.has_value());
  EXPECT_EQ(syntax::dict_get_int(*(*pages)->as_dictionary(), "Count"), 1);
}

TEST(OpenReaderTest, MissingHeaderIsAWarning) {
  // The constructor text takes the place of the header line. It is a PDF comment, so the version
  // is the only thing missing.
  PdfFixture pdf("%nothing here\n");
  pdf.object(1, "<< /Type /Catalog >>");
  pdf.table("/Root 1 0 R");
  auto reader = open_text(pdf.bytes());
  ASSERT_TRUE(reader.has_value());
  EXPECT_FALSE(reader->header_version().has_value());
  EXPECT_EQ(recorded_warnings(*reader), std::vector<Warning>{warning::MissingHeader{}});
  auto strict = open_text(pdf.bytes(), true);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error(), ReadError::strict(warning::MissingHeader{}));
  // Empty input gets an error in place of the warning, and no reader.
  EXPECT_EQ(open_text("").error(), ReadError::not_pdf("empty input"));
}

TEST(OpenReaderTest, TheLastStartxrefIsUsed) {
  PdfFixture pdf = three_objects();
  // This earlier startxref names offset 5, inside the header line, while the usable one is written
  // after it by table().
  pdf.raw("startxref\n5\n%%EOF\n");
  pdf.table("/Root 1 0 R");
  EXPECT_TRUE(open_text(pdf.bytes()).has_value());
}

TEST(OpenReaderTest, DamagedStartOfTheChainGoesToRepair) {
  // Holds the objects but no table and no trailer, so the scan has only the objects to build from.
  const PdfFixture base = three_objects();
  // In turn: a negative offset, a word in place of the number, no keyword, and offset 12, which
  // falls within the header of object 1, since that object starts at 9.
  for (const std::string tail : {"startxref\n-5\n%%EOF", "startxref\nnowhere\n%%EOF",
                                 "no keyword at all", "startxref\n12\n%%EOF"}) {
    SCOPED_TRACE(tail);
    expect_repair(base.bytes() + tail);
  }
  // A trailer without /Root.
  PdfFixture no_root = three_objects();
  // The table itself can be read here; a chain that yields no /Root goes to repair all the same.
  no_root.table("/Size 4");
  expect_repair(no_root.bytes());
  // An entry for object 2 whose offset holds the header of object 3.
  PdfFixture wrong = three_objects();
  wrong.table("/Root 1 0 R");
  // Offsets in a table are ten digits wide. The swap keeps that width, so nothing behind it moves
  // and startxref still hits the table.
  const std::string good = PdfFixture::pad(wrong.offset_of(2), 10);
  const std::string bad = PdfFixture::pad(wrong.offset_of(3), 10);
  std::string& bytes = wrong.bytes();
  // Searching with the generation and the n attached makes the match a table row and not some
  // other run of digits.
  bytes.replace(bytes.find(good + " 00000 n"), 10, bad);
  expect_repair(bytes);
}

TEST(OpenReaderTest, PrevChainLoopsAndSectionCount) {
  PdfFixture pdf = three_objects();
  const std::uint64_t first = pdf.table("/Size 4 /Root 1 0 R");
  // Appended behind the first section, so only the second one can list it.
  pdf.object(4, "(added)");
  // A second section whose /Prev points at the first.
  const std::uint64_t second =
      pdf.table("/Size 5 /Root 1 0 R /Prev " + std::to_string(first), {{4}});
  auto reader = open_text(pdf.bytes());
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  // The newest section comes first: index 0 is the one at startxref, and section_numbers follows
  // the same order.
  EXPECT_EQ(reader->xref().section_offsets, (std::vector<std::uint64_t>{second, first}));
  EXPECT_EQ(reader->xref().section_numbers[0].used, std::vector<std::uint32_t>{4});
  EXPECT_EQ(reader->xref().section_numbers[1].used, (std::vector<std::uint32_t>{1, 2, 3}));

  Limits one;
  // The file has two sections, one more than this allows.
  one.max_xref_sections = 1;
  std::uint64_t budget = one.decode_budget;
  // Called directly because open_reader answers the same failure with a repair, as the check
  // further down shows.
  auto chain = read_section_chain(*testing::memory_source(pdf.bytes()), second, one, budget);
  ASSERT_FALSE(chain.has_value());
  EXPECT_EQ(chain.error(), ReadError::invalid_structure(
                               "xref", "more /Prev sections than Limits::max_xref_sections"));
  // The limit stops the chain but not the scan, so the file still opens.
  expect_repair(pdf.bytes(), one);

  PdfFixture looping = three_objects();
  // The table will start at the current end of the file, so a /Prev with this offset points at the
  // very section that holds it.
  const std::uint64_t at = looping.size();
  looping.table("/Root 1 0 R /Prev " + std::to_string(at));
  auto loop = read_section_chain(*testing::memory_source(looping.bytes()), at, Limits{}, budget);
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error(), ReadError::invalid_structure("xref", "/Prev chain loops"));
  expect_repair(looping.bytes());
}

TEST(OpenReaderTest, NewerSectionsWinFreeEntriesIncluded) {
  PdfFixture pdf = three_objects();
  pdf.object(5, "(five)");
  const std::uint64_t first = pdf.table("/Size 6 /Root 1 0 R");
  // An update that frees object 5.
  const std::uint64_t at = pdf.size();
  // One subsection for object 5 alone. Its free row has the usual 20 bytes: 10 digits, a space, 5
  // digits, a space, the f and a two-byte line end.
  pdf.raw("xref\n5 1\n0000000000 00001 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " +
          std::to_string(first) + " >>\n");
  pdf.end(at);
  auto reader = open_text(pdf.bytes());
  ASSERT_TRUE(reader.has_value());
  // The free entry replaces the older offset and is not passed over; otherwise the deleted object
  // would come back.
  EXPECT_EQ(reader->entries().at(5), XrefEntry{XrefFree{}});
  EXPECT_EQ(reader->xref().section_numbers[0].freed, std::vector<std::uint32_t>{5});
  // A reference to a freed object resolves to null and is not an error.
  auto five = resolve_reference(*reader, 5, 0);
  ASSERT_TRUE(five.has_value());
  EXPECT_TRUE((*five)->is_null());
}

TEST(OpenReaderTest, CrossReferenceStreams) {
  PdfFixture pdf = three_objects();
  xref_stream(pdf, 4, in_use(pdf, {1, 2, 3}), "/Size 5 /Root 1 0 R");
  auto reader = open_text(pdf.bytes());
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  EXPECT_TRUE(reader->xref().any_stream);
  EXPECT_TRUE(reader->xref().newest_stream);
  // Object 4, the stream itself, has no row in its own data and gets no entry.
  EXPECT_EQ(reader->entries().size(), 3u);
  // An object at startxref that is no cross-reference stream.
  std::uint64_t budget = Limits{}.decode_budget;
  // The offset is passed by hand, since the startxref of this file is right.
  auto page =
      read_xref_section(*testing::memory_source(pdf.bytes()), pdf.offset_of(3), Limits{}, budget);
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error(),
            ReadError::invalid_structure("xref", "startxref does not point at an xref"));
  PdfFixture plain_stream;
  plain_stream.object(1, "<< /Length 0 >> stream\n\nendstream");
  // Object 1 starts at 9, right behind the default header line. A stream of the wrong type gets a
  // different message from an object that is no stream.
  auto untyped =
      read_xref_section(*testing::memory_source(plain_stream.bytes()), 9, Limits{}, budget);
  ASSERT_FALSE(untyped.has_value());
  EXPECT_EQ(untyped.error(),
            ReadError::invalid_structure("xref", "stream at startxref is not /Type /XRef"));
}

// A hybrid file: a table for objects 1 to 3, 7 and 8, and an /XRefStm stream.
std::string hybrid(bool damaged_stream) {
  // The order of writing matters: the objects, then the stream that records their offsets, then
  // the table whose trailer records the offset of the stream.
  PdfFixture pdf = three_objects();
  pdf.object(7, "(seven from the stream)");
  pdf.object(8, "(eight)");
  // No startxref is written for the stream, so /XRefStm in the trailer is the only way to reach
  // it.
  const std::uint64_t stream = xref_stream(pdf, 9, in_use(pdf, {7, 8}), "", false);
  // Two bytes replace two, so all recorded offsets stay right and only the stream section is
  // damaged.
  if (damaged_stream) pdf.bytes().replace(stream + 18, 2, "XX");  // the /W array
  const std::uint64_t at = pdf.size();
  pdf.raw("xref\n0 4\n0000000000 65535 f \n");
  for (const std::uint32_t n : {1u, 2u, 3u})
    pdf.raw(PdfFixture::pad(pdf.offset_of(n), 10) + " 00000 n \n");
  // Object 7 is free in the table, object 8 in use in both.
  pdf.raw("7 2\n0000000000 00001 f \n" + PdfFixture::pad(pdf.offset_of(8), 10) + " 00000 n \n");
  pdf.raw("trailer\n<< /Size 10 /Root 1 0 R /XRefStm " + std::to_string(stream) + " >>\n");
  pdf.end(at);
  return pdf.bytes();
}

TEST(OpenReaderTest, HybridFiles) {
  auto reader = open_text(hybrid(false));
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  // The stream entry for object 7 must beat the free one in the table; with the free entry the
  // reference would give null.
  auto seven = resolve_reference(*reader, 7, 0);
  ASSERT_TRUE(seven.has_value());
  EXPECT_EQ((*seven)->as_string()->bytes(), "seven from the stream");
  EXPECT_TRUE(recorded_warnings(*reader).empty());

  // A broken /XRefStm costs only its own entries: the table stays in use without a repair, object
  // 7 is then free, and a single warning reports it.
  auto damaged = open_text(hybrid(true));
  ASSERT_TRUE(damaged.has_value()) << damaged.error().message();
  EXPECT_EQ(damaged->entries().at(7), XrefEntry{XrefFree{}});
  ASSERT_EQ(recorded_warnings(*damaged).size(), 1u);
  EXPECT_EQ(recorded_warnings(*damaged)[0].code(), WarningCode::XrefstmIgnored);
}

TEST(OpenReaderTest, DictionaryKeySkippedInAnObjectGoesToRepair) {
  PdfFixture pdf;
  // The 5 stands where a key is due. It sits in the catalog, which is loaded at open, so the
  // damage shows before a reader is returned.
  pdf.object(1, "<< /Type /Catalog 5 /Pages 2 0 R >>");
  pdf.table("/Root 1 0 R");
  auto opened = open_text(pdf.bytes());
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_TRUE(opened->repaired());
  // Strict mode refuses the warning itself.
  EXPECT_EQ(open_text(pdf.bytes(), true).error(),
            ReadError::strict(warning::DictionaryKeySkipped{1}));
  // In the trailer it is only a warning.
  PdfFixture trailer = three_objects();
  // The stray parenthesis lies in the trailer, which is no numbered object, so the expected
  // warning carries no number.
  trailer.table("/Root 1 0 R ) /Size 4");
  auto reader = open_text(trailer.bytes());
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(recorded_warnings(*reader), std::vector<Warning>{warning::DictionaryKeySkipped{}});
}

// One header rewritten with another generation, while the table and the references
// keep generation 0: the object stays reachable under the generation they agree on.
TEST(OpenReaderTest, OneHeaderWithAnotherGenerationKeepsTheStoredOne) {
  struct Case {
    std::string name;
    std::uint32_t damaged;
  };
  // Neither object is the catalog: one is reached through the page tree, the other only through
  // the page, and a wrong header on either still sends the opening to repair.
  for (const Case& c : {Case{"page object", 3}, Case{"resources of the page", 4}}) {
    SCOPED_TRACE(c.name);
    PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /Resources 4 0 R >>");
    pdf.object(4, "<< /ProcSet [/PDF] >>");
    pdf.table("/Size 5 /Root 1 0 R");
    const std::uint64_t offset = pdf.offset_of(c.damaged);
    const std::string header = std::to_string(c.damaged) + " 0 obj";
    std::string bytes = pdf.bytes();
    // Makes sure the header is where the patch expects it before a byte is changed.
    ASSERT_EQ(bytes.compare(offset, header.size(), header), 0);
    // Five back from the end of the header skips the space and obj and lands on the generation
    // digit: in 3 0 obj that is index 7 - 5 = 2, which gives 3 1 obj at the same length.
    bytes[offset + header.size() - 5] = '1';

    expect_repair(bytes);
    auto reader = open_text(bytes);
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    // The header sits at the stored offset, so the stored generation 0 wins over the 1 now in the
    // header.
    EXPECT_EQ(reader->entries().at(c.damaged), (XrefEntry{XrefInUse{offset, 0}}));
    auto found = resolve_reference(*reader, c.damaged, 0);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_TRUE((*found)->is_dictionary());
    // Loading the object adds no warning about the differing header; the repair is the only one.
    EXPECT_TRUE(recorded_warnings(*reader) == std::vector<Warning>{warning::XrefRepaired{}});
    // A reference that names the header's generation is still stale.
    auto stale = resolve_reference(*reader, c.damaged, 1);
    ASSERT_TRUE(stale.has_value());
    EXPECT_TRUE((*stale)->is_null());
    EXPECT_EQ(recorded_warnings(*reader).back(), (Warning{warning::StaleGeneration{c.damaged, 1}}));
  }
}

// Where the stored entry points elsewhere, the header found by the scan gives the
// generation: an object rewritten under generation 1 and appended without a table.
TEST(OpenReaderTest, HeaderAwayFromItsStoredEntryKeepsItsGeneration) {
  PdfFixture pdf = three_objects();
  // Without /Root this table sends the file to repair. Its row for object 3 holds the offset of
  // the old copy.
  pdf.table("/Size 4");
  const std::uint64_t appended = pdf.size();
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>", 1);
  // No startxref follows this trailer, so the last one in the file still names the first table.
  pdf.raw("trailer\n<< /Size 4 /Root 1 0 R >>\n");
  auto reader = open_text(pdf.bytes());
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  EXPECT_TRUE(reader->repaired());
  // Both offset and generation come from the appended header and not from the older row.
  EXPECT_EQ(reader->entries().at(3), (XrefEntry{XrefInUse{appended, 1}}));
}

// Stray bytes inside an array of an object are stepped over with dictionary-key-skipped
// naming the object, which reads as it did before the damage.
TEST(OpenReaderTest, GarbageInsideAnArrayIsSkipped) {
  struct Case {
    std::string intact;
    std::string damaged;
  };
  // In the first five cases the stray bytes are dropped and the array goes on. In the last one the
  // early bracket closes the array and 8 0 R ] is left over in the dictionary, so the object reads
  // as if only 7 0 R had been listed.
  const std::vector<Case> cases = {
      {"<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>",
       "<< /Type /Pages /Kids [5 0 R x9!~@^* 6 0 R] /Count 2 >>"},
      {"<< /Type /Page /Annots [7 0 R 8 0 R] >>", "<< /Type /Page /Annots [7 0 R GaRbAgE 8 0 R] >>"},
      {"<< /Type /Page /MediaBox [0 0 612 792] >>",
       "<< /Type /Page /MediaBox [0 0 GaRbAgE 612 792] >>"},
      {"<< /Type /Page /Contents [9 0 R 10 0 R] >>",
       "<< /Type /Page /Contents [9 0 R >> 10 0 R] >>"},
      {"<< /Type /Page /Contents [9 0 R 10 0 R] >>", "<< /Type /Page /Contents [9 0 R ) 10 0 R] >>"},
      {"<< /Type /Page /Annots [7 0 R] >>", "<< /Type /Page /Annots [7 0 R ] 8 0 R] >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged);
    PdfFixture pdf = three_objects();
    // Nothing in the file refers to object 4, so its damage does not lead to a repair at open,
    // unlike that of a catalog.
    pdf.object(4, c.damaged);
    pdf.table("/Size 5 /Root 1 0 R");
    auto reader = open_text(pdf.bytes());
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    EXPECT_FALSE(reader->repaired());
    auto read = resolve_reference(*reader, 4, 0);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    // Parsing the undamaged text on its own gives the value to compare with.
    syntax::Parser intact(c.intact);
    EXPECT_EQ(**read, intact.parse_value_at().value());
    // One warning is expected even where several stray tokens were skipped, as in the last case.
    EXPECT_EQ(recorded_warnings(*reader), std::vector<Warning>{warning::DictionaryKeySkipped{4}});
  }
}

TEST(OpenReaderTest, TablePastTheFirstWindow) {
  PdfFixture pdf = three_objects();
  // Comments between entries make the table longer than one 64 KiB window.
  const std::uint64_t at = pdf.size();
  pdf.raw("xref\n0 4\n0000000000 65535 f \n");
  // Three comments of 40000 bytes put the trailer more than 120000 bytes behind the xref keyword.
  // They also end the rows at uneven distances, so a row cannot be found by counting 20 bytes.
  for (const std::uint32_t n : {1u, 2u, 3u})
    pdf.raw(PdfFixture::pad(pdf.offset_of(n), 10) + " 00000 n %" + std::string(40000, 'c') + "\n");
  pdf.raw("trailer\n<< /Size 4 /Root 1 0 R >>\n");
  pdf.end(at);
  std::uint64_t budget = Limits{}.decode_budget;
  auto section = read_xref_section(*testing::chunked_source(pdf.bytes()), at, Limits{}, budget);
  ASSERT_TRUE(section.has_value()) << section.error().message();
  // The free entry of object 0 counts too.
  EXPECT_EQ(section->entries.size(), 4u);
  OpenOptions options;
  EXPECT_TRUE(open_reader(testing::chunked_source(pdf.bytes()), options).has_value());

  Limits small;
  // This lies between the first window of 64 KiB and the 120000 bytes the section needs, so the
  // limit is met while the window grows.
  small.max_read_window = 100000;
  auto refused = read_xref_section(*testing::chunked_source(pdf.bytes()), at, small, budget);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ReadError::limit_exceeded(syntax::LimitKind::MaxReadWindow));
  // A window limit of 0 counts as 1: nothing may grow.
  Limits zero;
  zero.max_read_window = 0;
  EXPECT_EQ(read_xref_section(*testing::chunked_source(pdf.bytes()), at, zero, budget).error(),
            ReadError::limit_exceeded(syntax::LimitKind::MaxReadWindow));
}

// Opening and reading through a source that has none of the file at first: each
// data-pending answer names what is still needed, and the same request succeeds
// once those ranges are supplied.
TEST(OpenReaderTest, WithheldBytesAreAskedForAndThenRead) {
  PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 /Big 3 0 R >>");
  // Filler lines start with a percent sign and are comments between objects. They keep the page
  // tree, the big stream, and its length with the table far apart, so that reading one need not
  // bring in the others.
  pdf.raw(std::string(300000, '%') + "\n");
  // The length is an object of its own, more than 200000 bytes further on, so loading this stream
  // has to fetch object 4 as well.
  pdf.object(3, "<< /Length 4 0 R >> stream\n" + std::string(100000, 'z') + "\nendstream");
  pdf.raw(std::string(200000, '%') + "\n");
  pdf.object(4, "100000");
  pdf.table("/Size 5 /Root 1 0 R");
  testing::WithholdingSource withheld(pdf.bytes());

  // Generic, because opening and resolving return different types. ASSERT macros need a function
  // that returns void, so failures are recorded with EXPECT and ADD_FAILURE here.
  const auto retry = [&](auto request) {
    // The bound turns a request that never completes into a test failure instead of an endless
    // loop.
    for (int round = 0; round < 50; ++round) {
      auto result = request();
      // Success goes straight back to the caller, and so does an error other than data-pending.
      if (result || result.error().kind() != ReadError::Kind::DataPending) return result;
      // The reference points into result, which has to live until the ranges are supplied.
      const auto& ranges = result.error().template get_if<ReadError::DataPending>()->ranges;
      EXPECT_FALSE(ranges.empty());
      withheld.supply(ranges);
    }
    ADD_FAILURE() << "still pending";
    return request();
  };
  auto reader = retry([&] { return open_reader(withheld.source(), OpenOptions{}); });
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  // The big stream and its length have not been read yet.
  EXPECT_LT(withheld.supplied_bytes(), pdf.size() / 2);
  auto stream = retry([&] { return resolve_reference(*reader, 3, 0); });
  ASSERT_TRUE(stream.has_value()) << stream.error().message();
  EXPECT_EQ((*stream)->as_stream()->data(), std::string(100000, 'z'));
  // Being asked again after a data-pending answer must leave no warnings behind.
  EXPECT_TRUE(recorded_warnings(*reader).empty());
}

}  // namespace
}  // namespace osmirapdf::cos
