#pragma once

// The desktop program's client of its engines: the files it has handed to them and
// the tiles in flight, by window, and the supervisor that runs one engine process
// per window. Requests go through it (engine_requests.hpp); the supervisor's events
// come back to it, with the client, through its handler.
//
// Lock order: the closed-set lock, then the registry lock of OpenedFiles, then the
// supervisor's map lock; the map lock, then an engine lock (supervisor.hpp). No lock
// of the client is held while an engine is shut down.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/client/opened_files.hpp"
#include "osmirapdf/desktop/client/supervisor.hpp"
#include "osmirapdf/desktop/client/tile_tickets.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace osmirapdf::desktop {

class EngineClient : public std::enable_shared_from_this<EngineClient> {
 public:
  using EventHandler = std::function<void(EngineClient&, WindowEngine&, SupervisorEvent)>;

  // Without a handler, notes are logged and the other events dropped; events that
  // come once the client is gone are dropped too.
  static std::shared_ptr<EngineClient> create(EngineConfig config, EngineLaunchFactory launcher,
                                              EventHandler handler = {});
  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;

  const EngineConfig& config() const { return supervisor_->config(); }
  OpenedFiles& opened() const { return *opened_; }
  // The tickets of the tile requests in flight, by window.
  TileTickets& tile_tickets() { return tile_tickets_; }
  Supervisor& supervisor() const { return *supervisor_; }

  // The window's engine, started on first use; one that gave up is replaced.
  [[nodiscard]] std::expected<std::shared_ptr<WindowEngine>, DesktopError> engine_for(std::string_view label) {
    return supervisor_->engine_for(label);
  }
  // Stops and forgets the window's engine and its documents.
  void close_window(std::string_view label);
  // Closes every window's engine: once, at exit.
  void stop_all();
  // The window's engine was closed: documents may not move into it.
  bool is_closed(std::string_view label) const;
  // The closed-set lock, held by a caller that must see no window closed meanwhile
  // (a document moving between windows); `is_closed` then asks under it.
  [[nodiscard]] std::unique_lock<std::mutex> hold_closed_set() const;
  bool is_closed(std::string_view label, const std::unique_lock<std::mutex>& held) const;
  // Sends a request that expects no reply to the window's engine, if it has one.
  void send_to(std::string_view label, const protocol::EngineRequest& request) {
    supervisor_->send_to(label, request);
  }
  // The window's engine if it has one; none is started.
  std::shared_ptr<WindowEngine> existing_engine(std::string_view label) const {
    return supervisor_->existing_engine(label);
  }

 private:
  EngineClient() : opened_(std::make_shared<OpenedFiles>()) {}

  // Shared with the engines' readers, which read the files from their own threads.
  const std::shared_ptr<OpenedFiles> opened_;
  TileTickets tile_tickets_;
  mutable std::mutex closed_lock_;
  std::set<std::string, std::less<>> closed_;
  std::shared_ptr<Supervisor> supervisor_;
};

}  // namespace osmirapdf::desktop
