#pragma once

// Handing addresses and files to the desktop's own applications.

#include <expected>
#include <string>
#include <string_view>

namespace osmirapdf::desktop {

// The opener: an address the app may open outside itself, to the system's default
// application, without waiting; any other address is ignored.
void open_externally(std::string_view uri);

// The address to the system's default application, waiting for the launch; the
// refusal's text.
[[nodiscard]] std::expected<void, std::string> open_uri(const std::string& uri);

// Opens a path or an address with the desktop's default application, trying the
// launchers in turn; the error of the last one when none could be started.
[[nodiscard]] std::expected<void, std::string> open_with_desktop(std::string_view target);

}  // namespace osmirapdf::desktop
