/*
 * Runs a crash dump server on a thread of its own and ties its lifetime to a CrashMonitor.
 * run_crash_monitor prepares the folder and binds the socket in the caller, then hands the server
 * to the serving thread. The threads and the monitor talk only through shared atomic flags: `stop`
 * asks the serving to end, `ended` reports that it has, and `connected` records that a client ever
 * came.
 */
#include "osmirapdf/crash/monitor.hpp"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/crash/dump_server.hpp"
#include "monitor/rebind_budget.hpp"

namespace osmirapdf::crash {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kConnectWait = std::chrono::seconds(30);

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The handler one run of a dump server calls back into; every run of one monitor
// shares the folder and the connected flag.
class DumpHandler final : public DumpServerHandler {
 public:
  DumpHandler(std::shared_ptr<DumpFolder> folder, std::shared_ptr<std::atomic<bool>> connected, bool is_main)
      : folder_(std::move(folder)), connected_(std::move(connected)), is_main_(is_main) {}

  std::expected<StoredDump, MonitorError> create_dump() override { return store_crash_dump(*folder_); }
  void dump_finished(std::optional<StoredDump> written) override { finish_crash_dump(*folder_, std::move(written)); }
  bool client_connected(std::size_t) override {
    connected_->store(true);
    return true;
  }
  // False ends the serving: a main monitor ends when its last client leaves, the others go on
  // waiting with none.
  bool client_disconnected(std::size_t clients) override { return !(is_main_ && clients == 0); }

 private:
  std::shared_ptr<DumpFolder> folder_;
  std::shared_ptr<std::atomic<bool>> connected_;
  bool is_main_;
};

struct Shared {
  std::string socket_path;
  std::shared_ptr<DumpFolder> folder;
  std::shared_ptr<std::atomic<bool>> connected = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  bool is_main = false;
};

void name_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

// Serves, binding a new server after a failure, until serving ends well, is
// stopped, or has failed 17 times within one minute.
void serve_crash_dumps(Shared shared, DumpServer server) {
  name_thread("crash-dumps");
  const ThreadSignalStack signal_stack;
  RebindBudget budget(Clock::now());
  std::optional<DumpServer> current(std::move(server));
  for (;;) {
    DumpHandler handler(shared.folder, shared.connected, shared.is_main);
    if (current->serve(handler, *shared.stop)) break;
    // `stop` is tested first, so a requested stop takes nothing from the budget.
    if (shared.stop->load() || !budget.take(Clock::now())) break;
    // The old server must go before the new bind: its destructor unlinks the path, which would
    // otherwise still be taken, or would be removed from under the new socket.
    current.reset();
    auto rebound = DumpServer::bind(shared.socket_path);
    if (!rebound) break;
    current.emplace(std::move(*rebound));
  }
  current.reset();
  // Set after the server is destroyed, so once finished() sees the flag the socket is already
  // closed.
  shared.ended->store(true);
}

}  // namespace

struct CrashMonitor::State {
  std::string socket_path;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> ended;
  std::optional<std::thread> serving_thread;
};

CrashMonitor::CrashMonitor(std::unique_ptr<State> state) : state_(std::move(state)) {}
CrashMonitor::CrashMonitor(CrashMonitor&&) noexcept = default;
CrashMonitor& CrashMonitor::operator=(CrashMonitor&& other) noexcept {
  if (this != &other) {
    // The thread held so far must be joined before its state is replaced, since destroying a
    // joinable std::thread terminates the program.
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}
CrashMonitor::~CrashMonitor() { stop(); }

const std::string& CrashMonitor::socket_path() const { return state_->socket_path; }

// Needs a monitor that has been neither stopped nor moved from, as does socket_path(): both read
// through `state_`.
bool CrashMonitor::finished() const { return !state_->serving_thread || state_->ended->load(); }

// Blocks until the serving thread has seen the flag and returned, including a dump it is in the
// middle of. A second call, or one on a moved-from monitor, finds no state and does nothing.
void CrashMonitor::stop() {
  if (!state_) return;
  state_->stop->store(true);
  if (state_->serving_thread && state_->serving_thread->joinable()) state_->serving_thread->join();
  state_->serving_thread.reset();
  ::unlink(state_->socket_path.c_str());
  state_.reset();
}

std::string crash_socket_path(std::string_view kind, const std::optional<std::string>& runtime_dir,
                              const std::optional<std::string>& temporary_dir) {
  std::string folder;
  struct stat status {};
  // The runtime folder is used only if it exists as a directory; the temporary one is taken as
  // given if not empty.
  if (runtime_dir && ::stat(runtime_dir->c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    folder = *runtime_dir;
  } else if (temporary_dir && !temporary_dir->empty()) {
    folder = *temporary_dir;
  } else {
    folder = "/tmp";
  }
  const std::string suffix = std::string(kind) + ".sock";
  std::string path = (std::filesystem::path(folder) / unique_crash_name(suffix)).string();
  // A socket address holds only a short path, so a deep folder is given up for /tmp.
  if (path.size() > kMaxSocketPath) path = (std::filesystem::path("/tmp") / unique_crash_name(suffix)).string();
  return path;
}

std::string crash_socket_path(std::string_view kind) {
  return crash_socket_path(kind, environment("XDG_RUNTIME_DIR"), environment("TMPDIR"));
}

CrashDumpDirs crash_dump_dirs(const std::filesystem::path& base) {
  const auto dumps = base / "crashes" / "dumps";
  return CrashDumpDirs{crash_socket_path("main"), dumps / "main", crash_socket_path("engines"), dumps / "engines"};
}

std::vector<std::string> crash_monitor_args(const CrashDumpDirs& dirs) {
  return {"--crash-monitor", dirs.main_socket, dirs.main_dumps.string(), dirs.engine_socket,
          dirs.engine_dumps.string()};
}

std::expected<CrashMonitor, MonitorError> run_crash_monitor(const std::string& socket_path,
                                                            const std::filesystem::path& dumps_dir, bool is_main) {
  if (auto prepared = prepare_dump_folder(dumps_dir); !prepared) return std::unexpected(prepared.error());
  Shared shared;
  shared.socket_path = socket_path;
  shared.folder = std::make_shared<DumpFolder>(dumps_dir);
  shared.is_main = is_main;
  // Binding here rather than on the thread lets the caller get a bind error, and clients can
  // connect as soon as this function returns.
  auto server = DumpServer::bind(socket_path);
  if (!server) return std::unexpected(server.error());

  auto state = std::make_unique<CrashMonitor::State>();
  state->socket_path = socket_path;
  state->stop = shared.stop;
  state->ended = shared.ended;
  try {
    if (is_main) {
      // Stops a main monitor that no client has reached within the wait. The detached thread can
      // outlive the monitor, so it holds its own references to the two flags and nothing else.
      std::thread([connected = shared.connected, stop = shared.stop] {
        name_thread("crash-monitor-wait");
        std::this_thread::sleep_for(kConnectWait);  // resumes an interrupted sleep
        if (!connected->load()) stop->store(true);
      }).detach();
    }
    state->serving_thread.emplace(serve_crash_dumps, std::move(shared), std::move(*server));
  } catch (const std::system_error& error) {
    return std::unexpected(MonitorError::from_errno(error.code().value()));
  }
  return CrashMonitor(std::move(state));
}

}  // namespace osmirapdf::crash
