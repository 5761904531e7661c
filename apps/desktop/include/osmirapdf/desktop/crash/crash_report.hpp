#pragma once

// A crash report as stored (pretty) and uploaded (compact). The crash service owns
// what goes in it; here are its records, their JSON form and their readers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/crash/crash_records.hpp"
#include "osmirapdf/desktop/crash/dump_records.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {

// A frame of native code: the module and offset as texts, the function if known.
struct NativeFrame {
  std::string module;
  std::string offset;
  std::string function;
  friend bool operator==(const NativeFrame&, const NativeFrame&) = default;
};

// A frame of the front end's script; a frame without a function name writes null.
struct ScriptFrame {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::optional<std::string> function;
  friend bool operator==(const ScriptFrame&, const ScriptFrame&) = default;
};

constexpr auto json_record(json::Tag<NativeFrame>) {
  return json::record<NativeFrame>("NativeFrame", {}, json::required("module", &NativeFrame::module),
                                   json::required("offset", &NativeFrame::offset),
                                   json::required("function", &NativeFrame::function));
}
constexpr auto json_record(json::Tag<ScriptFrame>) {
  return json::record<ScriptFrame>("ScriptFrame", {}, json::required("file", &ScriptFrame::file),
                                   json::required("line", &ScriptFrame::line),
                                   json::required("column", &ScriptFrame::column),
                                   json::optional("function", &ScriptFrame::function));
}

// Untagged: the variant shows only in its keys, native tried first.
using Frame = std::variant<NativeFrame, ScriptFrame>;

constexpr auto json_enum(json::Tag<Frame>) { return json::untagged<Frame>("Frame"); }

// One module of the native part: the dump summary's own record.
using DumpModule = crash::DumpModule;

// A frame of the native part: the dump summary's frame with the function, if known.
struct DumpFrame {
  std::string module;
  std::uint64_t offset = 0;
  std::optional<std::string> function;
  friend bool operator==(const DumpFrame&, const DumpFrame&) = default;
};

constexpr auto json_record(json::Tag<DumpFrame>) {
  return json::record<DumpFrame>("DumpFrame", {}, json::required("module", &DumpFrame::module),
                                 json::required("offset", &DumpFrame::offset),
                                 json::optional("function", &DumpFrame::function));
}

// What the dump of a native crash told.
struct Native {
  std::string crash_reason;
  std::vector<DumpFrame> frames;
  std::vector<DumpModule> modules;
  friend bool operator==(const Native&, const Native&) = default;
};

constexpr auto json_record(json::Tag<Native>) {
  return json::record<Native>("Native", {}, json::required("crash_reason", &Native::crash_reason),
                              json::required("frames", &Native::frames),
                              json::required("modules", &Native::modules));
}

struct Report {
  std::uint8_t schema = 1;
  std::string report_id;
  std::string app_version;
  ReportChannel channel = ReportChannel::stable;
  Os os = Os::linux;
  std::string os_version;
  Arch arch = Arch::x86_64;
  ProcessKind process = ProcessKind::main;
  ReportRenderer renderer = ReportRenderer::pdfium;
  std::vector<SandboxLayerName> sandbox;
  UptimeBucket uptime = UptimeBucket::under_1m;
  ReportKind kind = ReportKind::panic;
  std::string reason;
  std::optional<Location> location;
  std::vector<Frame> frames;
  std::vector<Module> modules;
  std::optional<Native> native;
  friend bool operator==(const Report&, const Report&) = default;
};

constexpr auto json_record(json::Tag<Report>) {
  return json::record<Report>(
      "Report", {}, json::required("schema", &Report::schema), json::required("report_id", &Report::report_id),
      json::required("app_version", &Report::app_version), json::required("channel", &Report::channel),
      json::required("os", &Report::os), json::required("os_version", &Report::os_version),
      json::required("arch", &Report::arch), json::required("process", &Report::process),
      json::required("renderer", &Report::renderer), json::required("sandbox", &Report::sandbox),
      json::required("uptime", &Report::uptime), json::required("kind", &Report::kind),
      json::required("reason", &Report::reason), json::optional("location", &Report::location),
      json::required("frames", &Report::frames), json::required("modules", &Report::modules),
      json::omittable("native", &Report::native));
}

inline constexpr std::string_view kCrashReportName = "crash report";

// The report as it is uploaded: keys in order, no white space.
[[nodiscard]] std::string crash_report_to_json(const Report& report);
// The same pretty-printed with two spaces a level, as the crash question shows it
// and the report files hold it.
[[nodiscard]] std::string crash_report_json(const Report& report);

// One stored report; none when it is missing, unreadable or damaged (the last two
// with the store's warnings; the file is left as it was).
std::optional<Report> read_crash_report_file(const std::filesystem::path& file);

}  // namespace osmirapdf::desktop
