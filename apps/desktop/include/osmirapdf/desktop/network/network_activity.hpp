#pragma once

// The log of the program's network contacts (update checks and downloads, crash
// reports) that the front end's network activity view shows. One log serves the
// whole process; any thread records into it. A store build keeps it empty.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/network/network_records.hpp"

namespace osmirapdf::desktop {

class NetworkActivityLog {
 public:
  static constexpr std::size_t kCapacity = 200;
  // Told of every recorded contact with a snapshot, on the recording thread, after
  // the log's lock is released: it may take other locks or send events.
  using Listener = std::function<void(const NetworkLog&)>;

  explicit NetworkActivityLog(bool store_build) : store_build_(store_build) {}

  bool store_build() const { return store_build_; }
  void set_listener(Listener listener);

 private:
  friend void record_network_activity(NetworkActivityLog& log, NetworkActivityKind kind, std::string_view url,
                                      NetworkOutcome outcome, std::uint64_t bytes);
  friend NetworkLog network_activity_snapshot(const NetworkActivityLog& log);

  NetworkLog snapshot_locked() const;

  const bool store_build_;
  mutable std::mutex mutex_;
  std::deque<NetworkEntry> entries_;
  std::uint64_t seq_ = 0;
  Listener listener_;
};

// Records one contact with the host of `url` ("unknown" when it does not parse or
// names no host), stamped with the real-time clock.
void record_network_activity(NetworkActivityLog& log, NetworkActivityKind kind, std::string_view url,
                             NetworkOutcome outcome, std::uint64_t bytes);

// The entries oldest first, with `seq` and `storeBuild`.
NetworkLog network_activity_snapshot(const NetworkActivityLog& log);

// The host of an address as the URL parser gives it; "unknown" when there is none.
std::string contacted_host(std::string_view url);

// Milliseconds since the Unix epoch, saturating; 0 for a clock before the epoch.
std::uint64_t epoch_milliseconds();

}  // namespace osmirapdf::desktop
