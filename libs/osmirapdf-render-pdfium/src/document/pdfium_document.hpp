#pragma once

// A document opened in PDFium over the engine's byte source, with the caches of its
// pages. Every PDFium call made for it runs under the PDFium lock.

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "osmirapdf/render/appearance.hpp"
#include "osmirapdf/render/renderer.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"
#include "pdfium/binding.hpp"
#include "reading/failure_record.hpp"
#include "reading/source_reader.hpp"

namespace osmirapdf::render {

// A page loaded in PDFium, closed with the handle.
class LoadedPage {
 public:
  LoadedPage(const pdfium::Binding& api, pdfium::Page* page) : api_(&api), page_(page) {}
  ~LoadedPage() {
    if (page_ != nullptr) api_->FPDF_ClosePage(page_);
  }
  LoadedPage(const LoadedPage&) = delete;
  LoadedPage& operator=(const LoadedPage&) = delete;
  pdfium::Page* get() const { return page_; }

 private:
  const pdfium::Binding* api_;
  pdfium::Page* page_;
};

// What PDFium holds open for one document: the document, its form environment
// (only when the document has a form) and the file access it reads through, which
// must outlive both.
struct PdfiumHandles {
  std::unique_ptr<FileAccess> file;
  std::unique_ptr<pdfium::FormFillInfo> form_info;
  pdfium::Document* document = nullptr;
  pdfium::FormHandle* form = nullptr;
  std::uint32_t page_count = 0;
};

class PdfiumDocument final : public RenderDocument {
 public:
  // Opens the document; the caller holds the PDFium lock.
  [[nodiscard]] static std::expected<std::unique_ptr<PdfiumDocument>, RendererError> open(
      const pdfium::Binding& api, std::shared_ptr<const cos::SharedSource> source,
      const RenderOpenOptions& options);

  ~PdfiumDocument() override;
  PdfiumDocument(const PdfiumDocument&) = delete;
  PdfiumDocument& operator=(const PdfiumDocument&) = delete;

  std::uint32_t page_count() const override { return handles_.page_count; }
  [[nodiscard]] std::expected<PageSize, RendererError> page_size(
      std::uint32_t page) const override;
  const RenderLimits& limits() const override { return limits_; }
  [[nodiscard]] std::expected<RenderPlan, RendererError> plan(
      const RenderRequest& request) const override;
  [[nodiscard]] std::expected<RenderPlan, RendererError> render(
      const RenderRequest& request, std::span<std::uint8_t> pixels,
      const std::atomic<bool>& cancel) override;

 private:
  PdfiumDocument(const pdfium::Binding& api, std::shared_ptr<const cos::SharedSource> source,
                 std::optional<syntax::SecretBytes> password,
                 std::shared_ptr<FailureRecord> failures, PdfiumHandles handles,
                 RenderLimits limits)
      : api_(api),
        source_(std::move(source)),
        password_(std::move(password)),
        failures_(std::move(failures)),
        handles_(std::move(handles)),
        limits_(limits) {}

  // PDFium keeps what it parsed while a read failed (a font whose bytes were missing
  // stays broken), so after an operation that met a read failure the next one opens
  // the document afresh over the same source. It also keeps every object, font and
  // image of every page it loaded until the document closes, so after loading
  // kPagesBetweenReopens distinct pages the document is opened afresh too: a long
  // session's memory stays that of the last pages drawn. Page sizes are kept; what
  // was learnt from drawing is not. The caller holds the lock.
  [[nodiscard]] std::expected<void, RendererError> reopen_if_stale() const;
  // Takes the read failures of the operation that just ended, marking the document
  // stale when there were any.
  std::optional<RendererError> end_operation() const;

  // One byte per annotation with a rectangle: 1 when it repaints at least half of
  // its area. Computed once per page, at about 256 pixels on the longer side.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, RendererError> paint_mask(
      pdfium::Page* page, const PageSize& size, const RenderRequest& request) const;
  // The recoloured drawing: the page without annotations, a reference with them, and
  // the page's images and painted annotations kept as drawn.
  [[nodiscard]] std::expected<void, RendererError> draw_recoloured(
      pdfium::Page* page, const PageSize& size, const RenderRequest& request,
      const RenderPlan& plan, std::span<std::uint8_t> pixels) const;
  // Whether an image has pixels that are not opaque, cached per page and ordinal.
  bool image_has_translucent_pixels(pdfium::Page* page, std::uint32_t page_index,
                                    std::uint32_t ordinal, pdfium::PageObject* image) const;

  // Loads a page of the document and measures it, as page_size does, under the lock
  // the caller holds; the read failures are the caller's to take.
  [[nodiscard]] std::expected<std::pair<std::unique_ptr<LoadedPage>, PageSize>, RendererError>
  load_page(std::uint32_t page) const;

  const pdfium::Binding& api_;
  std::shared_ptr<const cos::SharedSource> source_;
  std::optional<syntax::SecretBytes> password_;
  std::shared_ptr<FailureRecord> failures_;
  mutable PdfiumHandles handles_;
  RenderLimits limits_;
  mutable bool stale_ = false;
  static constexpr std::size_t kPagesBetweenReopens = 128;
  // The pages loaded since the document was last opened.
  mutable std::vector<bool> loaded_pages_;
  mutable std::size_t loaded_page_count_ = 0;
  mutable std::map<std::uint32_t, PageSize> page_sizes_;
  mutable std::map<std::uint32_t, std::vector<std::uint8_t>> paint_masks_;
  mutable std::map<std::pair<std::uint32_t, std::uint32_t>, bool> translucent_images_;
};

}  // namespace osmirapdf::render
