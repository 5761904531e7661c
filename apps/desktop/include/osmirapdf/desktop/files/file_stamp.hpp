#pragma once

// File stamps: how the desktop program tells that another application changed or
// replaced a document's file. A stamp records the file's identity, modification time
// and length and a fingerprint of its first and last 64 KiB, so taking one reads at
// most 128 KiB whatever the file's size.

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "osmirapdf/desktop/error/system_error.hpp"
#include "osmirapdf/desktop/store/session_records.hpp"

namespace osmirapdf::desktop {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Seconds and nanoseconds (below 1,000,000,000) since the Unix epoch.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// A time as the system's status calls give it; none when its nanoseconds are out of
// range.
std::optional<FileTime> file_time(std::int64_t seconds, std::int64_t nanoseconds);

// Milliseconds since the epoch, the sub-second part truncated; none before the epoch,
// for nanoseconds file_time refuses, and when the count does not fit in 64 bits.
std::optional<std::uint64_t> epoch_milliseconds(std::int64_t seconds, std::int64_t nanoseconds);

// The session's stamp of a path, links followed: its length and modification time;
// the system's error as it stands when the path cannot be read.
[[nodiscard]] std::expected<Stamp, SystemError> file_stamp(const std::filesystem::path& path);

struct FileStamp {
  std::optional<FileIdentity> identity;  // of the path, links followed
  std::optional<FileTime> modified;
  std::uint64_t len = 0;
  std::uint64_t fingerprint = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A stamp, or the failure to take one; failures compare among themselves only.
using StampResult = std::expected<FileStamp, SystemError>;

inline constexpr std::uint64_t kStampSpan = 65'536;

// SipHash-1-3 with both keys zero over the length (8 bytes, little-endian), the
// first min(len, 64 KiB) bytes and, past 64 KiB, the bytes from
// max(len - 64 KiB, 64 KiB) to the end: head and tail never overlap.
[[nodiscard]] StampResult take_file_stamp(const std::filesystem::path& path);

// Length, fingerprint, modification time, identity: all equal (absent equals absent).
bool same_file_state(const FileStamp& a, const FileStamp& b);

// A stored stamp against a fresh one: two failures match, a failure and a stamp do
// not, two stamps by same_file_state.
bool same_stamp(const StampResult& stored, const StampResult& fresh);

// Nothing when a fresh stamp of the path matches the stored one; else the error
// Changed ("another app changed the file while it saved").
[[nodiscard]] std::expected<void, SystemError> check_file_unchanged(const StampResult& stored,
                                                                    const std::filesystem::path& path);

}  // namespace osmirapdf::desktop
