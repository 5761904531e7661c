/*
 * Locks the engine process down in a fixed order: it checks that the process has one thread and no
 * unexpected descriptors, gives up new privileges, applies Landlock, limits the address space and
 * installs the system call filters last. start_sandbox is the entry that may skip all this in a
 * debug build; apply_sandbox does the work and returns the layers it reports as in force. Each
 * step but Landlock ends the sequence with a SandboxError when it fails. Steps already taken
 * aren't rolled back.
 */
#include "osmirapdf/engine/sandbox/sandbox.hpp"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "osmirapdf/engine/sandbox/syscall_rules.hpp"
#include "osmirapdf/protocol/crash.hpp"
#include "osmirapdf/protocol/fd_stream.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"
#include "sandbox/landlock.hpp"
#include "sandbox/seccomp_filter.hpp"

namespace osmirapdf::engine {

namespace {

std::error_code errno_code() { return {errno, std::system_category()}; }

// The names of a /proc folder's entries, "." and ".." left out.
std::expected<std::vector<std::string>, std::error_code> list_folder(const char* path) {
  DIR* folder = ::opendir(path);
  if (folder == nullptr) return std::unexpected(errno_code());
  // Closes the folder on every way out. On the error return below, the error is built from errno
  // before this guard runs closedir.
  const syntax::ScopeGuard close([folder] { ::closedir(folder); });
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) break;
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return std::unexpected(errno_code());
  return names;
}

// The task folder has one entry per thread. Landlock restricts the calling thread and those it
// starts later, so a thread already running beside it would stay outside that layer.
std::expected<void, SandboxError> check_alone() {
  auto threads = list_folder("/proc/self/task");
  if (!threads) return std::unexpected(SandboxError::system("listing /proc/self/task", threads.error()));
  if (threads->size() >= 2) return std::unexpected(SandboxError::threads(threads->size()));
  return {};
}

std::expected<void, SandboxError> check_descriptors(std::optional<int> crash_socket) {
  auto entries = list_folder("/proc/self/fd");
  if (!entries) return std::unexpected(SandboxError::system("listing /proc/self/fd", entries.error()));
  // Counts what is open besides 0 to 2 and the crash socket, including the descriptor that
  // list_folder had open while it read. With 0, 1, 2, crash socket 5 and the listing's 3 the count
  // is 1 and passes; an extra 7 makes it 2, reported as 1 inherited descriptor.
  std::size_t count = 0;
  for (const std::string& name : *entries) {
    const auto number = syntax::read_int64(name);
    if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::int32_t>::max()) {
      continue;
    }
    const auto fd = static_cast<int>(*number);
    // An empty crash_socket compares unequal to every descriptor, so without a crash socket
    // nothing beyond 2 is exempt.
    if (fd <= 2 || fd == crash_socket) continue;
    ++count;
  }
  // The listing holds one descriptor of its own.
  if (count >= 2) return std::unexpected(SandboxError::descriptors(count - 1));
  return {};
}

std::expected<void, SandboxError> limit_address_space(std::uint64_t memory_limit) {
  // From 2^63 on, doubling would overflow 64 bits, and 2^63 itself would wrap to a limit of 0, so
  // no limit is set.
  if (memory_limit >= std::uint64_t{1} << 63) return {};
  // Soft and hard limit are the same, so an unprivileged process can't raise the soft one again.
  const rlimit limit{memory_limit * 2, memory_limit * 2};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) {
    return std::unexpected(SandboxError::system("setrlimit(RLIMIT_AS)", errno_code()));
  }
  return {};
}

void write_line(std::string line) {
  line.push_back('\n');
  (void)protocol::standard_error_writer().write_all(line);
}

}  // namespace

SandboxError SandboxError::system(std::string what, std::error_code error) {
  return SandboxError(Kind::System, std::move(what), error, 0);
}
SandboxError SandboxError::threads(std::size_t count) { return SandboxError(Kind::Threads, {}, {}, count); }
SandboxError SandboxError::descriptors(std::size_t count) {
  return SandboxError(Kind::Descriptors, {}, {}, count);
}
SandboxError SandboxError::seccomp(std::string filter_error) {
  return SandboxError(Kind::Seccomp, std::move(filter_error), {}, 0);
}
SandboxError SandboxError::start(std::string error) {
  return SandboxError(Kind::Start, std::move(error), {}, 0);
}

