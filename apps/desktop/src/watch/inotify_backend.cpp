/*
 * Watches folders through inotify and sends the changed paths to a WatchEventSender from a thread
 * of its own. The thread sleeps in poll on two descriptors, the inotify queue and an eventfd that
 * the destructor writes to end it. folders_ maps watch descriptors to paths and is shared between
 * callers and the thread, so it is used only under mutex_.
 */
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "files/regular_file.hpp"
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/desktop/watch/watch_loop.hpp"

namespace osmirapdf::desktop {
namespace {

// Everything that can leave a file in a folder with new content, or take it away.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::size_t kEventBuffer = 64 * 1024;

std::string watch_error_text(int number) {
  switch (number) {
    // inotify_add_watch uses ENOSPC for the user's watch limit, not for a full disk.
    case ENOSPC: return "the OS's file watch limit was reached";
    case ENOENT: return "no path was found";
    default: return SystemError::from_errno(number).text();
  }
}

class InotifyBackend final : public FileChangeBackend {
 public:
  InotifyBackend(FileDescriptor inotify, FileDescriptor stop, WatchEventSender events)
      : inotify_(std::move(inotify)), stop_(std::move(stop)), events_(std::move(events)) {
    // Started in the body, when all members the thread uses have been initialised.
    reader_ = std::thread([this] { read_events(); });
    pthread_setname_np(reader_.native_handle(), "file-events");
  }

  ~InotifyBackend() override {
    const std::uint64_t one = 1;
    // Wakes the poll, which has no timeout; if an interrupted write were not retried, the join
    // below would wait forever.
    while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    reader_.join();
  }

  std::expected<void, std::string> watch_folder(const std::filesystem::path& folder) override {
    // Held across the kernel call and the insert, so the reader cannot decode an event of the new
    // watch before its folder is in the map.
    std::scoped_lock lock(mutex_);
    const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), kFolderEvents | IN_ONLYDIR);
    if (wd < 0) return std::unexpected(watch_error_text(errno));
    folders_[wd] = folder;
    return {};
  }

  void unwatch_folder(const std::filesystem::path& folder) override {
    std::scoped_lock lock(mutex_);
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
      if (it->second != folder) continue;
      ::inotify_rm_watch(inotify_.get(), it->first);
      // Events still queued for this watch then find no folder in decode and are dropped.
      folders_.erase(it);
      return;
    }
  }

 private:
  void read_events() {
    const crash::ThreadSignalStack signal_stack;
    std::array<pollfd, 2> waits{pollfd{inotify_.get(), POLLIN, 0}, pollfd{stop_.get(), POLLIN, 0}};
    std::vector<char> buffer(kEventBuffer);
    for (;;) {
      if (::poll(waits.data(), waits.size(), -1) < 0) {
        if (errno == EINTR) continue;
        (void)events_.send(watch_event::Failed{watch_error_text(errno)});
        return;
      }
      // Tested first, so a stop wins over file events that are still waiting.
      if (waits[1].revents != 0) return;
      if (waits[0].revents == 0) continue;
      const ssize_t got = ::read(inotify_.get(), buffer.data(), buffer.size());
      // The descriptor is non-blocking, so a read with nothing to fetch is no failure.
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        (void)events_.send(watch_event::Failed{got < 0 ? watch_error_text(errno) : "the watcher's backend failed"});
        return;
      }
      auto changed = decode(std::span(buffer).first(static_cast<std::size_t>(got)));
      // decode has released the mutex by now, so sending does not hold up watch_folder.
      if (changed.everything || !changed.paths.empty()) (void)events_.send(std::move(changed));
    }
  }

  watch_event::Changed decode(std::span<const char> bytes) {
    watch_event::Changed changed;
    std::scoped_lock lock(mutex_);
    while (bytes.size() >= sizeof(inotify_event)) {
      inotify_event event;
      // Copied out because the byte buffer promises no alignment for the struct.
      std::memcpy(&event, bytes.data(), sizeof event);
      // Records vary in length: a 16-byte header, then a name padded with zero bytes. "a.pdf"
      // padded to 16 makes a record of 32.
      const std::size_t size = sizeof event + event.len;
      if (size > bytes.size()) break;
      // The kernel dropped events, so the paths are incomplete. This record has descriptor -1 and
      // matches no folder.
      if ((event.mask & IN_Q_OVERFLOW) != 0) changed.everything = true;
      if (const auto folder = folders_.find(event.wd); folder != folders_.end()) {
        const std::string_view name(bytes.data() + sizeof event, event.len);
        const std::string_view trimmed = name.substr(0, name.find('\0'));
        // An event without a name concerns the watched folder itself.
        changed.paths.push_back(trimmed.empty() ? folder->second : folder->second / trimmed);
        // The kernel has removed this watch, so its entry goes too, but only after its path was
        // used above.
        if ((event.mask & IN_IGNORED) != 0) folders_.erase(folder);
      }
      bytes = bytes.subspan(size);
    }
    return changed;
  }

  FileDescriptor inotify_;
  FileDescriptor stop_;
  WatchEventSender events_;
  std::mutex mutex_;
  std::map<int, std::filesystem::path> folders_;
  std::thread reader_;
};

}  // namespace

std::expected<std::unique_ptr<FileChangeBackend>, std::string> make_inotify_backend(WatchEventSender events) {
  FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (inotify.get() < 0) return std::unexpected(watch_error_text(errno));
  FileDescriptor stop(::eventfd(0, EFD_CLOEXEC));
  if (stop.get() < 0) return std::unexpected(watch_error_text(errno));
  // std::thread throws std::system_error when no thread can be started; that becomes error text
  // like the failures above.
  try {
    return std::make_unique<InotifyBackend>(std::move(inotify), std::move(stop), std::move(events));
  } catch (const std::system_error& error) {
    return std::unexpected(watch_error_text(error.code().value()));
  }
}

}  // namespace osmirapdf::desktop
