/*
 * Draws one tile of a loaded page by wrapping the caller's buffer as a PDFium bitmap, so the
 * pixels need no copy afterwards. rasterise_page checks that the plan fits PDFium's signed
 * arithmetic, then goes one of two ways: a progressive render that polls the cancel flag, followed
 * by the form layer, or a single render through a matrix. Both use the same fill colour and flags,
 * and both shift the whole page so that the tile's corner lands on the bitmap's origin. The page,
 * the form handle and the buffer stay the caller's.
 */
#include "drawing/rasterise.hpp"

#include <cmath>
#include <limits>

namespace osmirapdf::render {
namespace {

constexpr std::uint64_t kMostSigned = std::numeric_limits<std::int32_t>::max();
// PDFium addresses a bitmap's bytes with signed 32-bit values.
constexpr std::uint64_t kMostBitmapWidth = 536'870'911;

bool fits_signed(std::uint32_t value) { return value <= kMostSigned; }

// Destroys the bitmap on each way out of rasterise_page. The pixels survive that, as they lie in
// the caller's buffer. The binding is held by reference and has to outlive the handle.
class BitmapHandle {
 public:
  BitmapHandle(const pdfium::Binding& api, pdfium::Bitmap* bitmap) : api_(api), bitmap_(bitmap) {}
  ~BitmapHandle() {
    if (bitmap_ != nullptr) api_.FPDFBitmap_Destroy(bitmap_);
  }
  BitmapHandle(const BitmapHandle&) = delete;
  BitmapHandle& operator=(const BitmapHandle&) = delete;
  pdfium::Bitmap* get() const { return bitmap_; }

