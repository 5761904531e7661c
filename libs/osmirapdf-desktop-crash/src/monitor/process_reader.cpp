// Reading a crashed process from outside. The process waits in its crash handler
// for the acknowledgement; every task is seized and interrupted (new threads may
// appear meanwhile, so the list is taken again until it stands still), its registers
// and stack read, and all of them let go before the dump is written.

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/registers.hpp"
#include "osmirapdf/crash/dump_server.hpp"

namespace osmirapdf::crash {
namespace {

constexpr std::size_t kMaxThreads = 2048;
constexpr std::size_t kMaxModules = 1024;
constexpr std::uint64_t kMaxStack = 256 * 1024;
constexpr std::uint64_t kMaxNotes = 64 * 1024;
constexpr int kMaxListings = 64;

std::string proc_path(pid_t pid, std::string_view leaf) { return "/proc/" + std::to_string(pid) + "/" + std::string(leaf); }

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<pid_t> list_tasks(pid_t pid) {
  std::vector<pid_t> tasks;
  DIR* listing = ::opendir(proc_path(pid, "task").c_str());
  if (listing == nullptr) return tasks;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    pid_t task = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), task);
    if (error == std::errc() && end == name.data() + name.size() && task > 0) tasks.push_back(task);
  }
  ::closedir(listing);
  return tasks;
}

// Copies what can be read of [address, address + size) of the process; a short
// result where a page is unmapped.
std::string read_memory(pid_t pid, std::uint64_t address, std::uint64_t size) {
  std::string bytes(size, '\0');
  iovec local{bytes.data(), bytes.size()};
  iovec remote{reinterpret_cast<void*>(address), bytes.size()};
  const ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// The process's tasks, seized and in a ptrace stop; let go when this ends. A task
// stopped to receive a signal gets that signal back on release.
class SeizedTasks {
 public:
  explicit SeizedTasks(pid_t pid) : pid_(pid) {}
  SeizedTasks(const SeizedTasks&) = delete;
  SeizedTasks& operator=(const SeizedTasks&) = delete;
  ~SeizedTasks() {
    for (const Task& task : tasks_) {
      ::ptrace(PTRACE_DETACH, task.id, nullptr, reinterpret_cast<void*>(static_cast<long>(task.pending_signal)));
    }
  }

  // Seizes every task, listing them again until no new one appears.
  void seize_all() {
    for (int listing = 0; listing < kMaxListings && tasks_.size() < kMaxThreads; ++listing) {
      bool added = false;
      for (pid_t id : list_tasks(pid_)) {
        if (tasks_.size() >= kMaxThreads) break;
        if (std::ranges::find(tried_, id) != tried_.end()) continue;
        tried_.push_back(id);
        added = true;
        if (auto task = seize(id)) tasks_.push_back(*task);
      }
      if (!added) return;
    }
  }

  [[nodiscard]] std::vector<pid_t> ids() const {
    std::vector<pid_t> ids;
    for (const Task& task : tasks_) ids.push_back(task.id);
    return ids;
  }

 private:
  struct Task {
    pid_t id = 0;
    int pending_signal = 0;
  };

  static std::optional<Task> seize(pid_t id) {
    if (::ptrace(PTRACE_SEIZE, id, nullptr, nullptr) != 0) return std::nullopt;
    if (::ptrace(PTRACE_INTERRUPT, id, nullptr, nullptr) != 0) {
      ::ptrace(PTRACE_DETACH, id, nullptr, nullptr);
      return std::nullopt;
    }
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(id, &status, __WALL);
    } while (waited < 0 && errno == EINTR);
    if (waited != id || !WIFSTOPPED(status)) return std::nullopt;  // it ended meanwhile
    Task task{id, 0};
    // A stop without an event in the high bits is a signal's delivery, held for us.
    if ((status >> 16) == 0 && WSTOPSIG(status) != SIGTRAP) task.pending_signal = WSTOPSIG(status);
    return task;
  }

  pid_t pid_;
  std::vector<Task> tasks_;
  std::vector<pid_t> tried_;
};

struct Mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t offset = 0;
  std::string path;
  bool executable = false;
};

std::vector<Mapping> read_mappings(pid_t pid) {
  std::vector<Mapping> mappings;
  const auto text = read_text(proc_path(pid, "maps"));
  if (!text) return mappings;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    Mapping mapping;
    char permissions[8] = {};
    int path_at = 0;
    unsigned long start = 0, end = 0, offset = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %*s %*s %n", &start, &end, permissions, &offset, &path_at) < 4) {
      continue;
    }
    mapping.start = start, mapping.end = end, mapping.offset = offset;
    mapping.executable = permissions[2] == 'x';
    if (path_at > 0 && static_cast<std::size_t>(path_at) <= line.size()) mapping.path = line.substr(path_at);
    mappings.push_back(std::move(mapping));
  }
  return mappings;
}

