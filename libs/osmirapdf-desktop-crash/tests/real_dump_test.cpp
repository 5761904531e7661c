// A dump of this very test process, three functions deep, summarised and checked
// against binutils: addr2line must name the functions at the summary's offsets, and
// readelf must print the build ids that the debug identifiers come from.

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/registers.hpp"
#include "osmirapdf/crash/minidump_writer.hpp"
#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/testing/build_id.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::crash {
namespace {

using minidump::Record;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The build id among an object's notes, as raw bytes.
std::string build_id_of(const dl_phdr_info& info, const ElfW(Phdr) & note) {
  const auto* at = reinterpret_cast<const unsigned char*>(info.dlpi_addr + note.p_vaddr);
  const auto* end = at + note.p_memsz;
  const auto padded = [](std::size_t size) { return (size + 3) & ~std::size_t{3}; };
  while (end - at >= static_cast<std::ptrdiff_t>(sizeof(ElfW(Nhdr)))) {
    ElfW(Nhdr) header;
    std::memcpy(&header, at, sizeof header);
    const unsigned char* name = at + sizeof header;
    const unsigned char* desc = name + padded(header.n_namesz);
    if (desc + header.n_descsz > end) break;
    if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
      return std::string(reinterpret_cast<const char*>(desc), header.n_descsz);
    }
    at = desc + padded(header.n_descsz);
  }
  return {};
}

int add_module(dl_phdr_info* info, std::size_t, void* data) {
  auto& modules = *static_cast<std::vector<minidump::RecordModule>*>(data);
  std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  if (path.empty() && modules.empty()) path = std::filesystem::read_symlink("/proc/self/exe");
  if (path.empty()) return 0;
  std::uint64_t low = UINT64_MAX, high = 0;
  std::string build_id;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD) {
      low = std::min<std::uint64_t>(low, segment.p_vaddr & ~std::uint64_t{0xfff});
      high = std::max<std::uint64_t>(high, segment.p_vaddr + segment.p_memsz);
    } else if (segment.p_type == PT_NOTE && build_id.empty()) {
      build_id = build_id_of(*info, segment);
    }
  }
  if (low >= high) return 0;
  modules.push_back({path, info->dlpi_addr + low, static_cast<std::uint32_t>(high - low), std::nullopt,
                     build_id});
  return 0;
}

// The stack from `rsp` to the end of its mapping, at most 256 KiB, read through
// /proc/self/mem so that no sanitizer sees the copy as a read of other frames.
std::string stack_from(std::uint64_t rsp) {
  std::istringstream maps(read_text("/proc/self/maps"));
  std::string line;
  std::uint64_t end = rsp;
  while (std::getline(maps, line)) {
    std::uint64_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && from <= rsp && rsp < to) end = to;
  }
  std::string bytes(std::min<std::uint64_t>(end - rsp, 256 * 1024), '\0');
  const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  const auto read = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(rsp));
  ::close(fd);
  bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  return bytes;
}

// What a crash monitor would gather of this thread, stopped where `context` was taken.
Record record_of_this_thread(const ucontext_t& context) {
  Record record;
  record.process_id = static_cast<std::uint32_t>(::getpid());
  minidump::RecordThread thread;
  thread.id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  thread.context = context_of(context.uc_mcontext, *context.uc_mcontext.fpregs);
  thread.stack_start = thread.context.rsp;
  thread.stack = stack_from(thread.context.rsp);
  minidump::RecordException exception;
  exception.thread_id = thread.id;
  exception.signal = 11;
  exception.code = 1;
  exception.context = thread.context;
  record.exception = exception;
  record.threads.push_back(std::move(thread));
  dl_iterate_phdr(add_module, &record.modules);
  record.proc_status = read_text("/proc/self/status");
  return record;
}

void keep_frame(const void* value) { asm volatile("" : : "r"(value) : "memory"); }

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
  for (const auto& module : record.modules) {
    paths[std::filesystem::path(module.path).filename().string()] = module.path;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  // One addr2line run for the first frames of this program: a function name and a
  // source line for each offset.
  std::vector<std::string> command = {"addr2line", "-f", "-e", paths[self]};
  for (std::size_t i = 0; i < std::min<std::size_t>(summary->frames.size(), 10); ++i) {
    if (summary->frames[i].module == self) command.push_back(hex(summary->frames[i].offset));
  }
  const auto named = testing::run_command(command);
  ASSERT_EQ(named.exit_code, 0);
  std::vector<std::string> functions;
  std::istringstream lines(named.output);
  for (std::string function, source; std::getline(lines, function) && std::getline(lines, source);) {
    functions.push_back(function);
  }
  ASSERT_EQ(functions.size(), command.size() - 4);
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
  EXPECT_LT(one, static_cast<std::ptrdiff_t>(functions.size())) << ::testing::PrintToString(functions);

  ASSERT_FALSE(summary->modules.empty());
  EXPECT_EQ(summary->modules.front().name, self);
  for (const DumpModule& module : summary->modules) {
    ASSERT_TRUE(paths.contains(module.name)) << module.name;
    EXPECT_EQ(module.debug_id, testing::debug_id_by_readelf(paths[module.name])) << module.name;
    EXPECT_EQ(module.version, std::nullopt);
  }
}

}  // namespace
}  // namespace osmirapdf::crash
