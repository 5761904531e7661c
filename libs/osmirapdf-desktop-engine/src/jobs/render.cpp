// Page tiles for the screen and bands for the printer. Pixels are drawn straight
// into the buffer that becomes the answer's body: no copy is made before sending.

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "osmirapdf/engine/jobs/page_units.hpp"
#include "osmirapdf/engine/jobs/print_bands.hpp"
#include "osmirapdf/engine/jobs/renderer_lookup.hpp"
#include "osmirapdf/engine/session/worker_document.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "worker/jobs.hpp"

namespace osmirapdf::engine {

namespace {

namespace event = protocol::event;

// A tile answer must fit one frame: 64 MiB less room for its header.
constexpr std::uint64_t kLargestTile = 67'104'768;

// Maps the protocol's appearance to the renderer's own type. Each lambda names the variant as its
// return type, as std::visit needs the same type from all of them.
render::PageAppearance appearance_of(const protocol::PageAppearance& appearance) {
  return std::visit(
      syntax::Overloaded{
          [](const protocol::appearance::Original&) -> render::PageAppearance {
            return render::Original{};
          },
          [](const protocol::appearance::Sepia&) -> render::PageAppearance {
            return render::Sepia{};
          },
          [](const protocol::appearance::Dark&) -> render::PageAppearance {
            return render::Dark{};
          },
          [](const protocol::appearance::HighContrast& colours) -> render::PageAppearance {
            const auto rgba = [](const protocol::Rgba& c) { return render::Rgba{c.r, c.g, c.b, c.a}; };
            return render::HighContrast{rgba(colours.ink), rgba(colours.paper)};
          },
      },
      appearance);
}

void refuse_band(WorkerContext& context, protocol::ReqId request, BandRefusal refusal) {
  report_error(context, request, refusal.kind, std::move(refusal.message));
}

const std::atomic<bool>& cancel_of(const CancelFlag& cancel) {
  static const std::atomic<bool> never{false};
  return cancel ? *cancel : never;
}

// RGBA to BGRA in place, a pixel at a time rather than a byte at a time: a print
// band is millions of pixels.
void swap_red_and_blue(std::vector<std::uint8_t>& pixels) {
  // The masks below assume that red is the lowest byte of the word, which holds on little-endian
  // machines; elsewhere the bytes are swapped one pair at a time.
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t at = 0; at + 4 <= pixels.size(); at += 4) std::swap(pixels[at], pixels[at + 2]);
    return;
  }
  for (std::size_t at = 0; at + 4 <= pixels.size(); at += 4) {
    std::uint32_t pixel = 0;
    // Copied through memcpy, since the byte buffer may not be read through a pointer to a wider
    // type.
    std::memcpy(&pixel, pixels.data() + at, sizeof pixel);
    // Green and alpha stay, red and blue trade places. The bytes 11 22 33 44 load as 0x44332211,
    // become 0x44112233 and are stored as 33 22 11 44.
    pixel = (pixel & 0xff00ff00U) | ((pixel & 0x000000ffU) << 16) | ((pixel >> 16) & 0x000000ffU);
    std::memcpy(pixels.data() + at, &pixel, sizeof pixel);
  }
}

std::string_view body_of(const std::vector<std::uint8_t>& pixels) {
  return {reinterpret_cast<const char*>(pixels.data()), pixels.size()};
}

}  // namespace

// Finds the document's renderer, opening it if need be. A null result means that the request has
// already been answered with an error, so callers return without sending another.
render::RenderDocument* renderer_for(WorkerContext& context, protocol::ReqId request,
                                     protocol::DocId doc) {
  OpenDocument* document = open_document_or_answer(context, request, doc);
  if (document == nullptr) return nullptr;
  open_renderer(context, *document);
  if (document->renderer) return document->renderer.get();
  // Tells a worker that has no renderer at all from one whose renderer could not open this
  // document.
  report_error(context, request,
               context.renderer ? protocol::ErrorKind::RenderFailed
                                : protocol::ErrorKind::RenderUnavailable,
               "no renderer for this document");
  return nullptr;
}

