#include "osmirapdf/crash/capture.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "support/clients.hpp"

namespace osmirapdf::crash {
namespace {

using namespace std::chrono_literals;

// A listening socket where the crash monitor's would be. With `serve`, a thread
// accepts one client, keeps what it sends and answers each request as told.
class StandInMonitor {
 public:
  enum class Answer { Acknowledge, Close };

  // Once the constructor returns, the kernel queues connections in the backlog, so a client can
  // connect before serve() or without it. SOCK_SEQPACKET keeps message boundaries: one recv yields
  // one request.
  explicit StandInMonitor(const std::filesystem::path& path) : path_(path.string()) {
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is never written, so the copied path stays
    // terminated.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
  }
  // The thread accepts on listener_, so it is joined before the descriptor closes. After serve(),
  // a client must have connected, or this join waits in accept.
  ~StandInMonitor() {
    if (server_.joinable()) server_.join();
    ::close(listener_);
  }

  // Call at most once: assigning to a thread that is still joinable ends the program.
  void serve(Answer answer) {
    server_ = std::thread([this, answer] {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      // A packet longer than the buffer is cut to fit. The 64 spare bytes let an oversized request
      // show its excess length, so that the size check in the test fails.
      std::vector<char> message(sizeof(DumpRequest) + 64);
      while (true) {
        const ssize_t got = ::recv(client, message.data(), message.size(), 0);
        if (got <= 0) break;
        requests.emplace_back(message.data(), static_cast<std::size_t>(got));
        // The request is already recorded here, so a test can count it although no answer goes
        // out.
        if (answer == Answer::Close) break;
        ::send(client, &kDumpAcknowledgement, 1, MSG_NOSIGNAL);
      }
      ::close(client);
    });
  }

  // Waits for the serving thread: the client has gone.
  void finish() {
    if (server_.joinable()) server_.join();
  }

  const std::string& path() const { return path_; }
  // Filled by the serving thread without a lock: read it only after finish().
  std::vector<std::string> requests;

