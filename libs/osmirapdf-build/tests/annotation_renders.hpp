/*
 * Turns forms already held in an object store into a small PDF and compares how three renderers
 * draw its pages. document_of keeps the store's object numbers, so references between the copied
 * objects still resolve. expect_renderers_agree takes one document in two shapes, a file for the
 * command-line tools and bytes for PDFium, and the caller has to pass matching ones. PDFium is
 * loaded once and shared by later calls.
 */
#pragma once

// Drawn annotations as a reader sees them: a document of them, a page as PDFium draws
// it, and the check that pdftoppm, mutool and PDFium agree on a page and draw
// something on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/build/appearance/canvas.hpp"
#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/render/pdfium.hpp"
#include "osmirapdf/render/renderer.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/grey_image.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::build::testing {

using osmirapdf::testing::Grey;
using osmirapdf::testing::Pixmap;
namespace fs = std::filesystem;

// A drawn annotation: its form, where it stands, and the rest of its dictionary.
struct Placed {
  // Its id has to belong to the store given to document_of, with generation 0, because the
  // annotation refers to it as "n 0 R".
  FinishedCanvas form;
  WireRect rect;
  // PDF source copied into the dictionary as it stands. A caller that sets it loses the default,
  // so the new text has to bring its own /Subtype.
  std::string keys = "/Subtype /Stamp";
};

// The annotations drawn into the store, one list a page, as a file: each an
// annotation whose normal appearance is its form.
inline std::string document_of(const cos::ObjectStore& store, const std::vector<std::vector<Placed>>& pages) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Objects 1 and 2 are the catalog and the page tree, so copying starts at 3. With no annotations
  // at all the copy loop runs zero times.
  std::uint32_t last = 2;
  for (const auto& page : pages) {
    for (const Placed& placed : page) last = std::max(last, placed.form.id.number);
  }
  // Copies every number up to the highest form, not just the forms, so fonts and other objects
  // added before that form come along. Anything numbered above it is left out.
  for (std::uint32_t n = 3; n <= last; ++n) {
    auto object = store.get_object({n, 0});
    EXPECT_TRUE(object && *object) << n;
    if (object && *object) pdf.object(n, syntax::object_to_bytes(***object));
  }
  // New objects follow the copied ones. If the highest form is 7 and one page has two annotations,
  // those become 8 and 9, the page 10, and /Size is 11.
  std::uint32_t next = last + 1;
  std::string kids;
  for (const auto& page : pages) {
    std::string annots;
    for (const Placed& placed : page) {
      const WireRect& r = placed.rect;
      pdf.object(next, "<< /Type /Annot " + placed.keys + " /F 4 /Rect [" + std::to_string(r.x0) + " " +
                           std::to_string(r.y0) + " " + std::to_string(r.x1) + " " + std::to_string(r.y1) +
                           "] /AP << /N " + std::to_string(placed.form.id.number) + " 0 R >> >>");
      annots += std::to_string(next++) + " 0 R ";
    }
    pdf.object(next, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
    kids += std::to_string(next++) + " 0 R ";
  }
  // Written last because /Kids needs the page numbers. The cross-reference table lets objects
  // stand in any order in the file.
  pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  pdf.table("/Size " + std::to_string(next) + " /Root 1 0 R");
  return pdf.bytes();
}

inline const render::RenderBackend* pdfium() {
  // A failed load is kept as null and not tried again, yet each later call still reports it. The
  // static owns the backend, so callers must not delete the pointer.
  static const std::shared_ptr<const render::RenderBackend> backend = [] {
    auto bound = render::bind_pdfium_library(render::pdfium_folder(std::nullopt));
    return bound ? *bound : nullptr;
  }();
  if (backend == nullptr) ADD_FAILURE() << "PDFium cannot be loaded from OSMIRA_PDF_PDFIUM_DIR; run scripts/setup";
  return backend.get();
}

// Page `page` (from 1) as PDFium draws it at 72 dpi with its annotations, RGB.
inline std::optional<Pixmap> pdfium_page(const std::string& bytes, std::uint32_t page) {
  const render::RenderBackend* backend = pdfium();
  if (backend == nullptr) return std::nullopt;
  auto document = backend->open(osmirapdf::testing::memory_source(bytes), {});
  if (!document) return std::nullopt;
  render::RenderRequest request;
  request.page = page - 1;
  request.annotations = true;
  // Opaque white, so bare paper comes out white and the alpha byte can be dropped below.
  request.background = render::Rgba{255, 255, 255, 255};
  auto plan = (*document)->plan(request);
  if (!plan) return std::nullopt;
  std::vector<std::uint8_t> rgba(std::size_t{plan->width} * plan->height * 4, 0);
  const std::atomic<bool> cancel{false};
  if (!(*document)->render(request, rgba, cancel)) return std::nullopt;
  Pixmap pixmap{static_cast<int>(plan->width), static_cast<int>(plan->height), {}};
  for (std::size_t i = 0; i < rgba.size(); i += 4) pixmap.rgb.insert(pixmap.rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return pixmap;
}

inline Grey grey_of(const Pixmap& pixmap) {
  Grey grey{static_cast<std::uint32_t>(pixmap.width), static_cast<std::uint32_t>(pixmap.height), {}};
  for (std::size_t i = 0; i + 2 < pixmap.rgb.size(); i += 3) {
    // The qualified name is needed: inside this namespace the one-argument grey_of hides the
    // three-argument one.
    grey.values.push_back(osmirapdf::testing::grey_of(pixmap.rgb[i], pixmap.rgb[i + 1], pixmap.rgb[i + 2]));
  }
  return grey;
}

// names[i] labels pixmaps[i]. Both lists are empty when a render failed, so check before indexing.
struct Renders {
  std::vector<std::string> names;
  std::vector<Pixmap> pixmaps;
};

// The three renders of a page, which must agree pairwise and show something.
inline Renders expect_renderers_agree(const fs::path& file, const std::string& bytes, int page) {
  Renders renders;
  const auto poppler = osmirapdf::testing::render_page(osmirapdf::testing::Renderer::Pdftoppm, file, page);
  const auto mutool = osmirapdf::testing::render_page(osmirapdf::testing::Renderer::Mutool, file, page);
  const auto ours = pdfium_page(bytes, static_cast<std::uint32_t>(page));
  EXPECT_TRUE(poppler && mutool && ours);
  if (!poppler || !mutool || !ours) return renders;
  renders = {{"pdftoppm", "mutool", "PDFium"}, {*poppler, *mutool, *ours}};
  std::vector<Grey> greys;
  for (const Pixmap& pixmap : renders.pixmaps) greys.push_back(grey_of(pixmap));
  for (std::size_t a = 0; a < greys.size(); ++a) {
    // Three blank pages would agree perfectly, so each render also needs more than a fiftieth of
    // its pixels darker than 200. For 612 by 792 pixels that is more than 9694.
    std::size_t dark = 0;
    for (const double value : greys[a].values) dark += value < 200;
    EXPECT_GT(dark, greys[a].values.size() / 50) << renders.names[a] << " draws next to nothing";
    for (std::size_t b = a + 1; b < greys.size(); ++b) {
      const auto agreement = osmirapdf::testing::best_agreement(greys[a], greys[b]);
      EXPECT_LE(agreement.rmse, 12) << renders.names[a] << " and " << renders.names[b];
      EXPECT_LE(agreement.far_share, 0.04) << renders.names[a] << " and " << renders.names[b];
    }
  }
  return renders;
}

}  // namespace osmirapdf::build::testing
