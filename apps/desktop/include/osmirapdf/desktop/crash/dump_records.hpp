#pragma once

// The records of the dump summariser's output, read where they arrive: in the desktop
// program. A crash report's native part lists its modules in the same record.

#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/json/record.hpp"

namespace osmirapdf::crash {

constexpr auto json_record(json::Tag<DumpFrame>) {
  return json::record<DumpFrame>("DumpFrame", {}, json::required("module", &DumpFrame::module),
                                 json::required("offset", &DumpFrame::offset));
}
constexpr auto json_record(json::Tag<DumpModule>) {
  return json::record<DumpModule>("DumpModule", {}, json::required("name", &DumpModule::name),
                                  json::optional("version", &DumpModule::version),
                                  json::required("debug_id", &DumpModule::debug_id));
}
constexpr auto json_record(json::Tag<DumpSummary>) {
  return json::record<DumpSummary>("DumpSummary", {}, json::optional("pid", &DumpSummary::pid),
                                   json::required("crash_reason", &DumpSummary::crash_reason),
                                   json::required("frames", &DumpSummary::frames),
                                   json::required("modules", &DumpSummary::modules),
                                   json::optional("uptime_seconds", &DumpSummary::uptime_seconds));
}

}  // namespace osmirapdf::crash
