/*
 * Turns a crash report into JSON text, compact or pretty, and reads one back from a file, or gives
 * none.
 */
#include "osmirapdf/desktop/crash/crash_report.hpp"

#include <string>
#include <utility>

#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/json/record_writer.hpp"

namespace osmirapdf::desktop {

std::string crash_report_to_json(const Report& report) { return json::compact_text(report); }

// The pretty layout is the one keep_report stores on disk and crash_question hands out.
std::string crash_report_json(const Report& report) {
  json::Writer writer(json::Layout::pretty);
  json::write_record(writer, report);
  return std::move(writer).take();
}

std::optional<Report> read_crash_report_file(const std::filesystem::path& file) {
  return load_stored_json<Report>(file, kCrashReportName);
}

}  // namespace osmirapdf::desktop
