// Page marks on every page of a ~10,000-page file through the real engine program (no
// renderer): the operation applied and the file saved as an update, every 16 MiB
// Fetch of the output pulled as the desktop program pulls it. In the same run,
// against qpdf stamping the same file with a one-page PDF repeated on every page
// (`--overlay`, and `--underlay` for the background), reading the file from disk
// while the engine has it open already. After each timed run the mark is undone, so
// every run marks the same file. The machine's load is reported; the files are
// removed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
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
namespace edit = osmirapdf::protocol::edit;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0.0 : values[values.size() / 2];
}

const fs::path& big() {
  return bench::big_file(bench::source_document("OSMIRA_MARKS_BENCH_PDF"), 10'000, "osmira-marks-bench-big.pdf");
}

// The big file's first page as the stamp qpdf repeats.
const fs::path& stamp() {
  static const fs::path path = [] {
    const fs::path out = fs::temp_directory_path() / "osmira-marks-bench-stamp.pdf";
    const std::string command = "qpdf --empty --pages '" + big().string() + "' 1 -- '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) std::exit(1);
    return out;
  }();
  return path;
}

struct Engine {
  std::shared_ptr<desktop::EngineClient> engines;
  desktop::OpenedDocument document;

  static std::optional<Engine> start(const fs::path& file) {
    ::unsetenv("OSMIRA_PDF_PDFIUM_DIR");
    desktop::EngineConfig config;
    config.request_timeout = std::chrono::minutes(5);
    auto engines =
        desktop::EngineClient::create(config, [] { return desktop::EngineLaunch(OSMIRA_ENGINE_PROGRAM, {}); });
    if (!engines->engine_for("main")) return std::nullopt;
    auto registered = engines->opened().register_file(file, "main");
    if (!registered) return std::nullopt;
    auto opened = desktop::request_open(*engines, "main", registered->doc, registered->len);
    if (!opened) return std::nullopt;
    return Engine{std::move(engines), *opened};
  }
  bool edit(protocol::EditRequest request) {
    return desktop::edit_request(*engines, "main", document.doc, std::move(request)).has_value();
  }
  // The apply and the incremental save with every Fetch: the time, 0 when a step failed.
  double apply_and_save(const std::string& log) {
    const desktop::SaveSink discard = [](std::string_view) { return std::expected<void, desktop::SystemError>{}; };
    const auto start = Clock::now();
    if (!edit(edit::Apply{osmirapdf::syntax::SecretBytes(log)})) return 0;
    auto reply = desktop::save_job_request(*engines, "main", document.doc, protocol::save_job::Write{});
    if (!reply) return 0;
    const auto written = desktop::written_answer(reply->answer);
    if (!written || !desktop::pull_save_output(*engines, "main", document.doc, written->len, discard)) return 0;
    const double time = since(start);
    desktop::drop_save_output(*engines, "main", document.doc);
    return edit(edit::Undo{}) ? time : 0;
  }
};

std::string mark_log(const std::string& op, Json args, const desktop::OpenedDocument& document) {
  Json pages = Json::array();
  for (const auto& page : document.pages) pages.push_back(page.id);
  args["id"] = "bench";
  args["pages"] = std::move(pages);
  args["modified"] = "D:20261229120000Z";
  return Json{{"v", 1}, {"ops", Json::array({Json{{"op", op}, {"args", std::move(args)}}})}}.dump();
}

void run(benchmark::State& state, const std::string& op, const Json& args, const char* peer_option) {
  const fs::path out = fs::temp_directory_path() / "osmira-marks-bench-out.pdf";
  const double qpdf = bench::fastest_peer(
      {{"qpdf", big().string(), peer_option, stamp().string(), "--repeat=1", "--", out.string()}}, out);
  if (qpdf == 0) return state.SkipWithError("qpdf failed");
  auto engine = Engine::start(big());
  if (!engine || engine->document.pages.size() < 10'000) return state.SkipWithError("the engine did not open the file");
  const std::string log = mark_log(op, args, engine->document);
  std::vector<double> times;
  for (auto _ : state) {
    const double time = engine->apply_and_save(log);
    if (time == 0) return state.SkipWithError("the mark or its save failed");
    times.push_back(time);
  }
  engine->engines->stop_all();
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  const double ours = median(times);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["peer_ms"] = qpdf * 1e3;
  state.counters["ratio_to_peer"] = ours / qpdf;  // goal ≤ 0.5
  state.counters["slowest_ratio"] = *std::ranges::max_element(times) / qpdf;
  state.counters["pages"] = static_cast<double>(engine->document.pages.size());
  state.counters["load_1min"] = load[0];
}

void BM_TextWatermarkAgainstQpdfOverlay(benchmark::State& state) {
  run(state, "addWatermark", Json{{"mark", {{"text", {{"text", "DRAFT"}, {"size", 72}}}}}, {"angle", 45}, {"opacity", 0.3}},
      "--overlay");
}
BENCHMARK(BM_TextWatermarkAgainstQpdfOverlay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TextBackgroundAgainstQpdfUnderlay(benchmark::State& state) {
  run(state, "addBackground", Json{{"mark", {{"text", {{"text", "COPY"}, {"size", 96}}}}}}, "--underlay");
}
BENCHMARK(BM_TextBackgroundAgainstQpdfUnderlay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HeaderAndFooterAgainstQpdfOverlay(benchmark::State& state) {
  run(state, "setHeaderFooter",
      Json{{"slots", {"{label}", nullptr, nullptr, nullptr, "Page {page} of {pages}", nullptr}}}, "--overlay");
}
BENCHMARK(BM_HeaderAndFooterAgainstQpdfOverlay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BatesNumbersAgainstQpdfOverlay(benchmark::State& state) {
  run(state, "applyBates", Json{{"prefix", "OCT"}, {"start", 1}, {"slot", "bottomRight"}}, "--overlay");
  fs::remove(big());
  fs::remove(stamp());
}
BENCHMARK(BM_BatesNumbersAgainstQpdfOverlay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
