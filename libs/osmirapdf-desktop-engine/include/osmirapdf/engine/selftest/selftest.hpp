#pragma once

// The engine's sandbox self-test, built only when the build asks for it: it applies
// the sandbox, prints the layers and the address-space limit, checks that file access
// is refused and clone3 answers ENOSYS, starts a thread, then makes the one call that
// OSMIRA_PDF_SANDBOX_SELFTEST_CALL names, so that a caller sees the sandbox end the
// process for it. Builds without it only refuse.

#include <string_view>

#include "osmirapdf/engine/sandbox/sandbox.hpp"

namespace osmirapdf::engine {

inline constexpr std::string_view kSelftestRefusal =
    "this engine was built without the selftest (feature `selftest`)";
inline constexpr std::string_view kSelftestCallVariable = "OSMIRA_PDF_SANDBOX_SELFTEST_CALL";

// The calls the variable can name: "fork", "execve", "socket", "thread-socket" (from a
// thread started afterwards), "mmap-exec", "mprotect-exec", "sendmsg" (on standard
// output), "prlimit-set" (all of which the sandbox kills), "sendmsg-crash" (one byte
// on the crash socket, allowed), "panic" (the panic hook, which aborts) and "wait"
// (reads standard input to its end, for a look at the confined process).
[[nodiscard]] bool sandbox_selftest_built();

// Prints to standard output; gives the exit code: 0 when every check held and the
// named call (if any) returned as it should, 1 otherwise.
[[nodiscard]] int run_sandbox_selftest(const SandboxConfig& config);

}  // namespace osmirapdf::engine
