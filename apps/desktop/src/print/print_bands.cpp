#include "osmirapdf/desktop/print/print_bands.hpp"

#include <cassert>
#include <memory>
#include <string>
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr std::uint32_t kMostBandWidth = 16'384;
constexpr std::uint32_t kMostBandHeight = 120'000;
constexpr std::uint64_t kMostBandPixels = 16'777'216;

protocol::request::RenderBand band_request(protocol::ReqId req, const PrintBandRequest& request) {
  return protocol::request::RenderBand{.req = req,
                                            .doc = request.doc,
                                            .page = request.page,
                                            .dpi = request.dpi,
                                            .band = request.band,
                                            .format = request.format};
}

}  // namespace

bool band_fits(const PrintBandRequest& request, const protocol::event::PrintBand& band, std::uint64_t body_size) {
  return band.dpi >= 1 && band.dpi <= request.dpi && band.format == request.format && band.width >= 1 &&
         band.width <= kMostBandWidth && band.height >= 1 && band.height <= kMostBandHeight && band.rows >= 1 &&
         std::uint64_t{band.width} * band.rows <= kMostBandPixels &&
         std::uint64_t{band.y} + band.rows <= band.height && request.band < band.bands &&
         band.bands <= band.height && body_size == std::uint64_t{band.width} * band.rows * 4;
}

std::expected<AcceptedBand, DesktopError> request_print_band(EngineClient& engines, std::string_view window,
                                                             const PrintBandRequest& request,
                                                             const std::function<bool(protocol::ReqId)>& hook) {
  // A band may take the engine a minute; on the main thread every window would freeze
  // meanwhile, and the cancel the web view delivers there could not arrive.
  assert(!on_main_thread() && "print bands are fetched on a worker");
  if (on_main_thread()) return std::unexpected(desktop_error::Internal{"a print band was fetched on the main thread"});
  if (!engines.opened().belongs_to(request.doc, window)) return std::unexpected(desktop_error::UnknownDocument{});
  auto engine = engines.engine_for(window);
  if (!engine) return std::unexpected(std::move(engine).error());
  auto reply = (*engine)->exchange([&](protocol::ReqId req) { return band_request(req, request); }, {}, hook);
  if (!reply) return std::unexpected(reply.error().error());
  auto band = answer_to<protocol::request::RenderBand>(*reply);
  if (!band) return std::unexpected(std::move(band).error());
  if (!band_fits(request, *band, reply->body.size())) {
    logger(kPrintLogTarget)->warn("{}", kMisfitBandWarning);
    return std::unexpected(misbehaved_error());
  }
  return AcceptedBand{std::move(*band), std::move(reply->body)};
}

std::expected<AcceptedBand, DesktopError> request_job_band(EngineClient& engines, std::string_view window,
                                                           PrintCancel& cancel, const PrintBandRequest& request) {
  if (cancel.cancelled()) return std::unexpected(print_cancelled_error());
  std::optional<protocol::ReqId> asked;
  bool withheld = false;
  auto band = request_print_band(engines, window, request, [&](protocol::ReqId req) {
    asked = req;
    cancel.set_in_flight(req);
    // A cancel that came after the check above but before the number was stored
    // found nothing to cancel: the flag, read after the store, tells of it, and the
    // request is then never written. Read before the store, a cancel could slip
    // between the two and leave a band the engine draws for nobody.
    withheld = cancel.cancelled();
    return !withheld;
  });
  if (asked) cancel.clear_in_flight(*asked);
  if (withheld) return std::unexpected(print_cancelled_error());
  return band;
}

void cancel_engine_request(EngineClient& engines, std::string_view window, protocol::ReqId req) {
  engines.send_to(window, protocol::request::Cancel{req});
}

void cancel_print(Printing& printing, EngineClient& engines, std::string_view window, const SpawnFn& spawn) {
  const auto cancel = printing.find(window);
  if (!cancel) return;
  cancel->cancel();
  const auto req = cancel->in_flight();
  if (!req) return;
  // The writer lock the cancel needs may be held by a thread writing a large frame
  // to an engine that stopped reading: the send waits on a blocking thread instead.
  spawn([engines = engines.shared_from_this(), label = std::string(window), req = *req] {
    cancel_engine_request(*engines, label, req);
  });
}

}  // namespace osmirapdf::desktop
