#pragma once

// The toolkit's own messages on the terminal. GTK, GLib and the libraries under them
// warn on standard error about things a user can neither act on nor needs to know (a
// key pressed while a dialog's widget is not yet realized, a settings store with no
// session bus), which buried the program's own lines. They are kept off the terminal
// unless OSMIRA_TOOLKIT_MESSAGES=1 asks for them; fatal errors always pass.

#include <string_view>

namespace osmirapdf::desktop {

inline constexpr std::string_view kToolkitMessagesSwitch = "OSMIRA_TOOLKIT_MESSAGES";

// Installs the filter on GLib's log. Call it once, before GTK starts.
void filter_toolkit_messages();

}  // namespace osmirapdf::desktop
