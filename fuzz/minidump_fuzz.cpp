// Summarises arbitrary bytes as a minidump, the way the engine's summary mode does
// with a dump the crash monitor wrote. Besides the sanitizers, it traps when a
// summary breaks its own bounds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_target.hpp"
#include "osmirapdf/crash/summary.hpp"

namespace minidump_fuzz {

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

OSMIRA_FUZZ_TARGET(minidump)(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto summary = osmirapdf::crash::summarize_dump(bytes);
  if (!summary) {
    check(!summary.error().text.empty());
    return 0;
  }
  check(summary->frames.size() <= osmirapdf::crash::kMaxSummaryFrames);
  check(summary->modules.size() <= summary->frames.size());
  const std::string json = osmirapdf::crash::summary_json(*summary);
  check(json.front() == '{' && json.back() == '}');
  return 0;
}

}  // namespace minidump_fuzz
