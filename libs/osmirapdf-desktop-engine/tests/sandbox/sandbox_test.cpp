// The sandbox confines a real process: each case runs the engine's self-test in a
// child program, so that the test itself stays free.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace osmirapdf::engine {
namespace {

// The layers this kernel gives, from its own answer about Landlock.
std::string expected_layers() {
  // A null attribute, size 0 and flag 1 ask only for the Landlock ABI version: no ruleset is made,
  // so the test process stays unconfined. A kernel without Landlock answers -1, which gives the
  // list without that layer.
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1);
  if (abi < 1) return "layers: no-new-privs, memory-limit, seccomp";
  // ABI 9 is the first to count as complete, so ABI 7 is expected as "landlock-v7 (partial)" and
  // ABI 9 as plain "landlock-v9".
  return fmt::format("layers: no-new-privs, landlock-v{}{}, memory-limit, seccomp", abi,
                     abi >= 9 ? "" : " (partial)");
}

std::string limit_text(rlim_t limit) {
  return limit == RLIM_INFINITY ? std::string("unlimited") : fmt::format("{}", limit);
}

struct Outcome {
  int status = 0;
  std::vector<std::string> lines;  // standard output and error, as they came
  std::string proc_status;         // /proc/PID/status, read while the child waited

  // Exactly once: a line printed twice fails the check just as a missing one does.
  bool has(std::string_view line) const { return std::ranges::count(lines, line) == 1; }
  // The kernel ends a process with SIGSYS when a seccomp filter kills it, which tells this death
  // from an abort or a crash.
  bool killed_by_filter() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS; }
  bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Lets a failed expectation print the whole run. The status is the raw one from waitpid, so an
// exit code of 1 shows as 256.
std::ostream& operator<<(std::ostream& out, const Outcome& run) {
  out << "status " << run.status << ":";
  for (const auto& line : run.lines) out << "\n  " << line;
  return out;
}

struct Child {
  std::vector<std::string> args;
  std::string call;                // OSMIRA_PDF_SANDBOX_SELFTEST_CALL, none when empty
  std::map<int, int> descriptors;  // descriptor in the child → descriptor here
};

// Starts the child with only these descriptors besides its standard streams; a
// child that waits is looked at, then let go by closing its standard input.
Outcome run_child(const Child& spec) {
  // Both pipes are close-on-exec, but the copies that dup2 puts on 0, 1 and 2 are not, so just
  // those copies outlive execve.
  int input[2];
  int output[2];
  EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
  std::vector<std::string> args{OSMIRA_SANDBOX_CHILD};
  args.insert(args.end(), spec.args.begin(), spec.args.end());
  // The pointers lead into the strings of `args`, which must therefore be complete by now: adding
  // another could move them.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string call = "OSMIRA_PDF_SANDBOX_SELFTEST_CALL=" + spec.call;
  std::vector<char*> envp;
  // The child's environment holds at most this one variable and nothing of the test's own, so a
  // variable set for the test run can't change the result.
  if (!spec.call.empty()) envp.push_back(call.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    ::dup2(output[1], 2);
    // Out of the way of the targets first, then into place.
    std::map<int, int> moved;
    // Copies go to free numbers from 512 up, since a source may have the number of another target.
    // With 5 taken from 8 and 7 taken from 5, a direct dup2 onto 5 would overwrite what 7 still
    // needs.
    for (const auto& [target, source] : spec.descriptors) moved[target] = ::fcntl(source, F_DUPFD, 512);
    for (const auto& [target, source] : moved) ::dup2(source, target);
    // Closes what the test runner left open, the pipe ends and the copies from 512 up. The engine
    // counts inherited descriptors, so one left over would make it refuse to start.
    for (int fd = 3; fd < 1024; ++fd) {
      if (!spec.descriptors.contains(fd)) ::close(fd);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);

  Outcome result;
  std::string text;
  char buffer[4096];
  // Reading ends when no process holds the write end any longer, which is why the parent closed
  // its own copy first.
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
    // The marker is looked for in all the text so far, as it may arrive split over two reads. The
    // status has to be read before the input is closed, because the child is then free to exit and
    // its /proc entry would go.
    if (spec.call == "wait" && result.proc_status.empty() && text.find("calling wait\n") != std::string::npos) {
      std::ifstream status(fmt::format("/proc/{}/status", pid));
      std::stringstream whole;
      whole << status.rdbuf();
      result.proc_status = whole.str();
      ::close(input[1]);
      // Marks the end as closed, so that the close after the loop doesn't hit the same number
      // again.
      input[1] = -1;
    }
  }
  if (input[1] >= 0) ::close(input[1]);
  ::close(output[0]);
  ::waitpid(pid, &result.status, 0);
  std::istringstream lines(text);
  // Lines lose their newline here, so the expected texts are written without one.
  for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
  return result;
}

// The thread line belongs with the clone3 one: the C library falls back to clone when clone3
// answers ENOSYS, so threads must still start.
const std::vector<std::string> kChecks = {"open: EACCES",     "openat: EACCES", "stat: EACCES",
                                          "readlink: EACCES", "clone3: ENOSYS", "thread: selftest-thread"};

