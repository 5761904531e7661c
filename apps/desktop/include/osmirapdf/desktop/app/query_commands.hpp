#pragma once

// The read-only commands over a document of the calling window, each one request to
// its engine, run on the blocking pool:
// - page_boxes {doc, index}, label_ranges, outline, named_destination {doc, name},
//   named_destinations, initial_view, attachments, xmp_packet, page_text {doc,
//   index}, attachment_limit, attachment_checksum {doc, id}, would_violate {doc,
//   log}: the engine's JSON answer as one JSON string, byte for byte as the engine
//   wrote it;
// - document_properties {doc}: the engine's properties answer, the same way;
// - page_info {doc}: the page records [{id, width, height, rotate}];
// - add_source {doc, source}: another document of the window as a source of pages,
//   {id, pages}.
// A document of another window is unknown-document, and nothing is sent.

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"

namespace osmirapdf::desktop {

void register_query_commands(CommandTable& table, const StateRegistry& registry);

}  // namespace osmirapdf::desktop
