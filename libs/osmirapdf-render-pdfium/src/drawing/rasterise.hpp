#pragma once

// Drawing a plan's rectangle of a loaded page straight into a caller's buffer.

#include <atomic>
#include <cstdint>
#include <expected>
#include <span>

#include "osmirapdf/render/error.hpp"
#include "osmirapdf/render/records.hpp"
#include "pdfium/binding.hpp"

namespace osmirapdf::render {

// The four background bytes read as one little-endian number, as FPDFBitmap_FillRect
// takes them: in the buffer each filled pixel then holds the bytes in their order.
std::uint32_t fill_value(const RenderRequest& request);

// The render flags: the reversed byte order always (the BGRA bitmap then receives
// R, G, B, A in memory), annotations, grey and print mode as asked.
int render_flags(const RenderRequest& request, bool annotations);

// The matrix from PDFium's display space (points, origin top left, the page's own
// rotation applied) to the tile's pixels, for the request's extra quarter turns;
// the scales come from the rounded page pixels, so the page fills them exactly.
pdfium::Matrix tile_matrix(const RenderPlan& plan, std::uint8_t rotation, float page_width,
                           float page_height);

struct PageDrawing {
  const pdfium::Binding& api;
  pdfium::Page* page;
  pdfium::FormHandle* form;  // null without a form layer
  float page_width_points;
  float page_height_points;
  // Read while the page is drawn; null draws to the end.
  const std::atomic<bool>* cancel = nullptr;
};

// Draws the plan's rectangle into the buffer (exactly width × height × 4 bytes):
// through PDFium's form path when annotations and form fields are drawn, else
// through a matrix. Backend ("render") when PDFium cannot address the bitmap;
// Cancelled when the drawing's cancel flag stopped the form path part-way.
[[nodiscard]] std::expected<void, RendererError> rasterise_page(const PageDrawing& drawing,
                                                                const RenderRequest& request,
                                                                const RenderPlan& plan,
                                                                bool annotations,
                                                                std::span<std::uint8_t> buffer);

}  // namespace osmirapdf::render
