// Flattening 5,000 annotations, five on each page of a 1,000-page manual, through the
// real engine program (no renderer): the file is opened, one flattenAnnots names every
// annotation, and the update is saved with its output fetched as the desktop program
// pulls it. The same run times qpdf --flatten-annotations=all over the same file; the
// ratio's goal is 0.5 or less. The file is made once: the first 1,000 pages of
// octave.pdf, then a highlight, a note with its popup, an ink stroke, a square and a
// standard stamp on every page added by the engine and saved as an update. The
// machine's load is reported.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "engine_edits.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/opened_files.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"

namespace {

namespace bench = osmirapdf::bench;
namespace desktop = osmirapdf::desktop;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 1000;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::shared_ptr<desktop::EngineClient> start_engine() {
  ::unsetenv("OSMIRA_PDF_PDFIUM_DIR");
  desktop::EngineConfig config;
  config.request_timeout = std::chrono::minutes(10);
  return desktop::EngineClient::create(config, [] { return desktop::EngineLaunch(OSMIRA_ENGINE_PROGRAM, {}); });
}

std::string five_on_each(const std::vector<desktop::PageSize>& pages) {
  std::string log = R"({"v":1,"ops":[)";
  for (int p = 0; p < kPages; ++p) {
    const std::string page = R"({"op":"addAnnot","args":{"page":")" + pages[p].id + R"(","spec":)";
    if (p > 0) log += ',';
    log += page + R"({"type":"textMarkup","kind":"highlight","quads":[[[72,720],[300,720],[72,706],[300,706]]]},)"
                  R"("common":{"color":[1,1,0]}}},)";
    log += page + R"({"type":"note","at":[400,700]},"common":{"contents":"Why?"}}},)";
    log += page + R"({"type":"ink","width":2,"strokes":[{"points":[[100,600],[150,620],[200,590]]}]},)"
                  R"("common":{"color":[0,0,1]}}},)";
    log += page + R"({"type":"shape","kind":"square","rect":[300,560,400,620]},"common":{"color":[1,0,0]}}},)";
    log += page + R"({"type":"stamp","rect":[300,330,480,380],"stamp":{"standard":"approved"}}}})";
  }
  return log + "]}";
}

struct Annotated {
  fs::path file;
  std::string flatten_log;
};

// The manual's first 1,000 pages with their annotations, saved as an update, and the
// log that flattens them all (the update keeps the annotations' numbers).
const Annotated& annotated_file() {
  static const Annotated made = [] {
    const fs::path source = fs::temp_directory_path() / "osmira-flatten-bench-source.pdf";
    const char* chosen = std::getenv("OSMIRA_FLATTEN_BENCH_PDF");
    const std::string manual = chosen != nullptr ? chosen : "/usr/share/doc/octave/octave.pdf";
    const int status =
        bench::run_quietly({"qpdf", "--empty", "--pages", manual, "1-" + std::to_string(kPages), "--", source.string()});
    if ((status != 0 && status != 3) || bench::qpdf_page_count(source) != kPages) std::exit(1);
    auto engines = start_engine();
    auto registered = engines->opened().register_file(source, "main");
    if (!registered) std::exit(1);
    auto opened = desktop::request_open(*engines, "main", registered->doc, registered->len);
    if (!opened || opened->pages.size() != static_cast<std::size_t>(kPages)) std::exit(1);
    const std::string log = five_on_each(opened->pages);
    auto added = desktop::edit_request(*engines, "main", opened->doc,
                                       osmirapdf::protocol::edit::Apply{osmirapdf::syntax::SecretBytes(
                                           osmirapdf::syntax::BytesView(log))});
    if (!added || added->created_annotations.size() != static_cast<std::size_t>(5 * kPages)) std::exit(1);
    const fs::path out = fs::temp_directory_path() / "osmira-flatten-bench.pdf";
    fs::copy_file(source, out, fs::copy_options::overwrite_existing);
    std::ofstream update(out, std::ios::binary | std::ios::app);
    const desktop::SaveSink append = [&update](std::string_view bytes) {
      update.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return std::expected<void, desktop::SystemError>{};
    };
    auto reply = desktop::save_job_request(*engines, "main", opened->doc,
                                           osmirapdf::protocol::save_job::Write{osmirapdf::records::SaveRequest{}});
    if (!reply) std::exit(1);
    const auto written = desktop::written_answer(reply->answer);
    if (!written || !desktop::pull_save_output(*engines, "main", opened->doc, written->len, append)) std::exit(1);
    update.close();
    engines->stop_all();
    fs::remove(source);
    std::string flatten = R"({"v":1,"ops":[{"op":"flattenAnnots","args":{"intent":"view","annots":[)";
    for (std::size_t i = 0; i < added->created_annotations.size(); ++i)
      flatten += (i == 0 ? "\"" : ",\"") + added->created_annotations[i] + "\"";
    return Annotated{out, flatten + "]}}]}"};
  }();
  return made;
}

// qpdf's flattening of the same file, median of the runs; 0 when it fails.
double qpdf_seconds(const fs::path& file, int runs) {
  const fs::path out = fs::temp_directory_path() / "osmira-flatten-bench-qpdf.pdf";
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const int status = bench::run_quietly({"qpdf", "--flatten-annotations=all", file.string(), out.string()});
    if (status != 0 && status != 3) return 0;
    times.push_back(since(start));
  }
  fs::remove(out);
  return bench::median(times);
}

void BM_FiveThousandAnnotationsFlattenedAgainstQpdf(benchmark::State& state) {
  const Annotated& file = annotated_file();
  const double peer = qpdf_seconds(file.file, 3);
  if (peer == 0) return state.SkipWithError("qpdf failed");

  auto engines = start_engine();
  if (!engines->engine_for("main")) return state.SkipWithError("the engine did not start");
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto registered = engines->opened().register_file(file.file, "main");
    if (!registered) return state.SkipWithError("the file could not be registered");
    auto opened = desktop::request_open(*engines, "main", registered->doc, registered->len);
    if (!opened || opened->pages.size() != static_cast<std::size_t>(kPages))
      return state.SkipWithError("the engine did not open the file");
    const double open = since(start);
    const auto time = bench::apply_and_save(*engines, opened->doc, file.flatten_log);
    if (!time) return state.SkipWithError(time.error().c_str());
    times.push_back(open + *time);
    desktop::request_close(*engines, "main", opened->doc);
  }
  engines->stop_all();
  bench::report_rounds(state, times, "qpdf", peer);  // goal: a ratio of 0.5 or less
  fs::remove(file.file);
}
BENCHMARK(BM_FiveThousandAnnotationsFlattenedAgainstQpdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
