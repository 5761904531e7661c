#pragma once

// What the engine client keeps and checks for tile requests: the tickets of the tiles
// in flight, by window, so that the front end can cancel them by its own numbers; the
// RenderTile request an address becomes; and the checks a drawn Tile must pass.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/desktop/tile_address.hpp"
#include "osmirapdf/desktop/tile_service.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace osmirapdf::desktop {

// (window label, ticket) → the ReqId of the tile request that carries the ticket now.
// Tickets are the front end's and per window. Every tile request puts its own entry
// in just before its frame is written and removes it when it ends, so a cancel that
// finds an entry always names a request that was sent or is being sent.
class TileTickets {
 public:
  // A request with the same ticket in the same window replaces the older entry.
  void put(std::string_view window, std::uint64_t ticket, protocol::ReqId req);
  // Removes the entry only while it still names this request: a newer request with
  // the same ticket keeps its own.
  void remove(std::string_view window, std::uint64_t ticket, protocol::ReqId req);
  // The requests of the tickets that have an entry, in the order given.
  std::vector<protocol::ReqId> find(std::string_view window, std::span<const std::uint64_t> tickets) const;
  std::size_t size() const;

 private:
  struct Less {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return std::pair<std::string_view, std::uint64_t>(a.first, a.second) <
             std::pair<std::string_view, std::uint64_t>(b.first, b.second);
    }
  };
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::uint64_t>, protocol::ReqId, Less> entries_;
};

// The engine's request for the address's tile; the ticket and the raw flag stay here.
protocol::request::RenderTile render_tile_request(protocol::ReqId req, const TileAddress& address);

// The tile when the engine drew what was asked: RGBA, no wider and no higher than the
// request, and exactly width × height × 4 bytes of pixels; none when it misbehaved.
// The body is moved into the tile, never copied.
std::optional<RenderedTile> accept_tile(const TileAddress& address, const protocol::event::Tile& tile,
                                        std::string&& body);

}  // namespace osmirapdf::desktop
