/*
 * Asks a window's engine to render one page tile and checks the reply before its pixels are handed
 * on. request_tile files the request id under the address's ticket while the exchange runs, then
 * turns the reply into a tile or a DesktopError. cancel_tile_tickets reads the same ticket table,
 * held by EngineClient, to find which requests to cancel. The last two functions bind these paths
 * to the state registry.
 */
#include "osmirapdf/desktop/client/tile_requests.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"

namespace osmirapdf::desktop {
namespace {

// The engine's refusal as a tile's error: refused edits and saves, whose own texts
// belong to those requests, get fixed ones here.
DesktopError tile_engine_error(const protocol::event::Error& error) {
  if (error.kind == protocol::ErrorKind::EditRefused) {
    return desktop_error::Engine{"edit-refused", "the edit was refused"};
  }
  if (error.kind == protocol::ErrorKind::SaveRefused) {
    return desktop_error::Engine{"save-refused", "the save was refused"};
  }
  return engine_error(error);
}

}  // namespace

protocol::request::RenderTile render_tile_request(protocol::ReqId req, const TileAddress& address) {
  return protocol::request::RenderTile{.req = req,
                                       .doc = address.doc,
                                       .page = address.page,
                                       .scale = address.scale,
                                       .rotation = address.rotation,
                                       .appearance = address.appearance,
                                       .x = address.x,
                                       .y = address.y,
                                       .w = address.width,
                                       .h = address.height,
                                       .format = protocol::PixelFormat::Rgba8,
                                       .priority = address.priority};
}

// Takes a tile only if it is Rgba8, no larger than asked for, and its body holds exactly four
// bytes a pixel: 256 by 100 needs 102400 bytes. A smaller tile passes and keeps its own size. The
// product is taken in 64 bits so that large sides do not wrap. The body is moved from only on
// success.
std::optional<RenderedTile> accept_tile(const TileAddress& address, const protocol::event::Tile& tile,
                                        std::string&& body) {
  if (tile.format != protocol::PixelFormat::Rgba8 || tile.w > address.width || tile.h > address.height ||
      std::uint64_t{tile.w} * tile.h * 4 != body.size()) {
    return std::nullopt;
  }
  return RenderedTile{.pixels = std::move(body), .width = tile.w, .height = tile.h};
}

TileResult request_tile(EngineClient& engines, std::string_view window, const TileAddress& address) {
  // A document not opened for this window is refused before an engine is looked up.
  if (!engines.opened().belongs_to(address.doc, window)) return std::unexpected(desktop_error::UnknownDocument{});
  auto engine = engines.engine_for(window);
  if (!engine) return std::unexpected(std::move(engine).error());
  TileTickets& tickets = engines.tile_tickets();
  // Stays empty if the exchange ends without calling the registering lambda; then there is no
  // ticket to take back.
  std::optional<protocol::ReqId> registered;
  auto reply = (*engine)->exchange([&](protocol::ReqId req) { return render_tile_request(req, address); }, {},
                                   [&](protocol::ReqId req) {
                                     tickets.put(window, address.ticket, req);
                                     registered = req;
                                     return true;
                                   });
  // Runs before the reply is examined, so failed exchanges give up their ticket too. Passing the
  // request id keeps a newer request under the same ticket in place.
  if (registered) tickets.remove(window, address.ticket, *registered);
  if (!reply) return std::unexpected(reply.error().error());

  if (auto* tile = std::get_if<protocol::request::RenderTile::Reply>(&reply->event)) {
    // A refused tile leaves only the event to report, and moving the body does not touch that.
    if (auto accepted = accept_tile(address, *tile, std::move(reply->body))) return std::move(*accepted);
    return std::unexpected(unexpected_reply(reply->event));
  }
  if (const auto* error = std::get_if<protocol::event::Error>(&reply->event)) {
    return std::unexpected(tile_engine_error(*error));
  }
  if (std::holds_alternative<protocol::event::NeedsPassword>(reply->event)) {
    return std::unexpected(needs_password_error());
  }
  return std::unexpected(unexpected_reply(reply->event));
}

// Cancels what is filed at this moment; tickets already finished or unknown are skipped. Entries
// stay in the table, since each request_tile removes its own when its exchange returns.
void cancel_tile_tickets(EngineClient& engines, std::string_view window, std::span<const std::uint64_t> tickets) {
  const auto engine = engines.existing_engine(window);
  if (!engine) return;
  for (const protocol::ReqId req : engines.tile_tickets().find(window, tickets)) {
    engine->send(protocol::request::Cancel{req});
  }
}

// The returned function keeps a reference to the registry, which must outlive it. EngineClient is
// looked up on each call, so it may be registered after the requester is made; until then every
// tile is an unknown document.
TileRequester engine_tile_requester(const StateRegistry& registry) {
  return [&registry](std::string_view window, const TileAddress& address) -> TileResult {
    EngineClient* engines = registry.try_state<EngineClient>();
    if (engines == nullptr) return std::unexpected(desktop_error::UnknownDocument{});
    return request_tile(*engines, window, address);
  };
}

void register_tile_commands(CommandTable& table, const StateRegistry& registry) {
  table.add("cancel_tiles", bind_command(
                                registry,
                                [](std::string_view window, EngineClient& engines,
                                   const std::vector<std::uint64_t>& tickets) -> CommandAnswer {
                                  cancel_tile_tickets(engines, window, tickets);
                                  // The answer is JSON text, so this is a JSON null, given whether
                                  // or not any ticket was found.
                                  return std::string("null");
                                },
                                calling_window, injected<EngineClient>, arg<std::vector<std::uint64_t>>("tickets")));
}

}  // namespace osmirapdf::desktop
