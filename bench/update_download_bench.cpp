// A 100 MiB update package from the local HTTPS test server, downloaded into a file
// and its minisign signature verified from it, against `curl -s -o FILE URL &&
// minisign -V -p k.pub -m FILE` of the same package in the same run. The goals: at
// most 1.0 times the peer's time, and a peak of at most 8 MiB above the process's
// resident size before the download (the counter peak_above_idle_MiB, from the
// kernel's high-water mark reset before each download).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/desktop/update/update_package.hpp"

// Builds a signed package once, serves it from a child Python process, and times two ways of
// fetching and checking it. Both benchmarks use the one fixture, made on first use, so key
// generation, signing and server start stay outside the timed loops and both sides get the same
// bytes. The desktop side also reads its own memory figures from /proc around each download, while
// the peer runs as a shell command whose exit status is its whole result. The server's child
// process inherits the environment declared here.
extern char** environ;

namespace {

namespace desktop = osmirapdf::desktop;
namespace fs = std::filesystem;

// 104,857,600 bytes. The fixture writes this many and each download is checked against it, so both
// must use this constant.
constexpr std::size_t kPackageBytes = std::size_t{100} << 20;

// Accepts each event and drops it, so a download can report its progress with no window behind it.
class NoEvents final : public desktop::EventSink {
 public:
  std::expected<void, desktop::ShellError> emit_to(std::string_view, std::string_view, std::string_view) override {
    return {};
  }
  std::expected<void, desktop::ShellError> emit_all(std::string_view, std::string_view) override { return {}; }
};

std::string shell_quoted(const std::string& text) { return "'" + text + "'"; }

// The package, its key and signature, and the server that hands the package out.
class Fixture {
 public:
  Fixture() {
    dir_ = fs::temp_directory_path() / ("update-download-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    package_ = dir_ / "package";
    {
      // The inner braces free this 100 MiB string before any download, so it does not count in the
      // resident size taken as idle.
      std::string bytes(kPackageBytes, '\0');
      std::uint64_t state = 0x9e3779b97f4a7c15ULL;
      for (char& c : bytes) {
        // Unsigned arithmetic wraps modulo 2^64, and the top eight bits of the state become the
        // next byte. The start value is fixed, so each run makes the same package.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = static_cast<char>(state >> 56);
      }
      std::FILE* out = std::fopen(package_.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
    const std::string pub = (dir_ / "k.pub").string();
    const std::string sec = (dir_ / "k.sec").string();
    osmirapdf::bench::run_quietly({"minisign", "-G", "-W", "-p", pub, "-s", sec});
    // Without -x, minisign puts the signature beside the package as package.minisig, which is read
    // back below. The trusted comment given by -t is signed too and names the same version as
    // release_.version.
    osmirapdf::bench::run_quietly({"minisign", "-S", "-s", sec, "-m", package_.string(), "-t", "version:99.0.0"});
    // The whole key file, its comment line included, is encoded as base64; the signature is
    // treated the same way. The peer reads the plain files instead.
    public_key_ = base64(osmirapdf::bench::read_file(pub));
    release_.version = "99.0.0";
    release_.signature = base64(osmirapdf::bench::read_file(package_.string() + ".minisig"));

    const std::string script = std::string(OSMIRA_SOURCE_DIR) + "/apps/desktop/tests/e2e/test_server.py";
    const std::string answers = R"([{"file": ")" + package_.string() + R"("}])";
    std::vector<std::string> args = {"python3", script, (dir_ / "server").string(), answers};
    // These pointers lead into the strings of args, so args must not change or go away before the
    // spawn. The list has to end in a null pointer.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::posix_spawnp(&server_, "python3", nullptr, nullptr, argv.data(), environ);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The spawn returns before the server is listening. The port file is the sign that it is up,
    // looked for every 20 ms for at most 60 seconds, and its text then goes into the URL.
    while (!fs::exists(dir_ / "server" / "port") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    release_.url = "https://127.0.0.1:" + osmirapdf::bench::read_file(dir_ / "server" / "port") + "/package.bin";
  }
  ~Fixture() {
    ::kill(server_, SIGTERM);
    int status = 0;
    ::waitpid(server_, &status, 0);
    // With an error code remove_all reports a failure instead of throwing, and an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  const desktop::Release& release() const { return release_; }
  const std::string& public_key() const { return public_key_; }
  fs::path ca_file() const { return dir_ / "server" / "cert.pem"; }
  // The shell's && runs minisign only after curl succeeds, so one exit status covers both steps.
  // The signature is named with -x because minisign would otherwise look for peer.bin.minisig.
  std::vector<std::string> peer() const {
    const std::string file = (dir_ / "peer.bin").string();
    return {"sh", "-c",
            "curl -s --cacert " + shell_quoted(ca_file().string()) + " -o " + shell_quoted(file) + " " +
                shell_quoted(release_.url) + " && minisign -V -q -p " + shell_quoted((dir_ / "k.pub").string()) +
                " -m " + shell_quoted(file) + " -x " + shell_quoted(package_.string() + ".minisig")};
  }

 private:
  static std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Takes whole groups of three bytes. Written as i + 2 < size, the test cannot wrap below zero
    // for short or empty input, which size - 2 would.
    for (; i + 2 < bytes.size(); i += 3) {
      const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                         static_cast<unsigned char>(bytes[i + 2]);
      for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    if (i < bytes.size()) {
      // One or two bytes are left and padded to four characters: the byte "M" gives "TQ==", and
      // "Ma" gives "TWE=".
      unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      out += kAlphabet[(v >> 18) & 63];
      out += kAlphabet[(v >> 12) & 63];
      out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
      out += '=';
    }
    return out;
  }

  fs::path dir_;
  fs::path package_;
  std::string public_key_;
  desktop::Release release_;
  pid_t server_ = 0;
};

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
std::uint64_t status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow the field at once, so a longer name that merely starts with it does
    // not match.
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      // strtoull skips the blanks before the number and stops at the unit after it. A field that
      // is not found gives 0.
      return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return 0;
}

// The next VmHWM is the peak from here on.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

Fixture& fixture() {
  static Fixture made;
  return made;
}

void BM_DownloadAndVerify(benchmark::State& state) {
  Fixture& f = fixture();
  desktop::UpdateFacts facts;
  facts.version = "1.4.0";
  facts.install = desktop::InstallKind::self_updating;
  desktop::Updates updates(std::move(facts));
  NoEvents events;
  // The server's certificate is the trust root for this client, as --cacert makes it for curl. It
  // lies in the server's folder, so the fixture has to exist first.
  auto http = desktop::HttpClient::create({.timeout = std::chrono::seconds(120), .ca_file = f.ca_file()});
  const fs::path folder = fs::temp_directory_path() / ("update-download-bench-files-" + std::to_string(::getpid()));
  double worst_peak = 0;
  for (auto _ : state) {
    // Reading and resetting the memory figures stays out of the measured time. Idle is read before
    // the reset, just ahead of the download.
    state.PauseTiming();
    const std::uint64_t idle = status_kib("VmRSS");
    reset_peak();
    state.ResumeTiming();
    auto package = desktop::download_release(f.release(), f.public_key(), updates, events, *http, nullptr, folder);
    if (!package || package->size() != kPackageBytes) {
      state.SkipWithError(package ? "the package came short" : package.error().c_str());
      // SkipWithError does not leave the loop by itself. After the break the folder is still
      // removed.
      break;
    }
    const std::uint64_t peak = status_kib("VmHWM");
    // Guards the unsigned subtraction against wrapping and keeps the worst iteration. An idle size
    // of 20,480 KiB and a peak of 26,624 KiB give 6 MiB.
    worst_peak = std::max(worst_peak, static_cast<double>(peak > idle ? peak - idle : 0) / 1024.0);
  }
  state.counters["peak_above_idle_MiB"] = worst_peak;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
BENCHMARK(BM_DownloadAndVerify)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CurlAndMinisign(benchmark::State& state) {
  const auto peer = fixture().peer();
  for (auto _ : state) {
    if (osmirapdf::bench::run_quietly(peer) != 0) {
      state.SkipWithError("the peer failed");
      break;
    }
  }
}
// Wall time is needed here, since curl and minisign run in child processes whose processor time is
// not charged to this one.
BENCHMARK(BM_CurlAndMinisign)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
