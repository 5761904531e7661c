#pragma once

// The peer of the JSON benchmarks: nlohmann::json::parse of the same text to a tree,
// run beside ours in the same process.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

template <class Input>
void nlohmann_tree(benchmark::State& state, Input input) {
  const std::string& text = input();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
