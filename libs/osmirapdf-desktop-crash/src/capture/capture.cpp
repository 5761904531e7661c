/*
 * Reports a crash of this process to a separate server over a Unix socket and keeps the process
 * alive until the server has answered. Attaching connects, gives the calling thread an alternate
 * signal stack, publishes the socket and server id in atomics, and then installs the signal
 * handlers. On a crash, the first thread in sends its signal information and registers as one
 * message and waits for the reply, after which the default action ends the process. Attaching and
 * detaching change the shared handler state under one mutex, while the crash path takes no lock
 * and reads the atomics.
 */
#include "osmirapdf/crash/capture.hpp"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

namespace osmirapdf::crash {

// While this is true, request_dump_on_crash returns false at once and sends nothing.
std::atomic<bool> panic_in_progress{false};

namespace detail {

// Owns the connected socket. It cannot be copied, as two owners would close the same descriptor
// twice; the attached handler and its CrashCapture share one through a shared_ptr instead.
struct Connection {
  int fd = -1;
  explicit Connection(int descriptor) : fd(descriptor) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { ::close(fd); }
};

}  // namespace detail

namespace {

// The position of a signal here is also the index of its saved action in
// AttachedHandler::previous.
constexpr std::array<int, 6> kCaughtSignals = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};
constexpr std::size_t kAltStackSize = 64 * 1024;
// One x86-64 page; mprotect works on whole pages, so this must stay a multiple of the page size.
constexpr std::size_t kGuardSize = 4096;
constexpr int kHighestSnapshotDescriptor = 1023;

// The one attached handler of the process. Only installation and detaching touch it,
// under the mutex; the signal handler reads only the atomics below.
struct AttachedHandler {
  std::shared_ptr<detail::Connection> connection;
  std::array<struct sigaction, kCaughtSignals.size()> previous{};
  stack_t previous_stack{};
  void* alt_stack = nullptr;
  // An alternate signal stack belongs to one thread, so restore compares this id before it touches
  // or unmaps the stack.
  pid_t installing_thread = 0;
};

std::mutex attach_mutex;
std::optional<AttachedHandler> attached;  // guarded by attach_mutex
// -1 means that no server is attached, and a crash then goes straight to the default action.
std::atomic<int> crash_socket{-1};
std::atomic<pid_t> crash_server{0};
// Set by the first crash and not cleared again, so a process asks for at most one dump through its
// signal handler.
std::atomic<bool> crash_reporting{false};

pid_t current_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Sleeps the full time even when signals interrupt it, since nanosleep writes the unslept rest
// back into its argument. The value must stay below one second, as it fills the nanosecond field
// alone.
void sleep_for_signal_context(long nanoseconds) {
  timespec remaining{0, nanoseconds};
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void on_crash_signal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  // The exchange hands the old value to one thread at a time, so exactly one sees false and
  // reports. Later ones wait 1,000 times 10 ms, about ten seconds, before they go on to the
  // default action.
  if (!crash_reporting.exchange(true)) {
    (void)request_dump_on_crash({signal, info, static_cast<const ucontext_t*>(context)});
  } else {
    // Another thread is reporting its crash; the process ends when it is done. Wait
    // a bounded time, so that a stuck report cannot keep this thread alive.
    for (int i = 0; i < 1000; ++i) sleep_for_signal_context(10'000'000);
  }
  // The default action must be back before the signal is raised again, or this handler would run a
  // second time instead of the process ending.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // Raised again for a signal that was sent; a fault simply recurs on return.
  ::syscall(SYS_tgkill, ::getpid(), current_thread(), signal);
  errno = saved_errno;
}

// Relies on the GNU strerror_r, which returns the text's address; that may be a constant string
// rather than the buffer, so the result is used and not the buffer.
std::string system_error_text(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

// Restores what attaching replaced. Requires the mutex.
void restore(AttachedHandler& handler) {
  // Cleared before the old actions return: a crash in between still enters on_crash_signal but
  // finds no socket to report to.
  crash_socket.store(-1);
  for (std::size_t i = 0; i < kCaughtSignals.size(); ++i) {
    ::sigaction(kCaughtSignals[i], &handler.previous[i], nullptr);
  }
  if (handler.installing_thread != current_thread()) {
    // The alternate stack is that thread's; it may still be in use, so it stays.
    return;
  }
  stack_t current{};
  // Puts the earlier stack back only while ours is still the current one, so a stack that someone
  // set later is left in place.
  if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == handler.alt_stack) {
    ::sigaltstack(&handler.previous_stack, nullptr);
  }
  ::munmap(handler.alt_stack, kAltStackSize);
}

// Installs the handler for the whole process but the alternate stack for the calling thread alone.
// Each failure undoes the steps before it, and the connection is kept only on success.
std::expected<void, std::string> attach_handler(std::shared_ptr<detail::Connection> connection,
                                                pid_t server_pid) {
  const std::lock_guard lock(attach_mutex);
  if (attached) return std::unexpected(std::string("an exception handler is already installed"));
  AttachedHandler handler;
  handler.installing_thread = current_thread();
  handler.alt_stack =
      ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (handler.alt_stack == MAP_FAILED) return std::unexpected(std::string("unable to allocate memory"));
  stack_t stack{};
  stack.ss_sp = handler.alt_stack;
  stack.ss_size = kAltStackSize;
  // The first call saves the thread's present stack and the second replaces it, so the saved value
  // is there for restore.
  if (::sigaltstack(nullptr, &handler.previous_stack) != 0 || ::sigaltstack(&stack, nullptr) != 0) {
    const int error = errno;
    ::munmap(handler.alt_stack, kAltStackSize);
    return std::unexpected(system_error_text(error));
  }
  // Both values are stored before any signal action is installed, and the server id before the
  // socket, so a handler that sees a valid socket also finds the server it belongs to.
  crash_server.store(server_pid);
  crash_socket.store(connection->fd);
  handler.connection = std::move(connection);
  for (std::size_t i = 0; i < kCaughtSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_sigaction = on_crash_signal;
    // SA_ONSTACK lets the handler run after a stack overflow, when the thread's normal stack has
    // no room left for it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (::sigaction(kCaughtSignals[i], &action, &handler.previous[i]) != 0) {
      const int error = errno;
      // Entry i was not replaced, so the rollback covers i-1 down to 0. If the third signal fails
      // (i = 2), entries 1 and 0 are restored.
      for (std::size_t j = i; j-- > 0;) ::sigaction(kCaughtSignals[j], &handler.previous[j], nullptr);
      crash_socket.store(-1);
      ::sigaltstack(&handler.previous_stack, nullptr);
      ::munmap(handler.alt_stack, kAltStackSize);
      return std::unexpected(system_error_text(error));
    }
  }
  attached = std::move(handler);
  return {};
}

