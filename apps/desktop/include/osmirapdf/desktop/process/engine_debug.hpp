#pragma once

// The debug text of the engine's records, for the notes that show a reply nobody
// expected: the kind's name, then its fields as " { name: value, … }" ("Opened {
// req: ReqId(3), doc: DocId(1), page_count: 2, … }"). Request and document numbers
// print as ReqId(…) and DocId(…), texts quoted, lists in brackets, optional values
// as None or Some(…). A frame's body is never part of it.

#include <span>
#include <string>

#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/records/save.hpp"

namespace osmirapdf::desktop {

std::string debug_text(const protocol::EngineEvent& event);
// For an answer to a save that the job did not expect.
std::string debug_text(const records::SaveAnswer& answer);

// The protections a Ready reports, for the start note: the layers' texts
// (protocol::sandbox_layer_name) in the engine's order, joined by single spaces,
// or "none" for an empty list.
std::string sandbox_report(std::span<const protocol::SandboxLayer> layers);

}  // namespace osmirapdf::desktop
