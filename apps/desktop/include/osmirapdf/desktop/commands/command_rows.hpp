#pragma once

// The names of the program's commands and where each runs, from one list. The
// dispatcher handles these names and no other, compared byte for byte.

#include <span>
#include <string_view>

namespace osmirapdf::desktop {

// sync: answered on the thread that delivers the call; async: moved whole into one
// job of the blocking pool before any argument is read.
enum class CommandMode { sync, async };

struct CommandRow {
  std::string_view name;
  CommandMode mode;
};

// Every command, in byte order of the names.
std::span<const CommandRow> command_rows();

// The row of exactly this name; null for any other text.
const CommandRow* find_command_row(std::string_view name);

}  // namespace osmirapdf::desktop