// The GNU build id among the notes of the ELF image mapped at `base`, as raw bytes.
std::string build_id_at(pid_t pid, std::uint64_t base) {
  const std::string header = read_memory(pid, base, sizeof(Elf64_Ehdr));
  if (header.size() != sizeof(Elf64_Ehdr) || std::memcmp(header.data(), ELFMAG, SELFMAG) != 0) return {};
  Elf64_Ehdr elf;
  std::memcpy(&elf, header.data(), sizeof elf);
  if (elf.e_phentsize != sizeof(Elf64_Phdr) || elf.e_phnum == 0 || elf.e_phnum > 256) return {};
  const std::string table = read_memory(pid, base + elf.e_phoff, std::uint64_t{elf.e_phnum} * sizeof(Elf64_Phdr));
  std::vector<Elf64_Phdr> segments(table.size() / sizeof(Elf64_Phdr));
  std::memcpy(segments.data(), table.data(), segments.size() * sizeof(Elf64_Phdr));
  std::uint64_t lowest_load = UINT64_MAX;
  for (const auto& segment : segments) {
    if (segment.p_type == PT_LOAD) lowest_load = std::min<std::uint64_t>(lowest_load, segment.p_vaddr & ~std::uint64_t{0xfff});
  }
  if (lowest_load == UINT64_MAX) return {};
  const std::uint64_t bias = base - lowest_load;
  const auto padded = [](std::uint64_t size) { return (size + 3) & ~std::uint64_t{3}; };
  for (const auto& segment : segments) {
    if (segment.p_type != PT_NOTE) continue;
    const std::string notes = read_memory(pid, bias + segment.p_vaddr, std::min(segment.p_memsz, kMaxNotes));
    std::uint64_t at = 0;
    while (notes.size() - at >= sizeof(Elf64_Nhdr)) {
      Elf64_Nhdr note;
      std::memcpy(&note, notes.data() + at, sizeof note);
      const std::uint64_t name = at + sizeof note;
      const std::uint64_t desc = name + padded(note.n_namesz);
      if (desc > notes.size() || notes.size() - desc < note.n_descsz) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && notes.compare(name, 4, std::string_view("GNU\0", 4)) == 0) {
        return notes.substr(desc, note.n_descsz);
      }
      at = desc + padded(note.n_descsz);
    }
  }
  return {};
}

// One module per file mapped from its start with an ELF header there, spanning the
// following mappings of the same file; the program itself first.
std::vector<minidump::RecordModule> read_modules(pid_t pid, const std::vector<Mapping>& mappings) {
  std::vector<minidump::RecordModule> modules;
  for (std::size_t i = 0; i < mappings.size() && modules.size() < kMaxModules; ++i) {
    const Mapping& first = mappings[i];
    if (first.offset != 0 || !first.path.starts_with('/')) continue;
    const std::string magic = read_memory(pid, first.start, SELFMAG);
    if (magic.size() != SELFMAG || std::memcmp(magic.data(), ELFMAG, SELFMAG) != 0) continue;
    std::uint64_t end = first.end;
    while (i + 1 < mappings.size() && mappings[i + 1].path == first.path && mappings[i + 1].offset != 0) {
      end = mappings[++i].end;
    }
    minidump::RecordModule module;
    module.path = first.path;
    module.base = first.start;
    module.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - first.start, UINT32_MAX));
    module.build_id = build_id_at(pid, first.start);
    modules.push_back(std::move(module));
  }
  std::error_code error;
  const auto program = std::filesystem::read_symlink(proc_path(pid, "exe"), error);
  if (!error) {
    const auto own = std::ranges::find(modules, program.string(), &minidump::RecordModule::path);
    if (own != modules.end()) std::rotate(modules.begin(), own, own + 1);
  }
  return modules;
}

// The stack from `rsp` to the end of its mapping, at most 256 KiB.
std::string read_stack(pid_t pid, const std::vector<Mapping>& mappings, std::uint64_t rsp) {
  for (const Mapping& mapping : mappings) {
    if (mapping.start <= rsp && rsp < mapping.end) return read_memory(pid, rsp, std::min(mapping.end - rsp, kMaxStack));
  }
  return {};
}

// When the process started, in seconds since 1970: its start in clock ticks after
// boot (the 22nd field of its stat, counted after the command name's closing
// bracket, which the name itself may hold) plus the boot time.
std::optional<std::uint32_t> process_start(pid_t pid) {
  const auto stat = read_text(proc_path(pid, "stat"));
  const auto system = read_text("/proc/stat");
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (!stat || !system || ticks_per_second <= 0) return std::nullopt;
  const auto name_end = stat->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(name_end + 1));
  std::string field;
  // The state is the 3rd field, the start time the 22nd.
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return std::nullopt;
  }
  std::uint64_t ticks = 0;
  if (std::from_chars(field.data(), field.data() + field.size(), ticks).ec != std::errc()) return std::nullopt;
  const auto boot_at = system->find("\nbtime ");
  if (boot_at == std::string::npos) return std::nullopt;
  std::uint64_t boot = 0;
  const char* boot_text = system->data() + boot_at + 7;
  if (std::from_chars(boot_text, system->data() + system->size(), boot).ec != std::errc()) return std::nullopt;
  const std::uint64_t start = boot + ticks / static_cast<std::uint64_t>(ticks_per_second);
  if (start == 0 || start > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(start);
}

