#pragma once

// The engine parses untrusted files, so before it reads any it confines itself: it
// must be alone and hold no stray descriptors, then it forbids gaining privileges,
// gives up all file-system access (Landlock, where the kernel has it), caps its
// address space and installs three system-call filters on every thread, present
// and later. None of it can be undone.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "osmirapdf/protocol/events.hpp"

namespace osmirapdf::engine {

inline constexpr std::uint64_t kDefaultMemoryLimit = 2'147'483'648;  // 2 GiB

struct SandboxConfig {
  // The connection to the crash monitor, kept usable; present together with the pid.
  std::optional<int> crash_socket_fd;
  std::optional<std::uint32_t> crash_server_pid;
  // The address space is capped at twice this; 2^63 bytes or more mean no cap.
  std::uint64_t memory_limit = kDefaultMemoryLimit;
};

class SandboxError {
 public:
  enum class Kind { System, Threads, Descriptors, Seccomp, Start };

  // `what` is the step that failed: "listing /proc/self/task", "PR_SET_NO_NEW_PRIVS"...
  static SandboxError system(std::string what, std::error_code error);
  static SandboxError threads(std::size_t count);
  static SandboxError descriptors(std::size_t count);
  static SandboxError seccomp(std::string filter_error);
  static SandboxError start(std::string error);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::size_t count() const { return count_; }
  // The error's own text, without its source.
  [[nodiscard]] std::string text() const;
  // The text of its source (the system's error, the filter's error), if any.
  [[nodiscard]] std::optional<std::string> source() const;
  // The text followed by ": " and the source, as the start-up reports it.
  [[nodiscard]] std::string chain() const;

 private:
  SandboxError(Kind kind, std::string detail, std::error_code error, std::size_t count)
      : kind_(kind), detail_(std::move(detail)), error_(error), count_(count) {}

  Kind kind_;
  std::string detail_;  // System: the step; Seccomp, Start: the source's text
  std::error_code error_;
  std::size_t count_ = 0;
};

// Applies the sandbox to the calling process, which must still be single-threaded.
// Gives the layers in force: NoNewPrivs, Landlock (when the kernel enforces it),
// MemoryLimit, Seccomp. The first failure ends it; what was applied stays applied.
// A Landlock problem is no failure: it drops the layer and leaves one line on
// standard error.
[[nodiscard]] std::expected<std::vector<protocol::SandboxLayer>, SandboxError> apply_sandbox(
    const SandboxConfig& config);

// The environment switch that turns the sandbox off; obeyed only by builds without
// NDEBUG.
inline constexpr std::string_view kSandboxSwitch = "OSMIRA_PDF_ENGINE_SANDBOX";
inline constexpr std::string_view kSandboxOffLine =
    "the sandbox is off (OSMIRA_PDF_ENGINE_SANDBOX=off, a debug build)";

// Whether a switch of this value turns the sandbox off in such a build.
[[nodiscard]] bool sandbox_switched_off(std::optional<std::string_view> switch_value,
                                        bool debug_build);

// What the start-up puts in force: the layer Off alone when this build and its
// environment switch the sandbox off, else apply_sandbox's answer.
[[nodiscard]] std::expected<std::vector<protocol::SandboxLayer>, SandboxError> start_sandbox(
    const SandboxConfig& config);

// The layers as the self-test and the logs write them: "no-new-privs, seccomp".
[[nodiscard]] std::string sandbox_layer_list(const std::vector<protocol::SandboxLayer>& layers);

}  // namespace osmirapdf::engine
