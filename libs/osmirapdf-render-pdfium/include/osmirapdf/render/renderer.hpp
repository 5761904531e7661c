#pragma once

// The two interfaces through which the engine turns pages into pixels. A
// RenderBackend is a rendering library loaded into the process; a RenderDocument is
// one document opened in it, over the same bytes the engine's own reader reads. The
// one implementation is over PDFium (pdfium.hpp).

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/render/error.hpp"
#include "osmirapdf/render/records.hpp"

namespace osmirapdf::render {

// One document opened for rendering. It belongs to the thread that opened it; only
// the cancel flag of a render is touched by another thread.
class RenderDocument {
 public:
  virtual ~RenderDocument() = default;

  // As counted when the document was opened; takes no lock.
  virtual std::uint32_t page_count() const = 0;
  // Measured once per page, then answered from a cache.
  [[nodiscard]] virtual std::expected<PageSize, RendererError> page_size(
      std::uint32_t page) const = 0;
  // As given at open; takes no lock.
  virtual const RenderLimits& limits() const = 0;
  // Checks a request and sizes its bitmap without drawing.
  [[nodiscard]] virtual std::expected<RenderPlan, RendererError> plan(
      const RenderRequest& request) const = 0;
  // Draws the request into `pixels`: exactly width × height × 4 bytes of its plan,
  // zero-filled, rows top to bottom, R, G, B, A per pixel.
  [[nodiscard]] virtual std::expected<RenderPlan, RendererError> render(
      const RenderRequest& request, std::span<std::uint8_t> pixels,
      const std::atomic<bool>& cancel) = 0;
};

// A rendering library loaded into the process.
class RenderBackend {
 public:
  virtual ~RenderBackend() = default;

  virtual std::string_view name() const = 0;
  // The library build the engine is made for (the loaded library is not asked).
  virtual std::string_view version() const = 0;
  // Opens a document over the engine's shared source of its bytes; the document
  // keeps a share of the source.
  [[nodiscard]] virtual std::expected<std::unique_ptr<RenderDocument>, RendererError> open(
      std::shared_ptr<const cos::SharedSource> source, const RenderOpenOptions& options) const = 0;
};

// Serialises every use of PDFium in the process: binding, opening, measuring an
// uncached page, rendering and releasing a document each hold it throughout.
std::mutex& pdfium_lock();

}  // namespace osmirapdf::render
