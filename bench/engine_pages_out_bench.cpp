// New files made by the real engine program (no renderer) of documents it holds open:
// pages 1 to 500 of a ~1,000-page file through the Part job, and two ~1,000-page
// files through the Merge job, each with every 16 MiB Fetch of its output as the
// desktop program pulls it. In the same run, against `qpdf --empty --pages` of the
// same selection and, for the merge, `mutool merge`; each peer reads its files from
// disk, while the engine has them open already. The machine's load is reported. The
// big files are removed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/opened_files.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"

namespace {

namespace bench = osmirapdf::bench;
namespace desktop = osmirapdf::desktop;
namespace fs = std::filesystem;
namespace protocol = osmirapdf::protocol;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// One engine without a renderer, its documents opened in the window "main".
struct Engine {
  std::shared_ptr<desktop::EngineClient> engines;

  static std::optional<Engine> start() {
    ::unsetenv("OSMIRA_PDF_PDFIUM_DIR");
    desktop::EngineConfig config;
    config.request_timeout = std::chrono::minutes(5);
    auto engines = desktop::EngineClient::create(
        config, [] { return desktop::EngineLaunch(OSMIRA_ENGINE_PROGRAM, {}); });
    if (!engines->engine_for("main")) return std::nullopt;
    return Engine{std::move(engines)};
  }
  std::optional<desktop::OpenedDocument> open(const fs::path& file) {
    auto registered = engines->opened().register_file(file, "main");
    if (!registered) return std::nullopt;
    auto opened = desktop::request_open(*engines, "main", registered->doc, registered->len);
    if (!opened) return std::nullopt;
    return *opened;
  }
  // The job and every Fetch of its output: the time, 0 when a step failed.
  double save(protocol::DocId doc, protocol::SaveJob job) {
    const desktop::SaveSink discard = [](std::string_view) { return std::expected<void, desktop::SystemError>{}; };
    const auto start = Clock::now();
    auto reply = desktop::save_job_request(*engines, "main", doc, std::move(job));
    if (!reply) return 0;
    const auto written = desktop::written_answer(reply->answer);
    if (!written || !desktop::pull_save_output(*engines, "main", doc, written->len, discard)) return 0;
    const double time = since(start);
    desktop::drop_save_output(*engines, "main", doc);
    return time;
  }
};

void report(benchmark::State& state, double ours, double peer) {
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["peer_ms"] = peer * 1e3;
  state.counters["ratio_to_peer"] = peer > 0 ? ours / peer : 0;  // goal ≤ 0.5
  state.counters["load_1min"] = load[0];
}

void BM_PartOfABigFileAgainstQpdf(benchmark::State& state) {
  const fs::path& big = bench::big_file(bench::source_document("OSMIRA_PART_BENCH_PDF"), 1000,
                                        "osmira-part-bench-big.pdf");
  const fs::path out = fs::temp_directory_path() / "osmira-part-bench-out.pdf";
  const double qpdf = bench::fastest_peer({{"qpdf", "--empty", "--pages", big.string(), "1-500", "--", out.string()}}, out);
  if (qpdf == 0) return state.SkipWithError("qpdf failed");
  auto engine = Engine::start();
  if (!engine) return state.SkipWithError("the engine did not start");
  const auto opened = engine->open(big);
  if (!opened || opened->pages.size() < 500) return state.SkipWithError("the engine did not open the file");
  protocol::save_job::Part part;
  for (std::size_t i = 0; i < 500; ++i) part.pages.push_back(opened->pages[i].id);

  std::vector<double> times;
  for (auto _ : state) {
    const double time = engine->save(opened->doc, part);
    if (time == 0) return state.SkipWithError("the Part job failed");
    times.push_back(time);
  }
  engine->engines->stop_all();
  report(state, median(times), qpdf);
  state.counters["pages"] = static_cast<double>(opened->pages.size());
  fs::remove(big);
}
BENCHMARK(BM_PartOfABigFileAgainstQpdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MergeOfTwoBigFilesAgainstQpdfAndMutool(benchmark::State& state) {
  const fs::path& a = bench::big_file(bench::corpus_document("asymptote.pdf"), 1000, "osmira-merge-bench-a.pdf");
  const fs::path& b = bench::big_file(bench::corpus_document("icccm.pdf"), 1000, "osmira-merge-bench-b.pdf");
  const fs::path out = fs::temp_directory_path() / "osmira-merge-bench-out.pdf";
  const double qpdf = bench::fastest_peer({{"qpdf", "--empty", "--pages", a.string(), b.string(), "--", out.string()}}, out);
  const double mutool = bench::fastest_peer({{"mutool", "merge", "-o", out.string(), a.string(), b.string()}}, out);
  if (qpdf == 0 || mutool == 0) return state.SkipWithError("qpdf or mutool failed");
  auto engine = Engine::start();
  if (!engine) return state.SkipWithError("the engine did not start");
  const auto target = engine->open(a);
  const auto other = engine->open(b);
  if (!target || !other) return state.SkipWithError("the engine did not open the files");
  protocol::save_job::Merge merge;
  merge.title = "A";
  merge.files.push_back(protocol::MergeFile{other->doc, std::nullopt, "B"});

  std::vector<double> times;
  for (auto _ : state) {
    const double time = engine->save(target->doc, merge);
    if (time == 0) return state.SkipWithError("the Merge job failed");
    times.push_back(time);
  }
  engine->engines->stop_all();
  report(state, median(times), std::min(qpdf, mutool));
  state.counters["qpdf_ms"] = qpdf * 1e3;
  state.counters["mutool_ms"] = mutool * 1e3;
  state.counters["pages"] = static_cast<double>(target->pages.size() + other->pages.size());
  fs::remove(a);
  fs::remove(b);
}
BENCHMARK(BM_MergeOfTwoBigFilesAgainstQpdfAndMutool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
