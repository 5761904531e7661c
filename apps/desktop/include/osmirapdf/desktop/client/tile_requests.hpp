#pragma once

// Tile requests to a window's engine and their cancellation by ticket: the RenderTile
// request an address becomes, the checks a drawn Tile must pass, the request itself
// and the front end's cancel.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/tiles/tile_address.hpp"
#include "osmirapdf/desktop/tiles/tile_service.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace osmirapdf::desktop {

// The engine's request for the address's tile; the ticket and the raw flag stay here.
protocol::request::RenderTile render_tile_request(protocol::ReqId req, const TileAddress& address);

// The tile when the engine drew what was asked: RGBA, no wider and no higher than the
// request, and exactly width × height × 4 bytes of pixels; none when it misbehaved.
// The body is moved into the tile, never copied.
std::optional<RenderedTile> accept_tile(const TileAddress& address, const protocol::event::Tile& tile,
                                        std::string&& body);

// Draws the tile in the window's engine and waits for it (on a blocking thread): the
// document must be the window's; the ticket names the request while it is in flight.
[[nodiscard]] TileResult request_tile(EngineClient& engines, std::string_view window, const TileAddress& address);

// Cancels the window's tiles in flight with these tickets, without waiting; tickets
// of no tile in flight, and a window without an engine, are passed over.
void cancel_tile_tickets(EngineClient& engines, std::string_view window, std::span<const std::uint64_t> tickets);

// The tiles of a window as the tile service asks for them: from the registry's
// engine client, none before the set-up made it.
TileRequester engine_tile_requester(const StateRegistry& registry);

// `cancel_tiles` {tickets}: the calling window's tiles, cancelled by ticket; it
// answers null at once.
void register_tile_commands(CommandTable& table, const StateRegistry& registry);

}  // namespace osmirapdf::desktop
