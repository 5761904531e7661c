#pragma once

// The crash report of an engine process that ended while the desktop still needed
// it: from the panic report it sent before it ended, or else from how it ended.
// Crash reporting completes, scrubs and files it.

#include <optional>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/crash_records.hpp"
#include "osmirapdf/desktop/crash_report.hpp"
#include "osmirapdf/protocol/events.hpp"

namespace osmirapdf::desktop {

// Kind panic: the summary's message as the reason, its location and its frames.
Report crash_report_from_panic(const protocol::PanicSummary& panic, ProcessKind process,
                               const std::vector<protocol::SandboxLayer>& sandbox);

// Without a panic report, the description of the end is the reason: kind exit when
// it tells an exit code or status, signal otherwise.
Report engine_crash_report(std::string_view description, const std::vector<protocol::SandboxLayer>& sandbox,
                           const std::optional<protocol::PanicSummary>& panic);

// The layers a report knows, each once, in the order first reported.
std::vector<SandboxLayerName> report_sandbox(const std::vector<protocol::SandboxLayer>& layers);

}  // namespace osmirapdf::desktop
