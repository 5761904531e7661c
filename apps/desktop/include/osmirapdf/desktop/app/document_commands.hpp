#pragma once

// The front end's commands over the calling window's documents:
// - take_pending_opens: the window's front end is ready; what waited for it opens
//   and arrives as "open://document"; answers null at once.
// - unlock_document {doc, password}: the document's new record; a password that does
//   not open it rejects with wrong-password.
// - close_document {doc}: forgets it, tells the engine without waiting and stops
//   watching its file; answers null on the spot.
// - reload_document {doc}: reopens it from its file as a new document of the window
//   (reload_for_window), which learns of it from "document://reloaded"; null.
// unlock_document and reload_document wait for the engine, on the blocking pool. A
// document of another window is unknown-document.

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"

namespace osmirapdf::desktop {

void register_document_commands(CommandTable& table, StateRegistry& registry, WindowShell& shell);

}  // namespace osmirapdf::desktop
