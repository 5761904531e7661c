/*
 * Tells open documents when their file changes on disk, from one background thread. Commands and
 * folder events arrive through a single queue, and the loop sleeps until the next message or the
 * earliest due check. An event doesn't read the file: it only sets a due time, which later events
 * push back, so a burst of writes can settle before the look. The look compares a fresh stamp with
 * the stored one and calls the callbacks. WatchState belongs to that one thread, which is why it
 * needs no lock.
 */
#include "osmirapdf/desktop/watch/watch_loop.hpp"

#include <pthread.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <spdlog/spdlog.h>

#include "error/log.hpp"
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/desktop/watch/file_settle.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::desktop {
namespace {

using Clock = std::chrono::steady_clock;

struct Registration {
  std::string window;
  protocol::DocId doc = 0;
  friend bool operator==(const Registration&, const Registration&) = default;
};

// One entry per path, shared by every document that shows the file. An entry whose last
// registration goes is erased, so the list isn't empty between messages.
struct WatchedFile {
  std::vector<Registration> registrations;
  // The last accepted state, which each look is compared with.
  FileStamp stored;
  PendingLook pending;
  // Empty while no look is scheduled.
  std::optional<Clock::time_point> due;
  // A count rather than a flag, because pauses of the same file can overlap.
  unsigned pauses = 0;
  bool gone = false;  // the registrations were told it is unreadable
};

class WatchState {
 public:
  WatchState(FileChangeBackend& backend, const WatchCallbacks& callbacks, std::chrono::milliseconds delay)
      : backend_(backend), callbacks_(callbacks), delay_(delay), log_(logger(kWatcherLogTarget)) {}

  // Gives nothing when no file has a look scheduled, and the receiver then waits without a
  // deadline.
  std::optional<Clock::time_point> earliest_due() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& [path, file] : files_) {
      if (file.due && (!earliest || *file.due < *earliest)) earliest = file.due;
    }
    return earliest;
  }

  void handle(WatchMessage message) {
    std::visit(syntax::Overloaded{[this](WatchCommand& command) { handle_command(command); },
                          [this](watch_event::Changed& changed) { schedule(changed); },
                          [this](watch_event::Failed& failed) {
                            log_->warn("the file watcher reported an error: {}", failed.text);
                          }},
               message);
  }

  void run_due_checks() {
    const auto now = Clock::now();
    for (auto& [path, file] : files_) {
      if (!file.due || *file.due > now) continue;
      // Cleared before the look, since the look may set it again. It is cleared for a paused file
      // too: a due time left in the past would make every wait end at once and the loop would
      // spin.
      file.due.reset();
      if (file.pauses > 0) continue;  // the Resume schedules a new look
      look(path, file);
    }
  }

 private:
  void handle_command(WatchCommand& command) {
    std::visit(syntax::Overloaded{[this](watch_command::Watch& watch) { add(watch); },
                          [this](watch_command::Unwatch& unwatch) {
                            remove_if([&](const Registration& r) {
                              return r.window == unwatch.window && r.doc == unwatch.doc;
                            });
                          },
                          [this](watch_command::ForgetWindow& forget) {
                            remove_if([&](const Registration& r) { return r.window == forget.window; });
                          },
                          [this](watch_command::Pause& pause) {
                            if (const auto found = files_.find(pause.path); found != files_.end()) {
                              ++found->second.pauses;
                            }
                          },
                          [this](watch_command::Resume& resume) { this->resume(resume); }},
               command);
  }

  void add(const watch_command::Watch& watch) {
    // Resolved first, so that two spellings of one path share an entry.
    const std::filesystem::path path = watch_path(watch.path);
    Registration registration{watch.window, watch.doc};
    if (const auto found = files_.find(path); found != files_.end()) {
      auto& registrations = found->second.registrations;
      // The same window and document asking twice is kept once, or it would be told of each change
      // twice.
      if (std::ranges::find(registrations, registration) == registrations.end()) {
        registrations.push_back(std::move(registration));
      }
      return;
    }
    auto stamp = take_file_stamp(path);
    if (!stamp) {
      log_->debug("not watching a file that can't be read (path: {})", path.string());
      return;
    }
    WatchedFile file;
    file.registrations.push_back(std::move(registration));
    file.stored = std::move(*stamp);
    files_.emplace(path, std::move(file));
    const std::filesystem::path folder = path.parent_path();
    if (watched_folders_.contains(folder)) return;
    // On failure the file stays registered, so a Resume can still schedule a look at it. The
    // folder isn't recorded, so the next new file in it tries the watch again.
    if (auto watched = backend_.watch_folder(folder); !watched) {
      log_->warn("could not watch an open document's folder: {}", watched.error());
      return;
    }
    watched_folders_.insert(folder);
  }

  // Drops the matching registrations from all files, then the files left with none, then the watch
  // on a folder that no remaining file lies in.
  template <class Match>
  void remove_if(const Match& match) {
    for (auto it = files_.begin(); it != files_.end();) {
      std::erase_if(it->second.registrations, match);
      if (!it->second.registrations.empty()) {
        ++it;
        continue;
      }
      // Copied before the erase, which destroys the key it comes from. The erase in turn comes
      // before the search, or the file would count as a user of its own folder.
      const std::filesystem::path folder = it->first.parent_path();
      it = files_.erase(it);
      const bool folder_used = std::ranges::any_of(files_, [&](const auto& entry) {
        return entry.first.parent_path() == folder;
      });
      if (!folder_used && watched_folders_.erase(folder) > 0) backend_.unwatch_folder(folder);
    }
  }

  // Ends one pause and takes over the stamp of what was written, if there is one. With two pauses
  // open, the first Resume lowers the count to 1 and the look it schedules is skipped; the second
  // lowers it to 0 and its look runs.
  void resume(watch_command::Resume& resume) {
    const auto found = files_.find(resume.path);
    if (found == files_.end()) return;
    WatchedFile& file = found->second;
    // A file registered after the Pause has a count of 0 here, and an unsigned count must not go
    // below that.
    if (file.pauses > 0) --file.pauses;
    // Scheduled even without a stamp, because checks that fell due during the pause were dropped.
    file.due = Clock::now() + delay_;
    if (!resume.stamp || same_file_state(*resume.stamp, file.stored)) return;
    // The program wrote a new state of the file: it is the accepted one now, and the
    // other documents that show the file learn of it.
    file.stored = std::move(*resume.stamp);
    file.pending.reset();
    file.gone = false;
    // The document that wrote the file already knows its state, so it is left out.
    const Registration writer{resume.window, resume.doc};
    tell_changed(found->first, file, &writer);
  }

  // Each event replaces the due time. With a delay of 500 ms, events at 0 and 300 ms lead to a
  // look at 800 ms. An event that names a folder concerns the watched files directly in it.
  void schedule(const watch_event::Changed& changed) {
    const auto due = Clock::now() + delay_;
    for (auto& [path, file] : files_) {
      const bool concerned = changed.everything || std::ranges::any_of(changed.paths, [&](const auto& named) {
                               return named == path || named == path.parent_path();
                             });
      if (concerned) file.due = due;
    }
  }

  // Takes a stamp and lets settle_file_look judge it against the pending and stored ones. An
  // unreadable file is passed on as an empty stamp, and Wait asks for another look after the
  // delay.
  void look(const std::filesystem::path& path, WatchedFile& file) {
    auto fresh = take_file_stamp(path);
    const std::optional<FileStamp> seen = fresh ? std::optional<FileStamp>(std::move(*fresh)) : std::nullopt;
    const LookStep step = settle_file_look(file.pending, file.stored, seen);
    if (std::holds_alternative<look_step::Wait>(step)) {
      file.due = Clock::now() + delay_;
    } else if (std::holds_alternative<look_step::Unchanged>(step)) {
      // The file was reported unreadable and is back in its stored state. The registrations are
      // told, though the stamp is the same.
      if (file.gone) {
        file.gone = false;
        tell_changed(path, file, nullptr);
      }
    } else {
      const auto& observation = std::get<look_step::Report>(step).observation;
      if (observation.unreadable()) {
        // Reported once; the flag holds back repeats until the file can be read again.
        if (!file.gone) {
          file.gone = true;
          for (const Registration& r : file.registrations) {
            if (callbacks_.unreadable) callbacks_.unreadable(WatchedDocument{r.window, r.doc, path});
          }
        }
      } else if (tell_changed(path, file, nullptr)) {
        file.stored = *observation.stamp;
        file.gone = false;
      }
    }
  }

  // True when every registration (but the one skipped) was told.
  bool tell_changed(const std::filesystem::path& path, WatchedFile& file, const Registration* skipped) {
    // Commands sent from within a callback only join the queue, so the list can't change during
    // this loop.
    for (Registration& r : file.registrations) {
      if (skipped != nullptr && r == *skipped) continue;
      if (!callbacks_.changed) continue;
      const ChangeAnswer answer = callbacks_.changed(WatchedDocument{r.window, r.doc, path});
      if (answer.kind == ChangeAnswer::Kind::stop) return false;
      // The document lives on under a new id. The registration follows it, so later callbacks and
      // Unwatch commands must use that id.
      if (answer.kind == ChangeAnswer::Kind::replace) r.doc = answer.doc;
    }
    return true;
  }

  FileChangeBackend& backend_;
  // Only a reference: the callbacks must outlive this object.
  const WatchCallbacks& callbacks_;
  std::chrono::milliseconds delay_;
  std::shared_ptr<spdlog::logger> log_;
  std::map<std::filesystem::path, WatchedFile> files_;
  // Holds just the folders whose watch succeeded, so that unwatch_folder is called for those
  // alone.
  std::set<std::filesystem::path> watched_folders_;
};

}  // namespace

