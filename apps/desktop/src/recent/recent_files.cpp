/*
 * Keeps the list of recently opened files, newest first, in memory and in a JSON file. A change
 * edits and copies the list under list_mutex_, then writes the copy with that mutex released and
 * save_mutex_ still held. save_mutex_ is taken first, so the file receives the saves in the order
 * of the changes. Entries are matched by path when a file is remembered and by id when a caller
 * names one.
 */
#include "osmirapdf/desktop/recent/recent_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <memory>
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/desktop/files/siphash.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {

// Absolute, with links, "." and ".." resolved as realpath does; the path unchanged
// when that fails (the file is gone) or cannot be asked (a zero byte in it).
std::filesystem::path canonical_or_unchanged(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // c_str() would end at the zero byte, and realpath would then resolve a different, shorter path.
  if (text.find('\0') != std::string::npos) return path;
  // Given a null buffer, realpath allocates the result with malloc, so it is released with free
  // and not delete.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
  return resolved ? std::filesystem::path(resolved.get()) : path;
}

// stat follows links, so a link to a regular file counts. A failing stat, for whatever reason,
// answers false.
bool is_regular_file(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A path cut into names for comparison. The views point into the text it was cut from, which must
// outlive this.
struct Components {
  bool absolute = false;
  std::vector<std::string_view> names;
  friend bool operator==(const Components&, const Components&) = default;
};

// Empty names and "." are dropped, so "/a//./b/" gives absolute with the names a and b. ".." stays
// a name, since resolving it would need the disk: "a/../b" and "b" differ.
Components components(std::string_view path) {
  Components found{.absolute = path.starts_with('/'), .names = {}};
  while (!path.empty()) {
    const auto end = path.find('/');
    const std::string_view name = path.substr(0, end);
    if (!name.empty() && name != ".") found.names.push_back(name);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return found;
}

std::vector<std::filesystem::path> paths_of(const std::vector<RecentEntry>& entries) {
  std::vector<std::filesystem::path> paths;
  paths.reserve(entries.size());
  for (const auto& entry : entries) paths.emplace_back(entry.path);
  return paths;
}

}  // namespace

void write_json(json::Writer& writer, const RecentView& view) {
  writer.begin_object();
  writer.key("id");
  writer.string(view.id);
  writer.key("name");
  writer.string(view.name);
  writer.key("size");
  writer.number(view.size);
  writer.key("lastOpened");
  writer.number(view.last_opened);
  // An unknown page count or fingerprint leaves its key out of the object; no null is written.
  if (view.pages) {
    writer.key("pages");
    writer.number(std::uint64_t{*view.pages});
  }
  if (view.fingerprint) {
    writer.key("fingerprint");
    writer.string(*view.fingerprint);
  }
  writer.key("hasHandle");
  writer.boolean(view.has_handle);
  writer.key("missing");
  writer.boolean(view.missing);
  writer.end_object();
}

bool same_path(std::string_view a, std::string_view b) { return a == b || components(a) == components(b); }

// Hashes the names of the path one by one, then a count made from their lengths, and answers 16
// hex digits. Doubled or trailing slashes and a "." after a slash do not change the id: "/a//b/"
// and "/a/./b" both hash a, then b. Entries already stored carry such ids, so a change here would
// give the same path a new one.
std::string recent_entry_id(std::string_view path) {
  SipHash13 hasher;
  std::uint64_t count = 0;
  const auto take = [&](std::string_view bytes) {
    hasher.add(bytes);
    // The rotation makes the place of each length matter. "ab/c" and "a/bc" have the same letters,
    // but their counts end as 0x6000000000000000 and 0x9000000000000000.
    count = std::rotr(count + bytes.size(), 2);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    if (i > start) take(path.substr(start, i - start));
    start = i + 1;
    const std::string_view rest = path.substr(start);
    // Steps over the dot, so that start lands on the next slash or the end and the name there is
    // empty. In "a/./b", start goes from 2 to 3, where the slash at 3 finds nothing to take.
    if (rest == "." || rest.starts_with("./")) ++start;
  }
  if (start < path.size()) take(path.substr(start));
  std::array<char, 8> counted{};
  for (std::size_t i = 0; i < counted.size(); ++i) counted[i] = static_cast<char>(count >> (8 * i));
  hasher.add(counted);

  const std::uint64_t digest = hasher.finish();
  std::array<unsigned char, 8> big_endian{};
  for (std::size_t i = 0; i < big_endian.size(); ++i) {
    // Highest byte first, so the text reads like the number: 0x0123456789abcdef becomes
    // "0123456789abcdef".
    big_endian[i] = static_cast<unsigned char>(digest >> (56 - 8 * i));
  }
  return lower_hex(big_endian);
}

// Two digits a byte, the high half first: 0x2f gives "2f", and 0x05 keeps its zero as "05".
std::string lower_hex(std::span<const unsigned char> bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

std::shared_ptr<RecentFiles> RecentFiles::load(std::filesystem::path file) {
  auto entries = read_recent_file(file);
  return std::make_shared<RecentFiles>(std::move(file), std::move(entries));
}

// Puts the file at the front of the list, replacing the entry that has the same path, and answers
// its id. The path is resolved before the locks are taken, so a slow disk does not hold up other
// callers at that point.
std::string RecentFiles::remember(const RememberedFile& file) {
  const std::string canonical = canonical_or_unchanged(file.path).native();
  const std::lock_guard saving(save_mutex_);
  std::vector<RecentEntry> copy;
  std::string id;
  {
    const std::lock_guard listing(list_mutex_);
    const auto same =
        std::ranges::find_if(entries_, [&](const RecentEntry& e) { return same_path(e.path, canonical); });
    if (same != entries_.end()) {
      // The old id is kept, so an id the window already holds still finds the file after it is
      // opened again. It is moved out before erase destroys the entry.
      id = std::move(same->id);
      entries_.erase(same);
    } else {
      id = recent_entry_id(canonical);
    }
    // The entry is built anew, with nothing merged from the old one: a call without a page count
    // clears the count known before.
    entries_.insert(entries_.begin(), RecentEntry{.id = id,
                                                  .path = canonical,
                                                  .name = file.name,
                                                  .size = file.size,
                                                  .last_opened = file.time,
                                                  .pages = file.pages,
                                                  .fingerprint = file.fingerprint,
                                                  .bookmark = std::nullopt});
    // The entries past the limit are at the end, the ones opened longest ago.
    if (entries_.size() > kRecentLimit) entries_.resize(kRecentLimit);
    copy = entries_;
  }
  save(std::move(copy));
  return id;
}

// Works on a copy because it asks the disk about each entry: a stat that hangs on a lost network
// drive must not block the list for others.
std::vector<RecentView> RecentFiles::list() const {
  std::vector<RecentEntry> copy;
  {
    const std::lock_guard listing(list_mutex_);
    copy = entries_;
  }
  std::vector<RecentView> views;
  views.reserve(copy.size());
  for (auto& entry : copy) {
    const bool present = is_regular_file(entry.path);
    views.push_back(RecentView{.id = std::move(entry.id),
                               .name = std::move(entry.name),
                               .size = entry.size,
                               .last_opened = entry.last_opened,
                               .pages = entry.pages,
                               .fingerprint = std::move(entry.fingerprint),
                               .has_handle = present,
                               .missing = !present});
  }
  return views;
}

// Answers the stored path without looking whether the file is still there; nullopt means that no
// entry has this id.
std::optional<std::filesystem::path> RecentFiles::reopen_path(std::string_view id) const {
  const std::lock_guard listing(list_mutex_);
  const auto found = std::ranges::find(entries_, id, &RecentEntry::id);
  if (found == entries_.end()) return std::nullopt;
  return std::filesystem::path(found->path);
}

// Answers the path of the removed entry, so that the caller can take it off the OS's list too. An
// unknown id answers nullopt and writes nothing.
std::optional<std::filesystem::path> RecentFiles::remove(std::string_view id) {
  const std::lock_guard saving(save_mutex_);
  std::vector<RecentEntry> copy;
  std::filesystem::path removed;
  {
    const std::lock_guard listing(list_mutex_);
    const auto found = std::ranges::find(entries_, id, &RecentEntry::id);
    if (found == entries_.end()) return std::nullopt;
    removed = std::move(found->path);
    entries_.erase(found);
    copy = entries_;
  }
  save(std::move(copy));
  return removed;
}

std::vector<std::filesystem::path> RecentFiles::clear() {
  const std::lock_guard saving(save_mutex_);
  std::vector<RecentEntry> removed;
  {
    const std::lock_guard listing(list_mutex_);
    // The list is emptied under the lock in one step, while the old entries stay available for the
    // answer.
    removed = std::exchange(entries_, {});
  }
  save({});
  return paths_of(removed);
}

// Writes the whole list. Callers hold save_mutex_, which also guards warned_unstorable_. Entries
// whose path is not valid UTF-8 are dropped from this copy alone, so they stay listed until the
// program ends.
void RecentFiles::save(std::vector<RecentEntry> entries) {
  const auto log = logger(kRecentLogTarget);
  std::set<std::string> unstorable;
  std::erase_if(entries, [&](const RecentEntry& entry) {
    if (syntax::is_valid_utf8(entry.path)) return false;
    if (!warned_unstorable_.contains(entry.id)) {
      log->warn("could not keep a recent file: its path is not valid UTF-8");
    }
    unstorable.insert(entry.id);
    return true;
  });
  // Warned once while the entry stays; one that left and came back is warned again.
  warned_unstorable_ = std::move(unstorable);
  // A failed write is logged and not reported: the list in memory keeps the change, and the next
  // save writes the full list again.
  if (auto saved = write_json_file(file_, RecentSaved{.version = kRecentVersion, .entries = std::move(entries)});
      !saved) {
    log->warn("could not save the recent files list: {}", store_error_text(saved.error()));
  }
}

}  // namespace osmirapdf::desktop
