// Drives the command bridge over arbitrary calls from a page: every call gets exactly
// one answer, and that answer is always one JSON object the page's bootstrap can read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_target.hpp"
#include "osmirapdf/desktop/app/app_commands.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/json/parse.hpp"

namespace bridge_fuzz {

namespace {

using namespace osmirapdf;
using namespace osmirapdf::desktop;

const CommandTable& table() {
  static const CommandTable made = [] {
    CommandTable commands;
    register_app_commands(
        commands,
        AppCommandHooks{.preferences = [](std::string_view) { return Preferences{}; },
                        .set_preferences = [](std::string_view, const Preferences&)
                            -> std::expected<void, DesktopError> { return {}; },
                        .app_info = [] { return AppInfo{.version = "1", .webview_version = "2.50.6"}; }},
        std::nullopt);
    return commands;
  }();
  return made;
}

}  // namespace

OSMIRA_FUZZ_TARGET(bridge)(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const std::string answer = answer_bridge_call(table(), "main", "osmira-app://localhost/index.html", message);
  auto read = json::parse(answer);
  if (!read || read->as_object() == nullptr || read->as_object()->size() != 1) std::abort();
  return 0;
}

}  // namespace bridge_fuzz
