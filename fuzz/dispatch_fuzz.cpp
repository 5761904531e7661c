// Drives the dispatcher over arbitrary command names and argument bytes, every row
// bound to a body over fake states that reads arguments and answers, fails or throws;
// the jobs of async rows are run or dropped as the input says. Every handled call gets
// exactly one answer once its job has ended, run or dropped; an unhandled one is left
// to its caller unanswered.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/commands/command_rows.hpp"

namespace dispatch_fuzz {

namespace {

using namespace osmirapdf;
using namespace osmirapdf::desktop;

struct FakeState {
  std::uint32_t calls = 0;
};

std::expected<std::string, DesktopError> body(std::string_view window, FakeState& state, std::uint32_t doc,
                                              std::optional<std::string> text) {
  ++state.calls;
  switch (doc % 3) {
    case 0: return std::string(text ? "\"t\"" : "null");
    case 1: return std::unexpected(desktop_error::UnknownDocument{});
    default: throw std::runtime_error(std::string(window));
  }
}

struct Fixture {
  Fixture() {
    registry.manage(std::make_shared<FakeState>());
    for (const CommandRow& row : command_rows()) {
      table.add(row.name, bind_command(registry, body, calling_window, injected<FakeState>, arg<std::uint32_t>("doc"),
                                       arg<std::optional<std::string>>("text")));
    }
  }
  StateRegistry registry;
  CommandTable table;
};

}  // namespace

OSMIRA_FUZZ_TARGET(dispatch)(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (size < 2) return 0;
  // The first byte: a listed name (below the row count), or the next bytes up to a
  // zero as the name; the second: which jobs run. The rest is the argument text.
  const auto rows = command_rows();
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string name;
  if (data[0] < rows.size()) {
    name = std::string(rows[data[0]].name);
  } else {
    const std::size_t end = std::min(input.find('\0'), input.size());
    name = std::string(input.substr(0, end));
    input.remove_prefix(std::min(end + 1, input.size()));
  }
  auto args = CommandArgs::parse(input);
  if (!args) args = CommandArgs::bytes_payload({data, data + size});

  int answers = 0;
  std::vector<std::function<void()>> jobs;
  {
    Invocation invocation{.window = "main", .name = name, .args = std::move(*args),
                          .reply = std::make_shared<CommandReply>([&answers](std::string) { ++answers; })};
    const bool handled =
        dispatch_command(fixture.table, std::move(invocation), [&jobs](std::function<void()> job) {
          jobs.push_back(std::move(job));
        });
    if (handled != (find_command_row(name) != nullptr)) std::abort();
    // Not handled: the caller answers, as the bridge answers "not found".
    if (!handled) invocation.reply->answer("not found");
  }
  const bool run = (data[1] & 1) != 0;
  for (auto& job : jobs) {
    if (run) job();
  }
  jobs.clear();
  if (answers != 1) std::abort();
  return 0;
}

}  // namespace dispatch_fuzz
