#pragma once

// The parts a crash report is made of, each made safe to send as it is made: native
// frames of panics, script frames of front-end stacks, the native part of a
// minidump's summary and its fixed sample, and the facts of a front-end error.

#include <cstddef>
#include <functional>
#include <string>
#include <optional>
#include <string_view>

#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/desktop/crash/crash_facts.hpp"
#include "osmirapdf/desktop/crash/crash_report.hpp"
#include "osmirapdf/protocol/events.hpp"

namespace osmirapdf::desktop {

inline constexpr std::size_t kMaxReportFrames = 64;
inline constexpr std::size_t kMaxReportModules = 64;
// The largest integer a JSON number holds exactly: larger dump offsets are written as it.
inline constexpr std::uint64_t kMaxJsonInteger = (std::uint64_t{1} << 53) - 1;
inline constexpr std::string_view kExternalScript = "<external>";
inline constexpr std::string_view kOtherErrorName = "OtherError";

// A native frame of a panic: the module by report_module_name, the offset as "0x"
// and lower-case hexadecimal, the function through scrub_cut.
[[nodiscard]] NativeFrame report_frame(const protocol::NativeFrame& frame);

// One line of a front-end error's stack, in WebKit's "function@address:line:column"
// form or the "at function (address:line:column)" form; none when it is neither.
// Only the front end's own scripts under its origin keep their file; any other
// location reads kExternalScript.
[[nodiscard]] std::optional<ScriptFrame> parse_stack_line(std::string_view line);

// The native part of a report: the reason scrubbed and cut to kNativeReasonLimit,
// the first 64 frames, and the first 64 modules whose debug id is 32 to 40
// hexadecimal digits, with a version only when it is a plain version text.
[[nodiscard]] Native report_from_summary(const crash::DumpSummary& summary);

// The program's own image (the window program's library) as a dump names its module:
// the file name, and the debug id its build id gives.
struct OwnModule {
  std::string name;
  std::string debug_id;
};

[[nodiscard]] OwnModule own_module();

// Names the frames of a native part that lie in `own`, when the part lists that
// module with its debug id: only then were they taken from this very build, and the
// program's own symbol tables (`function_at`, by offset in the module) tell their
// functions. A dump of another build keeps its frames unnamed.
void name_own_frames(Native& native, const OwnModule& own,
                     const std::function<std::optional<std::string>(std::uint64_t)>& function_at);
// The same with this process's executable and tables.
void name_own_frames(Native& native);

// The example native part shown before the user decides about sending reports.
[[nodiscard]] Native sample_crash_report();

// The facts of a front-end error: its name when it is a standard or the front end's
// own error name, else kOtherErrorName; the frames of the stack's lines that parse,
// the first 64.
[[nodiscard]] CrashFacts classify_ui_error(std::string_view name, std::string_view stack, bool rejection);

}  // namespace osmirapdf::desktop
