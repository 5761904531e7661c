#include "osmirapdf/desktop/network_records.hpp"

#include "osmirapdf/desktop/json_text.hpp"

namespace osmirapdf::desktop {

void write_json(json::Writer& writer, const NetworkEntry& entry) {
  writer.begin_object();
  writer.key("kind");
  write_enum(writer, entry.kind);
  writer.key("host");
  writer.string(entry.host);
  writer.key("timeMs");
  writer.number(entry.time_ms);
  writer.key("outcome");
  write_enum(writer, entry.outcome);
  writer.key("bytes");
  writer.number(entry.bytes);
  writer.end_object();
}

void write_json(json::Writer& writer, const NetworkLog& log) {
  writer.begin_object();
  writer.key("seq");
  writer.number(log.seq);
  writer.key("storeBuild");
  writer.boolean(log.store_build);
  writer.key("entries");
  write_array(writer, log.entries, [](json::Writer& w, const NetworkEntry& e) { write_json(w, e); });
  writer.end_object();
}

}  // namespace osmirapdf::desktop
