#pragma once

// Remembering the files the program opened and saved: each goes into the program's
// recent list (RecentFiles, with a fingerprint of its first revision) and into the
// desktop's shared recent list, and leaves the desktop's list again when it leaves
// the program's through `recent_remove`, `recent_clear` or `rememberRecent` turned
// off. While `rememberRecent` is off nothing is recorded.
//
// Recording runs on the thread that opened or saved the file; it holds the Prefs lock
// only to read one value and reads the file without any lock. The desktop's list is
// changed only on the main thread, by a task that carries its own copy of the paths.
// Prefs and RecentFiles must be registered before the first open or save (a missing
// one stops the program); SystemRecentList is absent where there is no desktop list.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/system/main_thread.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kOpenedLogTarget = "osmirapdf_desktop_lib::opened";

// The desktop's shared recent list: what changes it, on the main thread only (each
// answers the refusal's text), and how work gets there.
struct SystemRecentList {
  MainThreadPost post_to_main;
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> add;
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> remove;
};

// How much of a file its fingerprint reads, at most.
inline constexpr std::size_t kFingerprintSpan = 65'536;

// "fp1:" and the lower-case hexadecimal SHA-256 of the tag "osmirapdf.fp/1" with a
// zero byte, followed by the file's first bytes up to and including the first
// "%%EOF" among them (all of them when there is none): bytes that incremental
// updates append leave it unchanged. None when the digest cannot be had.
std::optional<std::string> fingerprint_of_head(std::string_view head);

// The fingerprint of the file's first 64 KiB; none when it cannot be opened or read,
// or is not a regular file (a FIFO at the path is not waited on).
std::optional<std::string> file_fingerprint(const std::filesystem::path& path);

// Milliseconds since the Unix epoch by the wall clock: 0 before the epoch, saturated
// at the largest 64-bit value.
std::uint64_t wall_clock_milliseconds();

// Remembers an opened file in both recent lists, unless `rememberRecent` is off.
// `pages` is given when the document opened without asking for a password.
void record_opened(const StateRegistry& registry, const std::filesystem::path& path, std::string_view name,
                   std::uint64_t size, std::optional<std::uint32_t> pages);

// Remembers a file a save wrote and the program kept: its size from its metadata
// (links followed), no page count; nothing when the metadata cannot be read.
void record_saved_file(const StateRegistry& registry, const std::filesystem::path& path);

// Takes the paths off the desktop's list, in order, on the main thread, stopping at
// the first refusal.
void forget_in_system_recent(const StateRegistry& registry, std::vector<std::filesystem::path> paths);

// The body of `recent_remove`: the entry with this id leaves both lists; an unknown
// id changes nothing.
void remove_recent(const StateRegistry& registry, std::string_view id);

// The body of `recent_clear`, and what turning `rememberRecent` off does: both lists
// emptied of the program's files.
void clear_recent(const StateRegistry& registry);

}  // namespace osmirapdf::desktop
