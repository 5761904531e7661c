/*
 * Turns the updater's status, its info snapshot and its settings into JSON through a streaming
 * writer, so each key must be followed directly by its value. The status object is nested inside
 * the info object, while the settings leave their layout to a generic record writer.
 */
#include "osmirapdf/desktop/update_records.hpp"

#include "osmirapdf/desktop/json_text.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::desktop {

// Writes an object whose "state" names the alternative; only downloading and ready add members. A
// new alternative without a handler here does not compile.
void update_status::write_json(json::Writer& writer, const UpdateStatus& status) {
  writer.begin_object();
  writer.key("state");
  std::visit(syntax::Overloaded{
                 [&](Idle) { writer.string("idle"); },
                 [&](Checking) { writer.string("checking"); },
                 [&](const Downloading& d) {
                   writer.string("downloading");
                   writer.key("version");
                   writer.string(d.version);
                   writer.key("percent");
                   write_optional_number(writer, d.percent);
                 },
                 [&](const Ready& r) {
                   writer.string("ready");
                   writer.key("version");
                   writer.string(r.version);
                   writer.key("notes");
                   write_optional_string(writer, r.notes);
                 },
                 [&](Failed) { writer.string("failed"); },
             },
             status);
  writer.end_object();
}

void write_json(json::Writer& writer, const UpdateInfo& info) {
  writer.begin_object();
  writer.key("state");
  // Argument-dependent lookup finds the overload in update_status. The value is itself an object,
  // so a reader sees {"state":{"state":"idle"},...}.
  write_json(writer, info.state);
  writer.key("current");
  writer.string(info.current);
  writer.key("channel");
  write_enum(writer, info.channel);
  writer.key("nightly");
  writer.boolean(info.nightly);
  writer.key("enabled");
  writer.boolean(info.enabled);
  writer.key("off");
  write_enum(writer, info.off);
  writer.key("managed");
  writer.boolean(info.managed);
  writer.key("canCheck");
  writer.boolean(info.can_check);
  writer.key("stableAvailable");
  writer.boolean(info.stable_available);
  writer.key("lastChecked");
  write_optional_number(writer, info.last_checked);
  writer.end_object();
}

// The member names come from the record's own description, not from this function.
void write_json(json::Writer& writer, const UpdateSettings& settings) { json::write_record(writer, settings); }

}  // namespace osmirapdf::desktop
