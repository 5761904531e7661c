// Stripping metadata on small documents that hold each case: what goes, what stays
// because something else still uses it, what the report says, and the failures that
// leave the document as it was.

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/sanitise/execute.hpp"
#include "osmirapdf/ops/sanitise/leftover.hpp"
#include "osmirapdf/ops/sanitise/metadata.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "osmirapdf/transaction.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using testing::object_text;
using testing::ops_services;
using enum SanitiseItemKind;

// The packet claims PDF/A part 2, conformance B. It is the default for metadata_document(), and
// that claim is what makes the first test expect ConformanceClaimRemoved with part 2.
constexpr std::string_view kPdfa2Packet =
    R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>)"
    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
    R"(<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">)"
    R"(<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>)"
    R"(</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";

// Length comes from data.size(), so NUL bytes inside the data are counted and the newline before
// endstream is not. The dict argument is the bare entries, without the angle brackets.
std::string stream(const std::string& dict, std::string_view data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + std::string(data) + "\nendstream";
}

// Two pages. The first has its own application data, a modification date, a
// thumbnail nothing else uses, and draws image 7, which is the second page's
// thumbnail; image 8 carries its own packet, and a font descriptor names its font
// program as Metadata too. A second revision adds two private trailer keys.
std::string metadata_document(std::string_view packet = kPdfa2Packet) {
  ::osmirapdf::testing::PdfFixture pdf;
  // The reference pattern is the point of these objects. Streams 4, 6 and 9 are each named once,
  // by an entry that gets stripped. Image 7 is named by page 14 as Thumb and by page 3 as Im1, and
  // stream 10 by descriptor 12 under two keys. Changing who names what changes which objects the
  // first test expects to survive.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 14 0 R] /Count 2 >>")
      .object(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Thumb 6 0 R /LastModified (D:2020)"
              " /PieceInfo << /App << /Private 1 >> >>"
              " /Resources << /XObject << /Im1 7 0 R /Im2 8 0 R >> /Font << /F1 11 0 R >> >> >>")
      .object(4, stream("/Type /Metadata /Subtype /XML", packet))
      .object(5, "<< /Title (Secret) /Author (Someone) >>")
      .object(6, stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
                        "/DeviceGray",
                        "a"))
      .object(7, stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "b"))
      .object(8, stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
                        "/DeviceGray /Metadata 9 0 R",
                        "c"))
      .object(9, stream("/Subtype /XML", "<x:xmpmeta/>"))
      .object(10, stream("/Length1 2000", "font program"))
      .object(11, "<< /Type /Font /Subtype /TrueType /BaseFont /F /FontDescriptor 12 0 R >>")
      .object(12, "<< /Type /FontDescriptor /FontName /F /FontFile2 10 0 R /Metadata 10 0 R >>")
      .object(13, "<< /Private (data) >>")
      .object(14, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Thumb 7 0 R >>");
  // The offset of this first table is kept because the second trailer has to name it as Prev. Size
  // is 15 because the highest object number is 14.
  const std::uint64_t first = pdf.table("/Size 15 /Root 1 0 R /Info 5 0 R");
  // Only the date differs from the first page 3, 2021 for 2020. The references are the same, so
  // the new revision adds history without changing what is still in use.
  pdf.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Thumb 6 0 R /LastModified (D:2021)"
             " /PieceInfo << /App << /Private 1 >> >>"
             " /Resources << /XObject << /Im1 7 0 R /Im2 8 0 R >> /Font << /F1 11 0 R >> >> >>");
  // This section lists object 3 alone and leaves the rest to Prev. MyApp holds a direct string and
  // Other a reference, so the report has to show a trailer entry both without and with an object
  // number.
  pdf.table("/Size 15 /Root 1 0 R /Info 5 0 R /MyApp (x) /Other 13 0 R /Prev " + std::to_string(first),
            std::vector<std::uint32_t>{3});
  return pdf.bytes();
}