 private:
  std::string path_;
  int listener_ = -1;
  std::thread server_;
};

struct ChildEnd {
  int signal = 0;  // the signal that ended it, or 0
  int exit_code = -1;
};

// Blocks until the child has ended. Death by a signal gives that signal and exit code -1; a normal
// exit gives signal 0 and the exit code.
ChildEnd run_crash_child(const std::string& socket, const std::string& mode) {
  const pid_t child = clients::start_crash_child(socket, mode, "1000");
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return {WTERMSIG(status), -1};
  return {0, WEXITSTATUS(status)};
}

// The codes tell the cases apart: an unmapped address gives SEGV_MAPERR, abort() signals its own
// thread and gives SI_TKILL, and an overflowing thread stack runs into its guard page, which is
// mapped without access and gives SEGV_ACCERR.
TEST(CrashCaptureTest, CrashSendsOneRequestAndDiesBySignal) {
  struct Case {
    std::string mode;
    int signal;
    int code;
  };
  // A fault recurs once the handler returns; a sent signal is raised again.
  // A thread's own signal stack lets a stack overflow there still reach the handler.
  for (const Case& c : {Case{"segv", SIGSEGV, SEGV_MAPERR}, Case{"abort", SIGABRT, SI_TKILL},
                        Case{"thread-overflow", SIGSEGV, SEGV_ACCERR}}) {
    testing::TempDir dir;
    StandInMonitor monitor(dir.path() / "engines.sock");
    monitor.serve(StandInMonitor::Answer::Acknowledge);
    const ChildEnd end = run_crash_child(monitor.path(), c.mode);
    // The child's death closes its end of the connection, which ends the receive loop.
    monitor.finish();
    EXPECT_EQ(end.signal, c.signal) << c.mode << ": exit code " << end.exit_code;
    // Exactly one: the signal strikes a second time to end the child, and that must not send
    // another request.
    ASSERT_EQ(monitor.requests.size(), 1u) << c.mode;
    ASSERT_EQ(monitor.requests[0].size(), sizeof(DumpRequest));
    DumpRequest request;
    std::memcpy(&request, monitor.requests[0].data(), sizeof request);
    EXPECT_EQ(request.header.magic, kDumpRequestMagic);
    EXPECT_EQ(request.header.version, kDumpRequestVersion);
    EXPECT_GT(request.header.thread_id, 0);
    EXPECT_EQ(request.info.si_signo, c.signal);
    EXPECT_EQ(request.info.si_code, c.code);
    // Only this mode has a fixed fault address. For a sent signal, si_addr shares its storage with
    // the sender's ids and means nothing.
    if (c.mode == "segv") {
      EXPECT_EQ(request.info.si_addr, reinterpret_cast<void*>(16));
    }
    EXPECT_NE(request.context.uc_mcontext.gregs[REG_RIP], 0);
    EXPECT_NE(request.context.uc_mcontext.gregs[REG_RSP], 0);
    // Bits 7 to 12 of MXCSR mask the six floating-point exceptions and are normally all set, so a
    // state left at zero would fail here.
    EXPECT_EQ(request.float_state.mxcsr & 0x1f80u, 0x1f80u);  // the exception masks
  }
}

TEST(CrashCaptureTest, NoRequestAfterAPanicOrWithoutAnAnswer) {
  {
    testing::TempDir dir;
    StandInMonitor monitor(dir.path() / "engines.sock");
    monitor.serve(StandInMonitor::Answer::Acknowledge);
    // The panic child still connects, otherwise the serving thread would stay in accept and
    // finish() would not return. It dies by SIGSEGV without having sent anything.
    EXPECT_EQ(run_crash_child(monitor.path(), "panic").signal, SIGSEGV);
    monitor.finish();
    EXPECT_TRUE(monitor.requests.empty());
  }
  {
    // A monitor that closes instead of acknowledging: the child still dies by its signal.
    testing::TempDir dir;
    StandInMonitor monitor(dir.path() / "engines.sock");
    monitor.serve(StandInMonitor::Answer::Close);
    EXPECT_EQ(run_crash_child(monitor.path(), "segv").signal, SIGSEGV);
    monitor.finish();
    EXPECT_EQ(monitor.requests.size(), 1u);
  }
}

// The lower bound shows that the installer keeps trying for the full 200 ms; the upper one leaves
// room for a slow machine. The 200-character path exceeds the 108 bytes Linux has for a socket
// path.
TEST(CrashCaptureTest, NothingListeningIsReportedAfterTheTimeout) {
  testing::TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  auto capture = install_crash_capture((dir.path() / "absent.sock").string(), 1, 200ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(capture.has_value());
  EXPECT_EQ(capture.error().kind, CaptureError::Kind::SocketUnreachable);
  EXPECT_EQ(report_install_failure(capture.error()), "the crash socket could not be reached");
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 2s);
  // A path too long for a socket address is unreachable too, not an error of its own.
  EXPECT_FALSE(attach_crash_handler(std::string(200, 'x'), 1).has_value());
}

// The listener appears after about 300 ms of the 2 s allowed, so the first attempts fail and only
// retrying succeeds.
TEST(CrashCaptureTest, MonitorThatAppearsLateIsReached) {
  testing::TempDir dir;
  const auto path = dir.path() / "late.sock";
  std::unique_ptr<StandInMonitor> monitor;
  std::thread late([&] {
    std::this_thread::sleep_for(300ms);
    monitor = std::make_unique<StandInMonitor>(path);
  });
  auto capture = install_crash_capture(path.string(), 1, 2s);
  // Joined before the assertion, which may return early: destroying a joinable thread ends the
  // program.
  late.join();
  ASSERT_TRUE(capture.has_value()) << capture.error().text();
}

TEST(CrashCaptureTest, SecondInstallationFailsAndClosesItsConnection) {
  testing::TempDir dir;
  StandInMonitor monitor(dir.path() / "main.sock");
  // Taken after the monitor exists, so its listener is in the baseline and the only growth is the
  // capture's own connection. The list has to be sorted for the binary search below.
  const std::vector<int> before = socket_descriptors();
  auto first = install_crash_capture(monitor.path(), static_cast<std::uint32_t>(::getpid()), 1s);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  ASSERT_TRUE(first->socket_fd().has_value());
  const std::vector<int> attached = socket_descriptors();
  EXPECT_EQ(attached.size(), before.size() + 1);
  EXPECT_TRUE(std::ranges::binary_search(attached, *first->socket_fd()));

  auto second = install_crash_capture(monitor.path(), static_cast<std::uint32_t>(::getpid()), 1s);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind, CaptureError::Kind::HandlerFailed);
  EXPECT_EQ(report_install_failure(second.error()),
            "the crash handler could not be installed: an exception handler is already installed");
  // Equal lists show both that the failed attempt closed its own socket and that the first
  // connection was left open.
  EXPECT_EQ(socket_descriptors(), attached);

