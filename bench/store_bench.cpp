// The object store over a real 10,000-page file: gets of unchanged objects against
// the reader's own load, a million puts and gets, and a rollback of 100,000 journal
// records. The file is made at start from the corpus's asymptote.pdf with qpdf
// (OSMIRA_CORPUS_DIR names the corpus folder).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"


namespace {

using namespace osmirapdf;

// The big file's bytes, made once per run.
const std::string& big_file() {
  static const std::string bytes = bench::read_file(bench::big_file(
      bench::source_document("OSMIRA_STORE_BENCH_PDF"), 10000, "osmira-store-bench-big.pdf"));
  return bytes;
}

std::optional<cos::ObjectStore> open_store() {
  if (big_file().empty()) return std::nullopt;
  auto source = cos::share_source(std::make_shared<cos::MemoryByteSource>(big_file()));
  auto reader = cos::open_reader(std::move(source), cos::OpenOptions{});
  if (!reader) return std::nullopt;
  return cos::ObjectStore(std::move(*reader));
}

// The live base objects, each loaded once so that gets measure lookups, not parsing.
std::vector<syntax::ObjectId> live_ids(const cos::ObjectStore& store) {
  std::vector<syntax::ObjectId> ids;
  for (const auto& [number, entry] : store.reader().entries()) {
    if (const auto* in_use = std::get_if<cos::XrefInUse>(&entry))
      ids.push_back({number, in_use->generation});
    else if (std::holds_alternative<cos::XrefCompressed>(entry))
      ids.push_back({number, 0});
  }
  for (const auto id : ids) benchmark::DoNotOptimize(store.get_object(id));
  return ids;
}

// A small deterministic generator, so that every run does the same work.
class Numbers {
 public:
  std::uint64_t next(std::uint64_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_ = 42;
};

void BM_ReaderLoadCached(benchmark::State& state) {
  auto store = open_store();
  if (!store) return state.SkipWithError("the big file could not be made or opened");
  const auto ids = live_ids(*store);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto id = ids[i++ % ids.size()];
    benchmark::DoNotOptimize(cos::load_object(store->reader(), id.number, cos::GenerationCheck::On, id.generation));
  }
  state.counters["objects"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_ReaderLoadCached);

// Gets of unchanged objects, with an empty overlay and with one slot per fourth object.
void BM_StoreGetUnchanged(benchmark::State& state) {
  auto store = open_store();
  if (!store) return state.SkipWithError("the big file could not be made or opened");
  const auto ids = live_ids(*store);
  std::vector<syntax::ObjectId> unchanged;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (state.range(0) != 0 && i % 4 == 0) {
      if (!store->put_object(ids[i], syntax::Object(static_cast<std::int64_t>(i)))) std::abort();
    } else {
      unchanged.push_back(ids[i]);
    }
  }
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(store->get_object(unchanged[i++ % unchanged.size()]));
  state.counters["slots"] = static_cast<double>(store->state().slot_count());
}
BENCHMARK(BM_StoreGetUnchanged)->Arg(0)->Arg(1);

// A million operations, half puts of a new value to a random object and half gets of
// a random object; every put writes one journal record.
void BM_MillionPutsAndGets(benchmark::State& state) {
  auto store = open_store();
  if (!store) return state.SkipWithError("the big file could not be made or opened");
  const auto ids = live_ids(*store);
  Numbers numbers;
  std::int64_t value = 0;
  for (auto _ : state) {
    const cos::JournalMark mark = store->take_mark();
    for (int op = 0; op < 1'000'000; ++op) {
      const auto id = ids[numbers.next(ids.size())];
      if (op % 2 == 0) {
        if (!store->put_object(id, syntax::Object(++value))) std::abort();
      } else {
        benchmark::DoNotOptimize(store->get_object(id));
      }
    }
    state.PauseTiming();
    state.counters["records"] = static_cast<double>(store->journal().size());
    if (!store->rollback_to_mark(mark)) std::abort();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MillionPutsAndGets)->Unit(benchmark::kMillisecond);

// Rolling back 100,000 records of puts to random objects.
void BM_Rollback100k(benchmark::State& state) {
  auto store = open_store();
  if (!store) return state.SkipWithError("the big file could not be made or opened");
  const auto ids = live_ids(*store);
  Numbers numbers;
  std::int64_t value = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const cos::JournalMark mark = store->take_mark();
    for (int op = 0; op < 100'000; ++op)
      if (!store->put_object(ids[numbers.next(ids.size())], syntax::Object(++value))) std::abort();
    state.ResumeTiming();
    if (!store->rollback_to_mark(mark)) std::abort();
  }
  state.counters["slots_after"] = static_cast<double>(store->state().slot_count());
}
BENCHMARK(BM_Rollback100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