// Returns once the senders are gone and the queued messages are handled.
void run_watch_loop(WatchReceiver receiver, std::unique_ptr<FileChangeBackend> backend,
                    const WatchCallbacks& callbacks, std::chrono::milliseconds delay) {
  WatchState state(*backend, callbacks, delay);
  for (;;) {
    auto received = receiver.receive(state.earliest_due());
    if (std::holds_alternative<WatchReceiver::Closed>(received)) break;
    if (auto* message = std::get_if<WatchMessage>(&received)) state.handle(std::move(*message));
    // Runs after messages as well as timeouts, so a steady stream of messages can't hold back a
    // check that is due.
    state.run_due_checks();
  }
}

std::expected<Watcher, DesktopError> start_file_watcher(WatchCallbacks callbacks) {
  auto queue = make_watch_queue();
  auto backend = make_inotify_backend(queue.receiver.event_sender());
  if (!backend) return std::unexpected(desktop_error::Io{SystemError::with_kind(IoKind::other, backend.error())});
  // The std::thread constructor throws when the system can't start a thread; this turns it into an
  // error value.
  try {
    std::thread thread([receiver = std::move(queue.receiver), backend = std::move(*backend),
                        callbacks = std::move(callbacks)]() mutable {
      const crash::ThreadSignalStack signal_stack;
      run_watch_loop(std::move(receiver), std::move(backend), callbacks);
      // The stamps' fingerprints left OpenSSL state on this thread; it is freed here,
      // since a program that ends while the thread winds down would never free it.
      OPENSSL_thread_stop();
    });
    pthread_setname_np(thread.native_handle(), "file-watcher");
    // Nobody joins the thread. It ends by itself when the last counted sender is dropped.
    thread.detach();
  } catch (const std::system_error& error) {
    return std::unexpected(desktop_error::Io{SystemError::from_errno(error.code().value())});
  }
  return Watcher(std::move(queue.sender));
}

}  // namespace osmirapdf::desktop
