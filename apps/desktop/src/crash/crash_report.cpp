#include "osmirapdf/desktop/crash_report.hpp"

#include "osmirapdf/desktop/stored_json.hpp"

namespace osmirapdf::desktop {

std::optional<Report> read_crash_report_file(const std::filesystem::path& file) {
  return load_stored_json<Report>(file, kCrashReportName);
}

}  // namespace osmirapdf::desktop
