#pragma once

// The tickets of the tiles in flight, by window, so that the front end can cancel
// tiles by its own numbers.

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::desktop {

// (window label, ticket) → the ReqId of the tile request that carries the ticket now.
// Tickets are the front end's and per window. Every tile request puts its own entry
// in under the writer lock, just before its frame is written, and removes it when it
// ends, so a cancel that finds an entry always follows the request on the wire.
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

}  // namespace osmirapdf::desktop
