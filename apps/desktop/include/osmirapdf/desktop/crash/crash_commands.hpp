#pragma once

// The front end's crash reporting commands over the process's CrashReports, each
// answered on the calling thread:
// - crash_settings: {enabled, available};
// - crash_set_enabled {enabled}: the settings after the change, also broadcast;
// - crash_question: {id, process, report} of the newest held report, or null;
// - crash_answer {id, send, always}: null;
// - crash_sample: the text of a sample report;
// - report_ui_error {name, stack, rejection}: null.

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"

namespace osmirapdf::desktop {

void register_crash_commands(CommandTable& table, const StateRegistry& registry, EventSink& sink);

}  // namespace osmirapdf::desktop
