#pragma once

// The front end's commands over the calling window's documents:
// - take_pending_opens: the window's front end is ready; what waited for it opens
//   and arrives as "open://document"; answers null at once.
// - unlock_document {doc, password}: the document's new record; a password that does
//   not open it rejects with wrong-password.
// - close_document {doc}: closes it in the engine and forgets it; answers null.
// The two that reach the engine run on the blocking pool. A document of another
// window is unknown-document.

#include "osmirapdf/desktop/bridge.hpp"
#include "osmirapdf/desktop/state_registry.hpp"

namespace osmirapdf::desktop {

void register_document_commands(CommandTable& table, StateRegistry& registry);

}  // namespace osmirapdf::desktop
