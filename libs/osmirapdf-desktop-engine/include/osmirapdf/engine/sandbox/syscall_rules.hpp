#pragma once

// The engine's system-call filters as data: three filters for x86-64 that the kernel
// runs on every call, taking the most severe outcome (kill before an error return
// before allowing). Built here, compiled and installed by the sandbox.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace osmirapdf::engine {

namespace outcome {
struct Allow {
  friend bool operator==(Allow, Allow) = default;
};
struct Fail {
  int error = 0;  // the errno the call returns
  friend bool operator==(Fail, Fail) = default;
};
struct KillProcess {
  friend bool operator==(KillProcess, KillProcess) = default;
};
}  // namespace outcome

using SyscallOutcome = std::variant<outcome::Allow, outcome::Fail, outcome::KillProcess>;

// One test of a whole 64-bit argument: (argument & mask) == value.
struct ArgTest {
  unsigned arg = 0;
  std::uint64_t mask = ~std::uint64_t{0};
  std::uint64_t value = 0;
  friend bool operator==(const ArgTest&, const ArgTest&) = default;
};

// The tests of one condition, all of which must hold (on distinct arguments).
using Condition = std::vector<ArgTest>;

struct SyscallRule {
  int number = 0;
  // The rule applies when any condition holds; a rule without conditions always does.
  std::vector<Condition> conditions;
  friend bool operator==(const SyscallRule&, const SyscallRule&) = default;
};

struct SyscallFilter {
  SyscallOutcome fallback;  // for the calls no rule names, or whose conditions all fail
  SyscallOutcome outcome;   // for the calls of the rules
  std::vector<SyscallRule> rules;
};

// The connection to the crash monitor, which the main filter lets the crash handler use.
struct CrashLink {
  int socket_fd = -1;
  std::uint32_t server_pid = 0;
};

// The denial filter (file-system calls fail with EACCES), the clone3 filter (ENOSYS,
// so that thread creation falls back to clone) and the main filter (everything not
// allowed kills the process). The engine's own process id, for tgkill, is read here.
[[nodiscard]] std::array<SyscallFilter, 3> sandbox_syscall_rules(std::optional<CrashLink> link);

}  // namespace osmirapdf::engine
