/*
 * Turns the bytes of a minidump into a short crash summary and writes that as JSON. summarize_dump
 * reads the dump's streams, picks the crashed thread, its registers and its stack, and passes them
 * to walk_stack; append_frames then reduces the walked frames to module names and offsets. Only an
 * unreadable dump, system info or thread list is an error. Other gaps leave their part of the
 * summary empty or unknown, so a damaged dump still yields what it can.
 */
#include "osmirapdf/crash/summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <ranges>
#include <utility>

#include "osmirapdf/crash/minidump.hpp"
#include "osmirapdf/crash/stack_walk.hpp"
#include "osmirapdf/json/escape.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::crash {
namespace {

using minidump::Amd64Context;
using minidump::Dump;
using minidump::MemoryRegion;

// The file name of a module path: after its last "/" or "\", whichever comes later.
std::string_view file_name(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The thread's own stack when it starts at or below the stack pointer and holds at
// least one word from it; else the region of the dump that holds the stack pointer;
// else the thread's own stack after all.
MemoryRegion choose_stack(const MemoryRegion& own, std::uint64_t rsp,
                          const std::vector<MemoryRegion>& regions) {
  // Eight bytes is one stack word, the least the walk can read. The size test comes last because
  // its subtraction needs rsp to lie inside the region.
  if (!own.bytes.empty() && own.start <= rsp && own.contains(rsp) &&
      own.bytes.size() - (rsp - own.start) >= 8) {
    return own;
  }
  for (const MemoryRegion& region : regions) {
    if (region.contains(rsp)) return region;
  }
  return own;
}

// Tgid is asked for first because on Linux it names the whole process, while Pid in a status text
// is the id of the single task. The misc info counts only when its flag marks the id as valid.
std::optional<std::uint32_t> process_id(const Dump& dump) {
  if (auto status = dump.linux_proc_status()) {
    if (auto tgid = proc_status_value(*status, "Tgid")) return tgid;
    if (auto pid = proc_status_value(*status, "Pid")) return pid;
  }
  if (auto misc = dump.misc_info(); misc && (misc->flags & minidump::kMiscProcessIdValid) != 0) {
    return misc->process_id;
  }
  return std::nullopt;
}

// Both times come from the clock of the machine that wrote the dump: a start after
// the dump's own time is a clock stepped back, and tells nothing.
std::optional<std::uint64_t> uptime_of(const Dump& dump) {
  const auto misc = dump.misc_info();
  if (!misc || (misc->flags & minidump::kMiscProcessTimesValid) == 0) return std::nullopt;
  // Zero means that a time was not recorded. A start at 1000 and a dump at 1060 give 60 seconds;
  // equal times give 0, which is a valid uptime.
  if (dump.time_date_stamp() == 0 || misc->process_create_time == 0 ||
      misc->process_create_time > dump.time_date_stamp()) {
    return std::nullopt;
  }
  return dump.time_date_stamp() - misc->process_create_time;
}

void append_frames(DumpSummary& summary, const std::vector<WalkedFrame>& walked) {
  // Each module's path is decoded once, however many frames lie in it.
  std::vector<std::pair<const minidump::Module*, std::string>> names;
  for (const WalkedFrame& frame : walked) {
    // The lower bound matters for callers: a frame holds its return address less one, so a return
    // address exactly at a module's base gives an instruction just below it, and the offset would
    // wrap.
    if (frame.module == nullptr || frame.instruction < frame.module->base) continue;
    // Looked up by pointer, not by name, so two modules with the same file name keep separate
    // entries.
    auto known = std::ranges::find(names, frame.module, &decltype(names)::value_type::first);
    if (known == names.end()) {
      names.emplace_back(frame.module, std::string(file_name(frame.module->code_file())));
      known = std::prev(names.end());
    }
    // This view points into `names`, which may move its strings when it grows; it holds because
    // nothing is added for the rest of this round.
    const std::string_view name = known->second;
    // Modules are listed once per file name, and only if they have a debug record to make an id
    // from. Frames in other modules still appear, without an entry in this list.
    if (frame.module->debug &&
        std::ranges::find(summary.modules, name, &DumpModule::name) == summary.modules.end()) {
      summary.modules.push_back({std::string(name), frame.module->version,
                                 minidump::breakpad_debug_id(*frame.module->debug)});
    }
    // The offset does not depend on where the module was loaded: 0x7f0000001233 in a module at
    // 0x7f0000000000 gives 0x1233.
    summary.frames.push_back({std::string(name), frame.instruction - frame.module->base});
    // Counts the frames kept, so frames skipped above do not use up the limit.
    if (summary.frames.size() == kMaxSummaryFrames) return;
  }
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  json::write_json_string(out, text);
  out += '"';
}

}  // namespace

std::string DumpUnreadable::display() const {
  return "the dump is not a minidump it can read: " + text;
}

std::expected<DumpSummary, DumpUnreadable> summarize_dump(std::string_view bytes) {
  auto read = Dump::read(bytes);
  if (!read) return std::unexpected(DumpUnreadable{std::move(read.error().text)});
  const Dump& dump = *read;
  auto system = dump.system_info();
  if (!system) return std::unexpected(DumpUnreadable{std::move(system.error().text)});
  auto threads = dump.threads();
  if (!threads) return std::unexpected(DumpUnreadable{std::move(threads.error().text)});

  const auto exception = dump.exception();
  const auto modules = dump.modules().value_or(std::vector<minidump::Module>{});
  auto regions = dump.memory64_list();
  // The 64-bit memory list is preferred, and the plain one is read only when that fails. If
  // neither can be read, the thread's own stack still serves.
  if (!regions) regions = dump.memory_list();
  const auto breakpad = dump.breakpad_info();

  DumpSummary summary;
  summary.crash_reason = exception ? minidump::crash_reason(*system, *exception) : "unknown";
  summary.pid = process_id(dump);
  summary.uptime_seconds = uptime_of(dump);

  // The exception names the crashed thread; without one, the thread that asked for the dump is
  // taken if its id is marked valid.
  std::optional<std::uint32_t> crashing_id;
  if (exception) {
    crashing_id = exception->thread_id;
  } else if (breakpad && (breakpad->validity & minidump::kBreakpadRequestingThreadValid) != 0) {
    crashing_id = breakpad->requesting_thread_id;
  }
  // The first thread stands in when no id is known or the id is not in the list. An empty list
  // leaves the pointer null, and the summary ends without frames.
  const minidump::Thread* thread = threads->empty() ? nullptr : &threads->front();
  if (crashing_id) {
    if (auto found = std::ranges::find(*threads, *crashing_id, &minidump::Thread::id);
        found != threads->end()) {
      thread = &*found;
    }
  }
  if (thread == nullptr) return summary;

  std::optional<Amd64Context> context;
  if (exception && thread->id == exception->thread_id) {
    context = dump.context(*system, exception->context_bytes);
  }
  if (!context) context = dump.context(*system, thread->context_bytes);
  if (!context) return summary;

  const std::vector<MemoryRegion> memory = regions.value_or(std::vector<MemoryRegion>{});
  const MemoryRegion stack = choose_stack(thread->stack, context->rsp, memory);
  // The walked frames point into `modules`, which therefore has to live until append_frames has
  // copied the names out.
  append_frames(summary, walk_stack(*context, stack, modules, memory));
  return summary;
}

// An unknown pid or version is written as null, but an unknown uptime leaves its key out
// altogether.
std::string summary_json(const DumpSummary& summary) {
  std::string out = "{\"pid\":";
  out += summary.pid ? fmt::to_string(*summary.pid) : "null";
  out += ",\"crash_reason\":";
  append_string(out, summary.crash_reason);
  out += ",\"frames\":[";
  for (std::size_t i = 0; i < summary.frames.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"module\":";
    append_string(out, summary.frames[i].module);
    // In the format string, "{}" takes the offset, in decimal, and the doubled brace after it
    // writes the one that closes the object.
    fmt::format_to(std::back_inserter(out), ",\"offset\":{}}}", summary.frames[i].offset);
  }
  out += "],\"modules\":[";
  for (std::size_t i = 0; i < summary.modules.size(); ++i) {
    const DumpModule& module = summary.modules[i];
    if (i > 0) out += ',';
    out += "{\"name\":";
    append_string(out, module.name);
    out += ",\"version\":";
    if (module.version) {
      append_string(out, *module.version);
    } else {
      out += "null";
    }
    out += ",\"debug_id\":";
    append_string(out, module.debug_id);
    out += '}';
  }
  out += ']';
  if (summary.uptime_seconds) fmt::format_to(std::back_inserter(out), ",\"uptime_seconds\":{}", *summary.uptime_seconds);
  out += '}';
  return out;
}

std::expected<std::string, DumpUnreadable> summarize_dump_json(std::string_view bytes) {
  auto summary = summarize_dump(bytes);
  if (!summary) return std::unexpected(std::move(summary.error()));
  return summary_json(*summary);
}

// Finds a number in text of the form "Key:\tvalue": for "Tgid:\t1234" and the key "Tgid" it
// returns 1234. A matching line whose value cannot be used is passed over, so a later line with
// the same key may still answer.
std::optional<std::uint32_t> proc_status_value(std::string_view status, std::string_view key) {
  constexpr std::string_view kTrimmed = " \t\n\f\r";
  const auto trim = [&](std::string_view text) {
    const auto first = text.find_first_not_of(kTrimmed);
    // Text of nothing but white space has no first character to cut from, so it becomes an empty
    // view.
    if (first == std::string_view::npos) return std::string_view();
    return text.substr(first, text.find_last_not_of(kTrimmed) - first + 1);
  };
  for (const auto line_range : std::views::split(status, '\n')) {
    const std::string_view line(line_range.begin(), line_range.end());
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // The whole trimmed name must match, so "Pid" does not find "PPid" or "TracerPid".
    if (trim(line.substr(0, colon)) != key) continue;
    const std::string_view value = trim(line.substr(colon + 1));
    if (!syntax::is_valid_utf8(value)) continue;
    const std::string_view digits = syntax::trim_unicode_white_space(value);
    if (digits.empty() || digits.front() == '-') continue;
    const auto number = syntax::read_uint64(digits);
    // Values above 4294967295 are skipped rather than cut down to 32 bits, which would name some
    // other process.
    if (number && *number <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(*number);
    }
  }
  return std::nullopt;
}

}  // namespace osmirapdf::crash