TEST(SandboxTest, ConfinedProcessLosesFilesAndKeepsThreads) {
  const Outcome confined = run_child({});
  EXPECT_TRUE(confined.exited(0)) << confined;
  EXPECT_TRUE(confined.has(expected_layers())) << confined;
  // The soft limit, then the hard one. Without --memory-limit both are 4 GiB.
  EXPECT_TRUE(confined.has("address space: 4294967296 4294967296")) << confined;
  for (const auto& check : kChecks) EXPECT_TRUE(confined.has(check)) << check << "\n" << confined;
  const bool landlock_off = std::ranges::any_of(
      confined.lines, [](const std::string& line) { return line.starts_with("Landlock is off: "); });
  // Holds in both directions: the line must appear on a kernel without Landlock and must be absent
  // on one that has it.
  EXPECT_EQ(landlock_off, expected_layers().find("landlock") == std::string::npos) << confined;
}

TEST(SandboxTest, RefusesToStartWithCompany) {
  int spare[2];
  ASSERT_EQ(::pipe(spare), 0);
  int link[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, link), 0);
  const std::string pid = std::to_string(::getpid());
  struct Case {
    Child child;
    std::string error;
  };
  // The crash socket on 5 is exempt from the count: the second case passes 5 and 7 and still
  // reports 1 descriptor, the same as the third, which passes 7 alone.
  const Case cases[] = {
      {{{"--extra-thread"}, "", {}}, "the engine had 2 threads when the sandbox was applied"},
      {{{"--crash-fd", "5", "--crash-pid", pid}, "", {{5, link[0]}, {7, spare[0]}}},
       "the engine inherited 1 descriptors besides stdin, stdout and stderr"},
      {{{}, "", {{7, spare[0]}}}, "the engine inherited 1 descriptors besides stdin, stdout and stderr"},
  };
  for (const auto& [child, error] : cases) {
    const Outcome refused = run_child(child);
    EXPECT_TRUE(refused.exited(1)) << refused;
    EXPECT_TRUE(refused.has("the sandbox could not be applied: " + error)) << refused;
  }
  for (const int fd : {spare[0], spare[1], link[0], link[1]}) ::close(fd);
}

TEST(SandboxTest, AddressSpaceIsTwiceTheMemoryLimit) {
  // The child inherits these limits through fork and execve, so they are what it should report
  // when the engine sets none.
  rlimit inherited{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &inherited), 0);
  struct Case {
    std::string memory_limit;
    std::string line;
  };
  // 1073741824 doubled is 2147483648, set as both soft and hard limit. The second value is 2^63,
  // whose double, 2^64, no longer fits in 64 bits.
  const Case cases[] = {
      {"1073741824", "address space: 2147483648 2147483648"},
      // No cap of the engine's own: what the process came with stays.
      {"9223372036854775808", fmt::format("address space: {} {}", limit_text(inherited.rlim_cur),
                                          limit_text(inherited.rlim_max))},
  };
  for (const auto& [memory_limit, line] : cases) {
    const Outcome limited = run_child({{"--memory-limit", memory_limit}, "", {}});
    EXPECT_TRUE(limited.exited(0)) << limited;
    EXPECT_TRUE(limited.has(line)) << line << "\n" << limited;
  }
}

TEST(SandboxTest, ForbiddenCallsEndTheProcess) {
  int link[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, link), 0);
  const std::vector<std::string> with_link{"--crash-fd", "5", "--crash-pid", std::to_string(::getpid())};
  const std::map<int, int> link_fd{{5, link[0]}};
  // Each case must end the whole process. A filter that killed just the calling thread would leave
  // "thread-socket" without SIGSYS in the status that waitpid gives.
  const Child cases[] = {
      {{}, "fork", {}},
      {{}, "execve", {}},
      {{}, "socket", {}},
      {{}, "thread-socket", {}},
      {{}, "mmap-exec", {}},
      {{}, "mprotect-exec", {}},
      {{}, "sendmsg", {}},
      {{}, "prlimit-set", {}},
      {with_link, "sendmsg", link_fd},  // on a descriptor that is not the crash socket
  };
  for (const auto& child : cases) {
    const Outcome killed = run_child(child);
    EXPECT_TRUE(killed.killed_by_filter()) << child.call << "\n" << killed;
    // Shows that the child got through its start and as far as the call, so the signal comes from
    // the call itself and not from applying the sandbox.
    EXPECT_TRUE(killed.has("calling " + child.call)) << killed;
  }
  ::close(link[0]);
  ::close(link[1]);
}

TEST(SandboxTest, CrashSocketStaysUsable) {
  int link[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, link), 0);
  const Outcome sent = run_child({{"--crash-fd", "7", "--crash-pid", std::to_string(::getpid())}, "sendmsg-crash",
                        {{7, link[0]}}});
  EXPECT_TRUE(sent.exited(0)) << sent;
  EXPECT_TRUE(sent.has("sendmsg: allowed")) << sent;
  char byte = 0;
  // The child has already been waited for, so a byte it sent is in the queue by now. MSG_DONTWAIT
  // makes a missing byte a failure instead of a hang.
  EXPECT_EQ(::recv(link[1], &byte, 1, MSG_DONTWAIT), 1);
  EXPECT_EQ(byte, 'x');
  ::close(link[0]);
  ::close(link[1]);
}

