#pragma once

// The bounds of wire_shapes.def, which the front end is given from the same rows: the
// sources that enforce them assert at compile time that they are the ones it keeps to.

#include <array>
#include <cstdint>
#include <string_view>

namespace osmirapdf::desktop::wire {

struct Limit {
  std::string_view name;
  std::uint64_t value;
};

inline constexpr std::array kLimits = {
#define OSMIRA_RECORD(name, fields)
#define OSMIRA_EVENT(name, payload)
#define OSMIRA_LIMIT(name, value) Limit{#name, value},
#include "commands/wire_shapes.def"
#undef OSMIRA_LIMIT
#undef OSMIRA_EVENT
#undef OSMIRA_RECORD
};

// The bound of this name; a name the rows lack fails to compile where it is asserted.
consteval std::uint64_t limit(std::string_view name) {
  for (const Limit& row : kLimits) {
    if (row.name == name) return row.value;
  }
  throw "wire_shapes.def has no such limit";
}

}  // namespace osmirapdf::desktop::wire
