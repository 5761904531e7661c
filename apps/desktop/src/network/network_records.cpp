/*
 * Writes network entries and logs as JSON by passing both to the shared record writer.
 */
#include "osmirapdf/desktop/network/network_records.hpp"

#include "osmirapdf/json/record_writer.hpp"

namespace osmirapdf::desktop {

void write_json(json::Writer& writer, const NetworkEntry& entry) { json::write_record(writer, entry); }

void write_json(json::Writer& writer, const NetworkLog& log) { json::write_record(writer, log); }

}  // namespace osmirapdf::desktop
