#pragma once

// A fuzz target's entry. The targets that link the same libraries share one program
// (fuzz/CMakeLists.txt), whose sources compile as one unit: each target adds its entry
// under its name, and the program runs the target it is called by, fuzz-NAME being a
// link to it. Each target keeps its own code in a namespace of its own.
//
//   OSMIRA_FUZZ_TARGET(parser)(const std::uint8_t* data, std::size_t size) { ... }

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace osmirapdf::fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

// Adds a target to its program; true, so that a constant can hold the call.
bool add_target(std::string_view name, Entry entry);

}  // namespace osmirapdf::fuzz

#define OSMIRA_FUZZ_TARGET(name)                                    \
  int name##_one_input(const std::uint8_t* data, std::size_t size); \
  [[maybe_unused]] const bool name##_added =                        \
      ::osmirapdf::fuzz::add_target(#name, &name##_one_input);      \
  int name##_one_input
