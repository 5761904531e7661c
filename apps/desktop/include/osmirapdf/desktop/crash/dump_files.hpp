#pragma once

// Small services of crash reporting and saving that report nothing to their callers:
// the filter that picks minidumps out of a folder listing, the sink that logs the
// dump summariser's standard error, and the event of a failed save that could not be
// cut back.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/error/system_error.hpp"
#include "osmirapdf/desktop/files/file_stamp.hpp"
#include "osmirapdf/desktop/process/engine_process.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kCrashLogTarget = "osmirapdf_desktop::crash";

struct DumpEntry {
  FileTime modified;  // the entry's own: a link's, not its target's
  std::filesystem::path path;
  friend bool operator==(const DumpEntry&, const DumpEntry&) = default;
};

// A folder entry whose extension is exactly "dmp" (a leading full stop starts no
// extension), with its modification time read relative to the open folder without
// following a link; nothing for any other entry or when the time cannot be had.
std::optional<DumpEntry> dump_file_entry(int folder_fd, const std::filesystem::path& folder,
                                         std::string_view name);

// Logs one line of the summariser's standard error at Debug under
// "osmirapdf_desktop::crash", unchanged.
using DumpSummaryLogSink = StderrSink;
DumpSummaryLogSink make_dump_summary_log_sink();

}  // namespace osmirapdf::desktop
