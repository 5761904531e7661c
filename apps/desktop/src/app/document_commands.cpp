#include "osmirapdf/desktop/app/document_commands.hpp"

#include <string>
#include <utility>

#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/windows/watch_reactions.hpp"

namespace osmirapdf::desktop {
namespace {

using protocol::DocId;
using Answer = std::expected<std::string, DesktopError>;

// The password is a view of the call's own argument, which is wiped when the call
// is released; the engine client copies it only once the document proved the
// window's.
Answer unlock_document(std::string_view window, EngineClient& engines, DocId doc, std::string_view password) {
  auto unlocked = request_unlock(engines, window, doc, password);
  if (!unlocked) return std::unexpected(std::move(unlocked).error());
  return json::compact_text(*unlocked);
}

// Sends the close without waiting for the engine, so it is answered on the spot.
Answer close_window_document(const StateRegistry& registry, EngineClient& engines, std::string_view window, DocId doc) {
  if (auto closed = close_document(registry, engines, window, doc); !closed)
    return std::unexpected(std::move(closed).error());
  return std::string("null");
}

// The window learns the new document from "document://reloaded".
Answer reload_document(const StateRegistry& registry, EventSink& events, std::string_view window, DocId doc) {
  if (auto reloaded = reload_for_window(registry, events, window, doc); !reloaded) {
    return std::unexpected(std::move(reloaded).error());
  }
  return std::string("null");
}

}  // namespace

void register_document_commands(CommandTable& table, StateRegistry& registry, WindowShell& shell) {
  table.add("take_pending_opens", [&registry, &shell](const CommandCall& call) -> CommandAnswer {
    take_pending_opens(registry, shell, call.window);
    return std::string("null");
  });
  table.add("unlock_document", bind_command(registry, unlock_document, calling_window, injected<EngineClient>,
                                            arg<DocId>("doc"), arg<std::string_view>("password")));
  table.add("close_document", bind_command(
                                  registry,
                                  [&registry](std::string_view window, EngineClient& engines, DocId doc) {
                                    return close_window_document(registry, engines, window, doc);
                                  },
                                  calling_window, injected<EngineClient>, arg<DocId>("doc")));
  table.add("reload_document", bind_command(
                                   registry,
                                   [&registry, &shell](std::string_view window, DocId doc) {
                                     return reload_document(registry, shell, window, doc);
                                   },
                                   calling_window, arg<DocId>("doc")));
}

}  // namespace osmirapdf::desktop
