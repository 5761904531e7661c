#pragma once

// Handing work to the main thread, where GTK may be used: the shell's operation, as
// the core takes it.

#include <expected>
#include <functional>

#include "osmirapdf/desktop/error/error.hpp"

namespace osmirapdf::desktop {

// Runs the task on the main thread (at once when called there); fails once the
// event loop has ended.
using MainThreadPost = std::function<std::expected<void, ShellError>(std::function<void()> task)>;

}  // namespace osmirapdf::desktop
