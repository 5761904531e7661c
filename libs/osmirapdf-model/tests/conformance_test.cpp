/*
 * Builds small PDF files in memory and checks what the model layer concludes about their metadata:
 * shared Info and XMP values, PDF/A and PDF/UA claims, the output intent's colour, and the colour
 * target that follows from these. ClaimsDocument turns a header, a packet, an Info dictionary and
 * extra objects into a reader, and the tests pass that reader to the functions under test. Object
 * numbers are fixed by position, so the references written inside the string literals depend on
 * that layout. Most checks go through tables of cases, and the last test separates bad metadata,
 * which is tolerated, from errors that must reach the caller.
 */
#include "osmirapdf/model/conformance.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/cos/warning.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

// A metadata stream (or any stream) of the given data.
std::string data_stream(const std::string& data, const std::string& entries = "") {
  // The length covers the data alone: the newline before endstream is not counted. A case that
  // needs an exact size, such as the 10-byte profile below, can therefore rely on the data it
  // passes. The extra entries must not hold a /Length of their own.
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A packet of one description holding these property elements, with the prefixes of
// every namespace the claims read declared.
std::string claims_packet(const std::string& properties) {
  // All prefixes are bound on the single rdf:Description, so a case passes bare elements such as
  // <pdfaid:part>2</pdfaid:part>. An empty string still makes a well-formed packet, one that
  // parses but claims nothing.
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
         "rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
         "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/' "
         "xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' "
         "xmlns:pdfuaid='http://www.aiim.org/pdfua/ns/id/'>" +
         properties + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// XML predefines only five entities and nbsp is not among them. With no DTD to declare it, a
// conforming parser must reject this text.
constexpr const char* kMalformed = "<x:xmpmeta>&nbsp;</x:xmpmeta>";

// Object 1 the catalog, 2 the metadata stream (when there is a packet), 3 the Info
// dictionary (when there is one), then the further objects from 4.
struct ClaimsDocument {
  std::string header = "%PDF-1.7\n";
  std::string catalog;  // further catalog entries
  // Without a value the catalog gets no /Metadata entry and object 2 becomes null, which stands
  // for a document without XMP. That differs from a packet that is there but holds no properties.
  std::optional<std::string> packet;
  // Without a value the trailer names no /Info and object 3 is null. An empty dictionary, "<< >>",
  // is the other case: Info exists but has no entries.
  std::optional<std::string> info;
  // The first element becomes object 4, the second object 5, and so on. The references in catalog,
  // info and these bodies are written by hand against that order.
  std::vector<std::string> more;
  bool strict = false;

  std::vector<std::string> bodies() const {
    std::vector<std::string> out{"<< /Type /Catalog " + std::string(packet ? "/Metadata 2 0 R " : "") +
                                 catalog + " >>"};
    // The null placeholders keep the numbering stable. If an absent packet or Info were left out
    // instead, the further objects would move down and "4 0 R" would name the wrong one.
    out.push_back(packet ? data_stream(*packet, "/Type /Metadata /Subtype /XML") : "null");
    out.push_back(info.value_or("null"));
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }

  // Builds the bytes anew from the current fields on each call, so a test can change one field and
  // open the document again.
  cos::Reader open() const {
    osmirapdf::testing::PdfFixture pdf(header);
    const auto all = bodies();
    for (std::size_t i = 0; i < all.size(); ++i) pdf.object(static_cast<std::uint32_t>(i + 1), all[i]);
    // Object numbers start at 1 and /Size is one more than the highest: three bodies give /Size 4.
    // The catalog comes first in bodies(), which is why /Root can be fixed at 1 0 R.
    pdf.table("/Size " + std::to_string(all.size() + 1) + " /Root 1 0 R" + (info ? " /Info 3 0 R" : ""));
    cos::OpenOptions options;
    options.strict = strict;
    return testing::open_bytes(pdf.bytes(), std::move(options));
  }
};

// The leading 0 is the offset from UTC, as a trailing Z gives it. A date written without a zone
// has std::nullopt there and does not compare equal to this one.
syntax::PdfDate utc_day(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
  return syntax::PdfDate{0, year, month, day, 0, 0, 0};
}

TEST(ConformanceTest, AuthorNamesSplitAtSemicolons) {
  using Names = std::vector<std::string>;
  // Pieces are trimmed and the empty ones dropped: "Ann ", "", " Bob" and "" leave two names.
  EXPECT_EQ(split_author_names("Ann ;; Bob;"), (Names{"Ann", "Bob"}));
  // C2 A0 is a no-break space in UTF-8, which is trimmed like the tab at the end. The literal is
  // split because a hex escape takes as many hex digits as follow, so the A of Ann would otherwise
  // join \xA0.
  EXPECT_EQ(split_author_names("\xC2\xA0" "Ann Lee\t"), (Names{"Ann Lee"}));
  EXPECT_EQ(split_author_names(" ; ;;"), Names{});
  EXPECT_EQ(split_author_names(""), Names{});
}

TEST(ConformanceTest, InfoEntriesOfTheWrongTypeReadAsAbsent) {
  ClaimsDocument doc;
  // /Title is a number and /Subject a name, so neither counts as text. /Author is a string but
  // yields no names once split, which also reads as absent. /Creator goes through object 4, and
  // FEFF0050 is a byte order mark followed by UTF-16 "P".
  doc.info =
      "<< /Title 42 /Author (; ;;) /Subject /Name /Keywords (k) /Creator 4 0 R "
      "/Producer <FEFF0050> /CreationDate (invalid) /ModDate (D:20240102) >>";
  doc.more = {"(Indirect creator)"};
  const cos::Reader reader = doc.open();
  const auto info = read_info_dict(reader);
  ASSERT_TRUE(info.has_value());
  const auto metadata = read_info_metadata(reader, *info);
  ASSERT_TRUE(metadata.has_value()) << metadata.error().message();
  // The whole struct is compared, so the fields left unset here assert that title, author, subject
  // and creation date are absent.
  SharedMetadata expected;
  expected.keywords = MetadataValue{"k"};
  expected.creator = MetadataValue{"Indirect creator"};
  expected.producer = MetadataValue{"P"};
  expected.mod_date = MetadataValue{syntax::PdfDate{std::nullopt, 2024, 1, 2, 0, 0, 0}};
  EXPECT_EQ(*metadata, expected);
  std::vector<std::string> dates;
  for (const cos::Warning& w : cos::recorded_warnings(reader)) {
    // Only the unreadable date is expected under this code, reported against object 3, the Info
    // dictionary. The entries of the wrong type add nothing to this list.
    if (w.code_text() == "invalid-date") {
      dates.emplace_back(*w.detail());
      EXPECT_EQ(w.object(), 3u);
    }
  }
  EXPECT_EQ(dates, std::vector<std::string>{"CreationDate"});
  // A document with no Info dictionary gives empty metadata rather than an error.
  EXPECT_EQ(read_info_metadata(reader, std::nullopt).value(), SharedMetadata{});

  doc.info = "<< /Author (Ann; Bob) >>";
  const cos::Reader authors = doc.open();
  EXPECT_EQ(read_info_metadata(authors, *read_info_dict(authors))->author,
            (MetadataValue{MetadataValue::List{{"Ann", "Bob"}}}));
}

TEST(ConformanceTest, PrimarySourceFollowsClaimsVersionAndModificationDates) {
  // One second after info_date below, the smallest step either format writes here, so the first
  // case shows that seconds count in the comparison.
  const std::string xmp_later = "<xmp:ModifyDate>2024-01-02T10:20:31Z</xmp:ModifyDate>";
  const std::string info_date = "<< /ModDate (D:20240102102030Z) >>";
  struct Case {
    std::string name;
    std::string header;
    std::string catalog;
    std::optional<std::string> info;
    std::optional<std::string> packet;
    bool xmp_preferred;
    // Numbers of the keys on which Info and XMP differ. Only modification dates are set in these
    // cases, so 7, the number of that key, is the sole one that appears.
    std::vector<std::uint8_t> disagreements;
    XmpState state = XmpState::Parsed;
  };
  // XMP is preferred when the packet claims PDF/A, when the header or the catalog gives version
  // 2.0, when its date is later, or when Info has no readable date. Otherwise Info is. 11:20:30 at
  // +01'00' is 10:20:30Z, so those two dates agree and XMP is not later. A date on one side only
  // still counts as a disagreement. With no parsed packet there is nothing to prefer or compare,
  // so Info stays primary even under a 2.0 header.
  const Case cases[] = {
      {"XMP a second later", "%PDF-1.7\n", "", info_date, claims_packet(xmp_later), true, {7}},
      {"one instant in two zones", "%PDF-1.7\n", "", "<< /ModDate (D:20240102112030+01'00') >>",
       claims_packet("<xmp:ModifyDate>2024-01-02T10:20:30Z</xmp:ModifyDate>"), false, {}},
      {"Info later, PDF/A", "%PDF-1.7\n", "", "<< /ModDate (D:20250101000000Z) >>",
       claims_packet(xmp_later + "<pdfaid:part>2</pdfaid:part>"), true, {7}},
      {"Info later, PDF 2.0 header", "%PDF-2.0\n", "", "<< /ModDate (D:20250101000000Z) >>",
       claims_packet(xmp_later), true, {7}},
      {"Info later, catalog version 2.0", "%PDF-1.4\n", "/Version /2.0",
       "<< /ModDate (D:20250101000000Z) >>", claims_packet(xmp_later), true, {7}},
      {"Info later", "%PDF-1.7\n", "", "<< /ModDate (D:20250101000000Z) >>", claims_packet(xmp_later),
       false, {7}},
      {"only XMP dated", "%PDF-1.7\n", "", std::nullopt, claims_packet(xmp_later), true, {7}},
      {"Info's date unreadable", "%PDF-1.7\n", "", "<< /ModDate (yesterday) >>", claims_packet(xmp_later),
       true, {7}},
      {"only Info dated", "%PDF-1.7\n", "", info_date, claims_packet(""), false, {7}},
      {"neither dated", "%PDF-1.7\n", "", "<< >>", claims_packet(""), false, {}},
      {"malformed packet", "%PDF-1.7\n", "", info_date, kMalformed, false, {}, XmpState::Malformed},
      {"no packet", "%PDF-2.0\n", "", info_date, std::nullopt, false, {}, XmpState::Absent},
  };
  for (const Case& c : cases) {
    ClaimsDocument doc;
    doc.header = c.header;
    doc.catalog = c.catalog;
    doc.info = c.info;
    doc.packet = c.packet;
    const auto claims = read_conformance_claims(doc.open());
    ASSERT_TRUE(claims.has_value()) << c.name << ": " << claims.error().message();
    EXPECT_EQ(claims->xmp_preferred, c.xmp_preferred) << c.name;
    EXPECT_EQ(claims->disagreements, c.disagreements) << c.name;
    EXPECT_EQ(claims->xmp, c.state) << c.name;
  }
}

TEST(ConformanceTest, FieldsComeFromThePrimarySourceElseTheOther) {
  ClaimsDocument doc;
  doc.info = "<< /Title (Info title) /Author (Ann; Bob) /Producer (P) /ModDate (D:20250101000000Z) >>";
  // The x-default title is taken although the English one comes first. Subject, creator tool and
  // creation date appear only here, while producer and modification date appear only in Info, so
  // both directions of the fallback are tested.
  const std::string properties =
      "<dc:title><rdf:Alt><rdf:li xml:lang='en'>English</rdf:li><rdf:li xml:lang='x-default'>XMP "
      "title</rdf:li></rdf:Alt></dc:title><dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li>"
      "</rdf:Seq></dc:creator><dc:description>S</dc:description><xmp:CreatorTool>C</xmp:CreatorTool>"
      "<xmp:CreateDate>2020-05-06</xmp:CreateDate>";
  doc.packet = claims_packet(properties);
  const auto by_info = read_conformance_claims(doc.open());
  ASSERT_TRUE(by_info.has_value()) << by_info.error().message();
  MetadataClaims expected;
  expected.title = "Info title";
  expected.author = std::vector<std::string>{"Ann", "Bob"};
  expected.subject = "S";
  expected.creator = "C";
  expected.producer = "P";
  // A date without a time or zone reads as midnight with no offset, which is not the same as UTC.
  expected.created = syntax::PdfDate{std::nullopt, 2020, 5, 6, 0, 0, 0};
  expected.modified = utc_day(2025, 1, 1);
  // The keys are 0 title, 2 subject, 4 creator, 5 producer, 6 creation date and 7 modification
  // date. Key 1, the author, is missing because "Ann; Bob" splits into the same list as the
  // rdf:Seq, and key 3, the keywords, because neither source has any.
  expected.disagreements = {0, 2, 4, 5, 6, 7};
  expected.xmp = XmpState::Parsed;
  EXPECT_EQ(*by_info, expected);

  // The PDF/A part makes XMP primary although only Info is dated.
  doc.packet = claims_packet(properties +
                             "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>b</pdfaid:conformance>"
                             "<pdfuaid:part>1</pdfuaid:part>");
  const auto by_xmp = read_conformance_claims(doc.open());
  ASSERT_TRUE(by_xmp.has_value());
  // Only the title changes hands, being the one key both sources hold with different values. The
  // others agree or exist on one side and fall back to it, and the disagreements stay as they
  // were. The lower-case "b" is reported as "2B".
  expected.title = "XMP title";
  expected.pdfa = "2B";
  expected.pdfua = 1;
  expected.xmp_preferred = true;
  EXPECT_EQ(*by_xmp, expected);
  EXPECT_EQ(xmp_state_name(by_xmp->xmp), "parsed");
}

TEST(ConformanceTest, Pdf2KeepsInfoKeysAndExpectsXmpToHoldTheRest) {
  ClaimsDocument doc;
  // Title, keywords and modification date are only in Info, subject and creation date only in XMP,
  // so no key is held by both.
  doc.info = "<< /Title (T) /Keywords (K) /ModDate (D:20250101000000Z) >>";
  doc.packet = claims_packet("<dc:description>S</dc:description><xmp:CreateDate>2020-05-06</xmp:CreateDate>");
  for (const char* header : {"%PDF-2.0\n", "%PDF-1.7\n"}) {
    doc.header = header;
    const auto claims = read_conformance_claims(doc.open());
    ASSERT_TRUE(claims.has_value());
    const bool pdf2 = std::string(header) == "%PDF-2.0\n";
    using Keys = std::vector<std::uint8_t>;
    // Under 2.0, title (0) and keywords (3), which XMP lacks, are kept as Info keys. The
    // modification date is also only in Info but is not listed.
    EXPECT_EQ(claims->kept_info_keys, pdf2 ? Keys({0, 3}) : Keys()) << header;
    // Under 2.0 the subject (2) is no disagreement, since holding it in XMP alone is expected
    // there. The creation date (6) is reported under both versions.
    EXPECT_EQ(claims->disagreements, pdf2 ? Keys({0, 3, 6, 7}) : Keys({0, 2, 3, 6, 7})) << header;
    EXPECT_EQ(claims->xmp_preferred, pdf2) << header;
  }
}

// An edit replaces what the packet says, an edit of std::nullopt removes the key, and a key
// without an edit keeps the parsed value. Title, producer and subject show these three outcomes in
// turn.
TEST(ConformanceTest, PendingKeyEditsAreWhatXmpHolds) {
  auto packet = parse_xmp_packet(claims_packet("<dc:description>S</dc:description><pdf:Producer>P</pdf:Producer>"));
  ASSERT_TRUE(packet.has_value());
  packet->edits.key_edits[MetadataKey::Title] = MetadataValue{"Edited"};
  packet->edits.key_edits[MetadataKey::Producer] = std::nullopt;
  const SharedMetadata metadata = read_xmp_shared_metadata(*packet);
  EXPECT_EQ(metadata.title, MetadataValue{"Edited"});
  EXPECT_EQ(metadata.subject, MetadataValue{"S"});
  EXPECT_EQ(metadata.producer, std::nullopt);
}

// An ICC profile stream whose header names the colour space signature.
std::string icc_profile(const std::string& signature, const std::string& entries = "/N 3") {
  // The signature must be four characters, padded with spaces as in "RGB ". It fills bytes 16 to
  // 19, so a profile has to be at least 20 bytes long for it to be read. This one is 24.
  return data_stream(std::string(16, 'p') + signature + "pppp", entries);
}

// The profile text is pasted in as it stands, so a case can give a reference or, to test the
// refusal, a direct dictionary.
std::string pdfa_intent(const std::string& profile) {
  return "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile " + profile + " >>";
}

TEST(ConformanceTest, TheFirstPdfaOutputIntentNamesTheColour) {
  struct Case {
    std::string name;
    std::string intents;  // the catalog's /OutputIntents, or empty for none
    std::vector<std::string> objects;  // 4, 5, ...
    IntentColour colour;
  };
  const std::string rgb = icc_profile("RGB ");
  const std::string cmyk = icc_profile("CMYK");
  // None means that no PDF/A intent was found, Unknown that one was found but its colour can't be
  // told. The header's signature decides first: CMYK with /N 3 is still Cmyk, and an unlisted
  // signature is Unknown whatever /N says. /N is used only if the stream fails to decode or is too
  // short, as with 19 bytes and /N 1, which gives Gray. Neither /N nor /S is followed through a
  // reference.
  const Case cases[] = {
      {"no output intents", "", {}, IntentColour::None},
      {"not an array", pdfa_intent("4 0 R"), {rgb}, IntentColour::None},
      {"a reference to nothing", "9 0 R", {}, IntentColour::None},
      {"elements that are references to nothing", "[9 0 R 10 0 R]", {}, IntentColour::None},
      {"an indirect array of indirect intents", "4 0 R", {"[null 5 0 R]", pdfa_intent("6 0 R"), rgb},
       IntentColour::Rgb},
      {"two PDF/A intents: the first counts", "[" + pdfa_intent("4 0 R") + pdfa_intent("5 0 R") + "]",
       {rgb, cmyk}, IntentColour::Rgb},
      {"a PDF/X intent first", "[<< /S /GTS_PDFX /DestOutputProfile 5 0 R >>" + pdfa_intent("4 0 R") + "]",
       {rgb, cmyk}, IntentColour::Rgb},
      {"/S a string", "[<< /S (GTS_PDFA1) /DestOutputProfile 4 0 R >>]", {rgb}, IntentColour::None},
      {"/S an indirect name", "[<< /S 5 0 R /DestOutputProfile 4 0 R >>]", {rgb, "/GTS_PDFA1"},
       IntentColour::None},
      {"no profile", "[<< /S /GTS_PDFA1 >>]", {}, IntentColour::Unknown},
      {"a profile that is a dictionary", "[" + pdfa_intent("<< /N 3 >>") + "]", {}, IntentColour::Unknown},
      {"a profile reference to nothing", "[" + pdfa_intent("9 0 R") + "]", {}, IntentColour::Unknown},
      {"a profile that fails to decode", "[" + pdfa_intent("4 0 R") + "]",
       {data_stream("not deflated at all", "/N 4 /Filter /FlateDecode")}, IntentColour::Cmyk},
      {"a 10-byte profile with /N 4", "[" + pdfa_intent("4 0 R") + "]", {data_stream("0123456789", "/N 4")},
       IntentColour::Cmyk},
      {"a 19-byte profile with /N 1", "[" + pdfa_intent("4 0 R") + "]",
       {data_stream(std::string(19, 'p'), "/N 1")}, IntentColour::Gray},
      {"a short profile with /N 2", "[" + pdfa_intent("4 0 R") + "]", {data_stream("p", "/N 2")},
       IntentColour::Unknown},
      {"a short profile with an indirect /N", "[" + pdfa_intent("4 0 R") + "]",
       {data_stream("p", "/N 5 0 R"), "3"}, IntentColour::Unknown},
      {"a CMYK header with /N 3", "[" + pdfa_intent("4 0 R") + "]", {icc_profile("CMYK", "/N 3")},
       IntentColour::Cmyk},
      {"a gray header", "[" + pdfa_intent("4 0 R") + "]", {icc_profile("GRAY")}, IntentColour::Gray},
      {"a Lab header", "[" + pdfa_intent("4 0 R") + "]", {icc_profile("Lab ")}, IntentColour::Gray},
      {"an XYZ header", "[" + pdfa_intent("4 0 R") + "]", {icc_profile("XYZ ")}, IntentColour::Gray},
      {"another signature", "[" + pdfa_intent("4 0 R") + "]", {icc_profile("HSV ", "/N 3")},
       IntentColour::Unknown},
  };
  for (const Case& c : cases) {
    ClaimsDocument doc;
    // With no intents the key is left out of the catalog altogether, rather than written with an
    // empty value.
    if (!c.intents.empty()) doc.catalog = "/OutputIntents " + c.intents;
    doc.more = c.objects;
    const auto colour = read_output_intent(doc.open());
    ASSERT_TRUE(colour.has_value()) << c.name << ": " << colour.error().message();
    EXPECT_EQ(*colour, c.colour) << c.name;
  }
}

TEST(ConformanceTest, OnlyAPdfaDocumentIsConstrainedToItsIntentsColour) {
  const std::string pdfa = claims_packet("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>");
  struct Case {
    std::optional<std::string> packet;
    std::string signature;  // of the intent's profile; empty for no output intents
    ContentColourTarget target;
  };
  // The part number makes the claim: a conformance level alone leaves the document unconstrained,
  // even with an RGB intent. Within PDF/A only RGB and CMYK constrain; gray, an unlisted signature
  // or no intent at all do not.
  const Case cases[] = {
      {pdfa, "RGB ", ContentColourTarget::Rgb},
      {pdfa, "CMYK", ContentColourTarget::Cmyk},
      {pdfa, "GRAY", ContentColourTarget::Unconstrained},
      {pdfa, "HSV ", ContentColourTarget::Unconstrained},
      {pdfa, "", ContentColourTarget::Unconstrained},
      {claims_packet("<pdfaid:conformance>B</pdfaid:conformance>"), "RGB ", ContentColourTarget::Unconstrained},
      {std::nullopt, "CMYK", ContentColourTarget::Unconstrained},
  };
  for (const Case& c : cases) {
    ClaimsDocument doc;
    doc.packet = c.packet;
    if (!c.signature.empty()) {
      doc.catalog = "/OutputIntents [" + pdfa_intent("4 0 R") + "]";
      doc.more = {icc_profile(c.signature)};
    }
    EXPECT_EQ(read_conformance_context(doc.open()), c.target) << c.signature;
  }
}

TEST(ConformanceTest, PdfuaOneIsClaimedOnlyByAParsedPacket) {
  // The part is read as a number, with spaces, a plus sign and a leading zero allowed, so " +01 "
  // is 1. The PDF/A part is a different property and does not count. The bare packet declares none
  // of its prefixes, so it does not parse and gives false instead of an error.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {claims_packet("<pdfuaid:part>1</pdfuaid:part>"), true},
      {claims_packet("<pdfuaid:part> +01 </pdfuaid:part>"), true},
      {claims_packet("<pdfuaid:part>2</pdfuaid:part>"), false},
      {claims_packet("<pdfaid:part>1</pdfaid:part>"), false},
      {"<x:xmpmeta><pdfuaid:part>1</pdfuaid:part></x:xmpmeta>", false},
      {std::nullopt, false},
  };
  for (const auto& [packet, claimed] : cases) {
    ClaimsDocument doc;
    doc.packet = packet;
    EXPECT_EQ(document_conformance(doc.open()), claimed) << packet.value_or("no packet");
  }
}

// Bad metadata is never an error; strict mode, missing data and a failing source are.
TEST(ConformanceTest, OnlyTheObjectLayersHardFailuresLeave) {
  ClaimsDocument strict;
  strict.strict = true;
  // In strict mode the invalid date, otherwise just a warning, becomes the error.
  strict.info = "<< /ModDate (invalid) >>";
  EXPECT_EQ(read_conformance_claims(strict.open()).error().code(), "strict");
  // Info is cleared so that the malformed packet is the only thing left to refuse. All three
  // readers look at the packet, so each of them must fail.
  strict.info = std::nullopt;
  strict.packet = kMalformed;
  EXPECT_EQ(read_conformance_claims(strict.open()).error().code(), "strict");
  EXPECT_EQ(read_conformance_context(strict.open()).error().code(), "strict");
  EXPECT_EQ(document_conformance(strict.open()).error().code(), "strict");
  strict.packet = claims_packet("<pdfuaid:part>1</pdfuaid:part>");
  // The array as /Author reads as absent without a warning, and a difference between Info and XMP
  // is a finding, not a defect. Strict mode therefore lets both pass.
  strict.info = "<< /Title (T) /Author [(not text)] /CreationDate (D:20240102) >>";
  EXPECT_TRUE(read_conformance_claims(strict.open()).has_value());
  EXPECT_EQ(document_conformance(strict.open()), true);

  // Object 2 is the metadata stream, 4 the output intent's profile, 5 the intent.
  const std::string pdfa = claims_packet("<pdfaid:part>1</pdfaid:part>");
  const std::vector<std::string> withheld_packet = {"<< /Type /Catalog /Metadata 2 0 R >>",
                                                    data_stream(pdfa)};
  // All three answers depend on the packet, so while its bytes are withheld each must report that
  // data is pending. Answering "no claim" would be wrong once the data arrives.
  const cos::Reader no_packet = testing::open_withholding(withheld_packet, 2);
  EXPECT_EQ(read_conformance_claims(no_packet).error().code(), "data-pending");
  EXPECT_EQ(read_conformance_context(no_packet).error().code(), "data-pending");
  EXPECT_EQ(document_conformance(no_packet).error().code(), "data-pending");

  // The null holds place 3, so that the profile is object 4 and the intent object 5, as the
  // references expect.
  const std::vector<std::string> with_intent = {
      "<< /Type /Catalog /Metadata 2 0 R /OutputIntents [5 0 R] >>", data_stream(pdfa), "null",
      icc_profile("RGB "), pdfa_intent("4 0 R")};
  // The packet is readable here and claims PDF/A, so the context goes on to the intent and meets
  // the withheld object there.
  for (const std::uint32_t withheld : {4u, 5u}) {
    const cos::Reader pending = testing::open_withholding(with_intent, withheld);
    EXPECT_EQ(read_output_intent(pending).error().code(), "data-pending") << withheld;
    EXPECT_EQ(read_conformance_context(pending).error().code(), "data-pending") << withheld;
  }
  // The same objects with nothing withheld give a colour, which shows that the errors above come
  // from the withheld data alone.
  const cos::Reader whole = testing::open_objects(with_intent);
  EXPECT_EQ(read_conformance_context(whole), ContentColourTarget::Rgb);
}

}  // namespace
}  // namespace osmirapdf::model
