// The interactive form read whole, as every form operation reads it before and after
// its change: a form of 1,000 text fields on 50 pages that pikepdf makes at benchmark
// time, and a ~10,000-page document without a form (the page tree benchmark's file),
// where the cost is the page walk that finds no widgets. The same run times
// `qpdf --json=2 --json-key=acroform` on each file; each benchmark reports its time
// as a ratio to it (the goal is 0.5 or less).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/form_fields.hpp"

namespace {

namespace fs = std::filesystem;
namespace cos = osmirapdf::cos;
namespace model = osmirapdf::model;

constexpr int kFields = 1000;

const fs::path& form_file() {
  static const fs::path file = [] {
    const fs::path out = fs::temp_directory_path() / "osmira-form-bench-1000.pdf";
    const std::string script =
        "import sys, pikepdf\n"
        "from pikepdf import Array, Dictionary, Name, String\n"
        "pdf = pikepdf.new()\n"
        "fields = Array()\n"
        "for p in range(50):\n"
        "    pdf.add_blank_page()\n"
        "    page = pdf.pages[p]\n"
        "    page.obj.Annots = Array()\n"
        "    for i in range(20):\n"
        "        n = p * 20 + i\n"
        "        w = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, P=page.obj,\n"
        "            Rect=[36, 760 - 36 * i, 300, 780 - 36 * i], F=4))\n"
        "        f = pdf.make_indirect(Dictionary(T=String('field%d' % n), FT=Name.Tx, V=String('value %d' % n),\n"
        "            DA=String('/Helv 10 Tf 0 g'), Kids=Array([w])))\n"
        "        w.Parent = f\n"
        "        page.obj.Annots.append(w)\n"
        "        fields.append(f)\n"
        "pdf.Root.AcroForm = Dictionary(Fields=fields, DA=String('/Helv 0 Tf 0 g'))\n"
        "pdf.save(sys.argv[1])\n";
    if (osmirapdf::bench::run_quietly({"/usr/bin/python3", "-c", script, out.string()}) != 0) {
      std::fprintf(stderr, "form_bench: pikepdf could not make the form\n");
      std::exit(1);
    }
    return out;
  }();
  return file;
}

const fs::path& pages_file() {
  return osmirapdf::bench::big_file(osmirapdf::bench::source_document("OSMIRA_PAGE_TREE_BENCH_PDF"), 10000,
                                    "osmira-page-tree-bench-big.pdf");
}

double qpdf_seconds(const fs::path& file) {
  return osmirapdf::bench::median_seconds({"qpdf", "--json=2", "--json-key=acroform", file.string()}, 11);
}

// Open and read the form, the file read into memory first.
void run(benchmark::State& state, const fs::path& file, double peer) {
  const std::string bytes = osmirapdf::bench::read_file(file);
  std::size_t fields = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto reader = cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), {});
    if (!reader) {
      state.SkipWithError(reader.error().message().c_str());
      return;
    }
    auto form = model::read_acroform(*reader);
    if (!form) {
      state.SkipWithError(form.error().message().c_str());
      return;
    }
    fields = form->fields.size();
    benchmark::DoNotOptimize(form);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double per_run = seconds / static_cast<double>(state.iterations());
  state.counters["qpdf_ms"] = peer * 1e3;
  state.counters["ratio_to_qpdf"] = peer > 0 ? per_run / peer : 0;
  state.counters["fields"] = static_cast<double>(fields);
}

void BM_ReadForm1000Fields(benchmark::State& state) {
  static const double peer = qpdf_seconds(form_file());
  run(state, form_file(), peer);
}
BENCHMARK(BM_ReadForm1000Fields)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadForm10000PagesNoForm(benchmark::State& state) {
  static const double peer = qpdf_seconds(pages_file());
  run(state, pages_file(), peer);
}
BENCHMARK(BM_ReadForm10000PagesNoForm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
