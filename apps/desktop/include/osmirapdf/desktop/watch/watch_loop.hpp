#pragma once

// The thread "file-watcher": it owns every piece of watching state, runs the
// commands and the backend's events in queue order, and tells the documents layer
// through its callbacks once a change has settled. Watching is per folder: one
// non-recursive watch on each folder that holds a watched file.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/watch/watcher.hpp"
#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::desktop {

// The system's file-change notifications for whole folders.
class FileChangeBackend {
 public:
  virtual ~FileChangeBackend() = default;
  // The failure's text is the watcher error's ("the OS's file watch limit was
  // reached", "no path was found", ...).
  [[nodiscard]] virtual std::expected<void, std::string> watch_folder(const std::filesystem::path& folder) = 0;
  virtual void unwatch_folder(const std::filesystem::path& folder) = 0;
};

// The inotify backend; it puts its events into the watcher's queue.
[[nodiscard]] std::expected<std::unique_ptr<FileChangeBackend>, std::string> make_inotify_backend(
    WatchEventSender events);

// One watched document, as the callbacks see it.
struct WatchedDocument {
  std::string window;
  protocol::DocId doc = 0;
  std::filesystem::path path;  // the watcher's key: canonical
};

// A change callback's answer: go on (with the id of a reloaded document, which
// replaces the registration's), or stop telling the others; the new state is
// accepted only when every registration was told.
struct ChangeAnswer {
  enum class Kind { keep, replace, stop };
  Kind kind = Kind::keep;
  protocol::DocId doc = 0;
};

struct WatchCallbacks {
  // The file changed, or came back after it had been reported unreadable.
  std::function<ChangeAnswer(const WatchedDocument& document)> changed;
  std::function<void(const WatchedDocument& document)> unreadable;
};

// How long the watcher waits after the last event before it looks.
inline constexpr std::chrono::milliseconds kWatchSettleDelay{300};

// The thread's body; returns when every program sender of the queue is gone.
void run_watch_loop(WatchReceiver receiver, std::unique_ptr<FileChangeBackend> backend,
                    const WatchCallbacks& callbacks, std::chrono::milliseconds delay = kWatchSettleDelay);

// The set-up step: the queue, the inotify backend and the detached "file-watcher"
// thread; the Watcher to register. A backend that cannot be made is a system error
// of kind other with the backend's text; a thread that cannot start, its error.
[[nodiscard]] std::expected<Watcher, DesktopError> start_file_watcher(WatchCallbacks callbacks);

}  // namespace osmirapdf::desktop
