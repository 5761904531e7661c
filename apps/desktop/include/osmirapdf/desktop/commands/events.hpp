#pragma once

// Events the desktop program sends to its windows. The application shell delivers
// them; the core only needs this one interface of it.

#include <expected>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::desktop {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends the event with its compact JSON payload to the one window with this label.
  [[nodiscard]] virtual std::expected<void, ShellError> emit_to(std::string_view window,
                                                                std::string_view event,
                                                                std::string_view payload) = 0;
  // Sends the event with its compact JSON payload to every window.
  [[nodiscard]] virtual std::expected<void, ShellError> emit_all(std::string_view event,
                                                                 std::string_view payload) = 0;
};

// Tells one window that the file of a document changed (missing, unreadable or in
// conflict). A failed delivery is logged and otherwise ignored: the watcher goes on.
void notify_file_changed(EventSink& sink, std::string_view window, std::string_view event,
                         protocol::DocId doc);

// An event name with its ready payload text.
struct ReadyEvent {
  std::string name;
  std::string payload;
  friend bool operator==(const ReadyEvent&, const ReadyEvent&) = default;
};

inline constexpr std::string_view kTabArrivedEvent = "tab://arrived";

[[nodiscard]] std::expected<ReadyEvent, json::WriteError> tab_arrived_event(const ArrivedTab& tab);

}  // namespace osmirapdf::desktop
