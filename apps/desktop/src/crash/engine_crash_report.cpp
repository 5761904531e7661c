/*
 * Builds crash reports from what is known after a failure: a panic summary if there is one,
 * otherwise the text that describes how the engine ended. Both ways start from engine_crash_base,
 * which fills in the process, the kind and the sandbox layers by their report names.
 */
#include "osmirapdf/desktop/engine_crash_report.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

namespace osmirapdf::desktop {
namespace {

// Picks the report name by the layer's type at compile time. A type without a line here yields
// none, and report_sandbox then leaves it out of the report without an error.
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
        return std::nullopt;
      },
      layer);
}

Report engine_crash_base(ReportKind kind, const std::vector<protocol::SandboxLayer>& sandbox) {
  Report report;
  report.process = ProcessKind::engine;
  report.kind = kind;
  report.sandbox = report_sandbox(sandbox);
  return report;
}

}  // namespace

std::vector<SandboxLayerName> report_sandbox(const std::vector<protocol::SandboxLayer>& layers) {
  std::vector<SandboxLayerName> names;
  for (const auto& layer : layers) {
    const auto name = report_name(layer);
    // A layer that appears twice is listed once, at the place where it first came.
    if (name && std::ranges::find(names, *name) == names.end()) names.push_back(*name);
  }
  return names;
}

Report crash_report_from_panic(const protocol::PanicSummary& panic, ProcessKind process,
                               const std::vector<protocol::SandboxLayer>& sandbox) {
  Report report = engine_crash_base(ReportKind::panic, sandbox);
  report.process = process;
  report.reason = panic.message;
  if (panic.location) report.location = Location{panic.location->file, panic.location->line, panic.location->column};
  for (const auto& frame : panic.frames) {
    // Offsets become lowercase hex text, so 4096 is stored as "0x1000".
    report.frames.emplace_back(NativeFrame{frame.module, fmt::format("0x{:x}", frame.offset), frame.function});
  }
  return report;
}

Report engine_crash_report(std::string_view description, const std::vector<protocol::SandboxLayer>& sandbox,
                           const std::optional<protocol::PanicSummary>& panic) {
  // The panic carries its own message, location and frames, so description is not used when there
  // is one.
  if (panic) return crash_report_from_panic(*panic, ProcessKind::engine, sandbox);
  // "exit code: 1" gives an exit report and "signal: 11 (SIGSEGV)" a signal one; any other
  // wording, an empty text included, also counts as a signal.
  const bool exited = description.starts_with("exit code") || description.starts_with("exit status");
  Report report = engine_crash_base(exited ? ReportKind::exit : ReportKind::signal, sandbox);
  report.reason = std::string(description);
  return report;
}

}  // namespace osmirapdf::desktop
