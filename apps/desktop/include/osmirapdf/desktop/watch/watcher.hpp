#pragma once

// The file watcher's commands. The watching runs on the one thread "file-watcher";
// everything else talks to it only by putting commands into its queue, which the
// file-change backend shares for its own events, so that both reach the thread in
// one order. Sending never blocks: the queue is unbounded.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include <utility>

#include "osmirapdf/desktop/files/file_stamp.hpp"
#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kWatcherLogTarget = "osmirapdf_desktop_lib::watch";
inline constexpr std::string_view kWatcherStopped = "the file watcher has stopped";

namespace watch_command {
// Start watching a document's file for a window.
struct Watch {
  std::filesystem::path path;
  std::string window;
  protocol::DocId doc = 0;
  friend bool operator==(const Watch&, const Watch&) = default;
};
// Stop watching one document of a window.
struct Unwatch {
  std::string window;
  protocol::DocId doc = 0;
  friend bool operator==(const Unwatch&, const Unwatch&) = default;
};
struct ForgetWindow {
  std::string window;
  friend bool operator==(const ForgetWindow&, const ForgetWindow&) = default;
};
// The program is about to write the file itself: hold its changes back. Pauses nest.
struct Pause {
  std::filesystem::path path;  // canonical when the file exists
  friend bool operator==(const Pause&, const Pause&) = default;
};
// Closes one pause; the stamp, when the write succeeded, is the file's new accepted
// state.
struct Resume {
  std::string window;
  protocol::DocId doc = 0;
  std::filesystem::path path;
  std::optional<FileStamp> stamp;
  friend bool operator==(const Resume&, const Resume&) = default;
};
}  // namespace watch_command
using WatchCommand = std::variant<watch_command::Watch, watch_command::Unwatch, watch_command::ForgetWindow,
                                  watch_command::Pause, watch_command::Resume>;

// What the file-change backend puts into the queue.
namespace watch_event {
// Activity on these paths (files, or watched folders as a whole); `everything` when
// the backend lost track and every watched file needs a look.
struct Changed {
  std::vector<std::filesystem::path> paths;
  bool everything = false;
};
struct Failed {
  std::string text;
};
}  // namespace watch_event
using WatchMessage = std::variant<WatchCommand, watch_event::Changed, watch_event::Failed>;

namespace detail {
struct WatchChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<WatchMessage> messages;
  std::size_t senders = 0;
  bool receiving = true;
};
}  // namespace detail

// A sending end of the queue; the queue closes when the last one is gone.
class WatchSender {
 public:
  explicit WatchSender(std::shared_ptr<detail::WatchChannel> channel);
  WatchSender(const WatchSender& other);
  WatchSender& operator=(const WatchSender& other);
  WatchSender(WatchSender&& other) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept;
  ~WatchSender();

  // False when the receiving end is gone.
  [[nodiscard]] bool send(WatchMessage message) const;

 private:
  void drop() noexcept;
  std::shared_ptr<detail::WatchChannel> channel_;
};

// The backend's end: it puts messages in but does not keep the queue open, since the
// thread that owns the backend ends when the program's senders are gone.
class WatchEventSender {
 public:
  explicit WatchEventSender(std::weak_ptr<detail::WatchChannel> channel) : channel_(std::move(channel)) {}
  bool send(WatchMessage message) const;

 private:
  std::weak_ptr<detail::WatchChannel> channel_;
};

class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<detail::WatchChannel> channel) : channel_(std::move(channel)) {}
  WatchReceiver(WatchReceiver&&) noexcept = default;
  WatchReceiver& operator=(WatchReceiver&&) noexcept = default;
  WatchReceiver(const WatchReceiver&) = delete;
  WatchReceiver& operator=(const WatchReceiver&) = delete;
  ~WatchReceiver();

  struct TimedOut {};
  struct Closed {};
  using Received = std::variant<WatchMessage, TimedOut, Closed>;
  // The next message; waits until the deadline (none: without limit). Closed once the
  // queue is empty and every sending end is gone.
  Received receive(std::optional<std::chrono::steady_clock::time_point> deadline);
  WatchEventSender event_sender() const { return WatchEventSender(channel_); }

 private:
  std::shared_ptr<detail::WatchChannel> channel_;
};

struct WatchQueue {
  WatchSender sender;
  WatchReceiver receiver;
};
WatchQueue make_watch_queue();

// The process-wide state object: a sending end of the watcher's queue.
class Watcher {
 public:
  explicit Watcher(WatchSender sender) : sender_(std::move(sender)) {}
  const WatchSender& sender() const { return sender_; }

 private:
  WatchSender sender_;
};

// The path as the watcher keys it: canonical when the file exists, else as given.
std::filesystem::path watch_path(const std::filesystem::path& path);

// Puts the command into the queue; once the thread has ended, drops it with the
// warning "the file watcher has stopped".
void send_watch_command(const Watcher& watcher, WatchCommand command);
void watch_file(const Watcher& watcher, const std::filesystem::path& path, std::string_view window,
                protocol::DocId doc);
void unwatch_file(const Watcher& watcher, std::string_view window, protocol::DocId doc);
void forget_window(const Watcher& watcher, std::string_view window);
// Re-keys a document's watch after its tab moved to another window; without a known
// path the document is left unwatched.
void move_watch(const Watcher& watcher, protocol::DocId doc, std::string_view old_window, std::string_view new_window,
                const std::optional<std::filesystem::path>& path);

// Holds a file's changes back while the program writes it; sends exactly one Resume,
// through `release` or when dropped (a failed or abandoned write included).
class PauseGuard {
 public:
  PauseGuard(Watcher watcher, std::filesystem::path path, std::string window, protocol::DocId doc)
      : watcher_(std::move(watcher)), path_(std::move(path)), window_(std::move(window)), doc_(doc) {}
  PauseGuard(PauseGuard&& other) noexcept
      : watcher_(std::move(other.watcher_)), path_(std::move(other.path_)), window_(std::move(other.window_)),
        doc_(other.doc_), released_(std::exchange(other.released_, true)) {}
  PauseGuard& operator=(PauseGuard&&) = delete;
  PauseGuard(const PauseGuard&) = delete;
  PauseGuard& operator=(const PauseGuard&) = delete;
  ~PauseGuard() { release(); }

  // The written file's stamp, when it could be taken, becomes the accepted state.
  void release(std::optional<FileStamp> stamp = std::nullopt);
  const std::filesystem::path& path() const { return path_; }

 private:
  Watcher watcher_;
  std::filesystem::path path_;
  std::string window_;
  protocol::DocId doc_;
  bool released_ = false;
};

[[nodiscard]] PauseGuard pause_watch(const Watcher& watcher, const std::filesystem::path& path,
                                     std::string_view window, protocol::DocId doc);

}  // namespace osmirapdf::desktop
