#pragma once

// What the benchmarks that edit through the real engine program share: a log applied
// to an open document and the update saved, its output pulled as the desktop program
// pulls it, and the rounds reported against the peer's time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"

namespace osmirapdf::bench {

// The log applied and saved as an update with every Fetch, the output dropped after:
// the seconds from the apply to the last byte fetched, or what failed.
inline std::expected<double, std::string> apply_and_save(desktop::EngineClient& engines, protocol::DocId doc,
                                                         const std::string& log) {
  using Clock = std::chrono::steady_clock;
  const desktop::SaveSink discard = [](std::string_view) { return std::expected<void, desktop::SystemError>{}; };
  const auto start = Clock::now();
  const bool applied =
      desktop::edit_request(engines, "main", doc,
                            protocol::edit::Apply{syntax::SecretBytes(syntax::BytesView(log))})
          .has_value();
  if (!applied) return std::unexpected("the edit was refused");
  auto reply = desktop::save_job_request(engines, "main", doc, protocol::save_job::Write{records::SaveRequest{}});
  if (!reply) return std::unexpected("the save failed");
  const auto written = desktop::written_answer(reply->answer);
  if (!written || !desktop::pull_save_output(engines, "main", doc, written->len, discard))
    return std::unexpected("the save failed");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  desktop::drop_save_output(engines, "main", doc);
  return seconds;
}

inline double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// The rounds' median and slowest as ratios to the peer's time (the goal is on the
// ratio), beside the machine's load, which the figures depend on.
inline void report_rounds(benchmark::State& state, const std::vector<double>& rounds, std::string_view peer,
                          double peer_seconds) {
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  const double ours = median(rounds);
  const std::string name(peer);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters[name + "_ms"] = peer_seconds * 1e3;
  state.counters["ratio_to_" + name] = ours / peer_seconds;
  state.counters["slowest_ratio"] = rounds.empty() ? 0 : *std::ranges::max_element(rounds) / peer_seconds;
  state.counters["load_1min"] = load[0];
}

}  // namespace osmirapdf::bench
