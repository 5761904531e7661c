/*
 * Keeps the dump folder and the files in it, along with the small helpers for descriptors, errors
 * and names. A dump starts as a ".tmp" file from store_crash_dump, which also notes its path in
 * the folder as pending; finish_crash_dump takes that path back and either renames the file to
 * ".dmp" or deletes it. prepare_dump_folder belongs before the first dump, since it removes every
 * ".tmp" file it finds. The recent times and the pending path are shared state, each behind its
 * own mutex.
 */
#include "osmirapdf/crash/storage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace osmirapdf::crash {
namespace {

// Shared with the socket names, which come from the same function.
std::atomic<std::uint32_t> crash_name_counter{0};

// None for a name without a ".", a name whose only "." leads it, and "..".
std::optional<std::string_view> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  // The last dot of ".." is not at its start, so that name needs its own test.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

MonitorError MonitorError::from_errno(int number) {
  char buffer[256];
  // This strerror_r returns the text, which may or may not lie in `buffer`; the text is formatted
  // while the buffer still exists.
  return {number, fmt::format("{} (os error {})", ::strerror_r(number, buffer, sizeof buffer), number)};
}

// Closes the descriptor held so far before taking the other's, which is left with -1 so that only
// one owner closes it.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Descriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// A folder that cannot be opened gives the same empty list as one without matches. The order is
// whatever readdir returns.
std::vector<std::filesystem::path> files_with_extension(const std::filesystem::path& folder,
                                                        std::string_view extension) {
  std::vector<std::filesystem::path> found;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return found;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (extension_of(name) == extension) found.push_back(folder / name);
  }
  ::closedir(listing);
  return found;
}

std::uint32_t crash_time_mix(std::chrono::system_clock::time_point wall) {
  const auto since_epoch = wall.time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  // Seconds are cut to their low 32 bits and mixed with the nanoseconds of the current second: 5 s
  // and 3 ns give 5 ^ 3 = 6.
  return static_cast<std::uint32_t>(seconds.count()) ^ static_cast<std::uint32_t>(nanoseconds.count());
}

std::string unique_crash_name(std::string_view suffix) {
  // The counter tells apart names made by one process at the same instant; the process id and time
  // separate those of different runs.
  const std::uint32_t counter = crash_name_counter.fetch_add(1);
  return fmt::format("osmira-{}-{:08x}-{}.{}", ::getpid(), crash_time_mix(std::chrono::system_clock::now()),
                     counter, suffix);
}

std::expected<void, MonitorError> prepare_dump_folder(const std::filesystem::path& dumps_dir) {
  std::error_code error;
  std::filesystem::create_directories(dumps_dir, error);
  if (error) return std::unexpected(MonitorError::from_errno(error.value()));
  // The mode is set even when the folder already existed, since create_directories leaves an
  // existing one as it is.
  if (::chmod(dumps_dir.c_str(), 0700) != 0) return std::unexpected(MonitorError::from_errno(errno));
  for (const auto& leftover : files_with_extension(dumps_dir, "tmp")) {
    std::filesystem::remove(leftover, error);
  }
  return {};
}

std::expected<StoredDump, MonitorError> store_crash_dump(DumpFolder& folder) {
  const auto& dir = folder.dumps_dir_;
  // Unfinished files count towards the limit too. This test precedes the rate limit, so a dump
  // refused here does not use up a place in the minute.
  if (files_with_extension(dir, "dmp").size() + files_with_extension(dir, "tmp").size() >= kMaxDumpFiles) {
    return std::unexpected(MonitorError{0, std::string(kTooManyDumps)});
  }
  {
    // Times older than 60 seconds leave from the front, which works because they are appended in
    // order; one exactly 60 seconds old still counts. The place is taken before the file is
    // opened, so a failed open uses it too.
    const std::lock_guard lock(folder.recent_mutex_);
    const auto now = folder.clock_();
    auto& recent = folder.recent_dumps_;
    while (!recent.empty() && now - recent.front() > std::chrono::seconds(60)) recent.pop_front();
    if (recent.size() >= kMaxDumpsPerMinute) return std::unexpected(MonitorError{0, std::string(kTooManyDumps)});
    recent.push_back(now);
  }
  std::filesystem::path path = dir / unique_crash_name("tmp");
  // O_EXCL makes an existing name an error rather than reusing its file, and mode 0600 keeps the
  // dump to its owner.
  Descriptor file(::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600));
  if (!file.valid()) return std::unexpected(MonitorError::from_errno(errno));
  {
    const std::lock_guard lock(folder.pending_mutex_);
    folder.pending_dump_ = path;
  }
  return StoredDump{std::move(file), std::move(path)};
}

void finish_crash_dump(DumpFolder& folder, std::optional<StoredDump> written) {
  std::optional<std::filesystem::path> pending;
  {
    const std::lock_guard lock(folder.pending_mutex_);
    // Taking the path out under the lock lets only one caller finish a given dump; a second call
    // finds none and returns.
    pending = std::exchange(folder.pending_dump_, std::nullopt);
  }
  if (!pending) return;  // the file, if any, closes as `written` goes
  if (!written) {
    ::unlink(pending->c_str());
    return;
  }
  // The sync comes before the rename, so that the data is handed to disk ahead of the finished
  // name. Only an interrupted call is repeated.
  while (::fsync(written->file.get()) != 0 && errno == EINTR) {
  }
  written->file.reset();
  // Only the extension changes, so the rename stays within the folder and the ".dmp" name appears
  // in one step.
  std::filesystem::path finished = *pending;
  finished.replace_extension("dmp");
  (void)::rename(pending->c_str(), finished.c_str());
}

}  // namespace osmirapdf::crash