// Reading is lenient unless a test asks for strict, which decides whether an XMP packet that does
// not parse is ignored or fails the run. The conditional in the message keeps error() from being
// asked of a document that did open.
Document open_bytes(std::string bytes, bool strict = false) {
  cos::OpenOptions options;
  options.strict = strict;
  auto document =
      open_document(::osmirapdf::testing::memory_source(std::move(bytes)), std::move(options), ops_services());
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message());
  return std::move(*document);
}

// The fourth and sixth fields stay empty here. A Revision item needs the fourth one for its index,
// so the test below builds that item by hand instead.
SanitiseItem item(SanitiseItemKind kind, std::optional<std::uint32_t> object, std::optional<std::uint32_t> holder = {},
                  std::optional<std::string> subtype = {}) {
  return SanitiseItem{kind, object, holder, std::nullopt, std::move(subtype), std::nullopt};
}

// Runs the whole operation on the two-revision document and checks the report first, then the
// objects and the trailer that are left.
TEST(StripMetadataTest, RemovesEveryEntryAndWhatOnlyTheyUsed) {
  Document document = open_bytes(metadata_document());
  const auto record = testing::run<OpKind::StripMetadata>(document, StripMetadata{});
  ASSERT_TRUE(record.has_value()) << record.error();
  ASSERT_TRUE(record->sanitise);
  const SanitiseReport& report = *record->sanitise;
  // Metadata alone was asked for, yet History is reported as well, since the trailer keys and the
  // earlier revision go in the same run.
  EXPECT_EQ(report.categories, (std::vector{SanitiseCategory::History, SanitiseCategory::Metadata}));
  // The comparison is ordered: Info and the catalog's packet first, then the other holders by
  // rising number, 3, 8, 12 and 14. PieceInfo and LastModified are direct values, so they carry a
  // holder but no object. Objects 7 and 10 are listed although they survive, because an item
  // records the entry that was taken out, not the deletion of its target.
  EXPECT_EQ(report.metadata, (std::vector<SanitiseItem>{
                                 item(Info, 5),
                                 item(Xmp, 4, 1),
                                 item(PieceInfo, {}, 3),
                                 item(Thumbnail, 6, 3),
                                 item(LastModified, {}, 3),
                                 item(MetadataStream, 9, 8),
                                 item(MetadataStream, 10, 12),
                                 item(Thumbnail, 7, 14),
                             }));
  EXPECT_EQ(report.warnings, (std::vector<SanitiseWarning>{ConformanceClaimRemoved{2, {}}}));
  // Object 13 shows up twice: once as the value of the trailer key Other, and again as
  // unreferenced, because that key was the one thing naming it. The Revision item has index 0, for
  // the single revision before the current one.
  EXPECT_EQ(report.history, (std::vector<SanitiseItem>{
                                item(TrailerEntry, {}, {}, "MyApp"),
                                item(TrailerEntry, 13, {}, "Other"),
                                SanitiseItem{Revision, {}, {}, 0, {}, {}},
                                item(UnreferencedObject, 13),
                            }));
  EXPECT_TRUE(record->removes_data && record->touches_structure);
  // Each of these was named by a stripped entry and nothing else, so it goes with that entry. Text
  // "none" is how an absent object reads here.
  for (const std::uint32_t gone : {4u, 5u, 6u, 9u}) EXPECT_EQ(object_text(document, gone), "none") << gone;
  // Drawn by the first page, and the font's program: both still used.
  EXPECT_NE(object_text(document, 7), "none");
  // The descriptor's Metadata entry is gone but its FontFile2 still names stream 10, so deleting
  // the target along with the entry would have cost the font its program.
  EXPECT_NE(object_text(document, 10), "none");
  EXPECT_EQ(object_text(document, 3).find("Thumb"), std::string::npos);
  const std::string trailer = syntax::object_to_bytes(syntax::Object(document.store().trailer()));
  EXPECT_EQ(trailer.find("Info"), std::string::npos) << trailer;
  EXPECT_EQ(trailer.find("MyApp"), std::string::npos) << trailer;
  // Beyond the edited objects, the run leaves a pending rewrite on the document, which has to
  // carry the names of both categories.
  ASSERT_TRUE(document.pending_rewrite());
  EXPECT_EQ(document.pending_rewrite()->sanitised, (std::set<std::string>{"history", "metadata"}));
}