std::shared_ptr<detail::Connection> connect_to(std::string_view path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero: with Linux's 108-byte sun_path, 107 bytes
  // fit. An embedded zero is refused because it would cut the path short.
  if (path.empty() || path.size() >= sizeof address.sun_path ||
      path.find('\0') != std::string_view::npos) {
    return nullptr;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // Takes ownership before connecting, so a failed connect closes the descriptor when the pointer
  // is dropped.
  auto connection = std::make_shared<detail::Connection>(fd);
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? connection : nullptr;
}

}  // namespace

std::string CaptureError::text() const {
  if (kind == Kind::SocketUnreachable) return "the crash socket could not be reached";
  return "the crash handler could not be installed: " + handler_error;
}

std::string report_install_failure(const CaptureError& error) { return error.text(); }

CrashCapture::CrashCapture(CrashCapture&& other) noexcept
    : connection_(std::move(other.connection_)), socket_fd_(std::exchange(other.socket_fd_, std::nullopt)) {}

// Gives up the handler this object holds before taking over the other's. The self-assignment test
// matters because detach would drop the very connection about to be moved. The exchange empties
// the source, since a moved-from optional still counts as holding a value.
CrashCapture& CrashCapture::operator=(CrashCapture&& other) noexcept {
  if (this != &other) {
    detach();
    connection_ = std::move(other.connection_);
    socket_fd_ = std::exchange(other.socket_fd_, std::nullopt);
  }
  return *this;
}

CrashCapture::~CrashCapture() { detach(); }

void CrashCapture::detach() {
  if (!connection_) return;
  const std::lock_guard lock(attach_mutex);
  // Comparing connections makes sure that a capture removes its own handler and not one attached
  // by another.
  if (attached && attached->connection == connection_) {
    restore(*attached);
    attached.reset();
  }
  // Comes after restore has cleared crash_socket, so the descriptor is not closed while still
  // published to the signal handler.
  connection_.reset();
}

// Taking the capture by value is what detaches: its destructor runs when the call ends.
void detach_crash_handler(CrashCapture capture) { (void)capture; }

// Gives the calling thread an alternate stack unless it already has one. Whenever setup fails or
// is not needed, mapping_ stays null and the destructor does nothing.
ThreadSignalStack::ThreadSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  // A guard page below the stack, so that overrunning it faults rather than writes on.
  void* mapping = ::mmap(nullptr, kAltStackSize + kGuardSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return;
  ::mprotect(mapping, kGuardSize, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + kGuardSize;
  stack.ss_size = kAltStackSize;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(mapping, kAltStackSize + kGuardSize);
    return;
  }
  mapping_ = mapping;
}

