/*
 * Maps a window and ticket to the request now running for it, with one mutex guarding every
 * access, so requests can be filed and looked up from different threads.
 */
#include "osmirapdf/desktop/client/tile_tickets.hpp"

namespace osmirapdf::desktop {

// A ticket used again points to the newest request; the older one can no longer be found by it.
void TileTickets::put(std::string_view window, std::uint64_t ticket, protocol::ReqId req) {
  const std::lock_guard lock(mutex_);
  const auto key = std::pair(window, ticket);
  if (const auto found = entries_.find(key); found != entries_.end()) {
    found->second = req;
    return;
  }
  entries_.emplace(std::pair(std::string(window), ticket), req);
}

// Erases only on a matching request: after put of 1 and then 2 under one ticket, removing 1
// changes nothing.
void TileTickets::remove(std::string_view window, std::uint64_t ticket, protocol::ReqId req) {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(std::pair(window, ticket));
  if (found != entries_.end() && found->second == req) entries_.erase(found);
}

// Unknown tickets are left out, so results do not line up with the input by position.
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

}  // namespace osmirapdf::desktop
