// How the desktop hands an engine's JSON answer to the page: wrapped as one JSON string
// without being parsed. A page-text answer of about 10 MB (runs of mixed-script text
// with their quads, the shape the engine writes) made here, wrapped by the desktop's
// json_string_text beside nlohmann::json(text).dump() of the same bytes in the same
// run. Goal: at most half of nlohmann's time.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "osmirapdf/desktop/store/json_text.hpp"

namespace {

const std::string& engine_answer() {
  static const std::string text = [] {
    constexpr std::size_t kSize = 10u << 20;
    const char* words[] = {"Grüße", "der", "Präsident", "naïve", "“quoted”", "tab\there", "path\\to", "数据", "über"};
    std::string out = R"({"runs":[)";
    for (std::size_t i = 0; out.size() < kSize; ++i) {
      if (i != 0) out += ',';
      out += R"({"text":")";
      for (std::size_t w = 0; w < 6; ++w) {
        if (w != 0) out += ' ';
        const std::string word = words[(i + w) % std::size(words)];
        // The engine writes its answers as JSON: quotes, tabs and backslashes escaped.
        for (char c : word) {
          if (c == '"' || c == '\\') out += '\\';
          out += c == '\t' ? std::string("\\t") : std::string(1, c);
        }
      }
      out += R"(","font":"F)" + std::to_string(i % 7) + R"(","size":9.96,"quads":[[)";
      out += std::to_string(72 + i % 400) + ".125," + std::to_string(700 - i % 600) + ".5,";
      out += std::to_string(180 + i % 400) + ".875," + std::to_string(700 - i % 600) + ".5,";
      out += std::to_string(180 + i % 400) + ".875," + std::to_string(710 - i % 600) + ".25,";
      out += std::to_string(72 + i % 400) + ".125," + std::to_string(710 - i % 600) + ".25]]}";
    }
    out += "]}";
    return out;
  }();
  return text;
}

void desktop_wrap(benchmark::State& state) {
  const std::string& text = engine_answer();
  for (auto _ : state) {
    std::string wrapped = osmirapdf::desktop::json_string_text(text);
    benchmark::DoNotOptimize(wrapped.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void nlohmann_dump(benchmark::State& state) {
  const std::string& text = engine_answer();
  for (auto _ : state) {
    std::string wrapped = nlohmann::json(text).dump();
    benchmark::DoNotOptimize(wrapped.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(nlohmann_dump)->Unit(benchmark::kMillisecond);
BENCHMARK(desktop_wrap)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
