// Scrubbing 1 MiB of stack-like report text (frames with paths, messages with file
// names, e-mail addresses and long numbers) against perl running the same eight
// substitutions on the same text in the same run. Goal: at most half perl's time,
// the counter "ratio" (perl's start-up included, as small beside a megabyte).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/desktop/crash/scrub.hpp"

namespace {

namespace fs = std::filesystem;
using osmirapdf::desktop::kScrubRules;

std::string stack_like_text() {
  const std::vector<std::string> lines = {
      "TypeError: cannot read properties of undefined (reading 'pages')\n",
      "    at renderPage (osmira-app://localhost/assets/index-4f2a9c.js:1:48213)\n",
      "    at /home/ada/Projects/osmira/apps/desktop/ui/src/viewer/Page.tsx:120:7\n",
      "parse failed for /home/ada/Documents/Quarterly Report 2024.pdf at offset 1048576\n",
      "could not open C:\\Users\\Ada\\Desktop\\invoice.pdf (ticket 4481923)\n",
      "reply to ada.lovelace@example.org about Report.PDF\n",
      "osmirapdf::engine::worker::run_job+0x1c4 in libosmirapdf.so\n",
      "global code@osmira-app://localhost/assets/vendor.mjs:2:17\n",
      "memory limit 536870912 bytes reached after 12345 objects\n",
      "see ~/notes/crash.txt and file:///tmp/osmira/dump.dmp\n",
  };
  std::string text;
  for (std::size_t i = 0; text.size() < (1u << 20); ++i) text += lines[i % lines.size()];
  return text;
}

// The eight rules as one perl program: s{}{}g each, '@' escaped against array
// interpolation.
std::string perl_program() {
  std::string program;
  for (const auto& rule : kScrubRules) {
    std::string pattern;
    for (const char c : rule.pattern) {
      if (c == '@') pattern += '\\';
      pattern += c;
    }
    program += "s{" + pattern + "}{" + std::string(rule.replacement) + "}g;";
  }
  return program;
}

void BM_ScrubMegabyteOfStacks(benchmark::State& state) {
  const std::string text = stack_like_text();
  const fs::path file = fs::temp_directory_path() / "osmira-scrub-bench.txt";
  std::ofstream(file, std::ios::binary) << text;
  std::size_t out_bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::string scrubbed = osmirapdf::desktop::scrub(text);
    out_bytes = scrubbed.size();
    benchmark::DoNotOptimize(scrubbed.data());
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
  const double perl = osmirapdf::bench::median_seconds({"perl", "-CSD", "-0777", "-pe", perl_program(), file}, 5);
  fs::remove(file);
  state.counters["scrub_s"] = ours;
  state.counters["perl_s"] = perl;
  state.counters["ratio"] = perl > 0 ? ours / perl : 0;
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScrubMegabyteOfStacks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