TEST(StripMetadataTest, SharedInfoAndUnreadablePacketsStayQuiet) {
  // An Info another object also uses loses only its trailer entry; a packet that
  // does not parse claims nothing; a private trailer key that is not UTF-8 is
  // reported with U+FFFD.
  ::osmirapdf::testing::PdfFixture pdf;
  // Extra is the second use that keeps object 5 alive. Number 3 is left undefined although Size is
  // 6.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R /Extra 5 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(4, stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta><unclosed"))
      .object(5, "<< /Title (Shared) >>");
  // In a PDF name #FF stands for the byte 0xFF, which can never occur in UTF-8, so the key cannot
  // be reported as it is.
  pdf.table("/Size 6 /Root 1 0 R /Info 5 0 R /A#FFb 1");
  Document document = open_bytes(pdf.bytes());
  const auto record = testing::run<OpKind::StripMetadata>(document, StripMetadata{});
  ASSERT_TRUE(record.has_value()) << record.error();
  // The document was opened leniently. The same broken packet opened strictly makes the run fail
  // in the next test.
  EXPECT_TRUE(record->sanitise->warnings.empty());
  EXPECT_NE(object_text(document, 5), "none");
  // The packet goes even though it could not be parsed: parsing decides the warning, not the
  // removal.
  EXPECT_EQ(object_text(document, 4), "none");
  // The literal is split because a hex escape takes every hex digit that follows, and an unbroken
  // \xBDb would swallow the b. Trailer entries come first in the history, hence front().
  EXPECT_EQ(record->sanitise->history.front(), item(TrailerEntry, {}, {},
                                                    "A\xEF\xBF\xBD"
                                                    "b"));
}

// Each fails the whole run, after which the document reads as it did.
TEST(StripMetadataTest, FailuresLeaveTheDocumentUnchanged) {
  // The length is given because a plain C string would end at the first NUL, after one character.
  // Ten characters at two bytes each make 20, the same number the font program states as Length1.
  const std::string utf16_xmp = std::string("<\0x\0:\0x\0m\0p\0m\0e\0t\0a\0", 20);
  struct Case {
    std::string name;
    std::string bytes;
    bool strict;
    std::uint64_t budget;
    std::string code;
    std::string message;
  };
  // Object 4 is the stream under test, and the two extra strings decide which keys of the catalog
  // and of the page name it.
  const auto document_with = [](const std::string& catalog_extra, const std::string& object_4,
                                const std::string& page_extra) {
    ::osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>")
        .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] " + page_extra + " >>")
        .object(4, object_4);
    pdf.table("/Size 5 /Root 1 0 R");
    return pdf.bytes();
  };
  // In the first two cases the catalog's Metadata entry can go, but the page still names object 4,
  // so one item of metadata would remain and the run must refuse. The third allows 20 units of
  // work on the larger document. Where the message is empty, the code alone is tested, since an
  // empty string is found in any text.
  const std::vector<Case> cases = {
      {"an XML stream a private key still names",
       document_with("/Metadata 4 0 R", stream("/Subtype /XML", "<x:xmpmeta/>"), "/Private 4 0 R"), false,
       WorkBudget::kPerOperation, "sanitise-incomplete", "1 item is"},
      {"UTF-16 XMP in a font program its font still uses",
       document_with("/Metadata 4 0 R", stream("/Length1 20", utf16_xmp), "/FontFile2 4 0 R"), false,
       WorkBudget::kPerOperation, "sanitise-incomplete", "1 item is"},
      {"a budget too small", metadata_document(), false, 20, "sanitise-limit", ""},
      {"a broken packet read strictly",
       document_with("/Metadata 4 0 R", stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta><unclosed"), ""), true,
       WorkBudget::kPerOperation, "strict", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_bytes(c.bytes, c.strict);
    std::vector<std::string> before;
    // Numbers 1 to 14 cover metadata_document(). The small documents end at 4, and their missing
    // numbers simply have to read the same before and after.
    for (std::uint32_t number = 1; number < 15; ++number) before.push_back(object_text(document, number));
    // The transaction is opened by hand because the budget is an argument of apply_sanitise(),
    // which is called here directly on the edit context.
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
    auto context = edit_context_of(document);
    ASSERT_TRUE(context.has_value());
    const SanitiseCategory metadata[] = {SanitiseCategory::Metadata};
    const auto result = apply_sanitise(*context, metadata, c.budget);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), c.code);
    EXPECT_NE(result.error().message().find(c.message), std::string::npos) << result.error().message();
    // The objects are compared after the abort, so what is promised is that the failed run can be
    // rolled back completely, not that it stopped before its first edit.
    ASSERT_TRUE(abort(document).has_value());
    for (std::uint32_t number = 1; number < 15; ++number) EXPECT_EQ(object_text(document, number), before[number - 1]);
  }
}

