#include "osmirapdf/desktop/windows/watch_reactions.hpp"

#include <utility>

#include "error/log.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/commands/prefs.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/watch/watcher.hpp"
#include "osmirapdf/desktop/windows/unsaved.hpp"

namespace osmirapdf::desktop {

std::expected<protocol::DocId, DesktopError> reload_changed_document(const StateRegistry& registry, EventSink& events,
                                                                     std::string_view window, protocol::DocId doc,
                                                                     const std::filesystem::path& path) {
  auto reopened = reopen_document(registry.state<EngineClient>(), window, doc, path);
  if (!reopened) {
    logger(kWatchLogTarget)
        ->warn("a changed file didn't reopen; keeping the old view: {} window={} doc={}",
               app_error_text(reopened.error()), window, doc);
    notify_file_changed(events, window, kDocumentUnreadableEvent, doc);
    return std::unexpected(std::move(reopened).error());
  }
  const protocol::DocId fresh = reopened->doc;
  const std::string payload = json::compact_text(ReloadedDocument{.previous = doc, .document = std::move(*reopened)});
  // The reload stands even when its window cannot be told.
  if (auto sent = events.emit_to(window, kDocumentReloadedEvent, payload); !sent) {
    logger(kWatchLogTarget)->warn("could not tell a window its file changed: {}", sent.error().message);
  }
  return fresh;
}

ChangeOutcome file_changed(const StateRegistry& registry, EventSink& events, std::string_view window,
                           protocol::DocId doc, const std::filesystem::path& path) {
  if (registry.state<Unsaved>().has_unsaved_doc(window, doc)) {
    logger(kWatchLogTarget)->info("a document with unsaved edits changed on disk window={} doc={}", window, doc);
    notify_file_changed(events, window, kDocumentConflictEvent, doc);
    return {};
  }
  if (!registry.state<Prefs>().preferences().reload_on_change) return {};
  auto reloaded = reload_changed_document(registry, events, window, doc, path);
  if (!reloaded) return {.kind = ChangeOutcome::Kind::reload_failed};
  return {.kind = ChangeOutcome::Kind::reloaded, .doc = *reloaded};
}

void file_missing(EventSink& events, std::string_view window, protocol::DocId doc) {
  logger(kWatchLogTarget)->info("an open document's file was moved or deleted window={} doc={}", window, doc);
  notify_file_changed(events, window, kDocumentMissingEvent, doc);
}

WatchCallbacks watch_reactions(const StateRegistry& registry, EventSink& events) {
  return WatchCallbacks{
      .changed = [&registry, &events](const WatchedDocument& document) {
        const ChangeOutcome outcome = file_changed(registry, events, document.window, document.doc, document.path);
        if (outcome.kind == ChangeOutcome::Kind::reloaded) {
          return ChangeAnswer{.kind = ChangeAnswer::Kind::replace, .doc = outcome.doc};
        }
        return ChangeAnswer{};
      },
      .unreadable = [&events](const WatchedDocument& document) {
        file_missing(events, document.window, document.doc);
      }};
}

std::expected<void, DesktopError> reload_for_window(const StateRegistry& registry, EventSink& events,
                                                    std::string_view window, protocol::DocId doc) {
  const OpenedFiles& opened = registry.state<EngineClient>().opened();
  if (!opened.belongs_to(doc, window)) return std::unexpected(desktop_error::UnknownDocument{});
  const auto path = opened.path_of(doc);
  if (!path) return std::unexpected(desktop_error::UnknownDocument{});
  auto reloaded = reload_changed_document(registry, events, window, doc, *path);
  if (!reloaded) return std::unexpected(std::move(reloaded).error());
  const Watcher& watcher = registry.state<Watcher>();
  unwatch_file(watcher, window, doc);
  watch_file(watcher, *path, window, *reloaded);
  return {};
}

void unwatch_document(const StateRegistry& registry, std::string_view window, protocol::DocId doc) {
  unwatch_file(registry.state<Watcher>(), window, doc);
}

std::expected<void, DesktopError> close_document(const StateRegistry& registry, EngineClient& engines,
                                                 std::string_view window, protocol::DocId doc) {
  if (!request_close(engines, window, doc)) return std::unexpected(desktop_error::UnknownDocument{});
  unwatch_document(registry, window, doc);
  return {};
}

}  // namespace osmirapdf::desktop
