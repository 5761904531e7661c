#pragma once

// What the program does when another application changes the file of an open
// document, and the watch list kept in step with the documents as they open, reload
// and close. The watcher calls the reactions on its own thread; they read one
// preference under its lock and reload through the engine client, which may block
// that thread until the engine answers. The other operations only send commands to
// the watcher's queue.

#include <expected>
#include <filesystem>
#include <string_view>

#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/watch/watch_loop.hpp"
#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::desktop {

class EngineClient;

inline constexpr std::string_view kDocumentReloadedEvent = "document://reloaded";
inline constexpr std::string_view kDocumentUnreadableEvent = "document://unreadable";
inline constexpr std::string_view kDocumentMissingEvent = "document://missing";
inline constexpr std::string_view kDocumentConflictEvent = "document://conflict";

// The answer of `file_changed`: the document reopened under a new id, a reload that
// failed, or none tried.
struct ChangeOutcome {
  enum class Kind { reloaded, reload_failed, untouched };
  Kind kind = Kind::untouched;
  protocol::DocId doc = 0;  // the new id, for `reloaded`
  friend bool operator==(const ChangeOutcome&, const ChangeOutcome&) = default;
};

// Reopens the document from its file for the window and tells the window:
// "document://reloaded" with the old id and the new record, or, when the engine
// cannot read the file, a warning and "document://unreadable" (the old document
// stays open and shown). The new id, or the engine client's error.
[[nodiscard]] std::expected<protocol::DocId, DesktopError> reload_changed_document(const StateRegistry& registry,
                                                                                   EventSink& events,
                                                                                   std::string_view window,
                                                                                   protocol::DocId doc,
                                                                                   const std::filesystem::path& path);

// A watched file changed on disk and still exists: a document with unsaved edits is
// left alone and its window told with "document://conflict"; any other is reloaded
// while `reloadOnChange` is on, else left alone.
ChangeOutcome file_changed(const StateRegistry& registry, EventSink& events, std::string_view window,
                           protocol::DocId doc, const std::filesystem::path& path);
// A watched file was moved away or deleted: the window is told with
// "document://missing"; the document stays open with its old content.
void file_missing(EventSink& events, std::string_view window, protocol::DocId doc);

// The watcher's callbacks over the two reactions.
WatchCallbacks watch_reactions(const StateRegistry& registry, EventSink& events);

// Reloads a document of the window from the file it was opened from and watches it
// under its new id; UnknownDocument for a document that is not the window's.
[[nodiscard]] std::expected<void, DesktopError> reload_for_window(const StateRegistry& registry, EventSink& events,
                                                                  std::string_view window, protocol::DocId doc);
void unwatch_document(const StateRegistry& registry, std::string_view window, protocol::DocId doc);
// Closes a document of the window and drops its watch; UnknownDocument, with the
// watch kept, for a document that is not the window's.
[[nodiscard]] std::expected<void, DesktopError> close_document(const StateRegistry& registry, EngineClient& engines,
                                                               std::string_view window, protocol::DocId doc);

}  // namespace osmirapdf::desktop
