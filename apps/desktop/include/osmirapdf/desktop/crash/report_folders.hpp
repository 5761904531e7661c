#pragma once

// The two folders crash reports wait in, under the crash folder: "held" until the
// user agrees to send them, "outbox" until they are uploaded. A report's file is
// named after its id and holds the report pretty-printed; the file's modification
// time is the report's age, which orders a folder and decides what pruning keeps.
// Several threads may write, read and prune at once: ids are random, so writers
// never share a file, and every step tolerates files that vanish meanwhile.

#include <time.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/crash/crash_report.hpp"

namespace osmirapdf::desktop {

enum class ReportFolder : std::uint8_t { held, outbox };

inline constexpr std::size_t kMaxFolderReports = 10;
inline constexpr time_t kMaxReportAgeSeconds = 2'592'000;  // 30 days
inline constexpr std::string_view kNotAReportId = "a report ID that isn't a UUID";

[[nodiscard]] std::string_view folder_name(ReportFolder folder);
[[nodiscard]] std::filesystem::path folder_path(const std::filesystem::path& crash_dir, ReportFolder folder);

// The file of that id in that folder; none unless the id is non-empty and only
// ASCII hexadecimal digits and '-'.
[[nodiscard]] std::optional<std::filesystem::path> report_path(const std::filesystem::path& crash_dir,
                                                               ReportFolder folder, std::string_view id);

struct ReportFile {
  std::filesystem::path path;
  timespec modified{};
};

// An open listing of one folder.
class FolderListing {
 public:
  // None when the folder cannot be opened.
  static std::optional<FolderListing> open(const std::filesystem::path& folder);
  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&&) = delete;
  ~FolderListing();

  const std::filesystem::path& folder() const { return folder_; }
  // The next entry's name; none at the end (or when the listing fails).
  std::optional<std::string> next_name();

 private:
  FolderListing(std::filesystem::path folder, void* stream) : folder_(std::move(folder)), stream_(stream) {}
  std::filesystem::path folder_;
  void* stream_;
};

// The listing's next entry whose name has exactly the extension "json" and whose
// modification time can be read, links followed; the entry's type is not looked at.
[[nodiscard]] std::optional<ReportFile> next_report_file(FolderListing& listing);

// Every report file of the folder, newest first; equal times keep the listing's
// order. Empty when the folder cannot be read.
[[nodiscard]] std::vector<ReportFile> list_report_files(const std::filesystem::path& folder);

// Writes the report's file (the folders made when missing) without any lock, so that
// the panic hook can use it, gives it `modified` when set, then prunes the folder.
// A failure is its text, and nothing is pruned.
[[nodiscard]] std::expected<void, std::string> keep_report(const std::filesystem::path& crash_dir,
                                                          ReportFolder folder, const Report& report,
                                                          std::optional<timespec> modified = std::nullopt);

// Reads the report and deletes its file (also when it could not be read); none when
// the id names no file, the file gives no report, or the delete fails.
[[nodiscard]] std::optional<Report> take_report(const std::filesystem::path& crash_dir, ReportFolder folder,
                                                std::string_view id);

// The readable reports of the folder, newest first; the rest stay on disk.
[[nodiscard]] std::vector<Report> list_reports(const std::filesystem::path& crash_dir, ReportFolder folder);

// Keeps the 10 newest report files that are at most 30 days old at `now` (or newer
// than it), and deletes the others, ignoring failures.
void prune_reports(const std::filesystem::path& crash_dir, ReportFolder folder, timespec now);

[[nodiscard]] timespec wall_clock_now();

}  // namespace osmirapdf::desktop
