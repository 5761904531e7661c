// Crash reasons named the way a Linux developer reads them: the signal, and for the
// signals a crash handler catches, the si_code that says what kind of fault it was.

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "osmirapdf/crash/minidump.hpp"

namespace osmirapdf::crash::minidump {
namespace {

// Linux signal numbers on x86-64; the table holds the kernel's numbering, not this
// machine's headers, as the dump may come from elsewhere.
constexpr std::array<std::string_view, 32> kSignalNames = {
    "",        "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP", "SIGABRT", "SIGBUS",
    "SIGFPE",  "SIGKILL", "SIGUSR1",   "SIGSEGV", "SIGUSR2",  "SIGPIPE", "SIGALRM", "SIGTERM",
    "SIGSTKFLT", "SIGCHLD", "SIGCONT", "SIGSTOP", "SIGTSTP",  "SIGTTIN", "SIGTTOU", "SIGURG",
    "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO",   "SIGPWR",  "SIGSYS",
};

constexpr std::uint32_t kSigIll = 4, kSigTrap = 5, kSigAbrt = 6, kSigBus = 7, kSigFpe = 8,
                        kSigSegv = 11;

struct CodeName {
  std::int32_t code;
  std::string_view name;
};

// Codes every signal may carry: who sent it.
constexpr CodeName kSenderCodes[] = {
    {0, "SI_USER"},     {0x80, "SI_KERNEL"}, {-1, "SI_QUEUE"}, {-2, "SI_TIMER"},
    {-3, "SI_MESGQ"},   {-4, "SI_ASYNCIO"},  {-5, "SI_SIGIO"}, {-6, "SI_TKILL"},
};
constexpr CodeName kIllCodes[] = {
    {1, "ILL_ILLOPC"}, {2, "ILL_ILLOPN"}, {3, "ILL_ILLADR"}, {4, "ILL_ILLTRP"},
    {5, "ILL_PRVOPC"}, {6, "ILL_PRVREG"}, {7, "ILL_COPROC"}, {8, "ILL_BADSTK"},
};
constexpr CodeName kTrapCodes[] = {
    {1, "TRAP_BRKPT"}, {2, "TRAP_TRACE"}, {3, "TRAP_BRANCH"}, {4, "TRAP_HWBKPT"},
};
constexpr CodeName kBusCodes[] = {
    {1, "BUS_ADRALN"}, {2, "BUS_ADRERR"}, {3, "BUS_OBJERR"}, {4, "BUS_MCEERR_AR"}, {5, "BUS_MCEERR_AO"},
};
constexpr CodeName kFpeCodes[] = {
    {1, "FPE_INTDIV"}, {2, "FPE_INTOVF"}, {3, "FPE_FLTDIV"}, {4, "FPE_FLTOVF"},
    {5, "FPE_FLTUND"}, {6, "FPE_FLTRES"}, {7, "FPE_FLTINV"}, {8, "FPE_FLTSUB"},
};
constexpr CodeName kSegvCodes[] = {
    {1, "SEGV_MAPERR"}, {2, "SEGV_ACCERR"}, {3, "SEGV_BNDERR"}, {4, "SEGV_PKUERR"},
};

template <std::size_t N>
std::string_view find_code(const CodeName (&table)[N], std::int32_t code) {
  for (const CodeName& entry : table) {
    if (entry.code == code) return entry.name;
  }
  return {};
}

std::string_view code_name(std::uint32_t signal, std::int32_t code) {
  std::string_view name;
  switch (signal) {
    case kSigIll: name = find_code(kIllCodes, code); break;
    case kSigTrap: name = find_code(kTrapCodes, code); break;
    case kSigBus: name = find_code(kBusCodes, code); break;
    case kSigFpe: name = find_code(kFpeCodes, code); break;
    case kSigSegv: name = find_code(kSegvCodes, code); break;
    case kSigAbrt: break;
    default: return {};
  }
  return name.empty() ? find_code(kSenderCodes, code) : name;
}

}  // namespace

std::string crash_reason(const SystemInfo& system, const Exception& exception) {
  if (system.platform_id != kPlatformLinux || exception.code >= kSignalNames.size() ||
      exception.code == 0) {
    return fmt::format("{:#010x}", exception.code);
  }
  const std::string_view signal = kSignalNames[exception.code];
  const std::string_view code = code_name(exception.code, static_cast<std::int32_t>(exception.flags));
  if (code.empty()) return std::string(signal);
  return fmt::format("{} / {}", signal, code);
}

}  // namespace osmirapdf::crash::minidump
