/*
 * Runs the model's own services behind a Document and checks what callers of the session see. Each
 * test builds a small PDF in memory, wraps it in an ObjectStore and hands model_services() to the
 * Document, leaving the other three services null. Queries for pages, version, XMP and attachments
 * then go through that one pointer.
 */
#include "osmirapdf/model/model_services.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/document.hpp"
#include "support/readers.hpp"
#include "support/xmp.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

// Two pages, a /Version above the header's, an XMP packet and one attachment.
std::vector<std::string> two_page_document() {
  // Objects are numbered by their position, starting at 1, and the references in the bodies rely
  // on that order. The metadata stream's /Length of 67 covers 66 bytes of markup and one newline;
  // the second newline only separates the data from endstream. That is why the expected XMP text
  // ends in one newline.
  return {
      // 1
      "<< /Type /Catalog /Pages 2 0 R /Version /2.0 /Metadata 5 0 R /Names << /EmbeddedFiles "
      "<< /Names [(a.txt) 6 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90 >>",
      // 5
      "<< /Type /Metadata /Subtype /XML /Length 67 >>\nstream\n<rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>\n\nendstream",
      "<< /Type /Filespec /F (a.txt) /EF << /F 7 0 R >> >>",
      "<< /Type /EmbeddedFile /Length 5 >>\nstream\nhello\nendstream",
  };
}

// The session's queries answered by the model's own services, not by stand-ins.
TEST(ModelServicesTest, AnswerTheSessionsQueries) {
  const Document doc(cos::ObjectStore(open_objects(two_page_document())),
                     DocumentServices{model_services(), nullptr, nullptr, nullptr});

  auto count = doc.page_count();
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 2u);
  auto pages = doc.pages();
  ASSERT_TRUE(pages) << pages.error().message();
  ASSERT_EQ(pages->count, 2u);
  const PageSummaryList* summaries = page_summaries(*pages);
  ASSERT_NE(summaries, nullptr);
  ASSERT_EQ(summaries->pages.size(), 2u);
  // The summary follows /Kids order, so index 1 is object 4, the page with /Rotate 90.
  EXPECT_EQ(summaries->pages[1].id, testing::page(4));
  EXPECT_EQ(summaries->pages[1].rotation, 90u);

  auto version = document_version(doc);
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, "2.0");

  auto xmp = read_xmp_status(doc);
  ASSERT_TRUE(xmp);
  EXPECT_EQ(xmp->state, XmpStatus::State::Xmp);
  EXPECT_EQ(xmp->text, "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>\n");

  // An attachment is identified by its file specification, object 6. The embedded file stream it
  // leads to, object 7, is not accepted as an attachment id.
  auto bytes = attachment_bytes(doc, ElementId::of_object(IdKind::Attachment, {6, 0}));
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(bytes->data, "hello");
  EXPECT_FALSE(attachment_bytes(doc, ElementId::of_object(IdKind::Attachment, {7, 0})));
}

// The session's XMP status comes from the XMP reader: a refused packet is NotXmp, a
// parsed one shows the reader's UTF-8 text of its stored bytes (here UTF-16) and the
// claim.
TEST(ModelServicesTest, XmpStatusIsTheReadersVerdict) {
  const std::string utf8 =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='2' "
      "pdfaid:conformance='ab'/></rdf:RDF></x:xmpmeta>";
  // /Length is computed from the packet, so the same wrapper serves UTF-8 and UTF-16, whose zero
  // bytes std::string carries unharmed.
  auto session_over = [](const std::string& packet) {
    return Document(cos::ObjectStore(open_objects(
                        {"<< /Type /Catalog /Metadata 2 0 R >>",
                         "<< /Length " + std::to_string(packet.size()) + " >>\nstream\n" + packet + "\nendstream"})),
                    DocumentServices{model_services(), nullptr, nullptr, nullptr});
  };
  const std::string wide = testing::utf16(utf8, false, true);
  const Document parsed = session_over(wide);
  const auto reading = model_services()->read_xmp(parsed);
  ASSERT_TRUE(reading) << reading.error().message();
  EXPECT_EQ(reading->state, osmirapdf::XmpReading::State::Packet);
  // The reading keeps both forms: the stored UTF-16 bytes untouched, and the text decoded to
  // UTF-8.
  EXPECT_EQ(reading->bytes, wide);
  EXPECT_EQ(reading->text, utf8);
  const auto status = read_xmp_status(parsed);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, XmpStatus::State::Xmp);
  EXPECT_EQ(status->text, utf8);
  // The claim joins part and conformance, with the conformance put in upper case: '2' and 'ab'
  // give "2AB".
  EXPECT_EQ(status->pdfa, "2AB");

  // The byte FF cannot occur in UTF-8, so the packet is refused. Its text is still shown, with
  // U+FFFD (EF BF BD) in place of that byte, and no claim is reported.
  const Document refused = session_over("<a>\xff</a>");
  const auto lossy = read_xmp_status(refused);
  ASSERT_TRUE(lossy);
  EXPECT_EQ(lossy->state, XmpStatus::State::NotXmp);
  EXPECT_EQ(lossy->text, "<a>\xef\xbf\xbd</a>");
  EXPECT_EQ(lossy->pdfa, std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::model