  // Detaching closes the connection: the next installation succeeds.
  detach_crash_handler(*std::move(first));
  EXPECT_EQ(socket_descriptors(), before);
  auto again = install_crash_capture(monitor.path(), static_cast<std::uint32_t>(::getpid()), 1s);
  ASSERT_TRUE(again.has_value());
  again = std::unexpected(CaptureError{});  // dropping detaches as well
  EXPECT_EQ(socket_descriptors(), before);
}

TEST(CrashCaptureTest, SocketOpenedByAnotherThreadMeanwhileLeavesTheDescriptorUnknown) {
  // A listener whose backlog is full makes the connection wait until it accepts;
  // meanwhile another thread opens a socket of its own.
  testing::TempDir dir;
  const std::string path = (dir.path() / "busy.sock").string();
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // With a backlog of 0, Linux still queues one connection. The connect of `queued` takes that
  // place, so the next one blocks.
  ASSERT_EQ(::listen(listener, 0), 0);
  const int queued = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int other = -1;
  std::vector<int> accepted;
  std::thread meanwhile([&] {
    // Gives the attach below time to block in its connect. The extra socket must be opened before
    // the accepts release it, or it would fall outside the interval being compared.
    std::this_thread::sleep_for(200ms);
    other = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The first accept takes `queued` and frees the place; the second takes the capture's
    // connection.
    for (int i = 0; i < 2; ++i) accepted.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  });
  auto capture = attach_crash_handler(path, static_cast<std::uint32_t>(::getpid()));
  meanwhile.join();
  ASSERT_TRUE(capture.has_value()) << capture.error().text();
  // Two sockets are new since the connect began, so neither can be picked as the connection. The
  // capture itself still succeeds.
  EXPECT_EQ(capture->socket_fd(), std::nullopt);
  capture = std::unexpected(CaptureError{});
  for (int fd : accepted) ::close(fd);
  for (int fd : {other, queued, listener}) ::close(fd);
}

TEST(CrashCaptureTest, DescriptorPastTheSnapshotIsUnknown) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < 1100) {
    // The soft limit can rise only to the hard one: a hard limit of 4096 gives 2048, while one of
    // 1050 stays below 1100 and skips the test.
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2048);
    if (files.rlim_cur < 1100 || ::setrlimit(RLIMIT_NOFILE, &files) != 0) {
      GTEST_SKIP() << "too few descriptors allowed";
    }
  }
  // Every free descriptor below 1024 taken, so that the connection's lies above.
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::vector<int> taken;
  for (int fd = 3; fd < 1024; ++fd) {
    // F_GETFD fails on a free number, so dup2 never replaces an open descriptor, and `taken` holds
    // only what this loop opened.
    if (::fcntl(fd, F_GETFD) < 0 && ::dup2(null, fd) == fd) taken.push_back(fd);
  }
  testing::TempDir dir;
  StandInMonitor monitor(dir.path() / "main.sock");
  {
    // The inner scope drops the capture, and with it the handler, before the low descriptors are
    // released.
    auto capture = install_crash_capture(monitor.path(), static_cast<std::uint32_t>(::getpid()), 1s);
    ASSERT_TRUE(capture.has_value()) << capture.error().text();
    EXPECT_EQ(capture->socket_fd(), std::nullopt);
  }
  for (int fd : taken) ::close(fd);
  ::close(null);
}

}  // namespace
}  // namespace osmirapdf::crash
