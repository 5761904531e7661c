// Filling a form of 1,000 text fields on 50 pages through the real engine program:
// one log of 1,000 setFieldValue, each reading the form afresh and drawing its widget,
// then an incremental save whose output is fetched as the desktop program pulls it.
// The same run times a pikepdf script that sets the 1,000 values and /NeedAppearances,
// generates the appearance streams and saves; the ratio's goal is 0.5 or less.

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
#include "osmirapdf/desktop/client/save_jobs.hpp"

namespace {

namespace desktop = osmirapdf::desktop;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Matches the 50 pages of 20 fields that the script's loops make. It only checks the parsed list,
// so changing it without the loops makes the benchmark skip and leaves the form's size as it was.
constexpr int kFields = 1000;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The form, and the object number of each field in order.
struct Form {
  fs::path file;
  // Decimal object numbers kept as text, in the order of /Fields, so index n is the field named
  // 'field n' and receives 'Filled value n' on both sides of the comparison.
  std::vector<std::string> fields;
};

// Built on the first call and kept for the life of the process; a failing script ends the whole
// program, so callers never see a half-made form.
const Form& form() {
  static const Form made = [] {
    Form out{fs::temp_directory_path() / "osmira-form-fill-bench.pdf", {}};
    const fs::path numbers = fs::temp_directory_path() / "osmira-form-fill-bench.txt";
    // The numbers come from reopening the saved file, because saving may renumber the objects held
    // in memory. On each page the fields step down by 36 points: i = 0 spans y 760 to 780, i = 19
    // spans 76 to 96, which still fits the page.
    const std::string script =
        "import sys, pikepdf\n"
        "from pikepdf import Array, Dictionary, Name, String\n"
        "pdf = pikepdf.new()\n"
        "fields = Array()\n"
        "helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))\n"
        "for p in range(50):\n"
        "    pdf.add_blank_page()\n"
        "    page = pdf.pages[p]\n"
        "    page.obj.Annots = Array()\n"
        "    for i in range(20):\n"
        "        n = p * 20 + i\n"
        "        w = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, P=page.obj,\n"
        "            Rect=[36, 760 - 36 * i, 300, 780 - 36 * i], F=4))\n"
        "        f = pdf.make_indirect(Dictionary(T=String('field%d' % n), FT=Name.Tx,\n"
        "            DA=String('/Helv 10 Tf 0 g'), Kids=Array([w])))\n"
        "        w.Parent = f\n"
        "        page.obj.Annots.append(w)\n"
        "        fields.append(f)\n"
        "pdf.Root.AcroForm = Dictionary(Fields=fields, DA=String('/Helv 0 Tf 0 g'),\n"
        "    DR=Dictionary(Font=Dictionary(Helv=helv)))\n"
        "pdf.save(sys.argv[1])\n"
        "saved = pikepdf.open(sys.argv[1])\n"
        "open(sys.argv[2], 'w').write(' '.join(str(f.objgen[0]) for f in saved.Root.AcroForm.Fields))\n";
    // With -c, Python puts "-c" in sys.argv[0], so the PDF's path is argv[1] and the number list's
    // path is argv[2].
    if (osmirapdf::bench::run_quietly({"/usr/bin/python3", "-c", script, out.file.string(), numbers.string()}) != 0) {
      std::fprintf(stderr, "form_fill_bench: pikepdf could not make the form\n");
      std::exit(1);
    }
    const std::string listed = osmirapdf::bench::read_file(numbers);
    // The last number has no space after it: find gives npos, which min clamps to the size. For
    // "12 15", at goes 0, 3, 6 and the loop stops with "12" and "15"; an empty list yields no
    // fields.
    for (std::size_t at = 0; at < listed.size();) {
      const std::size_t end = std::min(listed.find(' ', at), listed.size());
      out.fields.push_back(listed.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }();
  return made;
}

// pikepdf setting the same values and drawing the appearances itself.
double pikepdf_seconds(const fs::path& file, int runs) {
  const fs::path out = fs::temp_directory_path() / "osmira-form-fill-bench-pikepdf.pdf";
  const std::string script =
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "for n, f in enumerate(pdf.Root.AcroForm.Fields):\n"
      "    f.V = pikepdf.String('Filled value %d' % n)\n"
      "pdf.Root.AcroForm.NeedAppearances = True\n"
      "pdf.generate_appearance_streams()\n"
      "pdf.save(sys.argv[2])\n";
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    // The time covers the whole process, Python's start and imports included. Zero stands for
    // failure, which the caller tests before dividing by it.
    if (osmirapdf::bench::run_quietly({"/usr/bin/python3", "-c", script, file.string(), out.string()}) != 0) return 0;
    times.push_back(since(start));
  }
  fs::remove(out);
  std::ranges::sort(times);
  // The median: three runs give index 1. runs must be at least 1, or there is no element to read.
  return times[times.size() / 2];
}

// Names each field by object number and generation 0: "12" at index 0 becomes field "f12.0" with
// the value "Filled value 0". Nothing needs JSON escaping, as the inserted parts are digits.
std::string fill_log(const std::vector<std::string>& fields) {
  std::string log = R"({"v":1,"ops":[)";
  for (std::size_t n = 0; n < fields.size(); ++n) {
    if (n != 0) log += ',';
    log += R"({"op":"setFieldValue","args":{"field":"f)" + fields[n] + R"(.0","value":{"type":"text","value":"Filled value )" +
           std::to_string(n) + R"("}}})";
  }
  return log + "]}";
}

void BM_FillThousandFieldsAgainstPikepdf(benchmark::State& state) {
  const Form& made = form();
  if (made.fields.size() != static_cast<std::size_t>(kFields)) return state.SkipWithError("the form has no fields");
  const double peer = pikepdf_seconds(made.file, 3);
  if (peer == 0) return state.SkipWithError("pikepdf failed");
  const std::string log = fill_log(made.fields);

  desktop::EngineConfig config;
  config.request_timeout = std::chrono::minutes(5);
  auto engines = desktop::EngineClient::create(config, [] { return desktop::EngineLaunch(OSMIRA_ENGINE_PROGRAM, {}); });
  // Asked for before the loop, so a failed start is reported here and not inside a timed round.
  if (!engines->engine_for("main")) return state.SkipWithError("the engine did not start");
  std::vector<double> times;
  for (auto _ : state) {
    // Each round fills the file as opened.
    auto registered = engines->opened().register_file(made.file, "main");
    if (!registered) return state.SkipWithError("the file could not be registered");
    // Registration stays outside the time; opening, filling and saving are inside, matching the
    // work of the pikepdf script.
    const auto start = Clock::now();
    auto opened = desktop::request_open(*engines, "main", registered->doc, registered->len);
    if (!opened) return state.SkipWithError("the engine did not open the file");
    const auto filled = osmirapdf::bench::apply_and_save(*engines, opened->doc, log);
    if (!filled) return state.SkipWithError(filled.error().c_str());
    times.push_back(since(start));
  }
  engines->stop_all();
  std::ranges::sort(times);
  const double ours = times.empty() ? 0 : times[times.size() / 2];
  state.counters["fill_and_save_ms"] = ours * 1e3;
  state.counters["pikepdf_ms"] = peer * 1e3;
  state.counters["ratio_to_pikepdf"] = ours / peer;  // goal ≤ 0.5
}
// Real time matters because the work happens in the engine's process, which this process's own CPU
// time would miss. Three iterations give the median above a middle value.
BENCHMARK(BM_FillThousandFieldsAgainstPikepdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
