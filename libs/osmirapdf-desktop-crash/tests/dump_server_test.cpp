// The dump server with real crashing processes: the crash child connects through the
// real capture, crashes, and its dump is written from outside; gdb, attached to the
// same waiting process, is the second reader the dump is checked against.

#include "osmirapdf/crash/dump_server.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/crash/minidump.hpp"
#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/gdb_check.hpp"
#include "support/clients.hpp"

namespace osmirapdf::crash {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using clients::connect_to;
using clients::start_crash_child;

// A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A monitor's handler over one folder that ends serving after `clients` disconnects.
class FolderHandler final : public DumpServerHandler {
 public:
  // `clients` must match the number of connections the test makes: with 2, the first disconnect
  // leaves 1 and serving goes on, the second leaves 0 and serve() returns. A higher number would
  // keep it waiting.
  FolderHandler(const fs::path& dumps, int clients) : folder_(dumps), remaining_(clients) {}
  std::expected<StoredDump, MonitorError> create_dump() override { return store_crash_dump(folder_); }
  // Called without a value when no dump was written. `finished` counts those attempts too, so it
  // can exceed the number of dumps in the folder.
  void dump_finished(std::optional<StoredDump> written) override {
    ++finished;
    finish_crash_dump(folder_, std::move(written));
  }
  bool client_connected(std::size_t) override { return true; }
  bool client_disconnected(std::size_t) override { return --remaining_ > 0; }
  int finished = 0;

 private:
  DumpFolder folder_;
  int remaining_;
};

// Returns -1 if the child could not be waited for, for example because it was already reaped, and
// 0 if it exited without a signal.
int end_signal(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::vector<fs::path> listed(const fs::path& folder, std::string_view extension) {
  return files_with_extension(folder, extension);
}

TEST(DumpRequestTest, OnlyAWellFormedRequestOfOurOwnThreadCounts) {
  DumpRequest valid{};
  // Differs from the process id 4711 used below, so the accepted case is a crash in a thread other
  // than the main one.
  valid.header.thread_id = 4712;
  valid.info.si_signo = SIGSEGV;
  valid.info.si_code = SEGV_MAPERR;
  valid.context.uc_mcontext.gregs[REG_RIP] = 0x1234;
  valid.context.uc_mcontext.gregs[REG_RSP] = 0x7ff0;
  valid.float_state.mxcsr = 0x1f80;
  const auto bytes_of = [](const DumpRequest& request) {
    return std::string(reinterpret_cast<const char*>(&request), sizeof request);
  };
  const std::string good = bytes_of(valid);
  DumpRequest magic = valid, version = valid, thread = valid;
  magic.header.magic ^= 1;
  version.header.version = 2;
  thread.header.thread_id = 1;  // a task of another process
  const PeerCredentials ours{4711, 1000};
  // Stands in for the system's task lookup, so the result does not depend on which processes
  // happen to run.
  const TaskCheck tasks = [](pid_t pid, pid_t tid) { return pid == 4711 && (tid == 4711 || tid == 4712); };

  struct Case {
    std::string name;
    std::string message;
    PeerCredentials peer;
  };
  // Each entry departs from the accepted call below in its message or its peer. The last keeps the
  // good bytes but has user 1001 where 1000 is expected.
  const std::vector<Case> refused = {
      {"empty", "", ours},
      {"one byte short", good.substr(1), ours},
      {"one byte long", good + "x", ours},
      {"wrong magic", bytes_of(magic), ours},
      {"wrong version", bytes_of(version), ours},
      {"another process's thread", bytes_of(thread), ours},
      {"another user", good, {4711, 1001}},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(read_dump_request(c.message, c.peer, 1000, tasks), std::nullopt) << c.name;
  }
  const auto request = read_dump_request(good, ours, 1000, tasks);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->pid, 4711);
  EXPECT_EQ(request->thread_id, 4712);
  EXPECT_EQ(request->signal, static_cast<std::uint32_t>(SIGSEGV));
  EXPECT_EQ(request->context.rip, 0x1234u);
  EXPECT_EQ(request->context.rsp, 0x7ff0u);
  EXPECT_EQ(request->context.mx_csr, 0x1f80u);

  // The real lookup: the calling thread is a task of this process, while task 1 is the init
  // process.
  EXPECT_TRUE(is_task_of(::getpid(), static_cast<pid_t>(::syscall(SYS_gettid))));
  EXPECT_FALSE(is_task_of(::getpid(), 1));
}

// A bound server over a prepared dump folder.
class DumpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prepare_dump_folder(dumps).has_value());
    ASSERT_TRUE(server.has_value()) << server.error().text;
  }

  // The order of these members matters: each initializer uses earlier ones, and destruction in
  // reverse drops the server before the directory that holds its socket. The server is already
  // bound when SetUp runs, so SetUp only checks the result.
  testing::TempDir dir;
  const fs::path dumps = dir.path() / "dumps";
  const std::string socket = (dir.path() / "crash.sock").string();
  std::expected<DumpServer, MonitorError> server = DumpServer::bind(socket);
};

