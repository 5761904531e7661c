/*
 * Handles the "edit_document" command: reads the document and the edit from the call's arguments,
 * passes them to an edit function, and returns its report as compact JSON. The edit function is a
 * parameter, and engine_edit_requester supplies the one that reaches the engine client.
 */
#include "osmirapdf/desktop/app/edit_commands.hpp"

#include <memory>
#include <utility>

#include "osmirapdf/desktop/args/edit_request_json.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/commands/engine_answers.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"

namespace osmirapdf::desktop {

CommandAnswer edit_document(const CommandCall& call, const EditRequestFn& edit_request) {
  auto doc = read_arg<protocol::DocId>(call.args, "doc", call.name);
  if (!doc) return std::unexpected(CommandFailure(std::move(doc).error()));
  // The edit's fields sit beside "doc" in the same object, so the whole argument object is passed.
  auto request = edit_request_from_json(call.args);
  if (!request) return std::unexpected(CommandFailure(std::move(request).error()));
  auto report = edit_request(call.window, *doc, std::move(*request));
  if (!report) return std::unexpected(CommandFailure(std::move(report).error()));
  return json::compact_text(*report);
}

void register_edit_commands(CommandTable& table, EditRequestFn edit_request) {
  // Handlers are copied for spawned calls; sharing makes those copies use one function object.
  auto shared = std::make_shared<const EditRequestFn>(std::move(edit_request));
  table.add("edit_document", [shared](const CommandCall& call) { return edit_document(call, *shared); });
}

EditRequestFn engine_edit_requester(const StateRegistry& registry) {
  return [&registry](std::string_view window, protocol::DocId doc,
                     protocol::EditRequest request) -> std::expected<records::EditReport, DesktopError> {
    // Looked up on each call, so the requester can be made before the engine client is registered.
    // The registry must outlive it.
    EngineClient* engines = registry.try_state<EngineClient>();
    if (engines == nullptr) return std::unexpected(desktop_error::UnknownDocument{});
    return edit_request(*engines, window, doc, std::move(request));
  };
}

}  // namespace osmirapdf::desktop
