/*
 * Reads the command line from left to right into one options value, stopping at the first argument
 * that is unknown or lacks a usable value. Numbers pass through a strict reader that takes decimal
 * digits with at most one leading plus sign. With no arguments the defaults stand, and an option
 * given twice keeps its last value.
 */
#include "osmirapdf/engine/entry/options.hpp"

#include <algorithm>
#include <limits>

#include "osmirapdf/syntax/number_text.hpp"

namespace osmirapdf::engine {

// "+7" gives 7, while "", "+", "-0", "++7" and "7 " give none. A value equal to max is still
// accepted.
std::optional<std::uint64_t> read_option_number(std::string_view text, std::uint64_t max) {
  // read_uint64 takes signs and nothing else of its own; the digits are checked here
  // so that "-0" and "+" stay malformed.
  const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto value = syntax::read_uint64(digits);
  if (!value || *value > max) return std::nullopt;
  return value;
}

std::expected<EngineOptions, std::string> parse_options(std::span<const std::string_view> args) {
  EngineOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view option = args[i];
    // Taking a value moves the loop's index past it, so it is not read again as an option.
    // Whatever follows is taken, even text that starts with dashes; at the end of the list there
    // is none.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (option == "--pdfium") {
      const auto folder = value();
      if (!folder) return std::unexpected("--pdfium needs a folder");
      options.pdfium = std::string(*folder);
    } else if (option == "--crash-socket") {
      const auto path = value();
      if (!path) return std::unexpected("--crash-socket needs a path");
      options.crash_socket = std::string(*path);
    } else if (option == "--crash-server-pid") {
      const auto text = value();
      const auto pid =
          text ? read_option_number(*text, std::numeric_limits<std::uint32_t>::max()) : std::nullopt;
      if (!pid) return std::unexpected("--crash-server-pid needs a number");
      // The cast loses nothing, since the reader has already refused numbers above the 32-bit
      // maximum.
      options.crash_server_pid = static_cast<std::uint32_t>(*pid);
    } else if (option == "--memory-limit") {
      const auto text = value();
      const auto bytes =
          text ? read_option_number(*text, std::numeric_limits<std::uint64_t>::max()) : std::nullopt;
      if (!bytes) return std::unexpected("--memory-limit needs a number of bytes");
      options.memory_limit = *bytes;
    } else if (option == "--summarize-dump") {
      options.summarize_dump = true;
    } else if (option == "--sandbox-selftest") {
      options.sandbox_selftest = true;
    } else {
      return std::unexpected("unknown argument " + std::string(option));
    }
  }
  return options;
}

}  // namespace osmirapdf::engine
