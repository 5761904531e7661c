/*
 * Turns a directory entry into a dump record when its name ends in .dmp and its modification time
 * is usable, and builds the sink that sends summary lines to the crash log at debug level.
 */
#include "osmirapdf/desktop/crash/dump_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <spdlog/spdlog.h>

#include "error/log.hpp"

namespace osmirapdf::desktop {
namespace {

bool has_dump_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "dmp";
}

}  // namespace

std::optional<DumpEntry> dump_file_entry(int folder_fd, const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::path path = folder / name;
  if (!has_dump_extension(path.filename().native())) return std::nullopt;
  struct stat status {};
  const std::string entry(name);
  // Looks the name up relative to the open folder and does not follow a link, so a link's own time
  // counts.
  if (::fstatat(folder_fd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  const auto modified = file_time(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  if (!modified) return std::nullopt;
  return DumpEntry{*modified, std::move(path)};
}

DumpSummaryLogSink make_dump_summary_log_sink() {
  return std::make_shared<const std::function<void(std::string)>>(
      [](std::string line) { logger(kCrashLogTarget)->debug("{}", line); });
}

}  // namespace osmirapdf::desktop
