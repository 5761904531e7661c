#pragma once

// The engine program's command line. Each option's value is the next argument, and
// a repeated option replaces the earlier value.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "osmirapdf/engine/sandbox/sandbox.hpp"

namespace osmirapdf::engine {

struct EngineOptions {
  std::optional<std::string> pdfium;  // the folder that holds libpdfium.so
  std::optional<std::string> crash_socket;
  std::optional<std::uint32_t> crash_server_pid;
  std::uint64_t memory_limit = kDefaultMemoryLimit;
  bool summarize_dump = false;
  bool sandbox_selftest = false;
};

// A number of the command line: plain decimal digits with one optional leading "+";
// none for an empty value, a lone sign, any other character, or a value over `max`.
[[nodiscard]] std::optional<std::uint64_t> read_option_number(std::string_view text,
                                                              std::uint64_t max);

// The arguments after the program's name. A failure is the line to write on standard
// error ("--pdfium needs a folder", "unknown argument -x", ...).
[[nodiscard]] std::expected<EngineOptions, std::string> parse_options(
    std::span<const std::string_view> args);

}  // namespace osmirapdf::engine
