#pragma once

// Crash capture inside a program that may crash: a connection to the crash monitor's
// socket and a handler for the fatal signals that, when one arrives, asks the monitor
// over that connection to write a minidump of this process from outside.
//
// The dump request the monitor serves is one message on a connected Unix-domain
// socket of type SOCK_SEQPACKET: a `DumpRequest`, exactly sizeof(DumpRequest) bytes.
// The crashing process then blocks until it receives one byte,
// `kDumpAcknowledgement`, which the monitor sends once it has dealt with the request,
// whether or not it wrote a dump. The monitor learns the process id from the socket's
// peer credentials (SO_PEERCRED), not from the request; it may trace the process
// while it waits, as the handler makes it dumpable and names the monitor its tracer.

#include <signal.h>
#include <sys/ucontext.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::crash {

inline constexpr std::uint32_t kDumpRequestMagic = 0x5152444f;  // "ODRQ"
inline constexpr std::uint32_t kDumpRequestVersion = 1;
inline constexpr char kDumpAcknowledgement = '\x06';

struct DumpRequestHeader {
  std::uint32_t magic = kDumpRequestMagic;
  std::uint32_t version = kDumpRequestVersion;
  std::int32_t thread_id = 0;  // the crashing thread, as the kernel numbers it
  std::uint32_t reserved = 0;
};

struct DumpRequest {
  DumpRequestHeader header;
  siginfo_t info;
  // The signal's context as the kernel handed it over. Its pointer to the
  // floating-point state is meaningless outside the process; that state follows.
  ucontext_t context;
  _libc_fpstate float_state;
};

// Set by the program's panic hook first thing, never cleared: a panic that ends in a
// fatal signal leaves the panic's report and no dump.
extern std::atomic<bool> panic_in_progress;

struct CaptureError {
  enum class Kind { SocketUnreachable, HandlerFailed };
  Kind kind = Kind::SocketUnreachable;
  std::string handler_error;  // HandlerFailed only

  [[nodiscard]] std::string text() const;
};

[[nodiscard]] std::string report_install_failure(const CaptureError& error);

namespace detail {
struct Connection;
}

// The installed capture. Dropping it detaches the crash handler, restores the signal
// actions it replaced, and lets the connection close once the handler's share of it
// is gone too.
class CrashCapture {
 public:
  CrashCapture(CrashCapture&& other) noexcept;
  CrashCapture& operator=(CrashCapture&& other) noexcept;
  CrashCapture(const CrashCapture&) = delete;
  CrashCapture& operator=(const CrashCapture&) = delete;
  ~CrashCapture();

  // The connection's descriptor, when the snapshot around connecting could tell it.
  [[nodiscard]] std::optional<int> socket_fd() const { return socket_fd_; }

 private:
  friend std::expected<CrashCapture, CaptureError> attach_crash_handler(std::string_view,
                                                                        std::uint32_t);
  CrashCapture(std::shared_ptr<detail::Connection> connection, std::optional<int> socket_fd)
      : connection_(std::move(connection)), socket_fd_(socket_fd) {}
  void detach();

  std::shared_ptr<detail::Connection> connection_;
  std::optional<int> socket_fd_;
};

// Attaches, retrying every 20 ms while the socket cannot be reached and the timeout
// has not passed. A handler failure is returned at once.
[[nodiscard]] std::expected<CrashCapture, CaptureError> install_crash_capture(
    std::string_view socket_path, std::uint32_t server_pid, std::chrono::milliseconds timeout);

// One attempt: connect to the monitor's socket, then attach the process-wide handler
// for SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV and SIGTRAP on an alternate stack.
[[nodiscard]] std::expected<CrashCapture, CaptureError> attach_crash_handler(
    std::string_view socket_path, std::uint32_t server_pid);

// Detaches an attached capture now (as dropping it would).
void detach_crash_handler(CrashCapture capture);

// The open descriptors from 3 to 1023 that refer to sockets, in ascending order.
[[nodiscard]] std::vector<int> socket_descriptors();

// Gives the calling thread an alternate signal stack of its own while this lives, so
// that a stack overflow on that thread still reaches the crash handler, which runs on
// the alternate stack. Made first thing in a thread's body; a thread that has one
// already keeps it.
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;
  ~ThreadSignalStack();

 private:
  void* mapping_ = nullptr;
};

// What the crash handler passes to the callback.
struct CrashContext {
  int signal = 0;
  const siginfo_t* info = nullptr;
  const ucontext_t* context = nullptr;
};

// The handler's callback, safe in signal context: it allocates and locks nothing.
// Sends the dump request over the attached connection and waits for the
// acknowledgement; true when it arrived.
bool request_dump_on_crash(const CrashContext& crash) noexcept;

}  // namespace osmirapdf::crash
