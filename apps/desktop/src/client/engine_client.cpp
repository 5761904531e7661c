/*
 * Joins the register of opened documents, the supervisor of the engines and the set of closed
 * windows. Creation wires the supervisor's callbacks back to the first two, and closing a window
 * changes all three under closed_lock_ before its engine is shut down.
 */
#include "osmirapdf/desktop/client/engine_client.hpp"

#include <cassert>
#include <utility>
#include <vector>

namespace osmirapdf::desktop {

std::shared_ptr<EngineClient> EngineClient::create(EngineConfig config, EngineLaunchFactory launcher,
                                                   EventHandler handler) {
  std::shared_ptr<EngineClient> client(new EngineClient());
  // Captures the register and not the client, so the supervisor, which the client holds, does not
  // hold the client in turn.
  RangeReader ranges = [opened = client->opened_](std::string_view window, protocol::DocId doc, std::uint64_t offset,
                                                  std::uint32_t length) {
    return opened->read_range(window, doc, offset, length);
  };
  Supervisor::EventHandler routed;
  if (handler) {
    // A strong pointer here would close a ring from client to supervisor to handler and back, and
    // the client would never be freed. An event that comes after the client is gone is dropped.
    routed = [weak = std::weak_ptr<EngineClient>(client), handler = std::move(handler)](WindowEngine& engine,
                                                                                        SupervisorEvent event) {
      if (const auto live = weak.lock()) handler(*live, engine, std::move(event));
    };
  }
  client->supervisor_ =
      Supervisor::create(std::move(config), std::move(launcher), std::move(ranges), std::move(routed));
  return client;
}

void EngineClient::close_window(std::string_view label) {
  std::shared_ptr<WindowEngine> removed;
  {
    // One hold covers the mark, the register and the supervisor, so a holder of the closed set
    // never sees a window half closed.
    const std::lock_guard closed(closed_lock_);
    closed_.emplace(label);
    opened_->remove_window(label);
    removed = supervisor_->take(label);
  }
  // Done after the lock is let go, so that a slow stop does not keep others waiting for it. There
  // may be no engine to stop.
  if (removed) removed->shutdown();
}

void EngineClient::stop_all() {
  for (const auto& label : supervisor_->labels()) close_window(label);
}

// The temporary lock lives to the end of the full expression and so covers the lookup.
bool EngineClient::is_closed(std::string_view label) const { return is_closed(label, hold_closed_set()); }

// Lets a caller test a window and act on the result under one hold, by passing the lock to the
// overload below.
std::unique_lock<std::mutex> EngineClient::hold_closed_set() const { return std::unique_lock(closed_lock_); }

bool EngineClient::is_closed(std::string_view label, [[maybe_unused]] const std::unique_lock<std::mutex>& held) const {
  assert(held.mutex() == &closed_lock_ && held.owns_lock());
  return closed_.contains(label);
}

}  // namespace osmirapdf::desktop
