#pragma once

// Landlock through its three system calls. The ruleset handles every file-system
// right this table knows, as far as the kernel's ABI has them, and holds no rule: a
// process restricted to it can open, create, remove, rename, truncate or execute
// nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "osmirapdf/protocol/events.hpp"

namespace osmirapdf::engine::detail {

// The file-system rights by the ABI version that brought them: bits 0 to 12 with
// version 1, REFER (13) with 2, TRUNCATE (14) with 3, IOCTL_DEV (15) with 5 and
// RESOLVE_UNIX (16) with 9.
inline constexpr std::uint64_t kLandlockAllRights = (std::uint64_t{1} << 17) - 1;
[[nodiscard]] std::uint64_t landlock_rights_of_abi(int abi);

// The kernel as the Landlock step sees it; the tests answer in its place.
class LandlockKernel {
 public:
  virtual ~LandlockKernel() = default;
  // The ABI version, or the error of asking for it.
  [[nodiscard]] virtual std::expected<int, std::error_code> abi_version() = 0;
  // Creates a ruleset that handles these rights and restricts the process to it.
  [[nodiscard]] virtual std::expected<void, std::string> restrict_self(std::uint64_t rights) = 0;
};

// The kernel this process runs on.
[[nodiscard]] LandlockKernel& running_kernel();

struct LandlockOutcome {
  std::optional<protocol::layer::Landlock> layer;  // when enforced, fully or in part
  std::optional<std::string> line;                 // for standard error, when off
};

// Never fails: a kernel without Landlock, or a failure on the way, leaves the layer
// out and says why.
[[nodiscard]] LandlockOutcome apply_landlock(LandlockKernel& kernel);

}  // namespace osmirapdf::engine::detail
