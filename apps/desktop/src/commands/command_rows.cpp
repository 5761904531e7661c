/*
 * Builds the table of commands from commands.def at compile time and finds a row by its name. The
 * lookup is a binary search, so it depends on the sorted order asserted below.
 */
#include "osmirapdf/desktop/commands/command_rows.hpp"

#include <algorithm>
#include <array>

namespace osmirapdf::desktop {
namespace {

constexpr std::array kRows = {
#define OSMIRA_COMMAND(name, mode, arguments, answer) CommandRow{#name, CommandMode::mode},
#include "commands/commands.def"
#undef OSMIRA_COMMAND
};

static_assert(std::ranges::is_sorted(kRows, {}, &CommandRow::name), "commands.def lists the names in byte order");
static_assert(std::ranges::adjacent_find(kRows, {}, &CommandRow::name) == kRows.end(),
              "commands.def names each command once");

}  // namespace

std::span<const CommandRow> command_rows() { return kRows; }

const CommandRow* find_command_row(std::string_view name) {
  // The first row not less than the name may be another command or the end, hence both checks
  // before it is returned.
  const auto* found = std::ranges::lower_bound(kRows, name, {}, &CommandRow::name);
  return found != kRows.end() && found->name == name ? found : nullptr;
}

}  // namespace osmirapdf::desktop
