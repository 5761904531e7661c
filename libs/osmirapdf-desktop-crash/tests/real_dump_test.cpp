// A dump of this very test process, three functions deep, summarised and checked
// against binutils: addr2line must name the functions at the summary's offsets, and
// readelf must print the build ids that the debug identifiers come from.

#include <ucontext.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/crash/minidump_writer.hpp"
#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "support/self_dump.hpp"

namespace osmirapdf::crash {
namespace {

using self_dump::Record;
using self_dump::debug_id_by_readelf;
using self_dump::record_of_this_thread;

// The empty assembly claims to read the value and to change memory, so the compiler must keep the
// record as real data. Called after the inner call returns, it also leaves each level some work to
// do, so that the inner call cannot become a jump that would drop the caller's frame.
void keep_frame(const void* value) { asm volatile("" : : "r"(value) : "memory"); }

// Without noinline the levels could merge into one frame, and the order checked below would be
// lost.
[[gnu::noinline]] Record crash_test_level_three() {
  ucontext_t context;
  ::getcontext(&context);
  Record record = record_of_this_thread(context);
  keep_frame(&record);
  return record;
}

[[gnu::noinline]] Record crash_test_level_two() {
  Record record = crash_test_level_three();
  keep_frame(&record);
  return record;
}

[[gnu::noinline]] Record crash_test_level_one() {
  Record record = crash_test_level_two();
  keep_frame(&record);
  return record;
}

std::string hex(std::uint64_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

TEST(RealDumpTest, FramesAndModulesAgreeWithBinutils) {
  const Record record = crash_test_level_one();
  auto dump = minidump::write_minidump(record);
  ASSERT_TRUE(dump.has_value());
  auto summary = summarize_dump(*dump);
  ASSERT_TRUE(summary.has_value()) << summary.error().display();
  EXPECT_EQ(summary->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(summary->crash_reason, "SIGSEGV / SEGV_MAPERR");

  std::map<std::string, std::string> paths;
  // Summaries name a module by its file name alone, so this map leads back to the full path that
  // the binutils need.
  for (const auto& module : record.modules) {
    paths[std::filesystem::path(module.path).filename().string()] = module.path;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  // One addr2line run for the first frames of this program: a function name and a
  // source line for each offset.
  std::vector<std::string> command = {"addr2line", "-f", "-e", paths[self]};
  for (std::size_t i = 0; i < std::min<std::size_t>(summary->frames.size(), 10); ++i) {
    // Offsets count from the module's base and go to addr2line in hexadecimal; they fit its
    // addresses when the program is linked from address 0, as position-independent ones are.
    if (summary->frames[i].module == self) command.push_back(hex(summary->frames[i].offset));
  }
  const auto named = testing::run_command(command);
  ASSERT_EQ(named.exit_code, 0);
  std::vector<std::string> functions;
  std::istringstream lines(named.output);
  for (std::string function, source; std::getline(lines, function) && std::getline(lines, source);) {
    functions.push_back(function);
  }
  // The first four words are the fixed part of the command; with three offsets it has seven words,
  // and three functions must come back.
  ASSERT_EQ(functions.size(), command.size() - 4);
  // A name that is missing gives functions.size(). Searching for a part of the text also finds
  // mangled names.
  const auto position = [&](std::string_view name) {
    return std::ranges::find_if(functions, [&](const std::string& f) {
             return f.find(name) != std::string::npos;
           }) - functions.begin();
  };
  const auto three = position("crash_test_level_three");
  const auto two = position("crash_test_level_two");
  const auto one = position("crash_test_level_one");
  EXPECT_LT(three, two) << ::testing::PrintToString(functions);
  EXPECT_LT(two, one) << ::testing::PrintToString(functions);
  // Together with the two comparisons above, this shows that all three were found, innermost
  // first.
  EXPECT_LT(one, static_cast<std::ptrdiff_t>(functions.size())) << ::testing::PrintToString(functions);

  ASSERT_FALSE(summary->modules.empty());
  EXPECT_EQ(summary->modules.front().name, self);
  for (const DumpModule& module : summary->modules) {
    // Must come before the lookup below, since operator[] would add an empty path for an unknown
    // name.
    ASSERT_TRUE(paths.contains(module.name)) << module.name;
    EXPECT_EQ(module.debug_id, debug_id_by_readelf(paths[module.name])) << module.name;
    EXPECT_EQ(module.version, std::nullopt);
  }
}

}  // namespace
}  // namespace osmirapdf::crash
