// Calls every function of the binding on a document that has what each one reads,
// so that a wrongly declared prototype shows as a wrong answer or a crash.

#include "pdfium/binding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "osmirapdf/testing/sources.hpp"
#include "reading/source_reader.hpp"
#include "support/documents.hpp"

namespace osmirapdf::render {
namespace {

// Handles build on each other here: file access, document, form environment, page, then
// annotations and objects of that page. Fatal assertions guard the handles that later calls need,
// while plain expectations let the remaining functions still be tried.
TEST(PdfiumBindingTest, EveryBoundFunctionAnswersAsDocumented) {
  // Has to come before the next line, which dereferences the installed binding; that pointer is
  // null until a library has been bound.
  ASSERT_NE(testing::pdfium_backend(), nullptr);
  const pdfium::Binding& api = *pdfium::installed_binding();
  // Held to the end because the calls below go straight to the library, which is not thread-safe,
  // without a RenderDocument in between.
  const std::lock_guard lock(pdfium_lock());

  pdfium::SystemFontInfo ignored{};  // version 0: PDFium leaves its font source alone
  api.FPDF_SetSystemFontInfo(&ignored);

  // Shared by both file accesses and checked at the end. Garbage that reads without trouble is a
  // format error, not a read failure, so the record has to stay empty for it too.
  auto failures = std::make_shared<FailureRecord>();
  FileAccess garbage(
      SourceReader(osmirapdf::testing::memory_source("not a PDF at all"), failures, 0));
  EXPECT_EQ(api.FPDF_LoadCustomDocument(garbage.access(), ""), nullptr);
  EXPECT_EQ(api.FPDF_GetLastError(), 3u);  // format error

  FileAccess file(
      SourceReader(osmirapdf::testing::memory_source(testing::feature_document()), failures, 0));
  pdfium::Document* document = api.FPDF_LoadCustomDocument(file.access(), "");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(api.FPDF_GetPageCount(document), 1);
  // PDFium keeps a pointer to this struct, so it has to outlive the form handle made from it.
  pdfium::FormFillInfo info{};
  info.version = 2;
  pdfium::FormHandle* form = api.FPDFDOC_InitFormFillEnvironment(document, &info);
  EXPECT_NE(form, nullptr);
  EXPECT_EQ(api.FPDF_GetFormType(document), 1);  // AcroForm

  pdfium::Page* page = api.FPDF_LoadPage(document, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_FLOAT_EQ(api.FPDF_GetPageWidthF(page), 612);
  EXPECT_FLOAT_EQ(api.FPDF_GetPageHeightF(page), 792);
  EXPECT_EQ(api.FPDFPage_GetRotation(page), 0);
  float box[4] = {};
  EXPECT_TRUE(api.FPDFPage_GetMediaBox(page, &box[0], &box[1], &box[2], &box[3]));
  // The four values arrive as left, bottom, right, top, so index 3 is the top edge.
  EXPECT_FLOAT_EQ(box[3], 792);
  // The page has no /CropBox, and PDFium answers false then instead of falling back to the media
  // box.
  EXPECT_FALSE(api.FPDFPage_GetCropBox(page, &box[0], &box[1], &box[2], &box[3]));

  ASSERT_EQ(api.FPDFPage_GetAnnotCount(page), 2);
  pdfium::Annotation* square = api.FPDFPage_GetAnnot(page, 0);
  ASSERT_NE(square, nullptr);
  pdfium::RectF rect{};
  EXPECT_TRUE(api.FPDFAnnot_GetRect(square, &rect));
  EXPECT_FLOAT_EQ(rect.left, 300);
  EXPECT_FLOAT_EQ(rect.top, 400);
  EXPECT_EQ(api.FPDFAnnot_GetFlags(square), 0);
  EXPECT_TRUE(api.FPDFAnnot_SetFlags(square, pdfium::kAnnotationFlagHidden));
  EXPECT_EQ(api.FPDFAnnot_GetFlags(square), pdfium::kAnnotationFlagHidden);
  // Puts the flags back, so that the drawing calls further down meet the annotation as the file
  // has it and not hidden.
  EXPECT_TRUE(api.FPDFAnnot_SetFlags(square, 0));
  // Annotation handles are the caller's to close, and this one goes while its page is still open.
  // Page objects, fetched next, belong to the page and get no such call.
  api.FPDFPage_CloseAnnot(square);

  // Objects: the bar, two images and the form XObject holding a third.
  ASSERT_EQ(api.FPDFPage_CountObjects(page), 4);
  pdfium::PageObject* image = api.FPDFPage_GetObject(page, 1);
  ASSERT_EQ(api.FPDFPageObj_GetType(image), pdfium::kPageObjectImage);
  pdfium::QuadPointsF quad{};
  EXPECT_TRUE(api.FPDFPageObj_GetRotatedBounds(image, &quad));
  EXPECT_NEAR(quad.x1, 100, 0.01);
  float bounds[4] = {};
  EXPECT_TRUE(api.FPDFPageObj_GetBounds(image, &bounds[0], &bounds[1], &bounds[2], &bounds[3]));
  // Same left, bottom, right, top order as the boxes: index 2 is the right edge, so the image
  // spans x from 100 to 200.
  EXPECT_NEAR(bounds[2], 200, 0.01);
  EXPECT_FALSE(api.FPDFPageObj_HasTransparency(image));
  pdfium::ImageMetadata metadata{};
  EXPECT_TRUE(api.FPDFImageObj_GetImageMetadata(image, page, &metadata));
  EXPECT_EQ(metadata.width, 2u);
  EXPECT_EQ(metadata.height, 2u);
  // This bitmap is made for the caller, who destroys it below, unlike the page object it was drawn
  // from.
  pdfium::Bitmap* rendered = api.FPDFImageObj_GetRenderedBitmap(document, page,
                                                                api.FPDFPage_GetObject(page, 2));
  ASSERT_NE(rendered, nullptr);
  EXPECT_EQ(api.FPDFBitmap_GetFormat(rendered), pdfium::kBitmapBgra);
  EXPECT_GE(api.FPDFBitmap_GetWidth(rendered), 2);
  EXPECT_GE(api.FPDFBitmap_GetHeight(rendered), 2);
  api.FPDFBitmap_Destroy(rendered);

  pdfium::PageObject* form_object = api.FPDFPage_GetObject(page, 3);
  ASSERT_EQ(api.FPDFPageObj_GetType(form_object), pdfium::kPageObjectForm);
  pdfium::Matrix matrix{};
  EXPECT_TRUE(api.FPDFPageObj_GetMatrix(form_object, &matrix));
  // The last two matrix entries are the translation, so the form XObject sits at (400, 100).
  EXPECT_FLOAT_EQ(matrix.e, 400);
  EXPECT_FLOAT_EQ(matrix.f, 100);
  // Objects inside a form are counted through the form; the page's count of 4 covers the form
  // itself but not the image in it.
  ASSERT_EQ(api.FPDFFormObj_CountObjects(form_object), 1);
  EXPECT_EQ(api.FPDFPageObj_GetType(api.FPDFFormObj_GetObject(form_object, 0)),
            pdfium::kPageObjectImage);

  // Drawing: the three paths fill the buffer in R, G, B, A order.
  const int side = 64;
  // The bitmap draws straight into this vector with rows of 64 × 4 = 256 bytes, so the vector must
  // neither move nor shrink until the bitmap is destroyed.
  std::vector<std::uint8_t> pixels(side * side * 4, 0);
  pdfium::Bitmap* bitmap =
      api.FPDFBitmap_CreateEx(side, side, pdfium::kBitmapBgra, pixels.data(), side * 4);
  ASSERT_NE(bitmap, nullptr);
  // The colour reads as alpha, red, green, blue. Filling stores it as blue, green, red, alpha,
  // hence CC 66 33 FF below; the byte-order flag is only passed to the drawing calls.
  EXPECT_TRUE(api.FPDFBitmap_FillRect(bitmap, 0, 0, side, side, 0xFF3366CCu));
  EXPECT_EQ(pixels[0], 0xCC);
  EXPECT_EQ(pixels[1], 0x66);
  EXPECT_EQ(pixels[2], 0x33);
  EXPECT_EQ(pixels[3], 0xFF);
  const int flags = pdfium::kRenderReverseByteOrder | pdfium::kRenderAnnotations;
  // The black bar at 100..300 × 142..192 (from the top) at scale 0.1 covers pixel (15, 16).
  const pdfium::Matrix scale{0.1f, 0, 0, 0.1f, 0, 0};
  const pdfium::RectF clip{0, 0, side, side};
  api.FPDFBitmap_FillRect(bitmap, 0, 0, side, side, 0xFFFFFFFFu);
  api.FPDF_RenderPageBitmapWithMatrix(bitmap, page, &scale, &clip, flags);
  // Byte offset of the pixel's first channel: (16 × 64 + 15) × 4 = 4156. White is 255 there, so 0
  // means the bar was drawn.
  const std::size_t bar = (16 * side + 15) * 4;
  EXPECT_EQ(pixels[bar], 0);
  // Back to white, or the bar left by the first call would satisfy the check on the second.
  api.FPDFBitmap_FillRect(bitmap, 0, 0, side, side, 0xFFFFFFFFu);
  // 61 by 79 is 612 by 792 at a tenth, rounded down, so the bar still covers the same pixel.
  api.FPDF_RenderPageBitmap(bitmap, page, 0, 0, 61, 79, 0, flags);
  EXPECT_EQ(pixels[bar], 0);
  // Form fields are a separate layer that goes over the page already in the bitmap.
  api.FPDF_FFLDraw(form, bitmap, page, 0, 0, 61, 79, 0, flags);
  api.FPDFBitmap_Destroy(bitmap);

  // Released in the reverse order of creation: the page and the form environment both depend on
  // the open document.
  api.FPDF_ClosePage(page);
  api.FPDFDOC_ExitFormFillEnvironment(form);
  api.FPDF_CloseDocument(document);
  EXPECT_TRUE(failures->take().empty());
}

}  // namespace
}  // namespace osmirapdf::render
