#pragma once

// The short summary of a minidump that crash reports carry: the crashed process, the
// crash reason, the crashing thread's stack as module-and-offset frames, and the
// modules those frames lie in. It is worked out without symbol files, from a dump
// that is untrusted input.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::crash {

inline constexpr std::size_t kMaxSummaryFrames = 64;

struct DumpFrame {
  std::string module;  // the module's file name
  std::uint64_t offset = 0;

  bool operator==(const DumpFrame&) const = default;
};

struct DumpModule {
  std::string name;  // unique within a summary's modules
  std::optional<std::string> version;
  std::string debug_id;  // in the form Breakpad symbol files use

  bool operator==(const DumpModule&) const = default;
};

struct DumpSummary {
  std::optional<std::uint32_t> pid;
  std::string crash_reason;
  std::vector<DumpFrame> frames;    // innermost first, at most 64
  std::vector<DumpModule> modules;  // in order of first appearance among the frames
  // How long the process had run when the dump was taken, from the dump's own times;
  // none when it lacks either.
  std::optional<std::uint64_t> uptime_seconds;
};

// Why a dump could not be summarised: the reader's text.
struct DumpUnreadable {
  std::string text;

  // "the dump is not a minidump it can read: " and the text.
  [[nodiscard]] std::string display() const;
};

[[nodiscard]] std::expected<DumpSummary, DumpUnreadable> summarize_dump(std::string_view bytes);

// The summary as compact JSON, keys in the order "pid", "crash_reason", "frames",
// "modules", then "uptime_seconds" when known.
[[nodiscard]] std::expected<std::string, DumpUnreadable> summarize_dump_json(std::string_view bytes);

[[nodiscard]] std::string summary_json(const DumpSummary& summary);

// The value of `key` in a Linux process-status text ("Tgid:\t42"), as an unsigned
// 32-bit number; none when no line has the key with such a value.
[[nodiscard]] std::optional<std::uint32_t> proc_status_value(std::string_view status,
                                                             std::string_view key);

}  // namespace osmirapdf::crash
