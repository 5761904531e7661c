/*
 * Turns raw crash material into the limited values a report may hold. It takes frames from the
 * engine protocol, a summary read from a dump, and the name and stack text of a front-end error.
 * Crash reasons and function names go through scrub, while module names, versions, debug ids,
 * error names and script paths must fit a fixed shape or be dropped or replaced by a constant.
 * report_from_summary leaves frames without function names; name_own_frames runs on its result and
 * can fill them in, comparing module names that have passed report_module_name on both sides.
 */
#include "osmirapdf/desktop/crash/report_parts.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "crash/name_bytes.hpp"
#include "osmirapdf/crash/minidump.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/crash/scrub.hpp"
#include "osmirapdf/protocol/crash.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {

// A breakpad id is 32 hex digits of GUID followed by the age in hex, one to eight digits, which
// gives the upper bound of 40. The sample id below has 33.
constexpr std::size_t kMinDebugId = 32;
constexpr std::size_t kMaxDebugId = 40;
constexpr std::size_t kMaxModuleVersion = 32;

// The error names a front-end report may carry: the language's and the web
// platform's, and the front end's own classes.
constexpr std::array<std::string_view, 12> kKeptErrorNames = {
    "Error",        "TypeError",   "RangeError", "ReferenceError",     "SyntaxError",   "EvalError",
    "URIError",     "AggregateError", "DOMException", "AbortError", "DesktopEngineError", "OsmiraPdfError",
};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_report_debug_id(std::string_view id) {
  return id.size() >= kMinDebugId && id.size() <= kMaxDebugId && std::ranges::all_of(id, is_hex_digit);
}

// A version that doesn't pass costs only itself: the caller still lists the module, without a
// version.
std::optional<std::string> report_version(const std::optional<std::string>& version) {
  if (!version || version->empty() || version->size() > kMaxModuleVersion) return std::nullopt;
  if (!is_plain_name(*version, "+-.")) return std::nullopt;
  return version;
}

// Decodes instead of testing bytes, so white space outside ASCII counts too. Ill-formed units are
// stepped over and don't count; the loop ends because each step removes the unit's length.
bool has_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto unit = syntax::utf8_decode_unit(text);
    if (unit.valid && syntax::is_unicode_white_space(unit.code_point)) return true;
    text.remove_prefix(unit.length);
  }
  return false;
}

// A line or column: decimal digits that fit 32 bits, after at most one "+".
std::optional<std::uint32_t> position_number(std::string_view text) {
  // std::from_chars takes no plus sign, so it has to go first. A second one fails the digit test
  // below.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t value = 0;
  // The empty test is needed because all_of is true for an empty range.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 4294967295 passes; 4294967296 comes back as result_out_of_range and yields nothing.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The file a frame at this address may name.
std::string script_file(std::string_view address) {
  // The slash belongs to the prefix, so a longer host or port that merely begins with the front
  // end's origin doesn't match.
  const std::string origin = fmt::format("{}/", kFrontEndOrigin);
  if (address.starts_with(origin)) {
    const std::string_view path = address.substr(origin.size());
    if (is_report_script_file(path)) return std::string(path);
  }
  return std::string(kExternalScript);
}

// Both views point into the line that was split and live no longer than it. An anonymous frame has
// either no function or an empty one, depending on the form.
struct SplitLine {
  std::optional<std::string_view> function;
  std::string_view location;
};

std::optional<SplitLine> split_stack_line(std::string_view line) {
  if (line.starts_with("at ")) {
    const std::string_view rest = line.substr(3);
    if (rest.ends_with(')')) {
      const auto open = rest.substr(0, rest.size() - 1).find(" (");
      if (open != std::string_view::npos) {
        return SplitLine{rest.substr(0, open), rest.substr(open + 2, rest.size() - 1 - (open + 2))};
      }
    }
    return SplitLine{std::nullopt, rest};
  }
  // The first "@" separates the name, so a later one inside the address stays part of the
  // location.
  const auto at = line.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  return SplitLine{line.substr(0, at), line.substr(at + 1)};
}

}  // namespace

// Here the offset becomes text, 4096 giving "0x1000", whereas report_from_summary keeps it as a
// number.
NativeFrame report_frame(const protocol::NativeFrame& frame) {
  return {report_module_name(frame.module), fmt::format("0x{:x}", frame.offset), scrub_cut(frame.function)};
}

