// The device colour check of added content against the output intent, and the
// review's metadata stage, over small files: each row a stream or a packet and the
// verdict a PDF/A validator would give it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/transaction.hpp"

#include "osmirapdf/ops/conformance/colours.hpp"
#include "osmirapdf/ops/conformance/review.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace conformance_review {

// The dictionary entries are given without their brackets, and /Length is taken from the data so
// that rows can change content freely. The line break before endstream is not part of the length.
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Object 10 is the stream checked, with the resources given; 20 to 29 are for rows.
Document document_with(const std::string& resources, const std::string& content,
                       const std::vector<std::pair<std::uint32_t, std::string>>& extra = {}) {
  ::osmirapdf::testing::PdfFixture pdf;
  // The page tree is empty, as the colour check is given object 10 by its id and needs no page to
  // reach it.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.object(10, stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << " + resources + " >>", content));
  for (const auto& [number, body] : extra) pdf.object(number, body);
  // /Size 40 leaves room for the rows' objects and for number 39, which is asked for below without
  // being defined.
  pdf.table("/Size 40 /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), testing::ops_services());
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// The members stand for gray, RGB, CMYK, and whether a default colour space in the resources may
// take the place of a device one. kNone1 and kNone2 differ only in the last, which is the
// difference between PDF/A-1 and PDF/A-2 in the DefaultGray rows.
constexpr AllowedDeviceSpaces kRgb{true, true, false, false};
constexpr AllowedDeviceSpaces kNone1{false, false, false, false};
constexpr AllowedDeviceSpaces kNone2{false, false, false, true};

// extra has a default and stands last, so rows that need no further objects can leave it out.
struct ColourRow {
  const char* what;
  std::string resources;
  std::string content;
  AllowedDeviceSpaces allowed;
  bool conforms;
  std::vector<std::pair<std::uint32_t, std::string>> extra = {};
};

TEST(ConformanceColours, ContentIsJudgedByWhatItPaintsWith) {
  // An image mask has no colours of its own and is painted in the current fill colour, so the same
  // object fails after "0 0 0 1 k" and passes after "1 0 0 rg".
  const std::string image_mask = stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true", "x");
  const std::string cmyk_image =
      stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8", "xxxx");
  // The form names itself as /F in its own resources, so the walk must notice that it is already
  // inside it. Its rectangle is filled in the colour set by the stream that draws it.
  const std::string self_drawing = stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject "
                                          "<< /F 20 0 R >> >>",
                                          "/F Do 0 0 1 1 re f");
  // 64 saves fill the stack of graphics states. In the row that uses them CMYK is set next, then q
  // is ignored as the 65th, so Q goes back to the 64th save with its starting gray and the fill
  // conforms. Had the 65th been kept, Q would bring back the CMYK colour and the row would fail.
  std::string deep_saves;
  for (int i = 0; i < 64; ++i) deep_saves += "q\n";
  // A colour counts when something is painted with it, so setting CMYK and ending the path with n,
  // or showing text in the invisible mode 3, conforms. Gray is the starting colour, which is why a
  // fill without any colour operator already fails when no device space is allowed. Indexed and
  // Separation spaces are judged by the space they build on. A space the resources lack is no
  // violation, and patterns that paint with each other end without a device colour having been
  // used.
  const std::vector<ColourRow> rows = {
      {"rgb fill under an RGB intent", "", "1 0 0 rg 0 0 5 5 re f", kRgb, true},
      {"cmyk fill under an RGB intent", "", "0 0 0 1 k 0 0 5 5 re f", kRgb, false},
      {"cmyk set, nothing painted", "", "0 0 0 1 k 0 0 5 5 re n", kRgb, true},
      {"the starting gray without an intent", "", "0 0 5 5 re f", kNone1, false},
      {"gray made acceptable by DefaultGray from PDF/A-2",
       "/ColorSpace << /DefaultGray [/ICCBased 21 0 R] >>", "0 0 5 5 re f", kNone2, true,
       {{21, stream("/N 1", "icc")}}},
      {"DefaultGray ignored under PDF/A-1", "/ColorSpace << /DefaultGray [/ICCBased 21 0 R] >>", "0 0 5 5 re f",
       kNone1, false, {{21, stream("/N 1", "icc")}}},
      {"a colour space the resources lack", "", "/Missing cs 0 0 5 5 re f", kRgb, true},
      {"invisible cmyk text", "", "BT 0 0 0 1 k 3 Tr (a) Tj ET", kRgb, true},
      {"stroked cmyk text", "", "BT 0 0 0 1 K 1 Tr (a) Tj ET", kRgb, false},
      {"filled text in cmyk", "", "BT 0 0 0 1 k (a) Tj ET", kRgb, false},
      {"indexed over cmyk", "/ColorSpace << /I1 [/Indexed /DeviceCMYK 0 <00000000>] >>", "/I1 cs 0 sc 0 0 5 5 re f",
       kRgb, false},
      {"separation over rgb", "/ColorSpace << /S1 [/Separation /Spot /DeviceRGB 22 0 R] >>",
       "/S1 cs 1 sc 0 0 5 5 re f", kRgb, true, {{22, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}}},
      {"an image mask painted in cmyk", "/XObject << /M 20 0 R >>", "0 0 0 1 k /M Do", kRgb, false,
       {{20, image_mask}}},
      {"an image mask painted in rgb", "/XObject << /M 20 0 R >>", "1 0 0 rg /M Do", kRgb, true, {{20, image_mask}}},
      {"a cmyk image", "/XObject << /I 20 0 R >>", "1 0 0 rg /I Do", kRgb, false, {{20, cmyk_image}}},
      {"a form that draws itself", "/XObject << /F 20 0 R >>", "1 0 0 rg /F Do", kRgb, true, {{20, self_drawing}}},
      {"a 65th save is ignored", "", deep_saves + "0 0 0 1 k q Q 0 0 5 5 re f", kRgb, true},
      {"a restore goes back to the saved colour", "", "q 0 0 0 1 k Q 0 0 5 5 re f", kRgb, true},
      {"a shading in cmyk", "/Shading << /Sh 20 0 R >>", "/Sh sh", kRgb, false,
       {{20, "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 1] /Function 22 0 R >>"},
        {22, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}}},
      {"a tiling pattern filled in cmyk", "/Pattern << /P 20 0 R >>", "/Pattern cs /P scn 0 0 5 5 re f", kRgb, false,
       {{20, stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << >>",
                    "0 0 0 1 k 0 0 1 1 re f")}}},
      {"two patterns that paint with each other", "/Pattern << /P 20 0 R >>", "/Pattern cs /P scn 0 0 5 5 re f", kRgb,
       true,
       {{20, stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
                    "/Resources << /Pattern << /Q 21 0 R >> >>",
                    "/Pattern cs /Q scn 0 0 1 1 re f")},
        {21, stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
                    "/Resources << /Pattern << /P 20 0 R >> >>",
                    "/Pattern cs /P scn 0 0 1 1 re f")}}},
  };
  for (const ColourRow& row : rows) {
    SCOPED_TRACE(row.what);
    const Document document = document_with(row.resources, row.content, row.extra);
    // The result has two layers: no value if the check itself failed, otherwise a verdict. The
    // first is asserted so that an error is not taken for a colour that fails.
    const auto verdict =
        check_content_colours(document.store().reader(), syntax::Object(syntax::ObjectId{10, 0}), row.allowed);
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(*verdict, row.conforms);
  }
}

