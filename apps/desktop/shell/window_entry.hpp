#pragma once

// The entry of the window program, the shared library that holds the shell: the
// executable looks it up by this name once it has loaded the library, and hands it
// the process's arguments as main got them. It returns the exit code, or ends the
// process from the event loop.

extern "C" int osmirapdf_desktop_window_main(int argc, char** argv);

namespace osmirapdf::desktop {

inline constexpr const char* kWindowEntryName = "osmirapdf_desktop_window_main";
using WindowEntry = decltype(&osmirapdf_desktop_window_main);

}  // namespace osmirapdf::desktop
