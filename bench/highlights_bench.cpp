// 10,000 highlights, ten on each page of a 1,000-page file, through the real engine
// program (no renderer): one log of addAnnot, each drawing its appearance, then an
// incremental save whose output is fetched as the desktop program pulls it. The same
// run times a pikepdf script that adds the same dictionaries, each with an appearance
// stream of its own, and saves; the ratio's goal is 0.5 or less. The file is the first
// 1,000 pages of the benchmark's document repeated (qpdf --empty --pages), made once
// and removed at the end; the machine's load is reported.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
constexpr int kPerPage = 10;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const fs::path& thousand_pages() {
  static const fs::path path = [] {
    const fs::path& big =
        bench::big_file(bench::source_document("OSMIRA_HIGHLIGHTS_BENCH_PDF"), kPages, "osmira-highlights-bench-big.pdf");
    const fs::path out = fs::temp_directory_path() / "osmira-highlights-bench.pdf";
    const int status = bench::run_quietly(
        {"qpdf", "--empty", "--pages", big.string(), "1-" + std::to_string(kPages), "--", out.string()});
    if (status != 0 && status != 3) std::exit(1);
    fs::remove(big);
    return out;
  }();
  return path;
}

// The quad of highlight `n` of a page, in QuadPoints order: rows of 14 points, 60 apart.
struct Row {
  double x0, x1, y0, y1;
};
Row row(int n) {
  const double top = 720.0 - 60.0 * n;
  return {72, 300, top - 14, top};
}

std::string highlights_log(const std::vector<desktop::PageSize>& pages) {
  std::string log = R"({"v":1,"ops":[)";
  bool first = true;
  for (int p = 0; p < kPages; ++p) {
    for (int n = 0; n < kPerPage; ++n) {
      const Row r = row(n);
      const std::string x0 = std::to_string(r.x0), x1 = std::to_string(r.x1);
      const std::string y0 = std::to_string(r.y0), y1 = std::to_string(r.y1);
      if (!first) log += ',';
      first = false;
      log += R"({"op":"addAnnot","args":{"page":")" + pages[p].id +
             R"(","spec":{"type":"textMarkup","kind":"highlight","quads":[[[)" + x0 + "," + y1 + "],[" + x1 + "," + y1 +
             "],[" + x0 + "," + y0 + "],[" + x1 + "," + y0 + R"(]]]},"common":{"color":[1,1,0]}}})";
    }
  }
  return log + "]}";
}

// pikepdf adding the same highlights, each with its own Multiply-blended appearance.
double pikepdf_seconds(const fs::path& file, int runs) {
  const fs::path out = fs::temp_directory_path() / "osmira-highlights-bench-pikepdf.pdf";
  const std::string script =
      "import sys, pikepdf\n"
      "from pikepdf import Array, Dictionary, Name, Stream\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "gs = pdf.make_indirect(Dictionary(Type=Name.ExtGState, BM=Name.Multiply))\n"
      "for p in range(" + std::to_string(kPages) + "):\n"
      "    page = pdf.pages[p].obj\n"
      "    annots = page.get('/Annots')\n"
      "    if annots is None:\n"
      "        page.Annots = Array()\n"
      "        annots = page.Annots\n"
      "    for n in range(" + std::to_string(kPerPage) + "):\n"
      "        top = 720.0 - 60.0 * n\n"
      "        x0, x1, y0, y1 = 72.0, 300.0, top - 14, top\n"
      "        content = ('q /G0 gs 1 1 0 rg %g %g m %g %g l %g %g l %g %g l h f Q' % (x0, y1, x1, y1, x1, y0, x0, y0)).encode()\n"
      "        ap = Stream(pdf, content)\n"
      "        ap.Type = Name.XObject\n"
      "        ap.Subtype = Name.Form\n"
      "        ap.BBox = [x0, y0, x1, y1]\n"
      "        ap.Resources = Dictionary(ExtGState=Dictionary(G0=gs))\n"
      "        annot = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Highlight, Rect=[x0, y0, x1, y1],\n"
      "            P=page, AP=Dictionary(N=pdf.make_indirect(ap)), C=[1, 1, 0], F=4,\n"
      "            QuadPoints=[x0, y1, x1, y1, x0, y0, x1, y0]))\n"
      "        annots.append(annot)\n"
      "pdf.save(sys.argv[2])\n";
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (bench::run_quietly({"/usr/bin/python3", "-c", script, file.string(), out.string()}) != 0) return 0;
    times.push_back(since(start));
  }
  fs::remove(out);
  return bench::median(times);
}

void BM_TenThousandHighlightsAgainstPikepdf(benchmark::State& state) {
  const fs::path& file = thousand_pages();
  if (bench::qpdf_page_count(file) != kPages) return state.SkipWithError("the 1,000-page file was not made");
  const double peer = pikepdf_seconds(file, 3);
  if (peer == 0) return state.SkipWithError("pikepdf failed");

  ::unsetenv("OSMIRA_PDF_PDFIUM_DIR");
  desktop::EngineConfig config;
  config.request_timeout = std::chrono::minutes(10);
  auto engines = desktop::EngineClient::create(config, [] { return desktop::EngineLaunch(OSMIRA_ENGINE_PROGRAM, {}); });
  if (!engines->engine_for("main")) return state.SkipWithError("the engine did not start");
  std::vector<double> times;
  for (auto _ : state) {
    // Each round adds to the file as opened; the log is made before the clock starts.
    auto registered = engines->opened().register_file(file, "main");
    if (!registered) return state.SkipWithError("the file could not be registered");
    auto opened = desktop::request_open(*engines, "main", registered->doc, registered->len);
    if (!opened || opened->pages.size() < static_cast<std::size_t>(kPages))
      return state.SkipWithError("the engine did not open the file");
    const auto time = bench::apply_and_save(*engines, opened->doc, highlights_log(opened->pages));
    if (!time) return state.SkipWithError(time.error().c_str());
    times.push_back(*time);
  }
  engines->stop_all();
  bench::report_rounds(state, times, "pikepdf", peer);  // goal: a ratio of 0.5 or less
  fs::remove(file);
}
BENCHMARK(BM_TenThousandHighlightsAgainstPikepdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
