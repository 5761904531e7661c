// The real engine, confined, crashing under a real crash monitor: the dump is
// written from outside and read back by the engine's own summary mode.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "osmirapdf/crash/dump_server.hpp"
#include "osmirapdf/crash/minidump.hpp"
#include "osmirapdf/crash/monitor.hpp"
#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/testing/build_id.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/gdb_check.hpp"
#include "support/engine_process.hpp"

namespace osmirapdf::engine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<std::string> engine_arguments(const std::string& socket) {
  std::vector<std::string> args = {"--crash-socket", socket, "--crash-server-pid", std::to_string(::getpid())};
  if (const char* pdfium = std::getenv("OSMIRA_PDF_PDFIUM_DIR")) args.insert(args.begin(), {"--pdfium", pdfium});
  return args;
}

// The monitor's thread traces the engine: it is waited for once its dump is done.
std::vector<fs::path> finished_dumps(const fs::path& dumps) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (crash::files_with_extension(dumps, "dmp").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  return crash::files_with_extension(dumps, "dmp");
}

TEST(EngineCrashDumpTest, KilledEngineLeavesOneDumpAndTheOtherEngineRunsOn) {
  osmirapdf::testing::TempDir dir;
  const std::string socket = (dir.path() / "engines.sock").string();
  const fs::path dumps = dir.path() / "engines";
  auto monitor = crash::run_crash_monitor(socket, dumps, false);
  ASSERT_TRUE(monitor.has_value()) << monitor.error().text;

  const auto args = engine_arguments(socket);
  testing::EngineProcess crashing(args);
  testing::EngineProcess other(args);
  crashing.handshake();
  other.handshake();
  ASSERT_EQ(::kill(crashing.pid(), SIGSEGV), 0);
  const auto finished = finished_dumps(dumps);
  const auto crashed = crashing.wait();
  EXPECT_TRUE(WIFSIGNALED(crashed.status) && WTERMSIG(crashed.status) == SIGSEGV) << crashed;
  EXPECT_TRUE(crash::files_with_extension(dumps, "tmp").empty());
  ASSERT_EQ(finished.size(), 1u);
  const std::string bytes = osmirapdf::testing::read_file(finished.front());
  const auto summary = crash::summarize_dump(bytes);
  ASSERT_TRUE(summary.has_value()) << summary.error().display();
  EXPECT_EQ(summary->pid, static_cast<std::uint32_t>(crashing.pid()));
  EXPECT_EQ(summary->crash_reason, "SIGSEGV / SI_USER");
  // The summary names the modules its walk met, which may end in the C library of
  // whichever thread took the signal; the dump lists every module.
  const auto dump = crash::minidump::Dump::read(bytes);
  ASSERT_TRUE(dump.has_value());
  const auto modules = dump->modules();
  ASSERT_TRUE(modules.has_value());
  const std::string program = fs::path(OSMIRA_ENGINE_PROGRAM).filename();
  const auto own = std::ranges::find_if(
      *modules, [&](const crash::minidump::Module& module) { return fs::path(module.code_file()).filename() == program; });
  ASSERT_NE(own, modules->end()) << crash::summary_json(*summary);
  ASSERT_TRUE(own->debug.has_value());
  EXPECT_EQ(crash::minidump::breakpad_debug_id(*own->debug),
            osmirapdf::testing::debug_id_by_readelf(OSMIRA_ENGINE_PROGRAM));

  // The engine's summary mode answers the same.
  testing::EngineProcess summarizer({"--summarize-dump"});
  summarizer.send_raw(bytes);
  summarizer.close_input();
  const std::string written = summarizer.read_all_output();
  EXPECT_TRUE(summarizer.wait().exited(0));
  EXPECT_EQ(written, crash::summary_json(*summary) + "\n");

  EXPECT_FALSE(monitor->finished());
  EXPECT_TRUE(other.wait().exited(0));  // it ran on until its input closed
}

// A dump server of its own, so that gdb can look at the engine before it is dumped.
class FolderHandler final : public crash::DumpServerHandler {
 public:
  explicit FolderHandler(const fs::path& dumps) : folder_(dumps) {}
  std::expected<crash::StoredDump, crash::MonitorError> create_dump() override { return store_crash_dump(folder_); }
  void dump_finished(std::optional<crash::StoredDump> written) override {
    finish_crash_dump(folder_, std::move(written));
  }
  bool client_connected(std::size_t) override { return true; }
  bool client_disconnected(std::size_t clients) override { return clients > 0; }

 private:
  crash::DumpFolder folder_;
};

TEST(EngineCrashDumpTest, DumpAgreesWithGdb) {
  osmirapdf::testing::TempDir dir;
  const std::string socket = (dir.path() / "engines.sock").string();
  const fs::path dumps = dir.path() / "engines";
  ASSERT_TRUE(crash::prepare_dump_folder(dumps).has_value());
  auto server = crash::DumpServer::bind(socket);
  ASSERT_TRUE(server.has_value());
  osmirapdf::testing::GdbView view;
  server->set_before_dump([&](const crash::CrashRequest& request) { view = osmirapdf::testing::look_with_gdb(request.pid); });
  FolderHandler handler(dumps);
  std::atomic<bool> stop{false};
  std::thread serving([&] { EXPECT_TRUE(server->serve(handler, stop).has_value()); });

  testing::EngineProcess engine(engine_arguments(socket));
  engine.handshake();
  ASSERT_EQ(::kill(engine.pid(), SIGSEGV), 0);
  const auto finished = finished_dumps(dumps);
  const auto crashed = engine.wait();
  serving.join();
  EXPECT_TRUE(WIFSIGNALED(crashed.status) && WTERMSIG(crashed.status) == SIGSEGV) << crashed;
  ASSERT_EQ(finished.size(), 1u);
  // Killed from outside: whichever thread takes the signal may be waiting in the C library.
  osmirapdf::testing::expect_dump_agrees(osmirapdf::testing::read_file(finished.front()), view, OSMIRA_ENGINE_PROGRAM,
                                         /*crash_in_program=*/false);
}

}  // namespace
}  // namespace osmirapdf::engine
