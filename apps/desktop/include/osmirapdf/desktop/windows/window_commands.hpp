#pragma once

// The front end's window commands, each answered for the calling window:
// - new_window: the new window's label; close_window: null, the close going through
//   the window's close guard; window_list: the other windows, in window order;
//   set_window_title {name}: null.
// - move_tab {doc, to, view}: the target window's label; take_pending_tabs: null, the
//   waiting moved tabs arriving as "tab://arrived".
// - tab_drag_start {doc}, tab_drag_cancel {doc}: null at once; tab_drag_end {doc,
//   view, outside}: the label of the window that took the tab, or null.

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/windows/tab_drag.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"

namespace osmirapdf::desktop {

// The move's engine and watch steps over the registry's EngineClient and Watcher.
TabMover engine_tab_mover(const StateRegistry& registry);

// The registry, the context's shell and windows, and the drag state outlive the table.
void register_window_commands(CommandTable& table, const StateRegistry& registry, const WindowContext& context,
                              TabDrag& drag, TabMover mover);

}  // namespace osmirapdf::desktop
