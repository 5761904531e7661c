// Saving the ~10,000-page file through the real engine program (no renderer, so no
// edit pays for a redraw) after one setInitialView: the Write and every 16 MiB Fetch
// of its output, as the desktop program pulls it. In the same run, against
// `qpdf --object-streams=generate big.pdf out.pdf` for the full rewrite (the engine
// writes object streams, which mutool's clean does not), `mutool clean big.pdf out.pdf`
// for the incremental saves and for peak memory, and a bare pipe copy of the same
// bytes for the fetch (the output fetched repeatedly, 64 MiB in all). The machine's load is reported with the figures.
// Besides the whole run's peak, the first round's incremental saves and its rewrite
// each have their own, the engine's high-water mark being started again before each.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/opened_files.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"

extern char** environ;

namespace {

namespace desktop = osmirapdf::desktop;
namespace fs = std::filesystem;
namespace save_job = osmirapdf::protocol::save_job;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Run {
  double seconds = 0;
  double max_rss_mb = 0;
};

// The command run to its end with its output discarded: its wall time and peak
// resident size; no time when it failed.
Run run_measured(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 3) return {};
  return {since(start), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The median time and the largest peak of a few runs.
Run median_run(const std::vector<std::string>& argv, int runs) {
  std::vector<double> times;
  double rss = 0;
  for (int i = 0; i < runs; ++i) {
    const Run run = run_measured(argv);
    if (run.seconds == 0) return {};
    times.push_back(run.seconds);
    rss = std::max(rss, run.max_rss_mb);
  }
  std::ranges::sort(times);
  return {times[times.size() / 2], rss};
}

// The peak resident size of a process and its descendants (the engine may run under
// a sandbox helper), in MiB.
double peak_resident_mb(pid_t root) {
  std::vector<pid_t> pending{root};
  double peak = 0;
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) peak = std::max(peak, std::stod(line.substr(6)) / 1024.0);
    }
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child = 0; children >> child;) pending.push_back(child);
    }
  }
  return peak;
}

// Starts the peak resident size of the process and its descendants again from what
// each holds now, so that the next peak read is that of what runs in between.
void reset_peak_resident(pid_t root) {
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    if (!clear) std::fprintf(stderr, "cannot reset the peak of %d\n", pid);
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child = 0; children >> child;) pending.push_back(child);
    }
  }
}

// `len` bytes written through a pipe in 16 MiB pieces and read on this thread: the
// copy a fetch cannot beat.
double bare_pipe_seconds(std::uint64_t len) {
  int fds[2];
  if (::pipe(fds) != 0) return 0;
  const std::string chunk(desktop::kSaveChunk, 'x');
  std::vector<char> buffer(desktop::kSaveChunk);
  const auto start = Clock::now();
  std::thread writer([&] {
    for (std::uint64_t done = 0; done < len;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), len - done));
      for (std::size_t at = 0; at < n;) {
        const ssize_t wrote = ::write(fds[1], chunk.data() + at, n - at);
        if (wrote <= 0) return;
        at += static_cast<std::size_t>(wrote);
      }
      done += n;
    }
    ::close(fds[1]);
  });
  for (std::uint64_t got = 0; got < len;) {
    const ssize_t read = ::read(fds[0], buffer.data(), buffer.size());
    if (read <= 0) break;
    got += static_cast<std::uint64_t>(read);
  }
  writer.join();
  ::close(fds[0]);
  return since(start);
}

// How often an output of `len` bytes is fetched for the fetch figure: as often as
// 64 MiB take, so that it is not the noise of a single scheduling slice.
std::uint64_t fetch_rounds(std::uint64_t len) {
  constexpr std::uint64_t kFetchedBytes = 64ull << 20;
  return len == 0 ? 1 : std::max<std::uint64_t>(1, (kFetchedBytes + len - 1) / len);
}

std::string view_log(std::string_view mode) {
  return R"({"v":1,"ops":[{"op":"setInitialView","args":{"pageMode":")" + std::string(mode) + R"("}}]})";
}

