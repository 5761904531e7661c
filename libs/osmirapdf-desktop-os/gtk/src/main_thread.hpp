#pragma once

#include <glib.h>

namespace osmirapdf::os {

// GTK may be used only on the thread that runs GLib's default main context.
inline bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

}  // namespace osmirapdf::os