// Content made to exhaust the stack or the running time must still come to an end with an answer.
TEST(ConformanceColours, HostileContentIsBounded) {
  std::string saves;
  // Far more saves than the 64 that are kept, so the surplus must be ignored and not piled up.
  for (int i = 0; i < 10000; ++i) saves += "q ";
  std::string nested = "/DeviceCMYK";
  // Each pass wraps the space in one more Indexed array, 5000 deep in the end; following it by
  // plain recursion would use a stack frame or more for each level. For both inputs only an answer
  // is expected, whichever verdict it is.
  for (int i = 0; i < 5000; ++i) nested = "[/Indexed " + nested + " 0 <00>]";
  for (const auto& [resources, content] : std::vector<std::pair<std::string, std::string>>{
           {"", saves + "1 0 0 rg 0 0 5 5 re f"},
           {"/ColorSpace << /N " + nested + " >>", "/N cs 0 0 5 5 re f"},
       }) {
    const Document document = document_with(resources, content);
    EXPECT_TRUE(check_content_colours(document.store().reader(), syntax::Object(syntax::ObjectId{10, 0}), kRgb)
                    .has_value());
  }
  // A form without resources of its own that draws itself many times, through the
  // names of the stream that draws it: walked once per state, not 200 to the fourth.
  std::string fan_out;
  for (int i = 0; i < 200; ++i) fan_out += "/F Do ";
  const Document self_drawn = document_with(
      "/XObject << /F 20 0 R >>", "/F Do",
      {{20, stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", fan_out + "1 0 0 rg 0 0 1 1 re f")}});
  EXPECT_EQ(check_content_colours(self_drawn.store().reader(), syntax::Object(syntax::ObjectId{10, 0}), kRgb), true);
  // A form whose resources name it 300 times: its fonts are read once per level.
  std::string names;
  for (int i = 0; i < 300; ++i) names += "/X" + std::to_string(i) + " 20 0 R ";
  const Document many_names = document_with(
      "/XObject << " + names + ">>", "",
      {{20, stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << " + names + ">> >>", "")}});
  // No font appears at either level, so the forms have nothing that is not embedded and the answer
  // is true.
  EXPECT_EQ(form_fonts_embedded(many_names.store().reader(), syntax::Object(syntax::ObjectId{10, 0})), true);
  // What is no stream, or no object at all, conforms.
  const Document document = document_with("", "");
  // Object 1 is a dictionary without a stream and object 39 does not exist. Even with no device
  // space allowed both pass, since neither paints anything.
  EXPECT_EQ(check_content_colours(document.store().reader(), syntax::Object(syntax::ObjectId{1, 0}), kNone1), true);
  EXPECT_EQ(check_content_colours(document.store().reader(), syntax::Object(syntax::ObjectId{39, 0}), kNone1), true);
  // An unknown intent gives no value at all, which differs from a value that allows nothing: here
  // there is no basis for a verdict.
  EXPECT_FALSE(allowed_device_spaces(model::IntentColour::Unknown, true).has_value());
  EXPECT_EQ(allowed_device_spaces(model::IntentColour::Cmyk, false), (AllowedDeviceSpaces{true, false, true, false}));
}

// A document whose catalog holds the packet, and an Info dictionary when given.
Document claiming(const std::string& description, const std::string& info = "", bool with_page = false) {
  // The packet leaves the rdf:Description tag open, so the description given starts among its
  // attributes: first any claims such as pdfaid:part="1", then ">", the properties and the closing
  // tag. A row that starts with ">" therefore claims nothing.
  const std::string packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
      "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\"><rdf:Description rdf:about=\"\" " +
      description + "</rdf:RDF></x:xmpmeta><?xpacket end=\"r\"?>";
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>");
  pdf.object(2, with_page ? "<< /Type /Pages /Kids [5 0 R] /Count 1 >>" : "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.object(3, stream("/Type /Metadata /Subtype /XML", packet));
  if (with_page) pdf.object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  // The Info object and its trailer entry are written together or not at all. "<< >>" gives a
  // dictionary without a title, which is not the same as having no Info.
  if (!info.empty()) pdf.object(4, info);
  pdf.table(std::string("/Size 10 /Root 1 0 R") + (info.empty() ? "" : " /Info 4 0 R"));
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), testing::ops_services());
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// The codes keep the order of the findings, so a test that compares them also fixes the order in
// which they are reported.
std::vector<std::string> codes_of(const std::vector<ConformanceFinding>& findings) {
  std::vector<std::string> codes;
  for (const ConformanceFinding& finding : findings) codes.emplace_back(finding_name(Finding{finding}));
  return codes;
}

TEST(ConformanceReview, MetadataClaimsAgainstThePacket) {
  // Two items in the creator list count as two authors. The row with dc:creator="Ann and Bob" as
  // an attribute is one value and counts as one author, as the text is not split.
  const std::string two_authors = "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>";
  const std::string title = "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Report</rdf:li></rdf:Alt></dc:title>";
  struct Row {
    const char* what;
    std::string description;
    std::string info;
    std::vector<std::string> codes;
  };
  // Each rule is tied to the claimed part: a second author is reported under PDF/A-1 but not
  // PDF/A-2, a missing title under PDF/UA-1 but not PDF/UA-2. The comparison with Info runs one
  // way: a title in Info that the packet lacks is a mismatch, a packet title that Info lacks is
  // none. Without a PDF/A claim the Info title is not compared.
  const std::vector<Row> rows = {
      {"two authors under PDF/A-1", "pdfaid:part=\"1\">" + two_authors + title + "</rdf:Description>", "",
       {"pdfa-one-author"}},
      {"two authors under PDF/A-2", "pdfaid:part=\"2\">" + two_authors + title + "</rdf:Description>", "", {}},
      {"one author as plain text", "pdfaid:part=\"1\" dc:creator=\"Ann and Bob\">" + title + "</rdf:Description>", "",
       {}},
      {"no title under PDF/UA-1", "pdfuaid:part=\"1\"></rdf:Description>", "", {"pdfua-title-missing"}},
      {"no title under PDF/UA-2", "pdfuaid:part=\"2\"></rdf:Description>", "", {}},
      {"an Info title the packet lacks", "pdfaid:part=\"2\"></rdf:Description>", "<< /Title (Report) >>",
       {"pdfa-info-mismatch"}},
      {"a packet title Info lacks", "pdfaid:part=\"2\">" + title + "</rdf:Description>", "<< >>", {}},
      {"an Info title without a claim", "></rdf:Description>", "<< /Title (Report) >>", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Document document = claiming(row.description, row.info);
    // The ChangeSets is empty, so these findings come from the document's metadata as it stands
    // and need no recorded edit.
    const auto findings = review_conformance(document.store(), ChangeSets{});
    ASSERT_TRUE(findings.has_value());
    EXPECT_EQ(codes_of(*findings), row.codes);
    // These two codes carry details, checked on the first finding: the number of authors and the
    // fields that disagree.
    if (row.codes == std::vector<std::string>{"pdfa-one-author"}) {
      EXPECT_EQ(std::get<finding::PdfaOneAuthor>(findings->front()).authors, 2u);
    }
    if (row.codes == std::vector<std::string>{"pdfa-info-mismatch"}) {
      EXPECT_EQ(std::get<finding::PdfaInfoMismatch>(findings->front()).keys,
                std::vector<MetadataField>{MetadataField::Title});
    }
  }
}

TEST(ConformanceReview, NewWidgetsWithoutTagsOrLabelsUnderPdfua) {
  const std::string title = "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Form</rdf:li></rdf:Alt></dc:title>";
  Document document = claiming("pdfuaid:part=\"1\">" + title + "</rdf:Description>", "", true);
  // The file as opened has a page without annotations; the widgets are written only after this
  // begin, so they count as new.
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
  cos::ObjectStore& store = document.store();
  // ASSERT_TRUE returns from the function it stands in and needs that function to return void, as
  // this lambda does.
  const auto put = [&](std::uint32_t number, const std::string& text) {
    ASSERT_TRUE(store.put_object({number, 0}, ::osmirapdf::testing::parse(text)).has_value()) << text;
  };
  // New objects from 10 on: a merged field without a label, two widgets of one field
  // without one, and a labelled field whose tagged widget is in order.
  for (std::uint32_t expected = 10; expected <= 14; ++expected)
    ASSERT_EQ(store.reserve_object_number().value().number, expected);
  // The page is written again with its annotations. Object 13 is missing from /Annots because it
  // is a field with two widgets and no annotation itself.
  put(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R 12 0 R 14 0 R] >>");
  // Field and widget in one object without /TU or /StructParent, so it is expected in both
  // findings, as annotation a10.0 and as field f10.0.
  put(10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 9 9] /F 4 >>");
  put(11, "<< /Type /Annot /Subtype /Widget /Parent 13 0 R /Rect [0 0 9 9] /F 4 >>");
  put(12, "<< /Type /Annot /Subtype /Widget /Parent 13 0 R /Rect [0 9 9 18] /F 4 >>");
  // The label belongs to the field, so its two widgets lead to a single missing label, f13.0, but
  // to two untagged annotations, a11.0 and a12.0.
  put(13, "<< /FT /Btn /T (b) /Kids [11 0 R 12 0 R] >>");
  // /TU is the label and /StructParent the tie to the structure tree; with both present this
  // widget is in neither finding.
  put(14, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (c) /TU (Name) /StructParent 0 /Rect [0 0 9 9] /F 4 >>");
  // The trail is empty here, so the new widgets must be found from the store alone.
  const auto findings = check_annotations(store, ChangeSets{});
  ASSERT_TRUE(findings.has_value());
  EXPECT_EQ(codes_of(*findings), (std::vector<std::string>{"annot-not-tagged", "field-label-missing"}));
  ASSERT_EQ(findings->size(), 2u);
  EXPECT_EQ(std::get<finding::AnnotNotTagged>((*findings)[0]).annotations,
            (std::vector<std::string>{"a10.0", "a11.0", "a12.0"}));
  EXPECT_EQ(std::get<finding::FieldLabelMissing>((*findings)[1]).fields, (std::vector<std::string>{"f10.0", "f13.0"}));
}

// A tagged page claiming PDF/A-2 and PDF/UA-1: page 5 with the given content, whose
// figure 7 has no alternative text, and a parent tree of one entry under key 0.
Document tagged_page(const std::string& content, bool struct_parents) {
  const std::string packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
      "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\"><rdf:Description rdf:about=\"\" pdfaid:part=\"2\" "
      "pdfuaid:part=\"1\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"r\"?>";
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R /StructTreeRoot 8 0 R /MarkInfo << /Marked true >> >>");
  pdf.object(2, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>");
  pdf.object(3, stream("/Type /Metadata /Subtype /XML", packet));
  // /StructParents 0 is the key under which the parent tree lists the page's marked content. It is
  // the only thing that differs between the tagged and the untagged page; the tree itself is there
  // in both.
  pdf.object(5, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R ") +
                    (struct_parents ? "/StructParents 0 " : "") + "/Resources << /Font << /F1 9 0 R >> >> >>");
  pdf.object(6, stream("", content));
  // /K 0 ties the figure to the content marked with identifier 0 on page 5.
  pdf.object(7, "<< /Type /StructElem /S /Figure /P 8 0 R /Pg 5 0 R /K 0 >>");
  // The array under key 0 has one entry, so 0 is the only identifier that leads to an element.
  pdf.object(8, "<< /Type /StructTreeRoot /K [7 0 R] /ParentTree << /Nums [0 [7 0 R]] >> >>");
  // The font has no font file, which the PDF/A claim would not allow in a new font. The last test
  // relies on this one being there already when the edit begins.
  pdf.object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  pdf.table("/Size 10 /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), testing::ops_services());
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

TEST(ConformanceReview, EditedPagesAreHeldAgainstTheirTags) {
  const ElementId page = ElementId::of_object(records::IdKind::Page, {5, 0});
  ChangeSets trail;
  // The page is entered as edited by hand, standing in for the folds that would record it.
  trail.content.insert(page);
  struct Row {
    const char* what;
    std::string content;
    bool struct_parents;
    bool broken;
  };
  // With one entry in the parent tree's array, identifier 0 resolves while 1 and -1 do not. On the
  // tagged page, painting outside marked content is broken too. On the untagged page it is the
  // reverse: plain painting is in order, while an identifier has no array to point into. Content
  // that cannot be parsed gives no finding and no error, so here an empty result does not prove
  // the tags right.
  const std::vector<Row> rows = {
      {"text outside marked content on a tagged page", "BT /F1 9 Tf (x) Tj ET", true, true},
      {"text inside its sequence", "/P << /MCID 0 >> BDC BT /F1 9 Tf (x) Tj ET EMC", true, false},
      {"an identifier beyond the parent tree's array", "/P << /MCID 1 >> BDC 0 0 5 5 re f EMC", true, true},
      {"a negative identifier", "/P << /MCID -1 >> BDC 0 0 5 5 re f EMC", true, true},
      {"an untagged page without identifiers", "0 0 5 5 re f", false, false},
      {"an untagged page painting under an identifier", "/P << /MCID 0 >> BDC 0 0 5 5 re f EMC", false, true},
      {"a page whose content cannot be parsed", "/P << /MCID 0 >> BDC (unterminated", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Document document = tagged_page(row.content, row.struct_parents);
    const auto findings = check_edited_content(document.store(), trail);
    ASSERT_TRUE(findings.has_value());
    EXPECT_EQ(codes_of(*findings), row.broken ? std::vector<std::string>{"content-tags-broken"}
                                              : std::vector<std::string>{});
    if (row.broken) {
      EXPECT_EQ(std::get<finding::ContentTagsBroken>(findings->front()).pages, std::vector<std::string>{"p5.0"});
    }
  }
}

TEST(ConformanceReview, ReplacedFiguresAndNewFontsOfEditedPages) {
  const ElementId page = ElementId::of_object(records::IdKind::Page, {5, 0});
  Document document = tagged_page("/P << /MCID 0 >> BDC 0 0 5 5 re f EMC", true);
  ChangeSets trail;
  // Only the figure is recorded and not the page's content, so the first check reports just the
  // missing description. The finding names page 5, the page the figure's /Pg refers to.
  trail.figure_elements.insert({7, 0});
  auto findings = check_edited_content(document.store(), trail);
  ASSERT_TRUE(findings.has_value());
  ASSERT_EQ(codes_of(*findings), std::vector<std::string>{"figure-without-alt"});
  EXPECT_EQ(std::get<finding::FigureWithoutAlt>(findings->front()).pages, std::vector<std::string>{"p5.0"});

  // A figure that kept a description is in order; a new font without its file is
  // not, while the page's old one is never looked at.
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
  cos::ObjectStore& store = document.store();
  // /ActualText is accepted as a description in place of /Alt.
  ASSERT_TRUE(store.put_object({7, 0}, ::osmirapdf::testing::parse(
                                           "<< /Type /StructElem /S /Figure /P 8 0 R /Pg 5 0 R /K 0 /ActualText (x) >>")));
  // The number is taken from the store and then written into the page's resources as /F2, so the
  // test does not depend on which number comes next.
  const syntax::ObjectId font = store.reserve_object_number().value();
  ASSERT_TRUE(store.put_object(font, ::osmirapdf::testing::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")));
  ASSERT_TRUE(store.put_object({5, 0}, ::osmirapdf::testing::parse(
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
                                           "/StructParents 0 /Resources << /Font << /F1 9 0 R /F2 " +
                                           std::to_string(font.number) + " 0 R >> >> >>")));
  // From here on the page counts as edited and its fonts are looked at. The figure stays in the
  // trail and now passes, and the content sits under identifier 0, so the font finding is the only
  // one expected. It comes from /F2, while /F1 also lacks a file but was there before.
  trail.content.insert(page);
  findings = check_edited_content(store, trail);
  ASSERT_TRUE(findings.has_value());
  ASSERT_EQ(codes_of(*findings), std::vector<std::string>{"pdfa-font-not-embedded"});
  EXPECT_EQ(std::get<finding::PdfaFontNotEmbedded>(findings->front()).pages, std::vector<std::string>{"p5.0"});
}

}  // namespace conformance_review
}  // namespace
}  // namespace osmirapdf::ops
