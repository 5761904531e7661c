#pragma once

// gdb as the second reader of a crash dump: attached to a process that waits in its
// crash handler, it names the threads, the crashed thread's frames and, at the frame
// the signal interrupted, the registers, 32 stack words and the loaded libraries.
// `expect_dump_agrees` holds a minidump of that process against what gdb saw. For
// the tests of programs that link the crash library.

#include <sys/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/crash/minidump.hpp"
#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::testing {

struct GdbView {
  std::vector<std::uint32_t> threads;  // the LWPs
  std::set<std::string> functions;     // of the crashed thread's frames, demangled, without arguments
  std::uint64_t pc = 0;                // at the frame under "<signal handler called>"
  std::uint64_t sp = 0;
  std::vector<std::uint64_t> words;  // the 32 at sp
  struct Library {
    std::string path;
    std::uint64_t from = 0, to = 0;
  };
  std::vector<Library> libraries;
};

inline std::string gdb_batch(pid_t pid, const std::vector<std::string>& commands) {
  std::vector<std::string> argv = {"gdb", "-nx", "-p", std::to_string(pid), "-batch"};
  for (const auto& command : commands) {
    argv.push_back("-ex");
    argv.push_back(command);
  }
  return run_command(argv).output;
}

// A frame line's function: "#4  0x... in name (args) at ..." or "#4  name (args)".
inline std::string gdb_frame_function(const std::string& line) {
  static const std::regex frame("^#[0-9]+ +(?:0x[0-9a-f]+ in )?(.+?) \\(");
  std::smatch match;
  return std::regex_search(line, match, frame) ? match[1].str() : std::string();
}

inline GdbView look_with_gdb(pid_t pid) {
  GdbView view;
  // The thread whose stack holds the signal handler's frame, and the frame below it.
  const std::string traces = gdb_batch(pid, {"thread apply all bt"});
  const std::regex thread_head("^Thread ([0-9]+) "), handler_frame("^#([0-9]+) +<signal handler called>");
  std::istringstream trace_lines(traces);
  std::string thread, current;
  int handler = -1;
  std::vector<std::string> frames;
  std::smatch match;
  for (std::string line; std::getline(trace_lines, line);) {
    if (std::regex_search(line, match, thread_head)) {
      if (handler >= 0) break;
      current = match[1];
      frames.clear();
    } else if (std::regex_search(line, match, handler_frame)) {
      handler = std::stoi(match[1]);
      thread = current;
    } else if (line.starts_with("#")) {
      frames.push_back(line);
    }
  }
  if (handler < 0) {
    ADD_FAILURE() << "no signal handler frame in:\n" << traces;
    return view;
  }
  for (const auto& frame : frames) view.functions.insert(gdb_frame_function(frame));
  const std::string text = gdb_batch(pid, {"info threads", "thread " + thread, "frame " + std::to_string(handler + 1),
                                           "p/x $pc", "p/x $sp", "x/32gx $sp", "info sharedlibrary"});
  const std::regex lwp("^\\*? +[0-9]+ +Thread .*\\(LWP ([0-9]+)\\)"), value("^\\$[0-9]+ = (0x[0-9a-f]+)"),
      word("\\t(0x[0-9a-f]{16})"), library("^(0x[0-9a-f]+) +(0x[0-9a-f]+) +\\S+ +(?:\\(\\*\\) +)?(/.*)$");
  std::istringstream lines(text);
  std::vector<std::uint64_t> values;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, match, lwp)) view.threads.push_back(static_cast<std::uint32_t>(std::stoul(match[1])));
    if (std::regex_search(line, match, value)) values.push_back(std::stoull(match[1], nullptr, 16));
    if (line.starts_with("0x") && line.find(":\t") != std::string::npos) {
      for (auto at = std::sregex_iterator(line.begin(), line.end(), word); at != std::sregex_iterator(); ++at) {
        view.words.push_back(std::stoull((*at)[1], nullptr, 16));
      }
    }
    if (std::regex_match(line, match, library)) {
      view.libraries.push_back({match[3], std::stoull(match[1], nullptr, 16), std::stoull(match[2], nullptr, 16)});
    }
  }
  if (values.size() >= 2) view.pc = values[0], view.sp = values[1];
  return view;
}

// The dump's threads are gdb's LWPs; its exception context is gdb's frame under the
// signal handler, its stack there gdb's 32 words; every library gdb lists lies in the
// dump's module of that path; and addr2line names, at the summary's frames in
// `program`, functions of gdb's backtrace. Naming frames needs the crash in the thread
// and code gdb's backtrace shows: a process signalled from outside crashes in whichever
// thread takes the signal, perhaps waiting in the C library, where the summary's walk
// can end before any frame of the program; `crash_in_program` is false then, and the
// frames are left unnamed.
inline void expect_dump_agrees(std::string_view bytes, const GdbView& view, const std::filesystem::path& program,
                               bool crash_in_program = true) {
  namespace fs = std::filesystem;
  using namespace crash;
  auto dump = minidump::Dump::read(bytes);
  ASSERT_TRUE(dump.has_value()) << dump.error().text;
  const auto system = dump->system_info();
  const auto threads = dump->threads();
  const auto exception = dump->exception();
  const auto modules = dump->modules();
  ASSERT_TRUE(system && threads && exception && modules);

  std::vector<std::uint32_t> ids, lwps = view.threads;
  for (const auto& thread : *threads) ids.push_back(thread.id);
  std::ranges::sort(ids);
  std::ranges::sort(lwps);
  EXPECT_EQ(ids, lwps);

  const auto context = dump->context(*system, exception->context_bytes);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->rip, view.pc);
  EXPECT_EQ(context->rsp, view.sp);

  const auto crashed = std::ranges::find(*threads, exception->thread_id, &minidump::Thread::id);
  ASSERT_NE(crashed, threads->end());
  ASSERT_EQ(view.words.size(), 32u);
  for (std::size_t i = 0; i < view.words.size(); ++i) {
    const std::uint64_t address = view.sp + 8 * i;
    ASSERT_TRUE(crashed->stack.contains(address + 7)) << i;
    std::uint64_t word = 0;
    std::memcpy(&word, crashed->stack.bytes.data() + (address - crashed->stack.start), 8);
    EXPECT_EQ(word, view.words[i]) << "word " << i;
  }

  ASSERT_FALSE(view.libraries.empty());
  for (const auto& library : view.libraries) {
    const auto module = std::ranges::find_if(*modules, [&](const minidump::Module& m) {
      return fs::weakly_canonical(m.code_file()) == fs::weakly_canonical(library.path);
    });
    ASSERT_NE(module, modules->end()) << library.path;
    EXPECT_TRUE(module->contains(library.from) && module->contains(library.to - 1)) << library.path;
  }

  const auto summary = summarize_dump(bytes);
  ASSERT_TRUE(summary.has_value());
  if (!crash_in_program) return;
  std::vector<std::string> command = {"addr2line", "-f", "-C", "-e", program.string()};
  for (const auto& frame : summary->frames) {
    if (frame.module != program.filename()) continue;
    std::ostringstream offset;
    offset << "0x" << std::hex << frame.offset;
    command.push_back(offset.str());
  }
  ASSERT_GT(command.size(), 5u) << summary_json(*summary);
  std::istringstream named(run_command(command).output);
  bool shared = false;
  for (std::string function, source; std::getline(named, function) && std::getline(named, source);) {
    shared = shared || view.functions.contains(function.substr(0, function.find('(')));
  }
  EXPECT_TRUE(shared) << "addr2line named none of gdb's functions";
}

}  // namespace osmirapdf::testing