std::optional<ScriptFrame> parse_stack_line(std::string_view line) {
  const auto split = split_stack_line(syntax::trim_unicode_white_space(line));
  if (!split) return std::nullopt;
  const std::string_view location = split->location;
  const auto column_colon = location.rfind(':');
  // With the colon at 0, column_colon - 1 would wrap round and the second search would find the
  // same colon again.
  if (column_colon == std::string_view::npos || column_colon == 0) return std::nullopt;
  const auto line_colon = location.rfind(':', column_colon - 1);
  if (line_colon == std::string_view::npos) return std::nullopt;
  const std::string_view address = location.substr(0, line_colon);
  if (address.find("://") == std::string_view::npos || has_white_space(address)) return std::nullopt;
  const auto line_number = position_number(location.substr(line_colon + 1, column_colon - line_colon - 1));
  const auto column = position_number(location.substr(column_colon + 1));
  if (!line_number || !column) return std::nullopt;
  ScriptFrame frame{script_file(address), *line_number, *column, std::nullopt};
  // A frame without a name has no function, in either form.
  if (split->function && !split->function->empty()) frame.function = scrub_cut(std::string(*split->function));
  return frame;
}

Native report_from_summary(const crash::DumpSummary& summary) {
  Native native;
  // Scrubbing comes before cutting: a cut could split a piece of text so that the rule meant for
  // it no longer matches.
  native.crash_reason = cut_text(scrub(summary.crash_reason), kNativeReasonLimit);
  const std::size_t frames = std::min(summary.frames.size(), kMaxReportFrames);
  native.frames.reserve(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto& frame = summary.frames[i];
    native.frames.push_back(
        {report_module_name(frame.module), std::min(frame.offset, kMaxJsonInteger), std::nullopt});
  }
  for (const auto& module : summary.modules) {
    // Counts the modules kept, not those looked at, so entries skipped for their id don't use up
    // the limit.
    if (native.modules.size() == kMaxReportModules) break;
    if (!is_report_debug_id(module.debug_id)) continue;
    native.modules.push_back({report_module_name(module.name), report_version(module.version), module.debug_id});
  }
  return native;
}

OwnModule own_module() {
  const std::string image = protocol::own_image_name();
  const std::string build_id = protocol::own_build_id();
  // The empty result makes name_own_frames return without touching the report.
  if (image.empty() || build_id.empty()) return {};
  crash::minidump::CodeViewId id;
  auto& guid = id.guid.emplace();
  // The smaller size bounds the copy: a longer build id is cut to the GUID's size, a shorter one
  // fills only its beginning.
  std::ranges::copy_n(build_id.begin(), static_cast<std::ptrdiff_t>(std::min(build_id.size(), guid.size())),
                      guid.begin());
  return {report_module_name(image), crash::minidump::breakpad_debug_id(id)};
}

void name_own_frames(Native& native, const OwnModule& own,
                     const std::function<std::optional<std::string>(std::uint64_t)>& function_at) {
  // Every refused module name turns into kUnknownModule, so matching on it would take frames of
  // other modules for our own.
  if (own.name.empty() || own.name == kUnknownModule) return;
  // An offset means something only in the build it was recorded in, and a dump can come from
  // another build of the same name. Both name and debug id must therefore match a module listed in
  // the report.
  const bool same_build = std::ranges::any_of(native.modules, [&](const crash::DumpModule& module) {
    return module.name == own.name && module.debug_id == own.debug_id;
  });
  if (!same_build) return;
  for (DumpFrame& frame : native.frames) {
    // A name that is already there is kept; an offset function_at can't resolve leaves its frame
    // unnamed.
    if (frame.module != own.name || frame.function) continue;
    if (auto function = function_at(frame.offset)) frame.function = scrub_cut(std::move(*function));
  }
}

void name_own_frames(Native& native) { name_own_frames(native, own_module(), protocol::own_function_at); }

Native sample_crash_report() {
  constexpr std::string_view kModule = "osmirapdf-desktop-engine";
  Native native;
  native.crash_reason = "EXC_BAD_ACCESS / KERN_INVALID_ADDRESS";
  for (const std::uint64_t offset : {4456812, 4453024, 166988}) {
    native.frames.push_back({std::string(kModule), offset, std::nullopt});
  }
  native.modules.push_back({std::string(kModule), std::nullopt, "5887580E1F1A3CE2BEAB358DCFAA73030"});
  return native;
}

CrashFacts classify_ui_error(std::string_view name, std::string_view stack, bool rejection) {
  CrashFacts facts;
  const bool kept = std::ranges::find(kKeptErrorNames, name) != kKeptErrorNames.end();
  // Script code can set an error's name to any text, so only the listed names are passed on.
  facts.reason = std::string(kept ? name : kOtherErrorName);
  // The limit applies to parsed frames, not to lines, so message lines in between take no place.
  while (!stack.empty() && facts.frames.size() < kMaxReportFrames) {
    const auto end = stack.find('\n');
    std::string_view line = stack.substr(0, end);
    stack = end == std::string_view::npos ? std::string_view{} : stack.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto frame = parse_stack_line(line)) facts.frames.emplace_back(std::move(*frame));
  }
  facts.process = ProcessKind::webview;
  facts.kind = rejection ? ReportKind::rejection : ReportKind::error;
  return facts;
}

}  // namespace osmirapdf::desktop
