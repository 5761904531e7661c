/*
 * Builds the payloads of two window events. The file change notice is sent at once and a failed
 * send is only logged, while the arrived tab event is handed back for the caller to send.
 */
#include "osmirapdf/desktop/commands/events.hpp"

#include <spdlog/spdlog.h>

#include "error/log.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"

namespace osmirapdf::desktop {

void notify_file_changed(EventSink& sink, std::string_view window, std::string_view event,
                         protocol::DocId doc) {
  const std::string payload = json::compact_text(DocumentNotice{doc});
  if (auto sent = sink.emit_to(window, event, payload); !sent) {
    logger(kWatchLogTarget)->warn("could not tell a window its file changed: {}", sent.error().message);
  }
}

std::expected<ReadyEvent, json::WriteError> tab_arrived_event(const ArrivedTab& tab) {
  auto payload = json::record_text(tab, json::Layout::compact);
  // A tab that cannot be written as JSON is reported to the caller, and no event is made.
  if (!payload) return std::unexpected(payload.error());
  return ReadyEvent{std::string(kTabArrivedEvent), std::move(*payload)};
}

}  // namespace osmirapdf::desktop