// The engine the build made, or another one named by OSMIRA_BENCH_ENGINE (to measure
// two builds against each other on one machine).
std::string engine_program() {
  const char* program = std::getenv("OSMIRA_BENCH_ENGINE");
  return program != nullptr ? program : OSMIRA_ENGINE_PROGRAM;
}

void BM_SaveBigFileAgainstQpdfAndMutool(benchmark::State& state) {
  const fs::path& big = osmirapdf::bench::big_file(osmirapdf::bench::source_document("OSMIRA_SAVE_BENCH_PDF"), 10000,
                                                  "osmira-engine-save-bench-big.pdf");
  const fs::path out = fs::temp_directory_path() / "osmira-engine-save-bench-out.pdf";
  const Run mutool = median_run({"mutool", "clean", big.string(), out.string()}, 3);
  const Run qpdf = median_run({"qpdf", "--object-streams=generate", big.string(), out.string()}, 3);
  fs::remove(out);
  if (mutool.seconds == 0 || qpdf.seconds == 0) return state.SkipWithError("mutool or qpdf failed");

  // Without a renderer folder the engine draws nothing and refreshes nothing.
  ::unsetenv("OSMIRA_PDF_PDFIUM_DIR");
  desktop::EngineConfig config;
  config.request_timeout = std::chrono::minutes(5);
  // A user's whole rewrite also pays for the engine's start and the open.
  const auto began = Clock::now();
  auto engines = desktop::EngineClient::create(
      config, [] { return desktop::EngineLaunch(engine_program(), {}); });
  auto engine = engines->engine_for("main");
  if (!engine) return state.SkipWithError("the engine did not start");
  // What the engine holds before it opens anything, for reading the peak below.
  const double engine_start_peak = peak_resident_mb(static_cast<pid_t>((*engine)->running_pid().value_or(0)));
  auto registered = engines->opened().register_file(big, "main");
  if (!registered) return state.SkipWithError("the file could not be registered");
  auto opened = desktop::request_open(*engines, "main", registered->doc, registered->len);
  if (!opened) return state.SkipWithError("the engine did not open the file");
  const auto doc = opened->doc;
  const double start_to_open = since(began);
  const double engine_open_peak = peak_resident_mb(static_cast<pid_t>((*engine)->running_pid().value_or(0)));

  const auto apply = [&](std::string_view mode) {
    const std::string log = view_log(mode);
    return desktop::edit_request(*engines, "main", doc,
                                 osmirapdf::protocol::edit::Apply{
                                     osmirapdf::syntax::SecretBytes(osmirapdf::syntax::BytesView(log))})
        .has_value();
  };
  const desktop::SaveSink discard = [](std::string_view) { return std::expected<void, desktop::SystemError>{}; };
  // One Write and every Fetch of its output: the time and the output's length.
  const auto save = [&](const osmirapdf::records::SaveRequest& request) -> std::pair<double, std::uint64_t> {
    const auto start = Clock::now();
    auto reply = desktop::save_job_request(*engines, "main", doc, save_job::Write{request});
    if (!reply) return {0, 0};
    const auto written = desktop::written_answer(reply->answer);
    if (!written) return {0, 0};
    if (!desktop::pull_save_output(*engines, "main", doc, written->len, discard)) return {0, 0};
    return {since(start), written->len};
  };

  osmirapdf::records::SaveRequest rewrite;
  rewrite.rewrite = true;
  std::vector<double> fulls, firsts, repeats, fetches, pipes;
  const auto engine_pid = static_cast<pid_t>((*engine)->running_pid().value_or(0));
  // The whole run's peak, folded in before each reset of the high-water mark; and the
  // first round's peaks of its incremental saves and of its rewrite alone. Freed
  // memory stays resident in the engine's heap, so only the first round tells them.
  double run_peak = engine_open_peak, incremental_peak = 0, rewrite_peak = 0;
  const auto peak_since_reset = [&] {
    const double peak = peak_resident_mb(engine_pid);
    run_peak = std::max(run_peak, peak);
    return peak;
  };
  std::uint64_t full_len = 0;
  int round = 0;
  for (auto _ : state) {
    // Each round makes the document differ from its file again, so every first
    // incremental save has something new to write.
    if (!apply(round++ % 2 == 0 ? "attachments" : "thumbnails")) return state.SkipWithError("the edit failed");
    peak_since_reset();
    reset_peak_resident(engine_pid);
    const auto [first, first_len] = save({});
    const auto [repeat, repeat_len] = save({});
    const double incremental = peak_since_reset();
    reset_peak_resident(engine_pid);
    const auto [full, len] = save(rewrite);
    const double rewritten = peak_since_reset();
    if (round == 1) {
      incremental_peak = incremental;
      rewrite_peak = rewritten;
    }
    if (first == 0 || repeat == 0 || full == 0) return state.SkipWithError("a save failed");
    full_len = len;
    // The rewrite's output fetched again alone, against the bare pipe carrying as
    // many bytes. One output is a megabyte or two, over in a few milliseconds.
    const std::uint64_t rounds = fetch_rounds(len);
    const auto start = Clock::now();
    for (std::uint64_t fetched = 0; fetched < rounds; ++fetched) {
      if (!desktop::pull_save_output(*engines, "main", doc, len, discard)) return state.SkipWithError("a fetch failed");
    }
    fetches.push_back(since(start));
    pipes.push_back(bare_pipe_seconds(len * rounds));
    desktop::drop_save_output(*engines, "main", doc);
    firsts.push_back(first);
    repeats.push_back(repeat);
    fulls.push_back(full);
  }
  peak_since_reset();
  engines->stop_all();

  const auto median = [](std::vector<double> values) {
    std::ranges::sort(values);
    return values.empty() ? 0.0 : values[values.size() / 2];
  };
  const double full = median(fulls), first = median(firsts), repeat = median(repeats);
  const double fetch = median(fetches), pipe = median(pipes);
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  state.counters["full_rewrite_ms"] = full * 1e3;
  state.counters["qpdf_ms"] = qpdf.seconds * 1e3;
  state.counters["mutool_clean_ms"] = mutool.seconds * 1e3;
  state.counters["full_to_qpdf"] = full / qpdf.seconds;  // goal ≤ 0.5
  state.counters["full_to_mutool"] = full / mutool.seconds;
  state.counters["start_to_open_ms"] = start_to_open * 1e3;
  state.counters["whole_rewrite_to_mutool"] = (start_to_open + full) / mutool.seconds;  // goal ≤ 0.8
  state.counters["first_incremental_ms"] = first * 1e3;
  state.counters["first_to_mutool"] = first / mutool.seconds;  // goal ≤ 0.1
  state.counters["repeated_incremental_ms"] = repeat * 1e3;
  state.counters["repeated_to_mutool"] = repeat / mutool.seconds;  // goal ≤ 0.02
  state.counters["engine_peak_mb"] = run_peak;
  state.counters["incremental_peak_mb"] = incremental_peak;
  state.counters["rewrite_peak_mb"] = rewrite_peak;
  state.counters["rewrite_peak_to_mutool"] = mutool.max_rss_mb > 0 ? rewrite_peak / mutool.max_rss_mb : 0;
  state.counters["engine_start_peak_mb"] = engine_start_peak;
  state.counters["engine_open_peak_mb"] = engine_open_peak;
  state.counters["mutool_peak_mb"] = mutool.max_rss_mb;
  state.counters["peak_to_mutool"] = mutool.max_rss_mb > 0 ? run_peak / mutool.max_rss_mb : 0;  // goal ≤ 1.3
  state.counters["output_mb"] = static_cast<double>(full_len) / (1024.0 * 1024.0);
  state.counters["fetched_mb"] = static_cast<double>(full_len * fetch_rounds(full_len)) / (1024.0 * 1024.0);
  state.counters["fetch_to_pipe_speed"] = fetch > 0 ? pipe / fetch : 0;  // goal ≥ 0.8
  state.counters["load_1min"] = load[0];
  fs::remove(big);
}
BENCHMARK(BM_SaveBigFileAgainstQpdfAndMutool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
