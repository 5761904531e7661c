// Where a page's images and painted annotations lie in a tile's pixels, for the
// recoloured drawing: they keep their colours while the rest of the page is recoloured.

#include <algorithm>
#include <cmath>
#include <limits>

#include "document/pdfium_document.hpp"
#include "drawing/rasterise.hpp"
#include "osmirapdf/render/plan.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::render {
namespace {

// x' = a x + c y + e, y' = b x + d y + f, as PDFium's matrices.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  Point apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
};

// `first`, then `then`.
Affine concat(const Affine& first, const Affine& then) {
  // The order matters because the translation of `first` also passes through the linear part of
  // `then`. Doubling followed by a shift of 10 takes x = 3 to 16, while the swapped call gives 26.
  return {first.a * then.a + first.b * then.c,
          first.a * then.b + first.b * then.d,
          first.c * then.a + first.d * then.c,
          first.c * then.b + first.d * then.d,
          first.e * then.a + first.f * then.c + then.e,
          first.e * then.b + first.f * then.d + then.f};
}

Affine from_pdfium(const pdfium::Matrix& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

// The page box the display space is laid over: the crop box, else the media box,
// corners in order; all 0 when neither can be read.
std::array<double, 4> page_box(const pdfium::Binding& api, pdfium::Page* page) {
  float l = 0, b = 0, r = 0, t = 0;
  if (!api.FPDFPage_GetCropBox(page, &l, &b, &r, &t) &&
      !api.FPDFPage_GetMediaBox(page, &l, &b, &r, &t)) {
    return {0, 0, 0, 0};
  }
  return {std::min<double>(l, r), std::min<double>(b, t), std::max<double>(l, r),
          std::max<double>(b, t)};
}

// PDF user space to the tile's pixels: the page's display map (its own rotation),
// then the tile matrix of the drawing.
Affine page_to_tile_matrix(const pdfium::Binding& api, pdfium::Page* page, const PageSize& size,
                           const RenderPlan& plan, std::uint8_t rotation) {
  const auto [x0, y0, x1, y1] = page_box(api, page);
  Affine display;
  // PDF's y axis runs up and the tile's runs down, so each case sends the corner that is top left
  // after the page's own turn to (0, 0). For a box of 0 0 612 792, no turn maps (0, 792) there
  // through y' = 792 - y, and one quarter turn maps (0, 0) there through x' = y, y' = x.
  switch (size.rotation) {
    case 1: display = {0, 1, 1, 0, -y0, -x0}; break;
    case 2: display = {-1, 0, 0, 1, x1, -y0}; break;
    case 3: display = {0, -1, -1, 0, y1, x1}; break;
    default: display = {1, 0, 0, -1, -x0, y1}; break;
  }
  return concat(display, from_pdfium(tile_matrix(plan, rotation, size.width, size.height)));
}

// The corners go round the outline, because `covers` tests the edges between neighbours.
Quad map_rect(const Affine& m, double x0, double y0, double x1, double y1) {
  return {m.apply(x0, y0), m.apply(x1, y0), m.apply(x1, y1), m.apply(x0, y1)};
}

bool finite(const Quad& quad) {
  return std::all_of(quad.begin(), quad.end(),
                     [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// `index` is the annotation's number on the page. It differs from the position in the list once an
// annotation was skipped: if annotation 0 cannot be read, entry 0 holds index 1.
struct IndexedQuad {
  std::uint32_t index;
  Quad quad;
};

// Every annotation with a readable, finite rectangle, by its index among all.
std::vector<IndexedQuad> annotation_quads(const pdfium::Binding& api, pdfium::Page* page,
                                          const Affine& matrix) {
  std::vector<IndexedQuad> quads;
  const int count = api.FPDFPage_GetAnnotCount(page);
  for (int index = 0; index < count; ++index) {
    pdfium::Annotation* annotation = api.FPDFPage_GetAnnot(page, index);
    if (annotation == nullptr) continue;
    pdfium::RectF rect{};
    const bool read = api.FPDFAnnot_GetRect(annotation, &rect);
    // Closed before the result is looked at, so that a failed read does not leave the handle open.
    api.FPDFPage_CloseAnnot(annotation);
    if (!read) continue;
    const Quad quad = map_rect(matrix, std::min(rect.left, rect.right),
                               std::min(rect.bottom, rect.top), std::max(rect.left, rect.right),
                               std::max(rect.bottom, rect.top));
    // A rectangle with a corner that is not finite covers nothing, like such an image.
    if (!finite(quad)) continue;
    quads.push_back({static_cast<std::uint32_t>(index), quad});
  }
  return quads;
}

// The rotated bounds fit a turned image closely; the plain bounds, an upright box around it, are
// the fallback. Corners that are not finite are not filtered here, since `pixel_box` answers them
// with an empty box.
std::optional<Quad> object_quad(const pdfium::Binding& api, pdfium::PageObject* object,
                                const Affine& matrix) {
  pdfium::QuadPointsF q{};
  if (api.FPDFPageObj_GetRotatedBounds(object, &q)) {
    return Quad{matrix.apply(q.x1, q.y1), matrix.apply(q.x2, q.y2), matrix.apply(q.x3, q.y3),
                matrix.apply(q.x4, q.y4)};
  }
  float l = 0, b = 0, r = 0, t = 0;
  if (api.FPDFPageObj_GetBounds(object, &l, &b, &r, &t)) return map_rect(matrix, l, b, r, t);
  return std::nullopt;
}

// Compares two drawings inside one quad: returns how many pixel centres it covers and sets
// `differing` to how many of those pixels differ in some byte, alpha included. Both spans must
// hold width × rows × 4 bytes.
std::size_t covered_count(const Quad& quad, std::uint32_t width, std::uint32_t rows,
                          std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                          std::size_t& differing) {
  std::size_t covered = 0;
  differing = 0;
  const PixelBox box = pixel_box(quad, width, rows);
  if (box.empty()) return 0;
  for (std::uint32_t y = box.y0; y <= box.y1; ++y) {
    for (std::uint32_t x = box.x0; x <= box.x1; ++x) {
      if (!covers(quad, x, y)) continue;
      ++covered;
      const std::size_t at = (std::size_t{y} * width + x) * 4;
      if (!std::equal(a.begin() + at, a.begin() + at + 4, b.begin() + at)) ++differing;
    }
  }
  return covered;
}

}  // namespace

// Looks for alpha in the pixel data of an image. `ordinal` must be the image's number in the walk
// of `draw_recoloured`, because it forms the cache key together with the page.
bool PdfiumDocument::image_has_translucent_pixels(pdfium::Page* page, std::uint32_t page_index,
                                                  std::uint32_t ordinal,
                                                  pdfium::PageObject* image) const {
  const auto key = std::pair{page_index, ordinal};
  if (const auto cached = translucent_images_.find(key); cached != translucent_images_.end()) {
    return cached->second;
  }
  bool translucent = false;
  pdfium::ImageMetadata metadata{};
  if (api_.FPDFImageObj_GetImageMetadata(image, page, &metadata)) {
    const std::uint64_t pixels = std::uint64_t{metadata.width} * metadata.height;
    // An image above 1024 × 1024 pixels is not decoded and counts as opaque, which bounds the cost
    // of the check. The product is taken in 64 bits so that large dimensions cannot wrap to a
    // value under the limit.
    if (pixels >= 1 && pixels <= 1'048'576) {
      pdfium::Bitmap* bitmap = api_.FPDFImageObj_GetRenderedBitmap(handles_.document, page, image);
      if (bitmap != nullptr) {
        // Only a BGRA bitmap has alpha.
        if (api_.FPDFBitmap_GetFormat(bitmap) == pdfium::kBitmapBgra) {
          const int width = api_.FPDFBitmap_GetWidth(bitmap);
          const int height = api_.FPDFBitmap_GetHeight(bitmap);
          const int stride = api_.FPDFBitmap_GetStride(bitmap);
          const auto* bytes = static_cast<const std::uint8_t*>(api_.FPDFBitmap_GetBuffer(bitmap));
          if (bytes != nullptr && width > 0 && height > 0 && stride >= width * 4) {
            for (int y = 0; y < height && !translucent; ++y) {
              const std::uint8_t* row = bytes + std::size_t(y) * std::size_t(stride);
              for (int x = 0; x < width; ++x) {
                if (row[std::size_t(x) * 4 + 3] != 255) {
                  translucent = true;
                  break;
                }
              }
            }
          }
        }
        api_.FPDFBitmap_Destroy(bitmap);
      }
    }
  }
  // Failures and oversized images are stored as false too, so the work is not repeated for the
  // next tile; a reopen clears the cache.
  translucent_images_.emplace(key, translucent);
  return translucent;
}

// Draws the whole page small, once without and once with its annotations, and compares the two
// inside each annotation's rectangle. Entry i of the result belongs to entry i of
// `annotation_quads`, not to annotation number i.
std::expected<std::vector<std::uint8_t>, RendererError> PdfiumDocument::paint_mask(
    pdfium::Page* page, const PageSize& size, const RenderRequest& request) const {
  const std::uint32_t index = request.page;
  if (const auto cached = paint_masks_.find(index); cached != paint_masks_.end()) {
    return cached->second;
  }
  // A page of 612 × 792 gives 256 / 792, about 0.323. The lower bound of 1 avoids dividing by
  // zero, and an infinite size ends as scale 0, which is refused below.
  const float scale = 256.0f / std::max(1.0f, std::max(size.width, size.height));
  if (!std::isfinite(scale) || scale == 0) {
    return std::unexpected(RendererError::invalid("scale must be finite and positive"));
  }
  // The mask is cached per page, so the tile, rotation, scale, size and hidden annotations of this
  // request are replaced. Otherwise the first tile drawn would decide the answer for later ones.
  RenderRequest reference = request;
  reference.tile.reset();
  reference.rotation = 0;
  reference.scale = scale;
  reference.hidden_annotations.clear();
  reference.size.reset();
  OSMIRA_TRY(const RenderPlan plan, plan_render(reference, size, limits_));
  const std::size_t length = std::size_t{plan.width} * plan.height * 4;
  std::vector<std::uint8_t> without(length, 0);
  std::vector<std::uint8_t> with(length, 0);
  const PageDrawing drawing{api_, page, handles_.form, size.width, size.height};
  OSMIRA_TRY_VOID(rasterise_page(drawing, reference, plan, false, without));
  OSMIRA_TRY_VOID(rasterise_page(drawing, reference, plan, true, with));

  const Affine matrix = page_to_tile_matrix(api_, page, size, plan, 0);
  std::vector<std::uint8_t> mask;
  for (const IndexedQuad& annotation : annotation_quads(api_, page, matrix)) {
    std::size_t differing = 0;
    const std::size_t covered =
        covered_count(annotation.quad, plan.width, plan.height, without, with, differing);
    // With 100 covered pixels, 50 changed ones give 1 and 49 give 0. A rectangle too small to
    // cover a pixel centre gives 0 >= 0 and counts as painted.
    mask.push_back(2 * differing >= covered ? 1 : 0);
  }
  paint_masks_.emplace(index, mask);
  return mask;
}

std::expected<void, RendererError> PdfiumDocument::draw_recoloured(
    pdfium::Page* page, const PageSize& size, const RenderRequest& request,
    const RenderPlan& plan, std::span<std::uint8_t> pixels) const {
  const PageDrawing drawing{api_, page, handles_.form, size.width, size.height};
  // `pixels` has to hold the page without annotations, since the last step finds what they changed
  // by comparing it with `reference`.
  OSMIRA_TRY_VOID(rasterise_page(drawing, request, plan, false, pixels));
  const Affine matrix = page_to_tile_matrix(api_, page, size, plan, request.rotation);

  AppearanceRegions regions;
  std::vector<std::uint8_t> reference;
  if (request.annotations) {
    const std::vector<IndexedQuad> annotations = annotation_quads(api_, page, matrix);
    if (!annotations.empty()) {
      reference.assign(pixels.size(), 0);
      OSMIRA_TRY_VOID(rasterise_page(drawing, request, plan, true, reference));
      OSMIRA_TRY(const std::vector<std::uint8_t> mask, paint_mask(page, size, request));
      for (std::size_t i = 0; i < annotations.size() && i < mask.size(); ++i) {
        const auto& hidden = request.hidden_annotations;
        // The cached mask was made with nothing hidden, so hidden annotations are left out here,
        // by their number on the page.
        if (mask[i] == 1 &&
            std::find(hidden.begin(), hidden.end(), annotations[i].index) == hidden.end()) {
          regions.painted_annotations.push_back(annotations[i].quad);
        }
      }
    }
  }

  // The page's images, those inside form XObjects included, in walk order.
  std::uint32_t ordinal = 0;
  // Calls itself through `self`. A null `form` stands for the page, and `current` takes the
  // coordinates of the container's objects to the tile.
  const auto walk = [&](auto& self, pdfium::PageObject* form, const Affine& current) -> void {
    const int count = form != nullptr ? api_.FPDFFormObj_CountObjects(form)
                                      : api_.FPDFPage_CountObjects(page);
    for (int i = 0; i < count; ++i) {
      pdfium::PageObject* object =
          form != nullptr ? api_.FPDFFormObj_GetObject(form, static_cast<unsigned long>(i))
                          : api_.FPDFPage_GetObject(page, i);
      if (object == nullptr) continue;
      const int type = api_.FPDFPageObj_GetType(object);
      if (type == pdfium::kPageObjectImage) {
        // Counted before either skip below, so an image keeps its number whichever tile is drawn
        // and the cached translucency stays tied to it.
        const std::uint32_t image = ordinal++;
        const std::optional<Quad> quad = object_quad(api_, object, current);
        if (!quad || pixel_box(*quad, plan.width, plan.height).empty()) continue;
        const bool translucent = api_.FPDFPageObj_HasTransparency(object) ||
                                 image_has_translucent_pixels(page, request.page, image, object);
        (translucent ? regions.translucent_images : regions.opaque_images).push_back(*quad);
      } else if (type == pdfium::kPageObjectForm) {
        // Objects in a form are placed by the form's own matrix first and by its container's after
        // that, hence the argument order. Each nested form adds one more matrix.
        pdfium::Matrix own{};
        const Affine inner =
            api_.FPDFPageObj_GetMatrix(object, &own) ? concat(from_pdfium(own), current) : current;
        self(self, object, inner);
      }
    }
  };
  walk(walk, nullptr, matrix);

  apply_page_appearance(request.appearance, pixels, plan.width, regions, reference,
                        fill_value(request));
  return {};
}

}  // namespace osmirapdf::render
