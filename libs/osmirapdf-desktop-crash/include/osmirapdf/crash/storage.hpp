#pragma once

// Where the crash monitor keeps the minidumps it writes: one folder per monitored
// program, files named by `unique_crash_name`, created as ".tmp" and renamed to
// ".dmp" once written whole, so that a reader never sees half a dump. Two limits keep
// a folder small: at most 4 dump files in it, at most 6 new dumps a minute.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace osmirapdf::crash {

// A failure of the monitor or its storage: the system's error number (0 when the
// failure is not the system's) and a text.
struct MonitorError {
  int os_error = 0;
  std::string text;

  static MonitorError from_errno(int number);
};

// An owned file descriptor, closed when dropped.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

inline constexpr std::size_t kMaxDumpFiles = 4;
inline constexpr std::size_t kMaxDumpsPerMinute = 6;
inline constexpr std::string_view kTooManyDumps = "too many crash dumps";

// The paths of the folder's entries of any type whose extension (the text after the
// last ".", none for "..", a leading-dot-only name or a name without one) is exactly
// `extension`, in listing order. A folder that cannot be listed has none.
[[nodiscard]] std::vector<std::filesystem::path> files_with_extension(const std::filesystem::path& folder,
                                                                      std::string_view extension);

// "osmira-PID-MIX-N.SUFFIX": this process's id, the wall clock's seconds (low 32
// bits) exclusive-or its nanoseconds as 8 hex digits, and the value of one
// process-wide counter, which every name made advances.
[[nodiscard]] std::string unique_crash_name(std::string_view suffix);

// The time mix of a wall-clock reading; 0 before the epoch.
[[nodiscard]] std::uint32_t crash_time_mix(std::chrono::system_clock::time_point wall);

// Makes the folder with its parents, owner-only, and removes the ".tmp" files an
// earlier monitor left unfinished.
[[nodiscard]] std::expected<void, MonitorError> prepare_dump_folder(const std::filesystem::path& dumps_dir);

// A created dump file, open for reading and writing.
struct StoredDump {
  Descriptor file;
  std::filesystem::path path;
};

// The state one monitored folder's dump handlers share, across restarts of its
// server. The clock is injectable for the rate limit's tests.
class DumpFolder {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit DumpFolder(std::filesystem::path dumps_dir, Clock clock = &std::chrono::steady_clock::now)
      : dumps_dir_(std::move(dumps_dir)), clock_(std::move(clock)) {}

  [[nodiscard]] const std::filesystem::path& dumps_dir() const { return dumps_dir_; }

 private:
  friend std::expected<StoredDump, MonitorError> store_crash_dump(DumpFolder& folder);
  friend void finish_crash_dump(DumpFolder& folder, std::optional<StoredDump> written);

  std::filesystem::path dumps_dir_;
  Clock clock_;
  std::mutex pending_mutex_;
  std::optional<std::filesystem::path> pending_dump_;  // guarded by pending_mutex_
  std::mutex recent_mutex_;
  std::deque<std::chrono::steady_clock::time_point> recent_dumps_;  // guarded by recent_mutex_
};

// Creates the next dump's ".tmp" file (new, 0600, never through a link), or refuses
// with "too many crash dumps" when either limit is reached.
[[nodiscard]] std::expected<StoredDump, MonitorError> store_crash_dump(DumpFolder& folder);

// Ends the pending dump: `written` is the file when the dump was written whole, and
// none when writing failed, whose ".tmp" file then goes. A written dump is flushed and
// renamed to ".dmp".
void finish_crash_dump(DumpFolder& folder, std::optional<StoredDump> written);

}  // namespace osmirapdf::crash
