#pragma once

// What the renderer's tests share: the PDFium backend of the process (bound from
// OSMIRA_PDF_PDFIUM_DIR; a missing library fails the test), byte sources over a
// file's bytes, and small documents written as PDF text.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/render/pdfium.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::render::testing {

// Null, with a test failure, when the library cannot be bound.
inline const RenderBackend* pdfium_backend() {
  static const std::shared_ptr<const RenderBackend> backend = [] {
    auto bound = bind_pdfium_library(pdfium_folder(std::nullopt));
    return bound ? *bound : nullptr;
  }();
  if (backend == nullptr) {
    ADD_FAILURE() << "PDFium cannot be loaded from OSMIRA_PDF_PDFIUM_DIR; run scripts/setup";
  }
  return backend.get();
}

struct FixturePage {
  std::string media_box = "[0 0 612 792]";
  std::string extra;     // more page entries, such as "/Rotate 90" or "/Annots [...]"
  std::string content;   // the content stream
  std::string resources = "<< >>";
};

// A document of the given pages; objects from `first_free` on are the caller's, given
// as their bodies in `objects`.
inline std::string fixture_document(const std::vector<FixturePage>& pages,
                                    const std::vector<std::string>& objects = {},
                                    const std::string& catalog_extra = "") {
  osmirapdf::testing::PdfFixture pdf;
  const std::uint32_t first_page = 3;
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    kids += std::to_string(first_page + 2 * i) + " 0 R ";
  }
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                    " >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(first_page + 2 * i);
    const FixturePage& page = pages[i];
    pdf.object(number, "<< /Type /Page /Parent 2 0 R /MediaBox " + page.media_box +
                           " /Resources " + page.resources + " /Contents " +
                           std::to_string(number + 1) + " 0 R " + page.extra + " >>");
    pdf.object(number + 1, "<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" +
                               page.content + "\nendstream");
  }
  std::uint32_t number = first_page + 2 * static_cast<std::uint32_t>(pages.size());
  for (const std::string& body : objects) pdf.object(number++, body);
  pdf.table("/Size " + std::to_string(number) + " /Root 1 0 R");
  return pdf.bytes();
}

// The object number the first of `objects` gets in a fixture of that many pages.
inline std::uint32_t first_free_object(std::size_t pages) {
  return 3 + 2 * static_cast<std::uint32_t>(pages);
}

}  // namespace osmirapdf::render::testing

namespace osmirapdf::render::testing {

inline std::string stream_object(const std::string& dictionary_entries, const std::string& data) {
  return "<< " + dictionary_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream";
}

// One 612 × 792 page: a black bar, an opaque image, a translucent image (a soft mask
// of half coverage), a form XObject holding the opaque image, a Square annotation
// drawn by its appearance stream, and a text field of an AcroForm.
//   objects 5 opaque image, 6 translucent image, 7 its mask, 8 form XObject,
//   9 Square annotation, 10 its appearance, 11 text field, 12 Helvetica.
inline std::string feature_document() {
  const std::string rgb("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12);
  const std::string mask("\x80\x80\x80\x80", 4);
  FixturePage page;
  page.resources = "<< /XObject << /Im1 5 0 R /Im2 6 0 R /Fm1 8 0 R >> >>";
  page.extra = "/Annots [9 0 R 11 0 R]";
  page.content =
      "0 0 0 rg 100 600 200 50 re f\n"
      "q 100 0 0 100 100 100 cm /Im1 Do Q\n"
      "q 100 0 0 100 250 100 cm /Im2 Do Q\n"
      "q 1 0 0 1 400 100 cm /Fm1 Do Q\n";
  const std::vector<std::string> objects = {
      stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB"
                    " /BitsPerComponent 8",
                    rgb),
      stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB"
                    " /BitsPerComponent 8 /SMask 7 0 R",
                    rgb),
      stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray"
                    " /BitsPerComponent 8",
                    mask),
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100]"
                    " /Resources << /XObject << /Im1 5 0 R >> >>",
                    "q 100 0 0 100 0 0 cm /Im1 Do Q"),
      "<< /Type /Annot /Subtype /Square /Rect [300 300 400 400] /C [0 0 1] /AP << /N 10 0 R >> >>",
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100]",
                    "0 0 1 rg 0 0 100 100 re f"),
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (hello) /Rect [100 700 300 730]"
      " /P 3 0 R /F 4 /DA (/Helv 12 Tf 0 g) >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  return fixture_document({page}, objects,
                          "/AcroForm << /Fields [11 0 R] /DR << /Font << /Helv 12 0 R >> >>"
                          " /DA (/Helv 12 Tf 0 g) >>");
}

}  // namespace osmirapdf::render::testing
