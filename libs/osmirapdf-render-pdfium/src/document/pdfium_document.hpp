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
  PdfiumDocument(const pdfium::Binding& api, std::shared_ptr<FailureRecord> failures,
                 PdfiumHandles handles, RenderLimits limits)
      : api_(api), failures_(std::move(failures)), handles_(std::move(handles)), limits_(limits) {}

  // Loads a page of the document and measures it, as page_size does, under the lock
  // the caller holds; the read failures are the caller's to take.
  [[nodiscard]] std::expected<std::pair<std::unique_ptr<LoadedPage>, PageSize>, RendererError>
  load_page(std::uint32_t page) const;

  const pdfium::Binding& api_;
  std::shared_ptr<FailureRecord> failures_;
  PdfiumHandles handles_;
  RenderLimits limits_;
  mutable std::map<std::uint32_t, PageSize> page_sizes_;
};

}  // namespace osmirapdf::render
