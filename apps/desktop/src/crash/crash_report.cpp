#include "osmirapdf/desktop/crash_report.hpp"

#include "osmirapdf/desktop/json_text.hpp"
#include "osmirapdf/desktop/stored_json.hpp"

namespace osmirapdf::desktop {

void write_json(json::Writer& writer, const NativeFrame& frame) {
  writer.begin_object();
  writer.key("module");
  writer.string(frame.module);
  writer.key("offset");
  writer.string(frame.offset);
  writer.key("function");
  writer.string(frame.function);
  writer.end_object();
}

void write_json(json::Writer& writer, const ScriptFrame& frame) {
  writer.begin_object();
  writer.key("file");
  writer.string(frame.file);
  writer.key("line");
  writer.number(std::uint64_t{frame.line});
  writer.key("column");
  writer.number(std::uint64_t{frame.column});
  writer.key("function");
  writer.string(frame.function);
  writer.end_object();
}

void write_json(json::Writer& writer, const DumpFrame& frame) {
  writer.begin_object();
  writer.key("module");
  writer.string(frame.module);
  writer.key("offset");
  writer.number(frame.offset);
  writer.key("function");
  write_optional_string(writer, frame.function);
  writer.end_object();
}

void write_json(json::Writer& writer, const DumpModule& module) {
  writer.begin_object();
  writer.key("name");
  writer.string(module.name);
  writer.key("version");
  write_optional_string(writer, module.version);
  writer.key("debug_id");
  writer.string(module.debug_id);
  writer.end_object();
}

void write_json(json::Writer& writer, const Native& native) {
  writer.begin_object();
  writer.key("crash_reason");
  writer.string(native.crash_reason);
  writer.key("frames");
  write_array(writer, native.frames, [](json::Writer& w, const DumpFrame& f) { write_json(w, f); });
  writer.key("modules");
  write_array(writer, native.modules, [](json::Writer& w, const DumpModule& m) { write_json(w, m); });
  writer.end_object();
}

void write_json(json::Writer& writer, const Report& report) {
  writer.begin_object();
  writer.key("schema");
  writer.number(std::uint64_t{report.schema});
  writer.key("report_id");
  writer.string(report.report_id);
  writer.key("app_version");
  writer.string(report.app_version);
  writer.key("channel");
  write_enum(writer, report.channel);
  writer.key("os");
  write_enum(writer, report.os);
  writer.key("os_version");
  writer.string(report.os_version);
  writer.key("arch");
  write_enum(writer, report.arch);
  writer.key("process");
  write_enum(writer, report.process);
  writer.key("renderer");
  write_enum(writer, report.renderer);
  writer.key("sandbox");
  write_array(writer, report.sandbox, [](json::Writer& w, SandboxLayerName layer) { write_enum(w, layer); });
  writer.key("uptime");
  write_enum(writer, report.uptime);
  writer.key("kind");
  write_enum(writer, report.kind);
  writer.key("reason");
  writer.string(report.reason);
  writer.key("location");
  if (report.location) {
    write_json(writer, *report.location);
  } else {
    writer.null();
  }
  writer.key("frames");
  write_array(writer, report.frames, [](json::Writer& w, const Frame& frame) {
    std::visit([&](const auto& f) { write_json(w, f); }, frame);
  });
  writer.key("modules");
  write_array(writer, report.modules, [](json::Writer& w, const Module& m) { write_json(w, m); });
  if (report.native) {
    writer.key("native");
    write_json(writer, *report.native);
  }
  writer.end_object();
}

std::optional<Report> read_crash_report_file(const std::filesystem::path& file) {
  return load_stored_json<Report>(file, kCrashReportName);
}

}  // namespace osmirapdf::desktop
