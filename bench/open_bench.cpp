// A document the OS asked for, from its OpenJob to the window's "open://document":
// registered, opened by the real engine program with its page list, fingerprinted
// into recent.json and watched, for a file of about 10,000 pages (against
// `mutool pages big.pdf` in the same run).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.hpp"
#include "desktop_engines.hpp"
#include "opener_shell.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/desktop/windows/watch_reactions.hpp"
#include "osmirapdf/json/parse.hpp"

namespace {

namespace desktop = osmirapdf::desktop;

void BM_OpenRequestedDocument(benchmark::State& state) {
  const std::filesystem::path& file = osmirapdf::bench::big_file(
      osmirapdf::bench::source_document("OSMIRA_READER_BENCH_PDF"), 10000, "osmira-reader-bench-big.pdf");
  const double mutool = osmirapdf::bench::median_seconds({"mutool", "pages", file.string()}, 5);
  const auto folder = std::filesystem::temp_directory_path() / "osmira-open-bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);

  desktop::StateRegistry registry;
  auto client = osmirapdf::bench::desktop_engines(OSMIRA_ENGINE_PROGRAM);
  registry.manage(client);
  // The watch is the command sent to the watcher's queue, as the open sends it.
  desktop::OpenerState opener(registry, folder);
  desktop::OpenerShell shell;
  if (!client->engine_for("main")) return state.SkipWithError("the engine did not start");

  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    desktop::open_requested_document(registry, shell, desktop::OpenJob{"main", file});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto outcome = osmirapdf::json::parse(shell.sent().back().payload);
    const auto* document = outcome ? outcome->find("document") : nullptr;
    if (document == nullptr) return state.SkipWithError("the document did not open");
    const auto doc = static_cast<osmirapdf::protocol::DocId>(*document->find("doc")->as_uint());
    // Closed again, so that the next job opens it afresh.
    if (!desktop::close_document(registry, *client, "main", doc)) return state.SkipWithError("the document did not close");
  }
  client->stop_all();
  std::filesystem::remove_all(folder);
  const double per_open = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["mutool_pages_ms"] = mutool * 1e3;
  state.counters["ratio_to_mutool"] = mutool > 0 ? per_open / mutool : 0;
}
BENCHMARK(BM_OpenRequestedDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
