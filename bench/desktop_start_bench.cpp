// Start to the front end's root mounted: the desktop program showing its embedded
// front end, against the web view's own bare browser (MiniBrowser) loading the same
// build from a local HTTP server (python3 -m http.server on 127.0.0.1), in the same
// run. Both are started and watched by WebKitWebDriver, so the driver's own cost is
// in both: a start is timed from the new session's request to the root's mounted
// mark. The program should take at most 1.2 times the bare browser's time. Beside
// them: decoding the main script's stream at Brotli quality 9 and 11.
//
// Needs a display and a session bus, and the program built with automation:
//   dbus-run-session -- xvfb-run -a build/plain/bench/desktop_start_bench

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kMiniBrowser = OSMIRA_MINIBROWSER;
constexpr const char* kProgram = OSMIRA_DESKTOP_PROGRAM;
constexpr const char* kAppIdentifier = "com.osmirapdf.desktop";
constexpr const char* kUiBuild = OSMIRA_UI_BUILD;
constexpr const char* kMountedScript =
    R"js({"script":"const r = document.getElementById('app'); return !!(r && r.dataset.mounted === 'true')","args":[]})js";

struct Answer {
  int status = 0;
  std::string body;
};

// One HTTP exchange with the driver on the local host; none when it cannot connect.
std::optional<Answer> http(int port, const std::string& method, const std::string& path, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::write(fd, request.data() + sent, request.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buffer[8192];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  Answer answer;
  if (reply.size() > 12) answer.status = std::atoi(reply.c_str() + 9);
  if (const auto end = reply.find("\r\n\r\n"); end != std::string::npos) answer.body = reply.substr(end + 4);
  return answer;
}

std::string text_after(const std::string& body, const std::string& key) {
  const auto at = body.find("\"" + key + "\":\"");
  if (at == std::string::npos) return {};
  const auto start = at + key.size() + 4;
  return body.substr(start, body.find('"', start) - start);
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// True while a process owns the program's name on the session bus.
bool program_running() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kAppIdentifier), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  gboolean has = FALSE;
  if (owned != nullptr) {
    g_variant_get(owned, "(b)", &has);
    g_variant_unref(owned);
  }
  g_object_unref(bus);
  return has == TRUE;
}

// A program from PATH with its output dropped; -1 when it could not start.
pid_t spawn_quiet(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

class Driver {
 public:
  Driver() : port_(free_port()), pid_(spawn_quiet({"WebKitWebDriver", "--port=" + std::to_string(port_)})) {
    for (int i = 0; pid_ > 0 && i < 300 && !http(port_, "GET", "/status", ""); ++i) std::this_thread::sleep_for(10ms);
  }
  ~Driver() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  bool started() const { return pid_ > 0 && http(port_, "GET", "/status", "").has_value(); }

  std::string open_session(const std::string& binary, const std::string& argument) {
    const std::string capabilities = R"({"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":")" +
                                     binary + R"(","args":[")" + argument + R"("]}}}})";
    const auto answer = http(port_, "POST", "/session", capabilities);
    return answer && answer->status == 200 ? text_after(answer->body, "sessionId") : std::string();
  }
  bool navigate(const std::string& session, const std::string& url) {
    const auto answer = http(port_, "POST", "/session/" + session + "/url", R"({"url":")" + url + R"("})");
    return answer && answer->status == 200;
  }
  bool wait_mounted(const std::string& session) {
    for (int i = 0; i < 3000; ++i) {
      const auto answer = http(port_, "POST", "/session/" + session + "/execute/sync", kMountedScript);
      if (answer && answer->body.find("\"value\":true") != std::string::npos) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  void close_session(const std::string& session) { (void)http(port_, "DELETE", "/session/" + session, ""); }

 private:
  int port_;
  pid_t pid_ = -1;
};

// The folders of a user of the benchmark's own, and the local server of the build.
struct Home {
  fs::path root = fs::temp_directory_path() / ("osmira-start-bench-" + std::to_string(::getpid()));
  int port = free_port();
  pid_t server = -1;
  Home() {
    fs::create_directories(root);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("OSMIRA_TEST_AUTOMATION", "1", 1);
    server = spawn_quiet({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                          kUiBuild});
    for (int i = 0; server > 0 && i < 500 && !http(port, "GET", "/index.html", ""); ++i) std::this_thread::sleep_for(10ms);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/index.html"; }
  void forget_runs() const {
    std::error_code ignored;
    fs::remove_all(root / "config", ignored);
    fs::remove_all(root / "data", ignored);
  }
  ~Home() {
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Home& shared_home() {
  static Home home;
  return home;
}

bool ready(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display: run under xvfb-run -a with a session bus (dbus-run-session)");
    return false;
  }
  return true;
}

void time_starts(benchmark::State& state, const std::string& binary, const std::string& argument,
                 const std::optional<std::string>& url) {
  if (!ready(state)) return;
  (void)shared_home();
  Driver driver;
  if (!driver.started()) {
    state.SkipWithError("WebKitWebDriver did not start");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string session = driver.open_session(binary, argument);
    const bool shown = !session.empty() && (!url || driver.navigate(session, *url)) && driver.wait_mounted(session);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!session.empty()) driver.close_session(session);
    if (!shown) {
      state.SkipWithError("the page was not shown");
      return;
    }
    // The next start must not find this one still holding the program's name, nor
    // the files it left: the driver ends it uncleanly, and unfinished starts would
    // turn the next ones into graphics fallbacks.
    for (int i = 0; i < 1000 && program_running(); ++i) std::this_thread::sleep_for(10ms);
    shared_home().forget_runs();
  }
}

void BM_DesktopStartToMounted(benchmark::State& state) { time_starts(state, kProgram, "--automation", {}); }
BENCHMARK(BM_DesktopStartToMounted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_MiniBrowserStartToMounted(benchmark::State& state) {
  time_starts(state, kMiniBrowser, "--automation", shared_home().url());
}
BENCHMARK(BM_MiniBrowserStartToMounted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The largest script of the build, compressed at the quality given, decoded whole.
void BM_DecodeMainScript(benchmark::State& state) {
  fs::path largest;
  for (const auto& entry : fs::recursive_directory_iterator(kUiBuild)) {
    if (entry.path().extension() == ".js" && (largest.empty() || entry.file_size() > fs::file_size(largest))) {
      largest = entry.path();
    }
  }
  if (largest.empty()) {
    state.SkipWithError("the front end is not built");
    return;
  }
  std::ifstream in(largest, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(bytes.size()) + 64);
  std::size_t size = stream.size();
  BrotliEncoderCompress(static_cast<int>(state.range(0)), BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, stream.data());
  std::string out(bytes.size(), '\0');
  for (auto _ : state) {
    std::size_t decoded = out.size();
    BrotliDecoderDecompress(size, stream.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["stored"] = static_cast<double>(size);
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeMainScript)->Arg(9)->Arg(11)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
