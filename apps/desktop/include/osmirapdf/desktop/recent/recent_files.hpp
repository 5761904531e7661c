#pragma once

// The recently used files: at most 20 entries after each remember, newest first,
// in the process-wide state object RecentFiles and in recent.json of the
// configuration folder, rewritten whole on every change. The front end never sees a
// path: it names entries by their stable id.
//
// Locks: the save lock serialises every change together with its write of
// recent.json; the list lock guards the entries. A change takes the save lock, then
// the list lock, and releases the list lock before writing; readers take only the
// list lock, so they never wait for a write. No path takes them the other way round.
// Paths are made canonical before either lock, and files are asked for their
// metadata after the list lock is released.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/store/recent_records.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kRecentLogTarget = "osmirapdf_desktop_lib::recent";
inline constexpr std::string_view kRecentFile = "recent.json";
inline constexpr std::size_t kRecentLimit = 20;

// One item of `recent_list`. `has_handle`: the entry's file is a regular file now;
// `missing`: it is not (gone, unreadable, or something else); exactly one is true.
struct RecentView {
  std::string id;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t last_opened = 0;
  std::optional<std::uint32_t> pages;
  std::optional<std::string> fingerprint;
  bool has_handle = false;
  bool missing = true;
  friend bool operator==(const RecentView&, const RecentView&) = default;
};

// Keys in the order above; pages and fingerprint left out when absent.
void write_json(json::Writer& writer, const RecentView& view);

// What is remembered of one file.
struct RememberedFile {
  std::filesystem::path path;
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::uint32_t> pages;
  std::optional<std::string> fingerprint;
  std::uint64_t time = 0;  // milliseconds since the Unix epoch
};

class RecentFiles {
 public:
  RecentFiles(std::filesystem::path file, std::vector<RecentEntry> entries)
      : file_(std::move(file)), entries_(std::move(entries)) {}
  // The list stored in `file` (empty when it is missing, unreadable, damaged or of
  // another version); nothing is written until the first change.
  static std::shared_ptr<RecentFiles> load(std::filesystem::path file);

  RecentFiles(const RecentFiles&) = delete;
  RecentFiles& operator=(const RecentFiles&) = delete;

  // Puts the file first: an entry for the same path moves there under its id with
  // the new values (a bookmark it had is gone); the list is then cut to 20 and saved.
  // Answers the entry's id.
  std::string remember(const RememberedFile& file);
  // The entries as the front end sees them, newest first.
  std::vector<RecentView> list() const;
  // The stored path of the entry with exactly this id, whether or not it exists.
  std::optional<std::filesystem::path> reopen_path(std::string_view id) const;
  // Takes the entry out and saves the list; nothing (and no write) for an unknown id.
  std::optional<std::filesystem::path> remove(std::string_view id);
  // Empties the list and saves it, even when it was empty; the paths it held, in order.
  std::vector<std::filesystem::path> clear();

 private:
  // Writes the entries; called with the save lock held. An entry whose path is not
  // UTF-8 cannot be stored as JSON text: it stays in memory and out of the file.
  void save(std::vector<RecentEntry> entries);

  const std::filesystem::path file_;
  std::mutex save_mutex_;
  mutable std::mutex list_mutex_;
  std::vector<RecentEntry> entries_;        // under list_mutex_
  std::set<std::string> warned_unstorable_;  // ids, under save_mutex_
};

// Whether two paths name the same place as written: equal bytes, or equal component
// by component, where repeated separators, a trailing one and "." components do not
// count (".." components do). Nothing is asked of the file system.
bool same_path(std::string_view a, std::string_view b);

// Two lower-case hexadecimal digits a byte, high nibble first: how ids and
// fingerprints are written.
std::string lower_hex(std::span<const unsigned char> bytes);

// The id a path gets when it enters the list: the same path, the same id, in every
// run. 16 lower-case hexadecimal digits of SipHash-1-3 (zero key) over the path's
// components as written (separators and "." after them skipped) followed by their
// running length count as 8 little-endian bytes.
std::string recent_entry_id(std::string_view path);

}  // namespace osmirapdf::desktop
