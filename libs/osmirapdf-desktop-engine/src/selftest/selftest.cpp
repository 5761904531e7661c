/*
 * Checks the sandbox from inside a process that has applied it to itself, reporting on standard
 * output and through the exit status. The real checks exist only when OSMIRA_ENGINE_SELFTEST is
 * defined; otherwise the run prints a refusal and returns 1. A run applies the sandbox, prints its
 * layers and the address-space limit, then checks the refused calls and a thread. Last it makes
 * the one call named by an environment variable, since that call may end the process.
 */
#include "osmirapdf/engine/selftest/selftest.hpp"

#include "osmirapdf/engine/panic/panic.hpp"
#include "osmirapdf/protocol/fd_stream.hpp"

#ifdef OSMIRA_ENGINE_SELFTEST
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#endif

namespace osmirapdf::engine {

namespace {

// Takes the line by value because it adds the newline itself. A failed write is ignored.
void print(int fd, std::string line) {
  line.push_back('\n');
  protocol::FdWriter writer(fd, 0);
  (void)writer.write_all(line);
}

#ifdef OSMIRA_ENGINE_SELFTEST

// Names just the errors the checks compare or expect to meet; others appear by number, such as
// "errno 22".
std::string errno_name(int error) {
  switch (error) {
    case EACCES:
      return "EACCES";
    case ENOSYS:
      return "ENOSYS";
    case EPERM:
      return "EPERM";
    case ENOENT:
      return "ENOENT";
    default:
      return fmt::format("errno {}", error);
  }
}

// The outcome of a call that returned: its errno when it failed.
std::string outcome_of(long result) { return result < 0 ? errno_name(errno) : "allowed"; }

std::string limit_text(rlim_t limit) {
  return limit == RLIM_INFINITY ? std::string("unlimited") : fmt::format("{}", limit);
}

// Makes calls that the sandbox should answer with an error while the process lives on. Each result
// is turned into text right after its call, before a later one can overwrite errno. The list is
// braced, so its calls run in the order written.
bool check_refusals() {
  struct stat info {};
  std::array<char, 64> target{};
  // open goes through the raw system call because the C library's own open may use openat, which
  // would leave this number untested.
  const std::array<std::pair<const char*, std::string>, 5> checks{{
      {"open", outcome_of(::syscall(SYS_open, "/etc/hostname", O_RDONLY))},
      {"openat", outcome_of(::openat(AT_FDCWD, "/etc/hostname", O_RDONLY))},
      {"stat", outcome_of(::stat("/etc/hostname", &info))},
      {"readlink", outcome_of(::readlink("/proc/self/exe", target.data(), target.size()))},
      {"clone3", outcome_of(::syscall(SYS_clone3, nullptr, 0))},
  }};
  bool held = true;
  for (const auto& [call, outcome] : checks) {
    print(1, fmt::format("{}: {}", call, outcome));
    // The line is printed before the comparison, so every outcome is shown even after one has
    // failed.
    held = held && outcome == (std::string_view(call) == "clone3" ? "ENOSYS" : "EACCES");
  }
  return held;
}

// Shows that a thread can still start, and set and read its name, under the sandbox.
bool check_thread() {
  std::string name;
  std::thread thread([&name] {
    ::prctl(PR_SET_NAME, "selftest-thread", 0, 0, 0);
    // Linux thread names hold 16 bytes with the ending zero; "selftest-thread" has 15 characters
    // and just fits.
    std::array<char, 16> read_back{};
    ::prctl(PR_GET_NAME, read_back.data(), 0, 0, 0);
    name = read_back.data();
  });
  // The thread writes to a local of this function by reference, so it must have ended before the
  // name is read.
  thread.join();
  print(1, "thread: " + name);
  return name == "selftest-thread";
}

// Makes the named call. A call the sandbox ends the process for does not return.
int make_call(std::string_view call, const SandboxConfig& config) {
  print(1, fmt::format("calling {}", call));
  // Reaching this means the process outlived a call that should have ended it, hence the failing
  // status 1.
  const auto allowed = [&] {
    print(1, fmt::format("{} was allowed", call));
    return 1;
  };
  if (call == "wait") {
    std::array<char, 256> buffer{};
    // Stays alive until standard input closes or a read fails, so that the process can be looked
    // at from outside.
    while (::read(0, buffer.data(), buffer.size()) > 0) {
    }
    return 0;
  }
  if (call == "sendmsg-crash" || call == "sendmsg") {
    // The same call on two descriptors: the crash socket, where sending the one byte must succeed,
    // and standard output, where the call should not return. Without a crash socket the descriptor
    // is -1 and the send fails.
    const int fd = call == "sendmsg" ? 1 : config.crash_socket_fd.value_or(-1);
    char byte = 'x';
    iovec part{&byte, 1};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const long sent = ::sendmsg(fd, &message, 0);
    print(1, fmt::format("sendmsg: {}", outcome_of(sent)));
    return call == "sendmsg" ? allowed() : (sent == 1 ? 0 : 1);
  }
  if (call == "fork") {
    // A child, if one is made, leaves at once, so only the parent reports.
    if (::fork() == 0) ::_exit(0);
    return allowed();
  }
  if (call == "execve") {
    char* const argv[] = {nullptr};
    ::execve("/bin/true", argv, argv);
    return allowed();
  }
  if (call == "socket") {
    ::socket(AF_INET, SOCK_STREAM, 0);
    return allowed();
  }
  if (call == "thread-socket") {
    // A thread started after the sandbox is bound by it as well.
    std::thread([] { ::socket(AF_INET, SOCK_STREAM, 0); }).join();
    return allowed();
  }
  if (call == "panic") panic("a panic under the sandbox");
  if (call == "mmap-exec") {
    ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return allowed();
  }
  if (call == "mprotect-exec") {
    // Mapping the page for reading is permitted; the step under test is adding execution
    // afterwards.
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ::mprotect(page, 4096, PROT_READ | PROT_EXEC);
    return allowed();
  }
  if (call == "prlimit-set") {
    // Passing new limits is what differs from a mere query, which the filter lets through.
    const rlimit limit{1 << 20, 1 << 20};
    ::prlimit(0, RLIMIT_CORE, &limit, nullptr);
    return allowed();
  }
  print(1, fmt::format("unknown call {}", call));
  return 1;
}

#endif

}  // namespace

#ifdef OSMIRA_ENGINE_SELFTEST

bool sandbox_selftest_built() { return true; }

int run_sandbox_selftest(const SandboxConfig& config) {
  auto layers = apply_sandbox(config);
  if (!layers) {
    print(2, "the sandbox could not be applied: " + layers.error().chain());
    return 1;
  }
  print(1, "layers: " + sandbox_layer_list(*layers));
  rlimit limit{};
  ::getrlimit(RLIMIT_AS, &limit);
  print(1, fmt::format("address space: {} {}", limit_text(limit.rlim_cur), limit_text(limit.rlim_max)));
  // Both results are stored before they are combined, so the thread check runs even when a refusal
  // check has failed.
  const bool refused = check_refusals();
  const bool threaded = check_thread();
  const char* call = std::getenv(std::string(kSelftestCallVariable).c_str());
  const int called = call != nullptr ? make_call(call, config) : 0;
  // A failed check outweighs the named call's own success.
  return refused && threaded ? called : 1;
}

#else

bool sandbox_selftest_built() { return false; }

int run_sandbox_selftest(const SandboxConfig&) {
  print(2, std::string(kSelftestRefusal));
  return 1;
}

#endif

}  // namespace osmirapdf::engine