// Says which step failed; source() says why, and chain() joins the two with a colon. For System
// the detail names the step and the cause is the error code, while for Seccomp and Start the
// detail is itself the cause and the step's text is fixed.
std::string SandboxError::text() const {
  switch (kind_) {
    case Kind::System:
      return detail_ + " failed";
    case Kind::Threads:
      return fmt::format("the engine had {} threads when the sandbox was applied", count_);
    case Kind::Descriptors:
      return fmt::format("the engine inherited {} descriptors besides stdin, stdout and stderr", count_);
    case Kind::Seccomp:
      return "the seccomp filter failed";
    case Kind::Start:
      return "starting the engine failed";
  }
  return {};
}

std::optional<std::string> SandboxError::source() const {
  switch (kind_) {
    case Kind::System:
      return error_.message();
    case Kind::Seccomp:
    case Kind::Start:
      return detail_;
    case Kind::Threads:
    case Kind::Descriptors:
      return std::nullopt;
  }
  return std::nullopt;
}

// Gives, for example, "setrlimit(RLIMIT_AS) failed: " followed by the system's message. The thread
// and descriptor errors have no source and stay as text() words them.
std::string SandboxError::chain() const {
  auto text = this->text();
  if (auto source = this->source()) text += ": " + *source;
  return text;
}

std::expected<std::vector<protocol::SandboxLayer>, SandboxError> apply_sandbox(
    const SandboxConfig& config) {
  // A panic under the sandbox can no longer read the symbol tables.
  protocol::warm_frames();
  // Both checks list folders under /proc, so they have to come before Landlock, which denies
  // opening them.
  if (auto alone = check_alone(); !alone) return std::unexpected(alone.error());
  if (auto clean = check_descriptors(config.crash_socket_fd); !clean) {
    return std::unexpected(clean.error());
  }
  // Has to precede Landlock and the filters: without it the kernel refuses both to an unprivileged
  // process. It can't be unset, and child processes inherit it.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return std::unexpected(SandboxError::system("PR_SET_NO_NEW_PRIVS", errno_code()));
  }
  // The one optional layer. When it is off, the reason goes to standard error, the remaining steps
  // still run, and the layer is missing from the returned list.
  const auto landlock = detail::apply_landlock(detail::running_kernel());
  if (landlock.line) write_line(*landlock.line);
  if (auto limited = limit_address_space(config.memory_limit); !limited) {
    return std::unexpected(limited.error());
  }

  // The rules get a crash link only when both the socket and the server's process id are known;
  // one without the other counts as none.
  std::optional<CrashLink> link;
  if (config.crash_socket_fd && config.crash_server_pid) {
    link = CrashLink{*config.crash_socket_fd, *config.crash_server_pid};
  }
  // In this order: once the main filter is in, installing another would be fatal.
  for (const SyscallFilter& filter : sandbox_syscall_rules(link)) {
    if (auto installed = detail::install_filter(filter); !installed) {
      return std::unexpected(SandboxError::seccomp(std::move(installed).error()));
    }
  }

  std::vector<protocol::SandboxLayer> layers{protocol::layer::NoNewPrivs{}};
  if (landlock.layer) layers.emplace_back(*landlock.layer);
  layers.emplace_back(protocol::layer::MemoryLimit{});
  layers.emplace_back(protocol::layer::Seccomp{});
  return layers;
}

// An unset switch is nullopt, which doesn't equal "off", and neither does an empty value or "OFF".
// In a release build the result is false whatever the value.
bool sandbox_switched_off(std::optional<std::string_view> switch_value, bool debug_build) {
  return debug_build && switch_value == "off";
}

std::expected<std::vector<protocol::SandboxLayer>, SandboxError> start_sandbox(
    const SandboxConfig& config) {
#ifdef NDEBUG
  constexpr bool debug_build = false;
#else
  constexpr bool debug_build = true;
#endif
  const char* value = std::getenv(std::string(kSandboxSwitch).c_str());
  // The null check keeps an unset variable from being made into a string_view, which must not be
  // built from a null pointer.
  if (sandbox_switched_off(value ? std::optional<std::string_view>(value) : std::nullopt,
                           debug_build)) {
    // Off stands alone in the list, as apply_sandbox isn't called and even its checks are skipped.
    return std::vector<protocol::SandboxLayer>{protocol::layer::Off{}};
  }
  return apply_sandbox(config);
}

// An empty list gives an empty string; the separator goes only between names.
std::string sandbox_layer_list(const std::vector<protocol::SandboxLayer>& layers) {
  std::string text;
  for (const auto& layer : layers) {
    if (!text.empty()) text += ", ";
    text += protocol::sandbox_layer_name(layer);
  }
  return text;
}

}  // namespace osmirapdf::engine
