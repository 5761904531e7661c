/*
 * Asks the kernel for its Landlock version, turns that into the set of file-system rights this
 * version knows, and restricts the process to a ruleset that handles them all. apply_landlock
 * drives the steps through the LandlockKernel interface, and SystemLandlock carries them out as
 * raw system calls. Any failure becomes a line of text instead of an error, so the caller can go
 * on without this layer.
 */
#include "sandbox/landlock.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fmt/format.h>

namespace osmirapdf::engine::detail {

namespace {

constexpr long kCreateRuleset = 444;
constexpr long kRestrictSelf = 446;
// With this flag, a null attribute and size 0, the create call returns the ABI version and makes
// no descriptor.
constexpr std::uint32_t kCreateRulesetVersion = 1;

// The first member of the kernel's ruleset attribute; the kernel accepts the shorter
// record from every ABI version on.
struct RulesetAttr {
  std::uint64_t handled_access_fs = 0;
};

std::error_code last_error() { return {errno, std::system_category()}; }

class SystemLandlock final : public LandlockKernel {
 public:
  std::expected<int, std::error_code> abi_version() override {
    const long version = ::syscall(kCreateRuleset, nullptr, 0, kCreateRulesetVersion);
    if (version < 0) return std::unexpected(last_error());
    return static_cast<int>(version);
  }

  std::expected<void, std::string> restrict_self(std::uint64_t rights) override {
    // No rule is added between creating the ruleset and applying it, so every right it handles is
    // denied everywhere.
    const RulesetAttr attr{rights};
    const long ruleset = ::syscall(kCreateRuleset, &attr, sizeof attr, 0);
    if (ruleset < 0) {
      return std::unexpected("creating the ruleset failed: " + last_error().message());
    }
    const long restricted = ::syscall(kRestrictSelf, ruleset, 0);
    // Taken before the close, which could overwrite errno.
    const std::error_code error = last_error();
    ::close(static_cast<int>(ruleset));
    if (restricted < 0) return std::unexpected("restricting the process failed: " + error.message());
    return {};
  }
};

}  // namespace

// Rights add up by version. ABI 4 brings no file-system right, so it gives the same bits 0 to 14
// as ABI 3; ABI 9 gives bits 0 to 16, which is kLandlockAllRights. The kernel refuses a ruleset
// with bits it doesn't know, hence the steps.
std::uint64_t landlock_rights_of_abi(int abi) {
  std::uint64_t rights = 0;
  if (abi >= 1) rights |= (std::uint64_t{1} << 13) - 1;
  if (abi >= 2) rights |= std::uint64_t{1} << 13;
  if (abi >= 3) rights |= std::uint64_t{1} << 14;
  if (abi >= 5) rights |= std::uint64_t{1} << 15;
  if (abi >= 9) rights |= std::uint64_t{1} << 16;
  return rights;
}

LandlockKernel& running_kernel() {
  static SystemLandlock kernel;
  return kernel;
}

LandlockOutcome apply_landlock(LandlockKernel& kernel) {
  const auto abi = kernel.abi_version();
  if (!abi) {
    const int error = abi.error().value();
    // A kernel built without Landlock answers ENOSYS, one with it disabled at boot EOPNOTSUPP.
    if (error == ENOSYS || error == EOPNOTSUPP) {
      return {std::nullopt, "Landlock is off: the kernel doesn't enforce it"};
    }
    return {std::nullopt, "Landlock is off: asking for its version failed: " + abi.error().message()};
  }
  if (*abi < 1) return {std::nullopt, "Landlock is off: the kernel doesn't enforce it"};
  const std::uint64_t rights = landlock_rights_of_abi(*abi);
  if (auto restricted = kernel.restrict_self(rights); !restricted) {
    return {std::nullopt, "Landlock is off: " + restricted.error()};
  }
  // Capped before narrowing, since 256 would otherwise become 0.
  const auto version = static_cast<std::uint8_t>(std::min(*abi, int{std::numeric_limits<std::uint8_t>::max()}));
  return {protocol::layer::Landlock{version, rights == kLandlockAllRights}, std::nullopt};
}

}  // namespace osmirapdf::engine::detail
