/*
 * Renders one request from start to end under the PDFium lock: load the page, plan the tile, check
 * the buffer, hide the annotations the request names, draw, and show them again. The work sits in
 * a lambda, so that an early return still closes the page before end_operation has the last word
 * on the result. Hiding changes the loaded page itself, which is why hide_annotations reports
 * exactly what it changed and a scope guard undoes just that.
 */
#include <limits>
#include <mutex>
#include <vector>

#include "document/pdfium_document.hpp"
#include "drawing/rasterise.hpp"
#include "osmirapdf/render/plan.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::render {
namespace {

// Holds one annotation for the length of a loop step and closes it after. An index above the int
// range becomes null without a call, since the cast would turn it into another number; users have
// to test get() for null.
class AnnotationHandle {
 public:
  AnnotationHandle(const pdfium::Binding& api, pdfium::Page* page, std::uint32_t index)
      : api_(api),
        annotation_(index <= static_cast<std::uint32_t>(std::numeric_limits<int>::max())
                        ? api.FPDFPage_GetAnnot(page, static_cast<int>(index))
                        : nullptr) {}
  ~AnnotationHandle() {
    if (annotation_ != nullptr) api_.FPDFPage_CloseAnnot(annotation_);
  }
  AnnotationHandle(const AnnotationHandle&) = delete;
  AnnotationHandle& operator=(const AnnotationHandle&) = delete;
  pdfium::Annotation* get() const { return annotation_; }

 private:
  const pdfium::Binding& api_;
  pdfium::Annotation* annotation_;
};

// Sets the Hidden flag of each requested annotation not hidden already; answers the
// indexes this call hid, which are the only ones to show again.
std::vector<std::uint32_t> hide_annotations(const pdfium::Binding& api, pdfium::Page* page,
                                            const std::vector<std::uint32_t>& indexes) {
  std::vector<std::uint32_t> hidden;
  for (const std::uint32_t index : indexes) {
    const AnnotationHandle annotation(api, page, index);
    if (annotation.get() == nullptr) continue;
    const int flags = api.FPDFAnnot_GetFlags(annotation.get());
    // Also takes care of duplicates: for the indexes 2, 2, 7 with 7 hidden by the document itself,
    // the second 2 and the 7 are skipped and the answer is just 2. Showing 7 later would reveal
    // what the document hides.
    if ((flags & pdfium::kAnnotationFlagHidden) != 0) continue;
    // The other flags are kept: 4 becomes 6 here, and show_annotations turns 6 back into 4.
    if (api.FPDFAnnot_SetFlags(annotation.get(), flags | pdfium::kAnnotationFlagHidden)) {
      hidden.push_back(index);
    }
  }
  return hidden;
}

// Clears the Hidden flag again; false when an annotation could not be fetched or
// changed.
bool show_annotations(const pdfium::Binding& api, pdfium::Page* page,
                      const std::vector<std::uint32_t>& indexes) noexcept {
  bool shown = true;
  for (const std::uint32_t index : indexes) {
    const AnnotationHandle annotation(api, page, index);
    if (annotation.get() == nullptr) {
      // One failure is remembered but does not end the loop, so the remaining annotations still
      // get their flag back.
      shown = false;
      continue;
    }
    const int flags = api.FPDFAnnot_GetFlags(annotation.get());
    if (!api.FPDFAnnot_SetFlags(annotation.get(), flags & ~pdfium::kAnnotationFlagHidden)) {
      shown = false;
    }
  }
  return shown;
}

}  // namespace

// Answers the plan drawn, or the first error met. On an error the buffer may already hold part of
// a drawing.
std::expected<RenderPlan, RendererError> PdfiumDocument::render(const RenderRequest& request,
                                                                std::span<std::uint8_t> pixels,
                                                                const std::atomic<bool>& cancel) {
  const std::lock_guard lock(pdfium_lock());
  failures_->take();
  std::optional<PageSize> measured;
  std::expected<RenderPlan, RendererError> result =
      [&]() -> std::expected<RenderPlan, RendererError> {
    OSMIRA_TRY_VOID(reopen_if_stale());
    OSMIRA_TRY(auto loaded, load_page(request.page));
    auto& [page, size] = loaded;
    measured = size;
    // A size in the request replaces the page's own for planning, while the drawing below still
    // gets the measured size, which the matrix scales from.
    OSMIRA_TRY(const RenderPlan plan, plan_render(request, request.size.value_or(size), limits_));
    // Widened before multiplying, so a large tile does not wrap in 32 bits. The plan has to come
    // first, as it decides the size: 256 × 256 pixels need 262,144 bytes.
    const std::uint64_t expected = std::uint64_t{plan.width} * plan.height * 4;
    if (pixels.size() != expected) {
      return std::unexpected(RendererError::BufferSize{expected, pixels.size()});
    }
    if (cancel.load(std::memory_order_relaxed)) return std::unexpected(RendererError::Cancelled{});
    const bool original = std::holds_alternative<Original>(request.appearance);
    if (!original && request.annotations && !request.hidden_annotations.empty()) {
      // Now, while every annotation is still visible, so the cached mask shows them all.
      OSMIRA_TRY_VOID(paint_mask(page->get(), size, request));
    }

    const PageDrawing drawing{api_, page->get(), handles_.form, size.width, size.height, &cancel};
    std::expected<void, RendererError> drawn;
    // Declared outside the block because the guard writes it at the closing brace, and it is read
    // after that.
    bool shown = true;
    {
      // Must be declared before the guard: locals are destroyed in reverse order, so the list is
      // still alive when the guard reads it.
      const std::vector<std::uint32_t> hidden =
          hide_annotations(api_, page->get(), request.hidden_annotations);
      // Shown again however the drawing ends, an unwind included.
      const syntax::ScopeGuard show(
          [&]() noexcept { shown = show_annotations(api_, page->get(), hidden); });
      drawn = original ? rasterise_page(drawing, request, plan, request.annotations, pixels)
                       : draw_recoloured(page->get(), size, request, plan, pixels);
    }
    if (!drawn) return std::unexpected(std::move(drawn.error()));
    // Reported even though the pixels were drawn, because the loaded page may still have an
    // annotation hidden that the document shows.
    if (!shown) return std::unexpected(RendererError::backend(request.page, "show annotation"));
    // The matrix path does not watch the flag while it draws, so a cancel during it is noticed
    // here.
    if (cancel.load(std::memory_order_relaxed)) return std::unexpected(RendererError::Cancelled{});
    return plan;
  }();
  // The page is closed by now; a failed or missing read overrides whatever PDFium drew.
  if (std::optional<RendererError> failure = end_operation()) {
    return std::unexpected(std::move(*failure));
  }
  // The size is kept after a success alone; a page measured while its reads failed is not
  // recorded.
  if (result && measured) page_sizes_.emplace(request.page, *measured);
  return result;
}

}  // namespace osmirapdf::render
