#pragma once

// Whole JSON documents read into one record each: exactly one value of the record's
// form, whitespace around it and nothing else. A refusal's text ends with the line
// and column where reading stopped. Also the bounded read of a child's output.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/crash/crash_records.hpp"
#include "osmirapdf/desktop/crash/crash_report.hpp"
#include "osmirapdf/desktop/crash/dump_records.hpp"
#include "osmirapdf/desktop/menus/menu_records.hpp"
#include "osmirapdf/desktop/store/preferences.hpp"
#include "osmirapdf/desktop/store/recent_records.hpp"
#include "osmirapdf/desktop/store/session_records.hpp"
#include "osmirapdf/desktop/update/update_records.hpp"
#include "osmirapdf/json/read_error.hpp"

namespace osmirapdf::desktop {

// preferences.json. Keys it leaves out take their defaults.
[[nodiscard]] json::ReadResult<Preferences> parse_preferences(std::string_view text);
// recent.json; its version is the caller's to check.
[[nodiscard]] json::ReadResult<RecentSaved> parse_recent(std::string_view text);
// session.json's first reading: its version alone.
[[nodiscard]] json::ReadResult<Version> parse_session_version(std::string_view text);
// session.json once its version is known to be 1.
[[nodiscard]] json::ReadResult<SessionFile> parse_session(std::string_view text);
// graphics-starts.json.
[[nodiscard]] json::ReadResult<GraphicsStarts> parse_starts(std::string_view text);
// A stored crash report.
[[nodiscard]] json::ReadResult<Report> parse_crash_report(std::string_view text);
// crash.json.
[[nodiscard]] json::ReadResult<CrashSettings> parse_crash_settings(std::string_view text);
// updates.json.
[[nodiscard]] json::ReadResult<UpdateSettings> parse_update_settings(std::string_view text);
// The engine's output when started with --summarize-dump.
[[nodiscard]] json::ReadResult<crash::DumpSummary> parse_dump_summary(std::string_view text);
// (The menus description: read_menus, in menu_records.hpp.)

// The most a dump summary may take.
inline constexpr std::size_t kDumpSummaryLimit = 1'048'576;

// The stream of `fd` to its end, asking for at most limit + 1 bytes; none when a read
// fails or more than `limit` bytes arrive. The descriptor stays open.
[[nodiscard]] std::optional<std::string> read_limited(int fd, std::size_t limit);

}  // namespace osmirapdf::desktop
