/*
 * Takes stamps of files and compares them to tell whether a file changed between two moments. The
 * full stamp joins length, modification time, device and inode with a hash over the length and the
 * file's first and last stretch, so a large file is not read whole. The short stamp has only the
 * length and a time in milliseconds.
 */
#include "osmirapdf/desktop/files/file_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "files/regular_file.hpp"
#include "osmirapdf/desktop/files/siphash.hpp"

namespace osmirapdf::desktop {
namespace {

struct Metadata {
  std::uint64_t len = 0;
  std::optional<FileTime> modified;
};

// The extended status call on the descriptor; the plain one where the kernel or the
// C library lacks it.
std::expected<Metadata, SystemError> read_metadata(int fd) {
  struct statx extended {};
  // The empty path with AT_EMPTY_PATH asks about the descriptor itself.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_SIZE | STATX_MTIME, &extended) == 0) {
    Metadata metadata{.len = extended.stx_size, .modified = std::nullopt};
    // The mask tells which fields were filled in; without this test a missing time would pass for
    // the epoch.
    if ((extended.stx_mask & STATX_MTIME) != 0) {
      metadata.modified = file_time(extended.stx_mtime.tv_sec, extended.stx_mtime.tv_nsec);
    }
    return metadata;
  }
  if (errno != ENOSYS) return std::unexpected(SystemError::from_errno(errno));
  struct stat plain {};
  if (::fstat(fd, &plain) != 0) return std::unexpected(SystemError::from_errno(errno));
  return Metadata{.len = static_cast<std::uint64_t>(plain.st_size),
                  .modified = file_time(plain.st_mtim.tv_sec, plain.st_mtim.tv_nsec)};
}

// Two absent values match; an absent and a present one do not.
bool same_optional(const auto& a, const auto& b) { return a.has_value() == b.has_value() && (!a || *a == *b); }

}  // namespace

std::optional<FileTime> file_time(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t kPerSecond = 1'000'000'000;
  if (nanoseconds < 0 || nanoseconds >= kPerSecond) return std::nullopt;
  return FileTime{seconds, static_cast<std::uint32_t>(nanoseconds)};
}

// Times before 1970 and products too large for 64 bits give nothing. For 2 s and 345,678,901 ns
// the result is 2345, the rest being cut off.
std::optional<std::uint64_t> epoch_milliseconds(std::int64_t seconds, std::int64_t nanoseconds) {
  const auto time = file_time(seconds, nanoseconds);
  if (!time || time->seconds < 0) return std::nullopt;
  std::uint64_t milliseconds = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(time->seconds), std::uint64_t{1000}, &milliseconds) ||
      __builtin_add_overflow(milliseconds, std::uint64_t{time->nanoseconds / 1'000'000}, &milliseconds)) {
    return std::nullopt;
  }
  return milliseconds;
}

std::expected<Stamp, SystemError> file_stamp(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(SystemError::from_errno(errno));
  return Stamp{.len = static_cast<std::uint64_t>(status.st_size),
               .mtime = epoch_milliseconds(status.st_mtim.tv_sec, status.st_mtim.tv_nsec)};
}

StampResult take_file_stamp(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(file.error());
  const auto metadata = read_metadata(file->fd.get());
  if (!metadata) return std::unexpected(metadata.error());

  SipHash13 fingerprint;
  std::array<char, 8> length{};
  // Lowest byte first, so the hash does not depend on the machine's byte order: a length of 258
  // becomes 2, 1 and six zeros.
  for (std::size_t i = 0; i < length.size(); ++i) length[i] = static_cast<char>(metadata->len >> (8 * i));
  std::vector<char> buffer(kStampSpan);
  const auto head = read_fully_at(file->fd.get(), 0, std::span(buffer).first(std::min(metadata->len, kStampSpan)));
  if (!head) return std::unexpected(head.error());
  fingerprint.add(length);
  fingerprint.add(std::span(buffer).first(*head));
  if (metadata->len > kStampSpan) {
    // Starts no earlier than the head's end, so no byte is hashed twice: at 1.5 spans the tail is
    // the last half span, at 3 spans the last whole one. Beyond two spans the bytes between are
    // not hashed, and a change there shows through the other fields.
    const std::uint64_t tail_start = std::max(metadata->len - kStampSpan, kStampSpan);
    const auto tail = read_fully_at(file->fd.get(), tail_start, std::span(buffer).first(metadata->len - tail_start));
    if (!tail) return std::unexpected(tail.error());
    fingerprint.add(std::span(buffer).first(*tail));
  }

  FileStamp stamp{.identity = std::nullopt, .modified = metadata->modified, .len = metadata->len,
                  .fingerprint = fingerprint.finish()};
  struct stat by_path {};
  // A failure here leaves the identity empty instead of failing the whole stamp.
  if (::stat(path.c_str(), &by_path) == 0) {
    stamp.identity = FileIdentity{static_cast<std::uint64_t>(by_path.st_dev), static_cast<std::uint64_t>(by_path.st_ino)};
  }
  return stamp;
}

bool same_file_state(const FileStamp& a, const FileStamp& b) {
  return a.len == b.len && a.fingerprint == b.fingerprint && same_optional(a.modified, b.modified) &&
         same_optional(a.identity, b.identity);
}

bool same_stamp(const StampResult& stored, const StampResult& fresh) {
  // Two failed stamps count as equal, whatever their errors; a failure and a success differ.
  if (!fresh) return !stored;
  if (!stored) return false;
  return same_file_state(*stored, *fresh);
}

std::expected<void, SystemError> check_file_unchanged(const StampResult& stored, const std::filesystem::path& path) {
  // The file is read again for this, and one that can no longer be stamped counts as changed if
  // the stored stamp had succeeded.
  if (same_stamp(stored, take_file_stamp(path))) return {};
  return std::unexpected(SystemError::changed());
}

}  // namespace osmirapdf::desktop