// Must run on the thread that constructed the object, as sigaltstack acts on the calling thread.
// The stack is disabled before it is unmapped, so that no later signal is delivered onto freed
// memory.
ThreadSignalStack::~ThreadSignalStack() {
  if (mapping_ == nullptr) return;
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(mapping_) + kGuardSize) {
    stack_t disabled{};
    disabled.ss_flags = SS_DISABLE;
    ::sigaltstack(&disabled, nullptr);
  }
  ::munmap(mapping_, kAltStackSize + kGuardSize);
}

// Returns the descriptors in ascending order, which the set_difference in attach_crash_handler
// requires. Sockets above 1023 are not seen.
std::vector<int> socket_descriptors() {
  std::vector<int> sockets;
  for (int fd = 3; fd <= kHighestSnapshotDescriptor; ++fd) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) sockets.push_back(fd);
  }
  return sockets;
}

std::expected<CrashCapture, CaptureError> attach_crash_handler(std::string_view socket_path,
                                                               std::uint32_t server_pid) {
  const std::vector<int> before = socket_descriptors();
  auto connection = connect_to(socket_path);
  if (!connection) return std::unexpected(CaptureError{CaptureError::Kind::SocketUnreachable, {}});
  const std::vector<int> after = socket_descriptors();
  std::vector<int> added;
  std::ranges::set_difference(after, before, std::back_inserter(added));
  // Another thread may have opened a socket meanwhile: then the descriptor is unknown.
  std::optional<int> socket_fd;
  // The descriptor is reported only if exactly one socket appeared and it is ours. With {5, 7}
  // before and {5, 7, 9} after, 9 is accepted; if 10 appeared too, the result holds no descriptor
  // although attaching goes on.
  if (added.size() == 1 && added.front() == connection->fd) socket_fd = connection->fd;

  auto handler = attach_handler(connection, static_cast<pid_t>(server_pid));
  if (!handler) {
    return std::unexpected(
        CaptureError{CaptureError::Kind::HandlerFailed, std::move(handler.error())});
  }
  return CrashCapture(std::move(connection), socket_fd);
}

// Tries at least once, even with a zero timeout, and retries only while the socket is unreachable;
// a handler failure is returned at once. With a 50 ms timeout and instant failures, tries fall
// near 0, 20, 40 and 60 ms, and the last one's error is returned.
std::expected<CrashCapture, CaptureError> install_crash_capture(std::string_view socket_path,
                                                                std::uint32_t server_pid,
                                                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto result = attach_crash_handler(socket_path, server_pid);
    if (result || result.error().kind != CaptureError::Kind::SocketUnreachable) return result;
    if (std::chrono::steady_clock::now() >= deadline) return result;
    // sleep_for resumes an interrupted sleep for the time that remains.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Runs inside a signal handler, so it works from stack memory and direct system calls. True means
// that the server acknowledged the dump; the prctl calls come before the request so that the
// server may already trace this process when it reads it.
bool request_dump_on_crash(const CrashContext& crash) noexcept {
  if (panic_in_progress.load()) return false;
  const int fd = crash_socket.load();
  if (fd < 0) return false;
  ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
  ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(crash_server.load()), 0, 0, 0);

  DumpRequest request{};
  request.header.thread_id = current_thread();
  if (crash.info != nullptr) std::memcpy(&request.info, crash.info, sizeof request.info);
  if (crash.context != nullptr) {
    std::memcpy(&request.context, crash.context, sizeof request.context);
    if (crash.context->uc_mcontext.fpregs != nullptr) {
      std::memcpy(&request.float_state, crash.context->uc_mcontext.fpregs, sizeof request.float_state);
    }
    // The pointer has no meaning in the server's process; the registers it led to travel in
    // float_state.
    request.context.uc_mcontext.fpregs = nullptr;
  }

  iovec part{&request, sizeof request};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  ssize_t sent;
  do {
    sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // The request counts only if it went out whole.
  if (sent != static_cast<ssize_t>(sizeof request)) return false;

  char answer = 0;
  iovec answer_part{&answer, 1};
  msghdr reply{};
  reply.msg_iov = &answer_part;
  reply.msg_iovlen = 1;
  ssize_t received;
  do {
    received = ::recvmsg(fd, &reply, 0);
  } while (received < 0 && errno == EINTR);
  // A server that closes the connection gives 0 bytes here, which counts as failure just as a
  // wrong answer does.
  return received == 1 && answer == kDumpAcknowledgement;
}

}  // namespace osmirapdf::crash
