#pragma once

// What happened, before it is a report. Every source of crash reports (a panic of
// either program, an engine that ended unasked, a native crash, an error of the
// front end) first describes its failure as CrashFacts; `complete_report` then makes
// the one Report of it, with the installation's identity and the privacy rules that
// decide which texts may leave the machine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/crash/crash_records.hpp"
#include "osmirapdf/desktop/crash/crash_report.hpp"
#include "osmirapdf/protocol/events.hpp"

namespace osmirapdf::desktop {

// Texts here are as they came: completion scrubs and cuts them.
struct CrashFacts {
  std::string reason;
  std::vector<Frame> frames;
  std::optional<Location> location;
  // The engine's sandbox layers as its Ready event told them.
  std::optional<std::vector<protocol::SandboxLayer>> sandbox;
  std::optional<Native> native;
  // How long the failed process had run, when its own record tells it (a dump's
  // times); else the report counts this process's run time.
  std::optional<std::uint64_t> uptime_seconds;
  ProcessKind process = ProcessKind::main;
  ReportKind kind = ReportKind::panic;
  friend bool operator==(const CrashFacts&, const CrashFacts&) = default;
};

// Who sends the report.
struct ReportIdentity {
  std::string app_version;
  std::string os_version;
  ReportChannel channel = ReportChannel::stable;
  friend bool operator==(const ReportIdentity&, const ReportIdentity&) = default;
};

// Kind panic: the summary's message and location, its frames through report_frame.
[[nodiscard]] CrashFacts facts_from_panic(const protocol::PanicSummary& panic, ProcessKind process,
                                          std::optional<std::vector<protocol::SandboxLayer>> sandbox);

// An engine that ended while the desktop still needed it: its panic when it sent one
// before it ended; else the description of the end is the reason, of kind exit when
// it tells an exit code or status and of kind signal otherwise.
[[nodiscard]] CrashFacts engine_crash_facts(std::string_view description,
                                            const std::vector<protocol::SandboxLayer>& sandbox,
                                            const std::optional<protocol::PanicSummary>& panic);

// The report of the facts: a fresh version-4 id, the reason scrubbed and cut to
// kReportReasonLimit, the sandbox layers each once, the location only when it lies
// in the program's own source tree.
[[nodiscard]] Report complete_report(CrashFacts facts, const ReportIdentity& identity,
                                     std::uint64_t uptime_seconds);

[[nodiscard]] UptimeBucket uptime_bucket(std::uint64_t seconds);

// The layers a report knows, each once, in the order first reported.
[[nodiscard]] std::vector<SandboxLayerName> report_sandbox(const std::vector<protocol::SandboxLayer>& layers);

// Whether a source file, with '/' separators, is one of the program's own: under
// "apps/" or "libs/", at most 160 bytes, components of ASCII letters, digits, '-',
// '.' and '_' none of which begins with '.', and one full stop, that of a ".cpp" or
// ".hpp" file name.
[[nodiscard]] bool is_own_source_path(std::string_view file);

}  // namespace osmirapdf::desktop
