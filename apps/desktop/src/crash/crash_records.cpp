/*
 * Writes crash settings, questions, source locations and modules as JSON objects through a
 * json::Writer the caller passes in. Each function opens one object, writes its keys in a fixed
 * order and closes it again, so a record can stand alone or be nested as the value of the key its
 * caller has just written.
 */
#include "osmirapdf/desktop/crash_records.hpp"

#include "osmirapdf/desktop/json_text.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::desktop {

// The choice becomes a state name, and only the asked state carries a second key: Asked with send
// true gives state asked and send true, while NotAsked gives state notAsked alone.
void consent::write_json(json::Writer& writer, const ConsentState& consent) {
  writer.begin_object();
  writer.key("state");
  std::visit(syntax::Overloaded{
                 [&](const NotAsked&) { writer.string("notAsked"); },
                 [&](const Asked& asked) {
                   writer.string("asked");
                   writer.key("send");
                   writer.boolean(asked.send);
                 },
                 [&](const Always&) { writer.string("always"); },
             },
             consent);
  writer.end_object();
}

void write_json(json::Writer& writer, const CrashSettings& settings) {
  writer.begin_object();
  writer.key("consent");
  write_json(writer, settings.consent);
  writer.end_object();
}

void write_json(json::Writer& writer, const CrashSettingsState& state) {
  writer.begin_object();
  writer.key("enabled");
  writer.boolean(state.enabled);
  writer.key("available");
  writer.boolean(state.available);
  writer.end_object();
}

void write_json(json::Writer& writer, const CrashQuestion& question) {
  writer.begin_object();
  writer.key("id");
  writer.string(question.id);
  writer.key("process");
  write_enum(writer, question.process);
  writer.key("report");
  // The report is already JSON text and goes in as a string value, so a reader has to parse it a
  // second time to reach its fields.
  writer.string(question.report);
  writer.end_object();
}

void write_json(json::Writer& writer, const Location& location) {
  writer.begin_object();
  writer.key("file");
  writer.string(location.file);
  writer.key("line");
  writer.number(std::uint64_t{location.line});
  writer.key("column");
  writer.number(std::uint64_t{location.column});
  writer.end_object();
}

void write_json(json::Writer& writer, const Module& module) {
  writer.begin_object();
  writer.key("name");
  writer.string(module.name);
  writer.key("version");
  write_optional_string(writer, module.version);
  writer.key("debug_id");
  write_optional_string(writer, module.debug_id);
  writer.end_object();
}

}  // namespace osmirapdf::desktop
