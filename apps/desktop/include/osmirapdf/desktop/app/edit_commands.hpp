#pragma once

// The edit_document command: one change to a document, or one step through its edit
// history, carried to the engine of the document's window. The request and wait
// belong to the engine client; this reads the call and answers the engine's report.

#include <expected>
#include <functional>
#include <string_view>

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace osmirapdf::desktop {

// Sends the edit to the engine of the calling window and waits for its report. It
// refuses a document the window does not own before sending anything; the request,
// a password with it, is wiped when released, sent or not.
using EditRequestFn = std::function<std::expected<records::EditReport, DesktopError>(
    std::string_view window, protocol::DocId doc, protocol::EditRequest request)>;

// edit_document {doc, request}: an argument that does not read rejects the call
// before any request; otherwise the engine's report as JSON, its two JSON texts
// parsed and one that does not parse left out. Blocks for as long as the edit
// takes, so it runs on a blocking thread.
CommandAnswer edit_document(const CommandCall& call, const EditRequestFn& edit_request);

void register_edit_commands(CommandTable& table, EditRequestFn edit_request);

// The edit request of the program's EngineClient; none registered: every document is
// unknown.
EditRequestFn engine_edit_requester(const StateRegistry& registry);

}  // namespace osmirapdf::desktop
