#pragma once

// A minidump record of the calling thread of this very process, as a crash monitor
// would gather it, for tests that check dumps against binutils. Compile the caller
// with frame pointers, so that the walker finds its frames.

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/crash/minidump_writer.hpp"
#include "osmirapdf/testing/build_id.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::crash::self_dump {

using minidump::Record;
using testing::debug_id_by_readelf;

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The build id among an object's notes, as raw bytes.
inline std::string build_id_of(const dl_phdr_info& info, const ElfW(Phdr) & note) {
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

inline int add_module(dl_phdr_info* info, std::size_t, void* data) {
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
inline std::string stack_from(std::uint64_t rsp) {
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

inline minidump::Amd64Context context_of(const ucontext_t& context) {
  const auto* g = context.uc_mcontext.gregs;
  minidump::Amd64Context out;
  const auto reg = [&](int index) { return static_cast<std::uint64_t>(g[index]); };
  out.rax = reg(REG_RAX), out.rcx = reg(REG_RCX), out.rdx = reg(REG_RDX), out.rbx = reg(REG_RBX);
  out.rsp = reg(REG_RSP), out.rbp = reg(REG_RBP), out.rsi = reg(REG_RSI), out.rdi = reg(REG_RDI);
  out.r8 = reg(REG_R8), out.r9 = reg(REG_R9), out.r10 = reg(REG_R10), out.r11 = reg(REG_R11);
  out.r12 = reg(REG_R12), out.r13 = reg(REG_R13), out.r14 = reg(REG_R14), out.r15 = reg(REG_R15);
  out.rip = reg(REG_RIP);
  out.eflags = static_cast<std::uint32_t>(reg(REG_EFL));
  return out;
}

// What a crash monitor would gather of this thread, stopped where `context` was taken.
inline Record record_of_this_thread(const ucontext_t& context) {
  Record record;
  record.process_id = static_cast<std::uint32_t>(::getpid());
  minidump::RecordThread thread;
  thread.id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  thread.context = context_of(context);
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

}  // namespace osmirapdf::crash::self_dump
