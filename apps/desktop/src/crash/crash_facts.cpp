/*
 * Turns what is known about a crash into a report that is fit to leave the machine. The facts are
 * first gathered raw, from a panic summary or from the description of how the engine ended.
 * complete_report then scrubs and shortens the reason, drops a location outside the program's own
 * sources and reduces the uptime to a range. Text that must not be reported as it stands therefore
 * has to pass through complete_report.
 */
#include "osmirapdf/desktop/crash/crash_facts.hpp"

#include <algorithm>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>
#include <variant>

#include "crash/name_bytes.hpp"
#include "osmirapdf/desktop/crash/report_parts.hpp"
#include "osmirapdf/desktop/crash/scrub.hpp"
#include "osmirapdf/desktop/system/random_id.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr std::size_t kMaxSourcePathBytes = 160;

std::optional<SandboxLayerName> report_name(const protocol::SandboxLayer& layer) {
  namespace l = protocol::layer;
  return std::visit(
      [](const auto& known) -> std::optional<SandboxLayerName> {
        using T = std::decay_t<decltype(known)>;
        if constexpr (std::is_same_v<T, l::Off>) return SandboxLayerName::off;
        if constexpr (std::is_same_v<T, l::NoNewPrivs>) return SandboxLayerName::no_new_privs;
        if constexpr (std::is_same_v<T, l::Seccomp>) return SandboxLayerName::seccomp;
        if constexpr (std::is_same_v<T, l::Landlock>) return SandboxLayerName::landlock;
        if constexpr (std::is_same_v<T, l::MemoryLimit>) return SandboxLayerName::memory_limit;
        if constexpr (std::is_same_v<T, l::Seatbelt>) return SandboxLayerName::seatbelt;
        if constexpr (std::is_same_v<T, l::Job>) return SandboxLayerName::job;
        if constexpr (std::is_same_v<T, l::LowIntegrity>) return SandboxLayerName::low_integrity;
        if constexpr (std::is_same_v<T, l::RestrictedToken>) return SandboxLayerName::restricted_token;
        // A layer without a name in the report gives nullopt, and report_sandbox leaves it out.
        return std::nullopt;
      },
      layer);
}

// The location with '/' separators, when it names one of the program's own files.
std::optional<Location> report_location(std::optional<Location> location) {
  if (!location) return std::nullopt;
  // Has to come before the check, which splits on '/' only: apps\desktop\a.cpp passes as
  // apps/desktop/a.cpp.
  std::ranges::replace(location->file, '\\', '/');
  if (!is_own_source_path(location->file)) return std::nullopt;
  return location;
}

}  // namespace

std::vector<SandboxLayerName> report_sandbox(const std::vector<protocol::SandboxLayer>& layers) {
  std::vector<SandboxLayerName> names;
  for (const auto& layer : layers) {
    const auto name = report_name(layer);
    // Layers that map to the same name are listed once, in the order of their first appearance.
    if (name && std::ranges::find(names, *name) == names.end()) names.push_back(*name);
  }
  return names;
}

// Accepts a relative path under apps/ or libs/ with plain components and a single full stop. So
// libs/x/a.cpp passes, while libs/../a.cpp has three full stops, apps//a.cpp has an empty
// component and an absolute path has the wrong start.
bool is_own_source_path(std::string_view file) {
  if (file.size() > kMaxSourcePathBytes) return false;
  if (!file.starts_with("apps/") && !file.starts_with("libs/")) return false;
  if (std::ranges::count(file, '.') != 1) return false;
  std::string_view last;
  for (const auto part : std::views::split(file, '/')) {
    const std::string_view component(part.begin(), part.end());
    if (component.empty() || component.front() == '.') return false;
    if (!is_plain_name(component, "-._")) return false;
    last = component;
  }
  // The one full stop is the extension's, and a name stands before it.
  return last.size() > 4 && (last.ends_with(".cpp") || last.ends_with(".hpp"));
}

// Each lower bound belongs to its own range: 59 seconds is under_1m, 60 is from_1m_to_10m and 3600
// is over_1h.
UptimeBucket uptime_bucket(std::uint64_t seconds) {
  if (seconds < 60) return UptimeBucket::under_1m;
  if (seconds < 600) return UptimeBucket::from_1m_to_10m;
  if (seconds < 3600) return UptimeBucket::from_10m_to_1h;
  return UptimeBucket::over_1h;
}

CrashFacts facts_from_panic(const protocol::PanicSummary& panic, ProcessKind process,
                            std::optional<std::vector<protocol::SandboxLayer>> sandbox) {
  CrashFacts facts;
  // Copied as it is: the message and the location are not filtered until complete_report.
  facts.reason = panic.message;
  facts.frames.reserve(panic.frames.size());
  for (const auto& frame : panic.frames) facts.frames.emplace_back(report_frame(frame));
  if (panic.location) facts.location = Location{panic.location->file, panic.location->line, panic.location->column};
  facts.sandbox = std::move(sandbox);
  facts.process = process;
  facts.kind = ReportKind::panic;
  return facts;
}

CrashFacts engine_crash_facts(std::string_view description, const std::vector<protocol::SandboxLayer>& sandbox,
                              const std::optional<protocol::PanicSummary>& panic) {
  // A panic summary takes precedence, since it says more than the way the process ended.
  if (panic) return facts_from_panic(*panic, ProcessKind::engine, sandbox);
  // The kind is read from the wording: "exit code 3" gives exit, and a description with neither
  // prefix counts as signal. Changing those texts where they are made would change the kind here.
  const bool exited = description.starts_with("exit code") || description.starts_with("exit status");
  CrashFacts facts;
  facts.reason = std::string(description);
  facts.sandbox = sandbox;
  facts.process = ProcessKind::engine;
  facts.kind = exited ? ReportKind::exit : ReportKind::signal;
  return facts;
}

Report complete_report(CrashFacts facts, const ReportIdentity& identity, std::uint64_t uptime_seconds) {
  Report report;
  report.schema = 1;
  report.report_id = random_uuid_v4();
  report.app_version = identity.app_version;
  report.channel = identity.channel;
  report.os = Os::linux;
  report.os_version = identity.os_version;
  report.arch = kBuildArch;
  report.process = facts.process;
  // Left unset when the sandbox is not known, which is different from a known sandbox with no
  // layers.
  if (facts.sandbox) report.sandbox = report_sandbox(*facts.sandbox);
  report.uptime = uptime_bucket(uptime_seconds);
  report.kind = facts.kind;
  // Scrubbed before it is cut, so the scrubber sees the full text and the limit applies to what is
  // really sent.
  report.reason = cut_text(scrub(std::move(facts.reason)), kReportReasonLimit);
  report.location = report_location(std::move(facts.location));
  report.frames = std::move(facts.frames);
  report.native = std::move(facts.native);
  return report;
}

}  // namespace osmirapdf::desktop