TEST(SandboxTest, PanicUnderTheSandboxAbortsWithItsLine) {
  const Outcome panicked = run_child({{}, "panic", {}});
  // SIGABRT and not SIGSYS: printing the message and aborting must both get past the filter.
  EXPECT_TRUE(WIFSIGNALED(panicked.status) && WTERMSIG(panicked.status) == SIGABRT) << panicked;
  // Only the start and the end are compared, since the source position between them changes with
  // the code.
  EXPECT_TRUE(std::ranges::any_of(panicked.lines, [](const std::string& line) {
    return line.starts_with("panicked at ") && line.ends_with(": a panic under the sandbox");
  })) << panicked;
}

// The functions `nm -C --defined-only` lists for the child, each without its
// parameters and return type as far as a plain cut shows them.
std::vector<std::string> defined_functions(const std::string& program) {
  std::vector<std::string> names;
  FILE* listing = ::popen(("nm -C --defined-only '" + program + "'").c_str(), "r");
  // An empty list isn't reported here; it makes the search for each of the engine's own frames
  // fail in the caller.
  if (listing == nullptr) return names;
  char line[8192];
  while (std::fgets(line, sizeof line, listing) != nullptr) {
    std::string_view text(line);
    // "ADDRESS TYPE NAME"
    const auto second = text.find(' ', text.find(' ') + 1);
    // A line without spaces ends here too: npos + 1 wraps to 0 and the second search again finds
    // nothing.
    if (second == std::string_view::npos) continue;
    // The 2 takes off the space before the name and the newline after it. "0000 T main\n" has 12
    // characters and its second space at 6, so 12 - 6 - 2 = 4 characters are kept: "main".
    names.emplace_back(text.substr(second + 1, text.size() - second - 2));
  }
  ::pclose(listing);
  return names;
}

TEST(SandboxTest, PanicUnderTheSandboxNamesTheEnginesFunctions) {
  const Outcome panicked = run_child({{"--show-panic-frames"}, "panic", {}});
  ASSERT_TRUE(WIFSIGNALED(panicked.status) && WTERMSIG(panicked.status) == SIGABRT) << panicked;
  std::vector<std::pair<std::string, std::string>> frames;  // module, function
  for (const std::string& line : panicked.lines) {
    if (!line.starts_with("frame\t")) continue;
    // A frame line is "frame", the module and the function, parted by tabs; the module starts at
    // 6, just after the first tab.
    const auto tab = line.find('\t', 6);
    frames.emplace_back(line.substr(6, tab - 6), line.substr(tab + 1));
  }
  // Stops the test here, because front() on an empty vector is undefined.
  ASSERT_FALSE(frames.empty()) << panicked;
  // The hook and the capture lead the stack; they are left out, and the panic's own
  // caller comes first (the call may be inlined into the self-test).
  EXPECT_TRUE(frames.front().second == "osmirapdf::engine::(anonymous namespace)::make_call" ||
              frames.front().second == "osmirapdf::engine::run_sandbox_selftest")
      << panicked;
  const std::vector<std::string> listed = defined_functions(OSMIRA_SANDBOX_CHILD);
  std::size_t own = 0;
  for (const auto& [module, function] : frames) {
    EXPECT_TRUE(module == "osmirapdf-desktop-engine" || module == "<unknown>") << module;
    EXPECT_EQ(function.find("report_panics"), std::string::npos) << function;
    // Frames of an unknown module are accepted but can't be looked up in the child's symbols.
    if (module != "osmirapdf-desktop-engine") continue;
    ++own;
    // The name must stand whole in the listing: at the start or after a space, and followed by its
    // parameters, template arguments, a space or the end. A function `a::run` is thus not found in
    // `a::runner()`.
    EXPECT_TRUE(std::ranges::any_of(listed, [&function](const std::string& name) {
      const auto at = name.find(function);
      return at != std::string::npos && (at == 0 || name[at - 1] == ' ') &&
             (name.size() == at + function.size() || name[at + function.size()] == '(' ||
              name[at + function.size()] == '<' || name[at + function.size()] == ' ');
    })) << function;
  }
  // Without a minimum, a stack made up of unknown frames would pass the loop unchecked.
  EXPECT_GE(own, 2u) << panicked;
}

TEST(SandboxTest, KernelShowsTheFiltersAndTheFlag) {
  const Outcome waited = run_child({{}, "wait", {}});
  EXPECT_TRUE(waited.exited(0)) << waited;
  // Seccomp 2 is the kernel's filter mode, and the 3 filters are the denial, clone3 and main ones
  // that sandbox_syscall_rules gives.
  for (const std::string line : {"NoNewPrivs:\t1\n", "Seccomp:\t2\n", "Seccomp_filters:\t3\n"}) {
    EXPECT_NE(waited.proc_status.find(line), std::string::npos) << line << waited.proc_status;
  }
}

}  // namespace
}  // namespace osmirapdf::engine