TEST(StripMetadataTest, ReferencesAreCountedNotFollowedAndCandidatesTestedByKind) {
  ReferenceCounts counts;
  WorkBudget budget;
  // An object that names itself twice: counted, never followed.
  const syntax::Object self = ::osmirapdf::testing::parse("<< /Me 7 0 R /Again [7 0 R << /Deep 7 0 R >>] /N 1 >>");
  // The function is given no store, so it has no means of resolving 7 0 R. Me, the array element
  // and Deep make three, and the integer N adds nothing.
  ASSERT_TRUE(count_references(self, 0, budget, counts).has_value());
  EXPECT_EQ(counts, (ReferenceCounts{{7, 3}}));
  // An empty array wrapped 300 times gives 301 levels. Such nesting must come back as a
  // SanitiseLimit error instead of recursing to the bottom.
  syntax::Object deep = syntax::Array{};
  for (int level = 0; level < 300; ++level) deep = syntax::Array{std::move(deep)};
  const auto refused = count_references(deep, 0, budget, counts);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), OpError::Kind::SanitiseLimit);

  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(3, "<< /Title (Info) >>")
      .object(4, "<< /Type /Font >>")
      .object(5, stream("/Type /Metadata", "x"))
      .object(6, stream("/Subtype /XML", "x"))
      .object(7, stream("/Subtype /Image", "x"))
      .object(8, stream("/Type /Pattern /Subtype /Image", "x"))
      .object(9, stream("", "x"))
      .object(10, stream("/Subtype /Form", "x"));
  pdf.table("/Size 11 /Root 1 0 R");
  Document document = open_bytes(pdf.bytes());
  using enum CandidateMode;
  // A plain dictionary must be neither typed as something else (4) nor a stream (5). A metadata
  // stream qualifies by Type (5) or by Subtype (6). An image may lack both keys (9), but a
  // contradicting Type (8) or Subtype (10) rules it out. Number 40 lies beyond Size 11 and is
  // simply no match, not an error.
  const struct {
    std::uint32_t number;
    CandidateMode mode;
    bool fits;
  } cases[] = {
      {3, PlainDictionary, true}, {4, PlainDictionary, false}, {5, PlainDictionary, false}, {5, MetadataStream, true},
      {6, MetadataStream, true},  {7, MetadataStream, false},  {3, MetadataStream, false},  {7, ImageStream, true},
      {8, ImageStream, false},    {9, ImageStream, true},      {10, ImageStream, false},    {40, ImageStream, false},
  };
  for (const auto& c : cases) {
    const auto fits = classify_candidate(document.store(), c.number, c.mode);
    ASSERT_TRUE(fits.has_value()) << c.number;
    EXPECT_EQ(*fits, c.fits) << c.number << " as " << static_cast<int>(c.mode);
  }
}

// Its first-page section is read as a section of its own, and is no earlier revision.
TEST(StripMetadataTest, ALinearizedFileHasNoEarlierRevision) {
  const auto copy = ::osmirapdf::testing::qpdf_copy(::osmirapdf::testing::corpus_file("amsmath.pdf"), {"--linearize"});
  ASSERT_FALSE(copy.path.empty());
  Document document = open_bytes(::osmirapdf::testing::read_file(copy.path));
  // Two sections are the precondition of this test: with a single one, the loop below would hold
  // without proving anything.
  EXPECT_EQ(document.store().reader().xref().section_offsets.size(), 2u);
  const auto record = testing::run<OpKind::StripMetadata>(document, StripMetadata{});
  ASSERT_TRUE(record.has_value()) << record.error();
  for (const SanitiseItem& entry : record->sanitise->history) EXPECT_NE(entry.kind, Revision);
}