TEST_F(DumpServerTest, EveryMessageIsAnsweredAndOnlyCrashesAreDumped) {
  struct stat status {};
  ASSERT_EQ(::stat(socket.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);  // no other user may connect
  // While the first server lives, its path cannot be bound again.
  EXPECT_FALSE(DumpServer::bind(socket).has_value());

  // Two clients, so serving ends only after both the silent and the talking one have closed.
  FolderHandler handler(dumps, 2);
  std::atomic<bool> stop{false};
  std::thread serving([&] { EXPECT_TRUE(server->serve(handler, stop).has_value()); });

  // Stays open throughout, so a server that waited for its first message would never answer the
  // other client.
  const int silent = connect_to(socket);  // connected, never says anything
  const int client = connect_to(socket);
  DumpRequest foreign{};
  foreign.header.thread_id = 1;
  const std::string request(reinterpret_cast<const char*>(&foreign), sizeof foreign);
  // An empty packet is received as length 0, just like a closed connection, so the first message
  // also checks that the server tells the two apart. The last one has the right size but names a
  // thread of another process.
  for (const std::string& message : {std::string(), std::string("x"), request.substr(1), request + "x", request}) {
    ASSERT_EQ(::send(client, message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    char answer = 0;
    ASSERT_EQ(::recv(client, &answer, 1, 0), 1) << message.size();
    EXPECT_EQ(answer, kDumpAcknowledgement);
  }
  ::close(client);
  ::close(silent);
  serving.join();
  // Not even an attempt was made: a refused message never reaches create_dump().
  EXPECT_EQ(handler.finished, 0);
  EXPECT_TRUE(fs::is_empty(dumps));
  // Replacing the value destroys the server. The serving thread has to be joined by then, as it
  // uses the same object.
  server = std::unexpected(MonitorError{});
  EXPECT_FALSE(fs::exists(socket));  // a dropped server takes its socket file along
}

TEST_F(DumpServerTest, CrashLeavesOneFinishedDumpOfTheCrashedProcess) {
  // The first sender is killed while its dump is being made: its ".tmp" goes, and
  // the second is still served.
  pid_t killed = 0;
  // The hook captures `killed` by reference and sees the value set below, because serve() starts
  // only afterwards. Requests of the second child pass through untouched.
  server->set_before_dump([&](const CrashRequest& request) {
    if (request.pid != killed) return;
    ::kill(killed, SIGKILL);
    // Waiting here reaps the child, so the process is really gone, not just dying, when the dump
    // is attempted.
    EXPECT_EQ(end_signal(killed), SIGKILL);
  });
  FolderHandler handler(dumps, 2);
  killed = start_crash_child(socket, "segv");
  const pid_t child = start_crash_child(socket, "segv");
  std::atomic<bool> stop{false};
  ASSERT_TRUE(server->serve(handler, stop).has_value());
  EXPECT_EQ(end_signal(child), SIGSEGV);
  // Both attempts are reported, though only one leaves a file.
  EXPECT_EQ(handler.finished, 2);

  EXPECT_TRUE(listed(dumps, "tmp").empty());
  const auto finished = listed(dumps, "dmp");
  ASSERT_EQ(finished.size(), 1u);
  const std::string bytes = read_file(finished.front());
  const auto summary = summarize_dump(bytes);
  ASSERT_TRUE(summary.has_value()) << summary.error().display();
  // The surviving dump must be that of the second child, not a remnant of the killed one.
  EXPECT_EQ(summary->pid, static_cast<std::uint32_t>(child));
  EXPECT_EQ(summary->crash_reason, "SIGSEGV / SEGV_MAPERR");
  ASSERT_FALSE(summary->frames.empty());
  EXPECT_EQ(summary->frames.front().module, fs::path(OSMIRA_CRASH_CHILD).filename());
}

// The child sleeps two seconds before it faults: the dump's own times tell that much
// of a run, whenever the dump is read.
TEST_F(DumpServerTest, DumpTellsHowLongTheProcessRan) {
  FolderHandler handler(dumps, 1);
  const pid_t child = start_crash_child(socket, "late-segv");
  std::atomic<bool> stop{false};
  ASSERT_TRUE(server->serve(handler, stop).has_value());
  EXPECT_EQ(end_signal(child), SIGSEGV);
  const auto finished = listed(dumps, "dmp");
  ASSERT_EQ(finished.size(), 1u);
  const auto summary = summarize_dump(read_file(finished.front()));
  ASSERT_TRUE(summary.has_value()) << summary.error().display();
  ASSERT_TRUE(summary->uptime_seconds.has_value());
  // One second less than the sleep, since whole seconds may round down. The upper bound allows for
  // a slow machine and would catch an absolute time given as a duration.
  EXPECT_GE(*summary->uptime_seconds, 1u);
  EXPECT_LE(*summary->uptime_seconds, 60u);
}

// A signal sent from outside to a process asleep in a system call, as `kill -SEGV`
// of a program waiting for its next event: the stack still leads through the
// program's own function that made the call.
TEST_F(DumpServerTest, AProcessKilledInASystemCallKeepsItsOwnFrames) {
  FolderHandler handler(dumps, 1);
  const pid_t child = start_crash_child(socket, "wait");
  // Runs beside serve(), which occupies the test's own thread until the child has disconnected.
  std::thread killer([child] {
    // The 34th system call is pause.
    const bool asleep = clients::within(20s, [child] {
      // The first word is the number of the call the process is blocked in, or "running".
      // Signalling before 34 appears could hit the child in its startup code, with other frames on
      // the stack.
      std::ifstream call("/proc/" + std::to_string(child) + "/syscall");
      std::string number;
      return call >> number && number == "34";
    });
    EXPECT_TRUE(asleep);
    ::kill(child, SIGSEGV);
  });
  std::atomic<bool> stop{false};
  ASSERT_TRUE(server->serve(handler, stop).has_value());
  killer.join();
  EXPECT_EQ(end_signal(child), SIGSEGV);
  const auto finished = listed(dumps, "dmp");
  ASSERT_EQ(finished.size(), 1u);
  const auto summary = summarize_dump(read_file(finished.front()));
  ASSERT_TRUE(summary.has_value()) << summary.error().display();
  // SI_USER marks a signal sent by kill(), as opposed to a fault of the program's own.
  EXPECT_EQ(summary->crash_reason, "SIGSEGV / SI_USER");
  std::vector<std::string> frames;
  for (const DumpFrame& frame : summary->frames) frames.push_back(frame.module + "+" + std::to_string(frame.offset));
  const std::string own = fs::path(OSMIRA_CRASH_CHILD).filename();
  // Frames carry offsets within their module, and addr2line -f turns those of the child's
  // executable into function names. Frames of other modules are left out, as their offsets mean
  // nothing in this file.
  std::vector<std::string> command = {"addr2line", "-f", "-e", OSMIRA_CRASH_CHILD};
  for (const DumpFrame& frame : summary->frames) {
    if (frame.module != own) continue;
    std::ostringstream offset;
    offset << "0x" << std::hex << frame.offset;
    command.push_back(offset.str());
  }
  // Four words are fixed, so more than four means that at least one frame lies in the child's own
  // executable.
  ASSERT_GT(command.size(), 4u) << ::testing::PrintToString(frames);
  const auto answer = testing::run_command(command);
  ASSERT_EQ(answer.exit_code, 0);
  EXPECT_NE(answer.output.find("wait_in_system_call"), std::string::npos)
      << answer.output << ::testing::PrintToString(frames);
  EXPECT_NE(answer.output.find("main"), std::string::npos) << answer.output;
}

TEST_F(DumpServerTest, DumpAgreesWithGdb) {
  testing::GdbView view;
  // Gdb looks while the child still waits for its answer, before the dump is written, so both
  // readers see the same registers and stack. `view` is filled by reference and has to outlive
  // serve().
  server->set_before_dump([&](const CrashRequest& request) { view = testing::look_with_gdb(request.pid); });
  FolderHandler handler(dumps, 1);
  const pid_t child = start_crash_child(socket, "segv");
  std::atomic<bool> stop{false};
  ASSERT_TRUE(server->serve(handler, stop).has_value());
  EXPECT_EQ(end_signal(child), SIGSEGV);

  const auto finished = listed(dumps, "dmp");
  ASSERT_EQ(finished.size(), 1u);
  testing::expect_dump_agrees(read_file(finished.front()), view, OSMIRA_CRASH_CHILD);
}

}  // namespace
}  // namespace osmirapdf::crash
