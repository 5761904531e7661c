/*
 * Saves a file by filling a temporary file in the target's folder, syncing it and renaming it to
 * the target's name, so a reader meets the old content or the new, not a half-written mix. An
 * optional source is copied first and the producer's bytes follow it. A second route appends to
 * the existing file in place and cuts it back to its old length on failure. Trouble in the steps
 * after the outcome is settled, syncing the folder or cutting back, is only logged.
 */
#include "osmirapdf/desktop/files/atomic_write.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

#include "error/log.hpp"
#include "files/regular_file.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"

namespace osmirapdf::desktop {
namespace {

using Result = std::expected<void, SystemError>;

// Reads errno, so it must run before any other call that could overwrite it.
std::unexpected<SystemError> errno_failure() { return std::unexpected(SystemError::from_errno(errno)); }

// Repeats the call while a signal interrupts it.
template <class F>
int retrying(F call) {
  int result = 0;
  do {
    result = call();
  } while (result != 0 && errno == EINTR);
  return result;
}

Result sync_file(int fd) {
  if (retrying([fd] { return ::fsync(fd); }) != 0) return errno_failure();
  return {};
}

// A write may accept only part of the bytes, so the loop drops what was taken and goes on: of 10
// bytes with 4 accepted, the next call gets the last 6.
Result write_all(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    // No progress on a non-empty write would otherwise repeat forever.
    if (written == 0) return std::unexpected(SystemError::with_kind(IoKind::other, "failed to write whole buffer"));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

// One counter for the whole process: with the process id it keeps the temporary
// files of writes running at once apart.
std::uint32_t next_counter() {
  // Relaxed order is enough, as only the value's uniqueness matters and no other data is passed
  // along with it.
  static std::atomic<std::uint32_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

struct Temporary {
  std::filesystem::path path;
  FileDescriptor fd;
};

// The exclusive temporary file; a taken name moves on to the next counter value.
std::expected<Temporary, SystemError> create_temporary(const std::filesystem::path& folder, std::string_view name) {
  const pid_t pid = ::getpid();
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path path = folder / temporary_file_name(name, pid, next_counter());
    // O_EXCL fails on a name that exists, so a file already there is neither opened nor
    // overwritten. The process's umask narrows the 0666.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() >= 0) return Temporary{std::move(path), std::move(fd)};
    // Attempts count from 0, so at most kTemporaryNameRetries + 1 names are tried. Any error but a
    // taken name ends the search at once.
    if (errno != EEXIST || attempt == kTemporaryNameRetries) return errno_failure();
  }
}

// One copy call moves at most this much, so that a length near the largest off_t
// never overflows the kernel's position.
constexpr std::uint64_t kMaxCopyStep = std::uint64_t{1} << 30;

// Errors taken to mean that the kernel cannot copy between these two descriptors, rather than that
// the data is bad; the caller then falls back to reading and writing.
bool kernel_copy_unavailable(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EBADF;
}

// Up to `len` bytes of `in` from `offset` at the temporary file's position: the
// kernel's file-to-file copy, else through the writer. The bytes copied.
std::expected<std::uint64_t, SystemError> copy_bytes(int in, std::uint64_t offset, std::uint64_t len, int out,
                                                     FileWriter& writer) {
  std::uint64_t done = 0;
  // The kernel copy advances `at` itself, so if it gives up partway the fallback loop resumes at
  // the first byte not yet copied.
  auto at = static_cast<off_t>(offset);
  while (done < len) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(len - done, kMaxCopyStep));
    // Writes at the output's own position and bypasses the writer, so the writer's buffer must be
    // empty here. It is, because the source is copied before anything is produced.
    const ssize_t copied = ::copy_file_range(in, &at, out, nullptr, want, 0);
    // Zero is taken as the end of the input, so the count returned can be below `len`; the caller
    // decides whether that is a failure.
    if (copied == 0) return done;
    if (copied > 0) {
      done += static_cast<std::uint64_t>(copied);
      continue;
    }
    if (errno == EINTR) continue;
    if (!kernel_copy_unavailable(errno)) return std::unexpected(SystemError::from_errno(errno));
    break;
  }
  std::array<char, FileWriter::kBufferSize> chunk;
  while (done < len) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(len - done, chunk.size()));
    const ssize_t got = ::pread(in, chunk.data(), want, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(SystemError::from_errno(errno));
    if (got == 0) return done;
    if (auto written = writer.write(std::string_view(chunk.data(), static_cast<std::size_t>(got))); !written) {
      return std::unexpected(written.error());
    }
    done += static_cast<std::uint64_t>(got);
    at += got;
  }
  return done;
}

