/*
 * Builds the three system-call filters of the engine's sandbox as plain data; nothing is installed
 * here. The first two let calls through by default and turn the listed ones into an error, while
 * the main one ends the process for whatever it does not list. A call has to get past all three,
 * so the lists depend on each other: a call meant to fail with an error is also allowed in the
 * main filter. With a crash link, the main filter gains rules tied to that link's socket and
 * monitor process.
 */
#include "osmirapdf/engine/sandbox/syscall_rules.hpp"

#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace osmirapdf::engine {

namespace {

// x86-64 system-call numbers, written out: the filter is for this ABI whatever the
// headers of the build machine say.
namespace nr {
constexpr int read = 0, write = 1, open = 2, close = 3, stat = 4, lstat = 6, mmap = 9,
              mprotect = 10, munmap = 11, brk = 12, rt_sigaction = 13, rt_sigprocmask = 14,
              rt_sigreturn = 15, readv = 19, writev = 20, access = 21, sched_yield = 24,
              mremap = 25, madvise = 28, nanosleep = 35, getpid = 39, recvfrom = 45,
              sendmsg = 46, recvmsg = 47, clone = 56, exit = 60, readlink = 89,
              gettimeofday = 96, getrlimit = 97, sysinfo = 99, sigaltstack = 131, prctl = 157,
              gettid = 186, futex = 202, sched_getaffinity = 204, set_tid_address = 218,
              restart_syscall = 219, clock_gettime = 228, clock_getres = 229,
              clock_nanosleep = 230, exit_group = 231, tgkill = 234, openat = 257,
              mkdirat = 258, newfstatat = 262, unlinkat = 263, readlinkat = 267,
              faccessat = 269, set_robust_list = 273, prlimit64 = 302, renameat2 = 316,
              getrandom = 318, statx = 332, rseq = 334, clone3 = 435, openat2 = 437,
              faccessat2 = 439;
}  // namespace nr

// Bit of the protection argument that makes memory executable.
constexpr std::uint64_t kProtExec = 4;
constexpr std::uint64_t kCloneThread = 0x10000;
constexpr std::uint64_t kPrSetDumpable = 4, kPrGetDumpable = 3, kPrSetName = 15,
                        kPrGetName = 16, kPrSetVma = 1'398'164'801, kPrSetPtracer = 1'499'557'217;

// An argument test masks the argument and compares the result with a value. Here the mask is all
// ones, so the whole 64-bit argument must match.
ArgTest equals(unsigned arg, std::uint64_t value) { return ArgTest{arg, ~std::uint64_t{0}, value}; }
// Passes when none of the bits is set: for mask 4, a protection of 3 (read and write) gives 0 and
// passes, while 5 (read and execute) gives 4 and does not.
ArgTest bits_clear(unsigned arg, std::uint64_t bits) { return ArgTest{arg, bits, 0}; }
ArgTest bits_set(unsigned arg, std::uint64_t bits) { return ArgTest{arg, bits, bits}; }

// An empty condition list makes a rule match whatever the arguments are.
std::vector<SyscallRule> unconditional(std::initializer_list<int> numbers) {
  std::vector<SyscallRule> rules;
  for (const int number : numbers) rules.push_back(SyscallRule{number, {}});
  return rules;
}

// The calls the filesystem-free engine still makes by path; they pass the main
// filter and fail here, so that library code sees a plain "permission denied".
SyscallFilter denial_filter() {
  // The kernel takes the strictest answer among stacked filters: ending the process beats an
  // error, and an error beats allowing. A number listed here but not in the main filter would
  // therefore end the process instead of failing with EACCES.
  return SyscallFilter{outcome::Allow{}, outcome::Fail{EACCES},
                       unconditional({nr::sysinfo, nr::open, nr::stat, nr::lstat, nr::access,
                                      nr::readlink, nr::openat, nr::mkdirat, nr::newfstatat,
                                      nr::unlinkat, nr::readlinkat, nr::faccessat, nr::renameat2,
                                      nr::statx, nr::openat2, nr::faccessat2})};
}

// clone3 passes its flags in memory, out of a filter's sight; refused, the C library
// starts threads with clone, whose flags the main filter can see.
SyscallFilter clone3_filter() {
  return SyscallFilter{outcome::Allow{}, outcome::Fail{ENOSYS}, unconditional({nr::clone3})};
}

SyscallFilter main_filter(std::optional<CrashLink> link) {
  // These match by number alone. The calls refused by the two other filters have to stay in this
  // list too.
  auto rules = unconditional(
      {nr::read, nr::write, nr::open, nr::close, nr::stat, nr::lstat, nr::munmap, nr::brk,
       nr::rt_sigaction, nr::rt_sigprocmask, nr::rt_sigreturn, nr::readv, nr::writev,
       nr::access, nr::sched_yield, nr::mremap, nr::madvise, nr::nanosleep, nr::getpid,
       nr::exit, nr::readlink, nr::gettimeofday, nr::getrlimit, nr::sysinfo, nr::sigaltstack,
       nr::gettid, nr::futex, nr::sched_getaffinity, nr::set_tid_address, nr::restart_syscall,
       nr::clock_gettime, nr::clock_getres, nr::clock_nanosleep, nr::exit_group, nr::openat,
       nr::mkdirat, nr::newfstatat, nr::unlinkat, nr::readlinkat, nr::faccessat,
       nr::set_robust_list, nr::renameat2, nr::getrandom, nr::statx, nr::rseq, nr::clone3,
       nr::openat2, nr::faccessat2});

  // Memory can be mapped or reprotected, but not as executable; argument 2 holds the protection in
  // both calls.
  rules.push_back({nr::mmap, {{bits_clear(2, kProtExec)}}});
  rules.push_back({nr::mprotect, {{bits_clear(2, kProtExec)}}});
  // Threads may start, new processes may not: a fork passes flags without the thread bit and so
  // matches no rule.
  rules.push_back({nr::clone, {{bits_set(0, kCloneThread)}}});
  // The outer list holds alternatives, and the tests inside one alternative must all pass. The
  // rule is kept aside until the crash link has added its alternatives.
  SyscallRule prctl{nr::prctl,
                    {{equals(0, kPrSetName)}, {equals(0, kPrGetName)}, {equals(0, kPrSetVma)}}};
  // Signals may go to this process's own threads only. The id is read while the rules are built,
  // so they must be built in the process they will bind.
  rules.push_back({nr::tgkill, {{equals(0, static_cast<std::uint64_t>(::getpid()))}}});
  // Argument 2 points to the new limits; null means the call just reads the present ones.
  rules.push_back({nr::prlimit64, {{equals(2, 0)}}});

  if (link) {
    // Widened through a signed type, so the value is sign-extended: 5 stays 5, and a negative
    // descriptor becomes a 64-bit value with its high bits set.
    const auto fd = static_cast<std::uint64_t>(static_cast<std::int64_t>(link->socket_fd));
    // Without a link these three calls have no rule at all, and using them ends the process.
    for (const int number : {nr::recvfrom, nr::sendmsg, nr::recvmsg}) {
      rules.push_back({number, {{equals(0, fd)}}});
    }
    // The crash handler makes the process dumpable and names the monitor its tracer.
    prctl.conditions.push_back({equals(0, kPrGetDumpable)});
    for (const std::uint64_t dumpable : {1, 0}) {
      prctl.conditions.push_back({equals(0, kPrSetDumpable), equals(1, dumpable)});
    }
    // A zero tracer takes the permission back.
    prctl.conditions.push_back({equals(0, kPrSetPtracer), equals(1, 0)});
    // A zero id would only repeat the condition above.
    if (link->server_pid != 0) {
      prctl.conditions.push_back({equals(0, kPrSetPtracer), equals(1, link->server_pid)});
    }
  }
  rules.push_back(std::move(prctl));
  return SyscallFilter{outcome::KillProcess{}, outcome::Allow{}, std::move(rules)};
}

}  // namespace

std::array<SyscallFilter, 3> sandbox_syscall_rules(std::optional<CrashLink> link) {
  return {denial_filter(), clone3_filter(), main_filter(link)};
}

}  // namespace osmirapdf::engine
