#pragma once

// A page printed as bands: the request for one band from the window's engine, the
// checks a band passes before anything draws it, and the cancel of a running print.
//
// Lock order: a print's cancel record takes no lock (see printing.hpp), so it is never
// held against an engine's lock; the print registry's lock is released before the
// EngineClient map lock or any engine lock is taken.

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/print/printing.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kPrintLogTarget = "osmirapdf_desktop_lib::engine::print";
inline constexpr std::string_view kMisfitBandWarning = "the engine sent a print band that doesn't fit its request";
// Every page is asked for at this resolution; the engine may lower it.
inline constexpr std::uint16_t kPrintDpi = 300;

struct PrintBandRequest {
  protocol::DocId doc = 0;
  std::uint32_t page = 0;
  std::uint16_t dpi = kPrintDpi;
  std::uint32_t band = 0;
  protocol::PixelFormat format = protocol::PixelFormat::Rgba8;
};

// A band that fits its request: `band.width` × `band.rows` pixels of 4 bytes.
struct AcceptedBand {
  protocol::event::PrintBand band;
  syntax::Bytes pixels;
};

// Whether the engine's band, with a body of `body_size` bytes, fits the request: a
// resolution of 1 up to the one asked, the format asked, a page of at most 16,384 ×
// 120,000 pixels, a band of at most 16,777,216 pixels lying within the page, the
// band's index below the page's band count, and exactly the band's pixels.
bool band_fits(const PrintBandRequest& request, const protocol::event::PrintBand& band, std::uint64_t body_size);

// Fetches one band from the window's engine and waits for it, up to the request time
// limit. `hook` is given the request's number just before its frame is written,
// under the engine's writer lock: it must take no lock (PrintCancel::set_in_flight),
// and may answer false to have the frame not written.
// A band that fails the checks is logged and answered "protocol"; a band the engine
// cancelled, "cancelled".
//
// Blocks for as long as the engine takes: never on the GTK main thread, where it
// refuses with "internal" (and asserts in debug builds).
[[nodiscard]] std::expected<AcceptedBand, DesktopError> request_print_band(
    EngineClient& engines, std::string_view window, const PrintBandRequest& request,
    const std::function<bool(protocol::ReqId)>& hook = {});

// One band of the print `cancel` belongs to: "cancelled" without asking once the print
// is cancelled, also when the cancel comes while the request waits for its turn to be
// written; else the band, its request kept in flight in `cancel` meanwhile.
[[nodiscard]] std::expected<AcceptedBand, DesktopError> request_job_band(EngineClient& engines, std::string_view window,
                                                                         PrintCancel& cancel,
                                                                         const PrintBandRequest& request);

// Tells the window's engine, if it has one, to cancel the request; awaits nothing,
// but may wait for the engine's writer lock: run it on a blocking thread.
void cancel_engine_request(EngineClient& engines, std::string_view window, protocol::ReqId req);

// Cancels the window's running print, if any: sets its flag and, when a band request
// is in flight, hands its cancel to `spawn`. Never waits for the engine, so it may run
// on the main thread.
void cancel_print(Printing& printing, EngineClient& engines, std::string_view window, const SpawnFn& spawn);

}  // namespace osmirapdf::desktop