Result copy_source(const WriteSource& source, int out, FileWriter& writer) {
  // Both ways of copying read at explicit offsets, so the position of the already open descriptor
  // is neither used nor moved.
  if (const auto* open = std::get_if<OpenFileBytes>(&source)) {
    auto copied = copy_bytes(open->fd, 0, open->len, out, writer);
    if (!copied) return std::unexpected(copied.error());
    // Bytes added after the file was opened are left out by the length limit, but missing bytes
    // are an error.
    if (*copied < open->len) {
      return std::unexpected(SystemError::with_kind(IoKind::other, "the file is shorter than when it was opened"));
    }
    return {};
  }
  const FileDescriptor in(::open(std::get<std::filesystem::path>(source).c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno_failure();
  // The largest length stands for "until the end of the file", so here a short count is the normal
  // result.
  auto copied = copy_bytes(in.get(), 0, std::numeric_limits<std::uint64_t>::max(), out, writer);
  if (!copied) return std::unexpected(copied.error());
  return {};
}

Result move_into_place(const std::filesystem::path& temporary, const std::filesystem::path& target, bool no_replace) {
  // With RENAME_NOREPLACE the test for an existing target and the move are a single step, and a
  // taken name comes back as already_exists. The plain rename replaces the target.
  const int moved = no_replace ? ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE)
                               : ::rename(temporary.c_str(), target.c_str());
  if (moved != 0) return errno_failure();
  return {};
}

// Steps 3 to 8 of a write into the open temporary file.
Result fill_and_move(Temporary& temporary, const std::filesystem::path& target, const AtomicWrite& how,
                     const ContentProducer& produce, const FinalCheck& check) {
  FileWriter writer(temporary.fd.get());
  if (how.source) {
    if (auto copied = copy_source(*how.source, temporary.fd.get(), writer); !copied) return copied;
  }
  if (auto produced = produce(writer); !produced) return produced;
  // The flush must come before the sync, or bytes still in the writer's buffer would miss both the
  // disk and the renamed file.
  if (auto flushed = writer.flush(); !flushed) return flushed;
  if (auto synced = sync_file(temporary.fd.get()); !synced) return synced;
  // Set on the open file because the mode given to open is narrowed by the umask, while fchmod
  // applies it exactly.
  if (how.mode && ::fchmod(temporary.fd.get(), *how.mode) != 0) return errno_failure();
  // Runs as late as possible, after the slow writing and syncing, so that little time is left
  // between the check and the rename.
  if (check) {
    if (auto checked = check(); !checked) return checked;
  }
  // Ownership is released first so that the destructor does not close the same number again, even
  // when this close reports an error.
  if (::close(temporary.fd.release()) != 0) return errno_failure();
  return move_into_place(temporary.path, target, how.no_replace);
}

bool names_a_file(const std::filesystem::path& name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

Result FileWriter::write(std::string_view bytes) {
  // Bytes that fit are only copied, so success here does not mean they reached the file; a write
  // error may surface at a later write or at the flush.
  if (used_ + bytes.size() <= buffer_.size()) {
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += bytes.size();
    return {};
  }
  // Older bytes go out first to keep the order. After that a piece as large as the buffer or
  // larger is written directly, and a smaller one starts the buffer afresh.
  if (auto flushed = flush(); !flushed) return flushed;
  if (bytes.size() >= buffer_.size()) return hand_over(std::span(bytes.data(), bytes.size()));
  std::copy(bytes.begin(), bytes.end(), buffer_.begin());
  used_ = bytes.size();
  return {};
}

Result FileWriter::flush() {
  const std::span<const char> pending(buffer_.data(), used_);
  // Cleared before the write, so after a failure the pending bytes are gone and a second flush
  // does not send them again.
  used_ = 0;
  return hand_over(pending);
}

Result FileWriter::hand_over(std::span<const char> bytes) {
  // 8 << 20 is 8,388,608 bytes: writeback is started each time about this much has been handed
  // over, which leaves less for the final fsync to wait for.
  constexpr std::uint64_t kWritebackStep = 8 << 20;
  if (auto wrote = write_all(fd_, bytes); !wrote) return wrote;
  unsynced_ += bytes.size();
  if (unsynced_ >= kWritebackStep) {
    unsynced_ = 0;
    // Only a start: nothing waits, and a descriptor that is no file ignores it. The
    // fsync before the rename still decides what is on disk.
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  return {};
}

// For the name "a.pdf", process 41 and counter 7 this gives ".a.pdf.41-7.osmira-save"; the leading
// dot keeps it out of ordinary listings.
std::string temporary_file_name(std::string_view name, pid_t pid, std::uint32_t counter) {
  std::string text = ".";
  text += name;
  text += '.';
  text += syntax::write_int64(pid);
  text += '-';
  text += syntax::write_int64(counter);
  text += ".osmira-save";
  return text;
}

Result write_atomically(const std::filesystem::path& target, const AtomicWrite& how, const ContentProducer& produce,
                        const FinalCheck& check) {
  const std::filesystem::path folder = target.parent_path();
  const std::filesystem::path name = target.filename();
  // A bare "a.pdf" has no folder part and is refused, as is "dir/", whose file name is empty.
  if (folder.empty() || !names_a_file(name)) {
    return std::unexpected(SystemError::with_kind(IoKind::invalid_input, "invalid input"));
  }
  auto temporary = create_temporary(folder, name.native());
  if (!temporary) return std::unexpected(temporary.error());
  if (auto done = fill_and_move(*temporary, target, how, produce, check); !done) {
    // Closes the descriptor if it is still open and then removes the temporary file. The error to
    // return is already stored in `done`, so these calls cannot change it.
    temporary->fd = FileDescriptor();
    ::unlink(temporary->path.c_str());
    return done;
  }
  // The rename is a change to the folder, so the folder needs its own sync to survive a crash.
  sync_parent_folder(target);
  return {};
}

Result replace_keeping_mode(const std::filesystem::path& target, const ContentProducer& produce,
                            const FinalCheck& check) {
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0) return errno_failure();
  // A rename needs rights on the folder only and would replace a read-only file, so the file's own
  // write bits are tested: 0444 is refused, 0644 passes.
  if ((status.st_mode & 0222) == 0) {
    return std::unexpected(SystemError::with_kind(IoKind::permission_denied, "permission denied"));
  }
  // Drops the file type and keeps the permission and special bits: 0100644 becomes 0644.
  const AtomicWrite keeping_mode{.mode = status.st_mode & 07777, .source = std::nullopt, .no_replace = false};
  return write_atomically(target, keeping_mode, produce, check);
}

Result append_in_place(const std::filesystem::path& target, std::uint64_t expected_len,
                       const ContentProducer& produce) {
  const FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (file.get() < 0) return errno_failure();
  const int fd = file.get();
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno_failure();
  // Another length means that someone else wrote to the file; it is refused before a byte is
  // changed.
  if (static_cast<std::uint64_t>(status.st_size) != expected_len) return std::unexpected(SystemError::changed());

  const auto offset = static_cast<off_t>(expected_len);
  // Gathers each failure of the append in one result, so that the cut back below covers them all.
  const auto appended = [&]() -> Result {
    if (::lseek(fd, offset, SEEK_SET) < 0) return errno_failure();
    FileWriter writer(fd);
    if (auto produced = produce(writer); !produced) return produced;
    if (auto flushed = writer.flush(); !flushed) return flushed;
    return sync_file(fd);
  }();
  if (!appended) {
    // Removes whatever part of the append arrived. The caller still gets the first failure,
    // whatever comes of the cut.
    const bool cut = retrying([&] { return ::ftruncate(fd, offset); }) == 0;
    const auto cut_back = cut ? sync_file(fd) : errno_failure();
    if (!cut_back) save_write_event(cut_back.error());
  }
  return appended;
}

void sync_parent_folder(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) return;
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto synced = fd.get() < 0 ? errno_failure() : sync_file(fd.get());
  if (!synced) {
    logger(kSaveWriteLogTarget)->warn("could not sync a saved file's folder: {}", synced.error().text());
  }
}

void save_write_event(const SystemError& error) {
  logger(kSaveWriteLogTarget)->error("a failed save could not cut the file back: {}", error.text());
}

}  // namespace osmirapdf::desktop