 private:
  const pdfium::Binding& api_;
  pdfium::Bitmap* bitmap_;
};

// Asked by PDFium between batches of page objects.
pdfium::Bool cancel_asked(pdfium::Pause* self) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(self->user);
  return cancel != nullptr && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

// A page of many objects takes PDFium seconds, and the worker serves nothing else
// meanwhile: drawn progressively, a cancelled tile or print band stops between
// objects instead of at the end.
bool draw_until_cancelled(const PageDrawing& drawing, pdfium::Bitmap* bitmap, int x, int y, int pw,
                          int ph, int rotation, int flags) {
  const pdfium::Binding& api = drawing.api;
  // PDFium only reads the record, through a non-const pointer.
  pdfium::Pause pause{1, cancel_asked, const_cast<std::atomic<bool>*>(drawing.cancel)};
  int status = api.FPDF_RenderPageBitmap_Start(bitmap, drawing.page, x, y, pw, ph, rotation,
                                               flags, &pause);
  // PDFium hands back control unfinished when cancel_asked answers 1, so the flag is asked again
  // before going on. With a null flag the answer stays 0 and the page is drawn to its end.
  while (status == pdfium::kRenderToBeContinued && cancel_asked(&pause) == 0) {
    status = api.FPDF_RenderPage_Continue(drawing.page, &pause);
  }
  // Needed after a finished render as well as a stopped one: it frees what PDFium keeps for the
  // page between Start and Continue.
  api.FPDF_RenderPage_Close(drawing.page);
  // A cancel that arrives after the last object still answers true here, because the status has
  // left "to be continued" by then.
  return status != pdfium::kRenderToBeContinued;
}

}  // namespace

std::uint32_t fill_value(const RenderRequest& request) {
  if (!request.background) return 0;
  const Rgba& c = *request.background;
  // Each byte is widened before its shift, so the top one cannot run into an int's sign bit. The
  // bytes 255, 128, 0, 255 give 0xFF0080FF.
  return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 |
         std::uint32_t{c[3]} << 24;
}

int render_flags(const RenderRequest& request, bool annotations) {
  int flags = pdfium::kRenderReverseByteOrder;
  if (annotations) flags |= pdfium::kRenderAnnotations;
  if (request.grayscale) flags |= pdfium::kRenderGrayscale;
  if (request.printing) flags |= pdfium::kRenderPrinting;
  return flags;
}

pdfium::Matrix tile_matrix(const RenderPlan& plan, std::uint8_t rotation, float page_width,
                           float page_height) {
  // An odd number of quarter turns lays the page's width along the pixel height, so the two scales
  // swap the side they are taken from.
  const bool even = rotation % 2 == 0;
  const auto pw = static_cast<float>(plan.page_width);
  const auto ph = static_cast<float>(plan.page_height);
  const float sx = (even ? pw : ph) / page_width;
  const float sy = (even ? ph : pw) / page_height;
  const auto x = static_cast<float>(plan.x);
  const auto y = static_cast<float>(plan.y);
  switch (rotation % 4) {
    // A point (px, py) goes to (a·px + c·py + e, b·px + d·py + f). A page of 200 × 100 points on
    // 100 × 200 pixels has both scales 1 here: its top left (0, 0) lands at (100, 0), the top
    // right, and (200, 100) at (0, 200), all less the tile's x and y.
    case 1: return {0, sx, -sy, 0, pw - x, -y};
    case 2: return {-sx, 0, 0, -sy, pw - x, ph - y};
    case 3: return {0, -sx, sy, 0, -x, ph - y};
    default: return {sx, 0, 0, sy, -x, -y};
  }
}

std::expected<void, RendererError> rasterise_page(const PageDrawing& drawing,
                                                  const RenderRequest& request,
                                                  const RenderPlan& plan, bool annotations,
                                                  std::span<std::uint8_t> buffer) {
  const auto refused = [] { return std::unexpected(RendererError::backend(0, "render")); };
  // The products are taken in 64 bits, where they cannot wrap. A tile of 23170 × 23170 needs
  // 2,147,395,600 bytes and passes; 23171 × 23171 is refused. The width has its own test because a
  // height of 0 would make the product 0 and let a stride too large for an int through.
  if (!fits_signed(plan.x) || !fits_signed(plan.y) || !fits_signed(plan.width) ||
      !fits_signed(plan.height) || !fits_signed(plan.page_width) ||
      !fits_signed(plan.page_height) || plan.width > kMostBitmapWidth ||
      std::uint64_t{plan.width} * 4 * plan.height > kMostSigned ||
      buffer.size() != std::uint64_t{plan.width} * 4 * plan.height) {
    return refused();
  }
  const pdfium::Binding& api = drawing.api;
  const int width = static_cast<int>(plan.width);
  const int height = static_cast<int>(plan.height);
  const BitmapHandle bitmap(api, api.FPDFBitmap_CreateEx(width, height, pdfium::kBitmapBgra,
                                                         buffer.data(), width * 4));
  if (bitmap.get() == nullptr) return refused();

  const std::uint32_t fill = fill_value(request);
  const int flags = render_flags(request, annotations);
  const int rotation = request.rotation % 4;
  if (annotations && request.forms) {
    // The page is placed at a negative offset: for a tile at x = 512 of a page 1000 pixels wide,
    // the page runs from -512 to 488 in the bitmap. The casts and the negation hold because of the
    // range check above.
    const int x = -static_cast<int>(plan.x);
    const int y = -static_cast<int>(plan.y);
    const int pw = static_cast<int>(plan.page_width);
    const int ph = static_cast<int>(plan.page_height);
    api.FPDFBitmap_FillRect(bitmap.get(), x, y, pw, ph, fill);
    if (!draw_until_cancelled(drawing, bitmap.get(), x, y, pw, ph, rotation, flags)) {
      return std::unexpected(RendererError::Cancelled{});
    }
    // Fields go on after the page, with the same placement, rotation and flags, or they would not
    // line up with it.
    if (drawing.form != nullptr) {
      api.FPDF_FFLDraw(drawing.form, bitmap.get(), drawing.page, x, y, pw, ph, rotation, flags);
    }
    return {};
  }
  api.FPDFBitmap_FillRect(bitmap.get(), 0, 0, width, height, fill);
  const pdfium::Matrix matrix = tile_matrix(plan, request.rotation, drawing.page_width_points,
                                            drawing.page_height_points);
  // Zero when a planned page side is 0 pixels, infinite or NaN when the page measures 0 points on
  // a side; the matrix would then place nothing sensibly. The buffer is already filled when this
  // refuses.
  const float determinant = matrix.a * matrix.d - matrix.b * matrix.c;
  if (determinant == 0 || !std::isfinite(determinant)) return refused();
  const pdfium::RectF clip{0, 0, static_cast<float>(width), static_cast<float>(height)};
  // This call takes no pause record, so the cancel flag is not read on this path;
  // PdfiumDocument::render looks at it before and after.
  api.FPDF_RenderPageBitmapWithMatrix(bitmap.get(), drawing.page, &matrix, &clip, flags);
  return {};
}

}  // namespace osmirapdf::render