namespace jobs {

// Draws one tile in four steps: look up, plan, check the size, render. Each failure answers the
// request and ends the job, so a single event goes out.
void render_tile(WorkerContext& context, const protocol::request::RenderTile& tile,
                 const CancelFlag& cancel) {
  render::RenderDocument* renderer = renderer_for(context, tile.req, tile.doc);
  if (renderer == nullptr) return;
  // The front end sizes the page by PageInfo, UserUnit included; so does the tile.
  const OpenDocument* document = open_document_or_answer(context, tile.req, tile.doc);
  // Empty when the listing has no such page; the request then goes to the renderer without a
  // listed size.
  auto size = listed_page_size(*document->document, tile.page);
  if (!size) return report_failure(context, tile.req, size.error());
  render::RenderRequest request;
  request.size = *size;
  request.tile = render::TileRect{tile.x, tile.y, tile.w, tile.h};
  request.annotations = true;
  request.forms = true;
  request.page = tile.page;
  request.scale = tile.scale;
  request.background = render::Rgba{255, 255, 255, 255};
  request.rotation = static_cast<std::uint8_t>(tile.rotation);
  request.appearance = appearance_of(tile.appearance);

  // The plan gives the pixel size of the tile, which the limit and the buffer both depend on.
  const auto plan = renderer->plan(request);
  if (!plan) return refuse_band(context, tile.req, render_refusal(plan.error()));
  // Four bytes a pixel, multiplied in 64 bits so that two 32-bit sides are not cut short before
  // the comparison.
  const std::uint64_t bytes = std::uint64_t{plan->width} * plan->height * 4;
  // Tested before the buffer is allocated. A tile of 4096 by 4096 takes 67,108,864 bytes and is
  // refused; 4096 by 4095 takes 67,092,480 and passes.
  if (bytes > kLargestTile) {
    return report_error(context, tile.req, protocol::ErrorKind::TooLarge,
                        "the tile is larger than one frame");
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bytes));
  const auto drawn = renderer->render(request, pixels, cancel_of(cancel));
  if (!drawn) return refuse_band(context, tile.req, render_refusal(drawn.error()));
  // Always RGBA, whatever the request names.
  protocol::send_event(*context.events,
                       event::Tile{tile.req, drawn->width, drawn->height, protocol::PixelFormat::Rgba8},
                       body_of(pixels));
}

// Draws one print band. Unlike a tile, it takes its scale from the resolution and the page's user
// unit, and plan_print_band chooses the rows.
void render_band(WorkerContext& context, const protocol::request::RenderBand& band,
                 const CancelFlag& cancel) {
  render::RenderDocument* renderer = renderer_for(context, band.req, band.doc);
  if (renderer == nullptr) return;
  const OpenDocument* document = open_document_or_answer(context, band.req, band.doc);
  const auto user_unit = page_user_unit(*document->document, band.page);
  if (!user_unit) return report_failure(context, band.req, user_unit.error());
  // May settle on a lower resolution than the one asked for; the answer carries planned->dpi, so
  // the receiver learns which was used.
  auto planned = plan_print_band(*renderer, band.page, band.dpi, band.band, *user_unit);
  if (!planned) return refuse_band(context, band.req, std::move(planned.error()));
  // Planned again for the band itself, as the probe inside plan_print_band covered one pixel. The
  // buffer takes its size from this plan.
  const auto plan = renderer->plan(planned->request);
  if (!plan) return refuse_band(context, band.req, render_refusal(plan.error()));
  std::vector<std::uint8_t> pixels(std::size_t{plan->width} * plan->height * 4);
  const auto drawn = renderer->render(planned->request, pixels, cancel_of(cancel));
  if (!drawn) return refuse_band(context, band.req, render_refusal(drawn.error()));
  // The drawing is in RGBA, so the swap is needed for BGRA alone. It must come before sending, as
  // the event names band.format as the order of the bytes.
  if (band.format == protocol::PixelFormat::Bgra8) swap_red_and_blue(pixels);
  protocol::send_event(*context.events,
                       event::PrintBand{band.req, planned->dpi, planned->page_width,
                                        planned->page_height, planned->y, planned->rows,
                                        planned->bands, band.format},
                       body_of(pixels));
}

}  // namespace jobs

}  // namespace osmirapdf::engine
