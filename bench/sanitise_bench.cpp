// Sanitising the first 1,000 pages of a long manual through the real engine program:
// the Apply of one sanitise log and the Write with every Fetch of its output, as the
// desktop program pulls it. Each round opens the file afresh (not timed) and times,
// side by side so that they share the machine's load:
// - every category but hidden content, against `qpdf --object-streams=generate`
//   (qpdf reads every object and writes one revision with object streams, the rewrite
//   these categories end in); goal ≤ 0.75;
// - all six categories, against `mutool draw -q -F stext -o /dev/null` (which reads
//   every glyph) plus that qpdf run; goal ≤ 0.8.
// Every round's ratios are given: a goal is met only when every round meets it.
// OSMIRA_SANITISE_BENCH_PDF names another source; OSMIRA_BENCH_ENGINE another engine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "engine_edits.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/opened_files.hpp"

namespace {

namespace desktop = osmirapdf::desktop;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 1000;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The source's first pages, made once with qpdf.
const fs::path& first_pages() {
  static const fs::path made = [] {
    const char* named = std::getenv("OSMIRA_SANITISE_BENCH_PDF");
    const fs::path source = named != nullptr ? fs::path(named) : fs::path("/usr/share/doc/octave/octave.pdf");
    const fs::path out = fs::temp_directory_path() / "osmira-sanitise-bench.pdf";
    const int pages = std::min(kPages, osmirapdf::bench::qpdf_page_count(source));
    if (pages == 0 || osmirapdf::bench::run_quietly({"qpdf", "--empty", "--pages", source.string(),
                                                     "1-" + std::to_string(pages), "--", out.string()}) != 0) {
      std::fprintf(stderr, "sanitise_bench: cannot take the first pages of %s\n", source.c_str());
      std::exit(1);
    }
    return out;
  }();
  return made;
}

double timed_run(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  return osmirapdf::bench::run_quietly(argv) == 0 ? since(start) : 0;
}

std::string sanitise_log(const std::string& categories) {
  return R"({"v":1,"ops":[{"op":"sanitise","args":{"categories":)" + categories + "}}]}";
}

std::string engine_program() {
  const char* program = std::getenv("OSMIRA_BENCH_ENGINE");
  return program != nullptr ? program : OSMIRA_ENGINE_PROGRAM;
}

struct Ratios {
  std::vector<double> ours, peers, ratios;
  void add(double mine, double peer) {
    ours.push_back(mine);
    peers.push_back(peer);
    ratios.push_back(mine / peer);
  }
};

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

void report(benchmark::State& state, const std::string& name, const Ratios& figures) {
  state.counters[name + "_ms"] = median(figures.ours) * 1e3;
  state.counters[name + "_peer_ms"] = median(figures.peers) * 1e3;
  state.counters[name + "_ratio"] = median(figures.ratios);
  state.counters[name + "_worst_ratio"] = *std::ranges::max_element(figures.ratios);
  for (std::size_t round = 0; round < figures.ratios.size(); ++round) {
    std::fprintf(stderr, "%s round %zu: %.0f ms against %.0f ms, ratio %.3f\n", name.c_str(), round + 1,
                 figures.ours[round] * 1e3, figures.peers[round] * 1e3, figures.ratios[round]);
  }
}

void BM_SanitiseAgainstQpdfAndMutool(benchmark::State& state) {
  const fs::path& file = first_pages();
  const fs::path out = fs::temp_directory_path() / "osmira-sanitise-bench-out.pdf";
  const std::string structural = sanitise_log(R"(["metadata","attachments","active-content","annotations"])");
  const std::string everything =
      sanitise_log(R"(["history","metadata","attachments","active-content","annotations","hidden-content"])");

  // Without a renderer folder the engine draws nothing: sanitising reads the content
  // itself.
  ::unsetenv("OSMIRA_PDF_PDFIUM_DIR");
  desktop::EngineConfig config;
  config.request_timeout = std::chrono::minutes(10);
  auto engines = desktop::EngineClient::create(config, [] { return desktop::EngineLaunch(engine_program(), {}); });
  if (!engines->engine_for("main")) return state.SkipWithError("the engine did not start");
  // The file as opened, sanitised with the log: the Apply, Write and fetches.
  const auto sanitised = [&](const std::string& log) -> double {
    auto registered = engines->opened().register_file(file, "main");
    if (!registered) return 0;
    auto opened = desktop::request_open(*engines, "main", registered->doc, registered->len);
    if (!opened) return 0;
    const auto seconds = osmirapdf::bench::apply_and_save(*engines, opened->doc, log);
    desktop::request_close(*engines, "main", opened->doc);
    if (!seconds) std::fprintf(stderr, "sanitise_bench: %s\n", seconds.error().c_str());
    return seconds ? *seconds : 0;
  };

  Ratios without_hidden, all_six;
  for (auto _ : state) {
    const double qpdf = timed_run({"qpdf", "--object-streams=generate", file.string(), out.string()});
    const double mutool = timed_run({"mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", file.string()});
    const double structural_seconds = sanitised(structural);
    const double everything_seconds = sanitised(everything);
    if (qpdf == 0 || mutool == 0) return state.SkipWithError("qpdf or mutool failed");
    if (structural_seconds == 0 || everything_seconds == 0) return state.SkipWithError("the sanitise failed");
    without_hidden.add(structural_seconds, qpdf);
    all_six.add(everything_seconds, mutool + qpdf);
  }
  engines->stop_all();
  fs::remove(out);
  report(state, "without_hidden", without_hidden);  // goal ≤ 0.75 every round
  report(state, "all_six", all_six);                // goal ≤ 0.8 every round
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  state.counters["load_1min"] = load[0];
}
BENCHMARK(BM_SanitiseAgainstQpdfAndMutool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