// The eight bytes of code before each word of the stacks that points into executable
// memory, merged where they touch: what the summary's walk checks a return address
// against (a call instruction ends there), as few bytes as that takes.
std::vector<minidump::RecordMemory> code_before_returns(pid_t pid, const std::vector<Mapping>& mappings,
                                                        const std::vector<minidump::RecordThread>& threads) {
  constexpr std::uint64_t kBefore = 8;
  constexpr std::size_t kMaxRanges = 16384;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> executable;
  for (const Mapping& mapping : mappings) {
    if (mapping.executable) executable.emplace_back(mapping.start, mapping.end);
  }
  std::ranges::sort(executable);
  const auto in_code = [&](std::uint64_t word) {
    const auto after = std::ranges::upper_bound(executable, std::pair{word, UINT64_MAX});
    return after != executable.begin() && word >= std::prev(after)->first + kBefore && word <= std::prev(after)->second;
  };
  std::vector<std::uint64_t> returns;
  for (const minidump::RecordThread& thread : threads) {
    for (std::size_t at = 0; at + 8 <= thread.stack.size(); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, thread.stack.data() + at, 8);
      if (in_code(word)) returns.push_back(word);
    }
  }
  std::ranges::sort(returns);
  const auto repeated = std::ranges::unique(returns);
  returns.erase(repeated.begin(), repeated.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const std::uint64_t address : returns) {
    if (!ranges.empty() && address - kBefore <= ranges.back().second) {
      ranges.back().second = address;
    } else {
      if (ranges.size() == kMaxRanges) break;
      ranges.emplace_back(address - kBefore, address);
    }
  }
  std::vector<minidump::RecordMemory> code;
  for (const auto& [first, last] : ranges) {
    std::string bytes = read_memory(pid, first, last - first);
    if (bytes.size() == last - first) code.push_back({first, std::move(bytes)});
  }
  return code;
}

std::optional<minidump::Amd64Context> registers_of(pid_t task) {
  user_regs_struct regs{};
  user_fpregs_struct float_state{};
  if (::ptrace(PTRACE_GETREGS, task, nullptr, &regs) != 0) return std::nullopt;
  if (::ptrace(PTRACE_GETFPREGS, task, nullptr, &float_state) != 0) float_state = {};
  return context_of(regs, float_state);
}

}  // namespace

std::expected<minidump::Record, MonitorError> read_crashed_process(const CrashRequest& request) {
  minidump::Record record;
  record.process_id = static_cast<std::uint32_t>(request.pid);
  record.requesting_thread = static_cast<std::uint32_t>(request.thread_id);
  {
    SeizedTasks seized(request.pid);
    seized.seize_all();
    const std::vector<pid_t> tasks = seized.ids();
    if (std::ranges::find(tasks, request.thread_id) == tasks.end()) {
      return std::unexpected(MonitorError{0, "the crashed thread could not be stopped"});
    }
    const std::vector<Mapping> mappings = read_mappings(request.pid);
    if (mappings.empty()) return std::unexpected(MonitorError{0, "the crashed process's mappings could not be read"});
    for (pid_t task : tasks) {
      minidump::RecordThread thread;
      thread.id = static_cast<std::uint32_t>(task);
      if (task == request.thread_id) {
        thread.context = request.context;
      } else if (auto context = registers_of(task)) {
        thread.context = *context;
      } else {
        continue;
      }
      thread.stack_start = thread.context.rsp;
      thread.stack = read_stack(request.pid, mappings, thread.context.rsp);
      record.threads.push_back(std::move(thread));
    }
    record.modules = read_modules(request.pid, mappings);
    record.memory = code_before_returns(request.pid, mappings, record.threads);
    record.proc_status = read_text(proc_path(request.pid, "status"));
    if (!record.proc_status) return std::unexpected(MonitorError{0, "the crashed process has gone"});
    record.process_start = process_start(request.pid);
  }
  record.dump_time = static_cast<std::uint32_t>(std::min<std::time_t>(std::max<std::time_t>(::time(nullptr), 0), UINT32_MAX));
  minidump::RecordException exception;
  exception.thread_id = static_cast<std::uint32_t>(request.thread_id);
  exception.signal = request.signal;
  exception.code = request.code;
  exception.address = request.address;
  exception.context = request.context;
  record.exception = exception;
  return record;
}

}  // namespace osmirapdf::crash
