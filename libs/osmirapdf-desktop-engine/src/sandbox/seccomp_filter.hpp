#pragma once

#include <expected>
#include <string>

#include "osmirapdf/engine/sandbox/syscall_rules.hpp"

namespace osmirapdf::engine::detail {

// Compiles the filter for x86-64 and installs it for every thread of the process:
// no-new-privileges first, then the filter with thread synchronisation, so threads
// started later inherit it. The failure is the filter's own error text.
[[nodiscard]] std::expected<void, std::string> install_filter(const SyscallFilter& filter);

}  // namespace osmirapdf::engine::detail
