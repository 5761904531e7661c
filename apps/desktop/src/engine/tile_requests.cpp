/*
 * Keeps a table from a window's ticket to the engine request serving it, and converts between tile
 * addresses and the protocol's messages. The table is shared between threads, and each method
 * holds the mutex for its whole run. A tile goes out through render_tile_request, and its answer
 * is checked against the same address by accept_tile.
 */
#include "osmirapdf/desktop/tile_requests.hpp"

namespace osmirapdf::desktop {

void TileTickets::put(std::string_view window, std::uint64_t ticket, protocol::ReqId req) {
  const std::lock_guard lock(mutex_);
  // The key holds a view, so looking up copies no window name; an owning string is made only for a
  // new entry.
  const auto key = std::pair(window, ticket);
  if (const auto found = entries_.find(key); found != entries_.end()) {
    found->second = req;
    return;
  }
  entries_.emplace(std::pair(std::string(window), ticket), req);
}

void TileTickets::remove(std::string_view window, std::uint64_t ticket, protocol::ReqId req) {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(std::pair(window, ticket));
  // The request must match as well, so a late removal can't take out a newer one. After put(w, 7,
  // 1) and put(w, 7, 2), remove(w, 7, 1) leaves request 2 in place.
  if (found != entries_.end() && found->second == req) entries_.erase(found);
}

// Unknown tickets are skipped, so the result can be shorter than the list and its positions don't
// correspond. One lock covers the whole list, which makes the answer a single moment's state.
std::vector<protocol::ReqId> TileTickets::find(std::string_view window,
                                               std::span<const std::uint64_t> tickets) const {
  std::vector<protocol::ReqId> found;
  const std::lock_guard lock(mutex_);
  for (const std::uint64_t ticket : tickets) {
    if (const auto entry = entries_.find(std::pair(window, ticket)); entry != entries_.end()) {
      found.push_back(entry->second);
    }
  }
  return found;
}

std::size_t TileTickets::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

// The pixel format is fixed here to the one accept_tile admits; the two must change together.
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

std::optional<RenderedTile> accept_tile(const TileAddress& address, const protocol::event::Tile& tile,
                                        std::string&& body) {
  // A tile may be smaller than asked for but not larger, and its body must have exactly four bytes
  // a pixel: 256 by 100 needs 102400. Widening comes before the multiplication, so large sizes
  // don't wrap in 32 bits.
  if (tile.format != protocol::PixelFormat::Rgba8 || tile.w > address.width || tile.h > address.height ||
      std::uint64_t{tile.w} * tile.h * 4 != body.size()) {
    return std::nullopt;
  }
  // The body is moved from only here, so a refused tile leaves the caller's string untouched.
  return RenderedTile{.pixels = std::move(body), .width = tile.w, .height = tile.h};
}

}  // namespace osmirapdf::desktop
