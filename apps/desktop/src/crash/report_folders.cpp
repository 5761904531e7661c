/*
 * Keeps crash reports as JSON files named by report id in two folders, held and outbox, below the
 * crash directory. A file's modification time stands for the report's age: listings are sorted by
 * it, newest first, and prune_reports uses it with a count limit to decide what goes. keep_report
 * writes and then prunes, take_report reads and deletes, and report_path checks the id before a
 * path is built from it.
 */
#include "osmirapdf/desktop/crash/report_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "osmirapdf/desktop/store/stored_json.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// Without dots or slashes an id cannot name a file outside its folder. An empty id fails too,
// since it would give the name ".json".
bool is_report_id(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

// The text after the last '.'; a name whose only '.' leads has none.
bool has_json_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

bool newer(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Whether `modified` lies at most the age limit before `now`, or after it.
bool young_enough(const timespec& modified, const timespec& now) {
  // Counted in nanoseconds, so a report one nanosecond past the limit is too old. A time after now
  // gives a negative age and passes.
  const std::int64_t age = (static_cast<std::int64_t>(now.tv_sec) - modified.tv_sec) * kNanosecondsPerSecond +
                           (static_cast<std::int64_t>(now.tv_nsec) - modified.tv_nsec);
  return age <= static_cast<std::int64_t>(kMaxReportAgeSeconds) * kNanosecondsPerSecond;
}

}  // namespace

std::string_view folder_name(ReportFolder folder) { return folder == ReportFolder::held ? "held" : "outbox"; }

std::filesystem::path folder_path(const std::filesystem::path& crash_dir, ReportFolder folder) {
  return crash_dir / folder_name(folder);
}

std::optional<std::filesystem::path> report_path(const std::filesystem::path& crash_dir, ReportFolder folder,
                                                 std::string_view id) {
  if (!is_report_id(id)) return std::nullopt;
  return folder_path(crash_dir, folder) / (std::string(id) + ".json");
}

std::optional<FolderListing> FolderListing::open(const std::filesystem::path& folder) {
  DIR* stream = ::opendir(folder.c_str());
  if (stream == nullptr) return std::nullopt;
  return FolderListing(folder, stream);
}

// The source gives up its stream, so its destructor closes nothing and the directory is closed
// once.
FolderListing::FolderListing(FolderListing&& other) noexcept
    : folder_(std::move(other.folder_)), stream_(std::exchange(other.stream_, nullptr)) {}

FolderListing::~FolderListing() {
  if (stream_ != nullptr) ::closedir(static_cast<DIR*>(stream_));
}

std::optional<std::string> FolderListing::next_name() {
  while (const dirent* entry = ::readdir(static_cast<DIR*>(stream_))) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return std::string(name);
  }
  return std::nullopt;
}

std::optional<ReportFile> next_report_file(FolderListing& listing) {
  while (auto name = listing.next_name()) {
    if (!has_json_extension(*name)) continue;
    ReportFile file{listing.folder() / *name, {}};
    struct stat status {};
    // A file that vanished since it was listed is skipped, not treated as the end of the listing.
    if (::stat(file.path.c_str(), &status) != 0) continue;
    if (status.st_mtim.tv_nsec < 0 || status.st_mtim.tv_nsec >= kNanosecondsPerSecond) continue;
    file.modified = status.st_mtim;
    return file;
  }
  return std::nullopt;
}

std::vector<ReportFile> list_report_files(const std::filesystem::path& folder) {
  std::vector<ReportFile> files;
  auto listing = FolderListing::open(folder);
  // A folder that does not exist yet reads as empty.
  if (!listing) return files;
  while (auto file = next_report_file(*listing)) files.push_back(std::move(*file));
  std::ranges::stable_sort(files, [](const ReportFile& a, const ReportFile& b) { return newer(a.modified, b.modified); });
  return files;
}

std::expected<void, std::string> keep_report(const std::filesystem::path& crash_dir, ReportFolder folder,
                                             const Report& report, std::optional<timespec> modified) {
  const auto path = report_path(crash_dir, folder, report.report_id);
  if (!path) return std::unexpected(std::string(kNotAReportId));
  if (auto written = write_unshared_text_file(*path, crash_report_json(report)); !written) {
    return std::unexpected(store_error_text(written.error()));
  }
  // The time is set before pruning, so that the report is judged by its real age and not as just
  // written.
  if (modified) {
    // The access time stays; a failure leaves the file as young as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, *modified};
    (void)::utimensat(AT_FDCWD, path->c_str(), times, 0);
  }
  prune_reports(crash_dir, folder, wall_clock_now());
  return {};
}

std::optional<Report> take_report(const std::filesystem::path& crash_dir, ReportFolder folder, std::string_view id) {
  const auto path = report_path(crash_dir, folder, id);
  if (!path) return std::nullopt;
  auto report = read_crash_report_file(*path);
  std::error_code failed;
  // Only a caller whose remove deleted the file gets the report, so of two callers taking the same
  // id at most one receives it. A file that cannot be read is deleted all the same and gives none.
  if (!std::filesystem::remove(*path, failed) || failed) return std::nullopt;
  return report;
}

std::vector<Report> list_reports(const std::filesystem::path& crash_dir, ReportFolder folder) {
  std::vector<Report> reports;
  for (const ReportFile& file : list_report_files(folder_path(crash_dir, folder))) {
    // Files that cannot be read are left out of the result but stay on disk.
    if (auto report = read_crash_report_file(file.path)) reports.push_back(std::move(*report));
  }
  return reports;
}

void prune_reports(const std::filesystem::path& crash_dir, ReportFolder folder, timespec now) {
  const auto files = list_report_files(folder_path(crash_dir, folder));
  for (std::size_t i = 0; i < files.size(); ++i) {
    // files is sorted newest first, so the index is the rank: with a limit of 3, a fourth file
    // goes however young it is. Unreadable reports count toward the limit too, since the content
    // is not looked at.
    const bool kept = i < kMaxFolderReports && (newer(files[i].modified, now) || young_enough(files[i].modified, now));
    if (kept) continue;
    std::error_code ignored;
    std::filesystem::remove(files[i].path, ignored);
  }
}

timespec wall_clock_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace osmirapdf::desktop