TEST(StripMetadataTest, LeftoverCountsTheCategoriesAskedFor) {
  using Categories = std::vector<SanitiseCategory>;
  // Every list includes History next to the category under test, the same pairing the operation
  // reports.
  const Categories metadata{SanitiseCategory::History, SanitiseCategory::Metadata};
  const Categories annotations{SanitiseCategory::History, SanitiseCategory::Annotations};
  const Categories attachments{SanitiseCategory::History, SanitiseCategory::Attachments};
  // A metadata stream counts once although both Type and Subtype match, while four separate keys
  // in one dictionary count four times. Links, widgets and a Text without Rect are not counted as
  // annotations. The two popups differ only in whether Parent is a direct dictionary or a
  // reference.
  const struct {
    std::string dict;
    Categories categories;
    std::uint64_t count;
  } cases[] = {
      {"<< /Type /Metadata /Subtype /XML >>", metadata, 1},
      {"<< /PieceInfo << >> /Thumb 3 0 R /LastModified (D:2020) /Metadata 4 0 R >>", metadata, 4},
      {"<< /PieceInfo << >> >>", annotations, 0},
      {"<< /Subtype /Link /Rect [0 0 1 1] >>", annotations, 0},
      {"<< /Subtype /Widget /Rect [0 0 1 1] >>", annotations, 0},
      {"<< /Subtype /Text /Rect [0 0 1 1] >>", annotations, 1},
      {"<< /Subtype /Popup /Rect [0 0 1 1] /Parent << >> >>", annotations, 1},
      {"<< /Subtype /Popup /Rect [0 0 1 1] /Parent 5 0 R >>", annotations, 0},
      {"<< /Subtype /Text >>", annotations, 0},
      {"<< /Type /EmbeddedFile /EF << >> /AF [] >>", attachments, 3},
      {"<< /Subtype /FileAttachment /Rect [0 0 1 1] >>", attachments, 1},
  };
  // The dictionaries are parsed on their own and belong to no document; the store is there for the
  // references they contain. Both budgets are shared by all cases.
  Document document = open_bytes(metadata_document());
  model::FileWalkBudget inspection;
  WorkBudget budget;
  for (const auto& c : cases) {
    const syntax::Object value = ::osmirapdf::testing::parse(c.dict);
    const auto counted =
        count_removable_in_dict(document.store(), *value.as_dictionary(), c.categories, inspection, budget);
    ASSERT_TRUE(counted.has_value()) << c.dict;
    EXPECT_EQ(*counted, c.count) << c.dict;
  }
  // Root, Size, ID, Info and Prev are the ordinary keys and count as nothing extra. Of these five,
  // the walk visits Root and Info and passes over the others.
  const syntax::Object trailer = ::osmirapdf::testing::parse("<< /Root 1 0 R /Size 3 /ID [] /Info 2 0 R /Prev 9 >>");
  EXPECT_EQ(count_extra_trailer_entries(*trailer.as_dictionary()), 0u);
  const syntax::Object extra = ::osmirapdf::testing::parse("<< /Root 1 0 R /Size 3 /Private 1 >>");
  EXPECT_EQ(count_extra_trailer_entries(*extra.as_dictionary()), 1u);
  std::vector<std::string> keys;
  for (const syntax::DictEntry* entry : trailer_walk_entries(*trailer.as_dictionary()))
    keys.push_back(entry->key.to_bytes());
  EXPECT_EQ(keys, (std::vector<std::string>{"Root", "Info"}));
  // Starting one below the maximum, the first call reaches it and the second has to stay there;
  // wrapping round to 0 would make a huge count look like none.
  std::uint64_t operations = std::numeric_limits<std::uint64_t>::max() - 1;
  count_operation(operations);
  count_operation(operations);
  EXPECT_EQ(operations, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(strip_nul_bytes(std::string("a\0b\0", 4)), "ab");
}

}  // namespace
}  // namespace osmirapdf::ops
