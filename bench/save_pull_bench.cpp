// Pulling a 200 MB save output out of the real engine and writing it the way every
// save writes (write_atomically: a temporary file, fsync, rename, the folder's
// fsync), against `dd if=OUT of=COPY bs=16M conv=fsync` of the same bytes in the
// same run. Both pay the same fsync; the pull adds one pipe copy per chunk. The
// output is a 200 MB attachment of random bytes, so the engine holds it whole.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/opened_files.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"
#include "osmirapdf/desktop/files/atomic_write.hpp"
#include "osmirapdf/json/parse.hpp"

namespace {

namespace desktop = osmirapdf::desktop;
namespace fs = std::filesystem;

// Sets the attachment's size and is also the length the engine must report, so the pull and dd
// move the same number of bytes.
constexpr std::uint64_t kOutputBytes = 200'000'000;

struct Files {
  fs::path folder;
  fs::path attached;  // a small PDF carrying the attachment
  fs::path data;      // the attachment's bytes, which dd copies
};

// Builds the inputs on the first call and hands out the same paths afterwards. They stay in the
// temporary folder, and a later run that finds attached.pdf skips the whole build.
const Files& files() {
  static const Files made = [] {
    Files f{fs::temp_directory_path() / "osmira-save-pull-bench", {}, {}};
    fs::create_directories(f.folder);
    f.data = f.folder / "data.bin";
    f.attached = f.folder / "attached.pdf";
    if (!fs::exists(f.attached)) {
      std::mt19937_64 random(76);
      std::vector<std::uint64_t> block(1 << 17);
      std::ofstream out(f.data, std::ios::binary);
      for (std::uint64_t written = 0; written < kOutputBytes;) {
        for (auto& word : block) word = random();
        const auto n = std::min<std::uint64_t>(kOutputBytes - written, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
      }
      // Closed before qpdf starts, since bytes still in the stream's buffer would be missing from
      // the attachment.
      out.close();
      const fs::path pdf = osmirapdf::bench::source_document("OSMIRA_SAVE_PULL_BENCH_PDF");
      const int status = osmirapdf::bench::run_quietly(
          {"qpdf", pdf.string(), "--add-attachment", f.data.string(), "--", f.attached.string()});
      // qpdf exits with 3 when it wrote the output but had warnings, so only other non-zero codes
      // end the program. No benchmark state is at hand here to carry an error.
      if (status != 0 && status != 3) std::exit(1);
    }
    return f;
  }();
  return made;
}

// The output is made once, before any timing, and stays in the engine until drop_save_output, so
// every pull fetches the same bytes. The pull and the writer are first timed apart, once each, to
// show where the time of the combined rounds goes.
void BM_PullAndWriteAgainstDd(benchmark::State& state) {
  const Files& f = files();
  ::setenv("OSMIRA_PDF_PDFIUM_DIR", OSMIRA_PDFIUM_DIR, 1);
  desktop::EngineConfig config;
  // 268,435,456 bytes, above the 200,000,000 of the decoded attachment. Raising kOutputBytes past
  // this limit needs a higher limit too.
  config.limits.max_decoded_stream_bytes = 256 * 1024 * 1024;
  auto engines = desktop::EngineClient::create(
      config, [] { return desktop::EngineLaunch(OSMIRA_ENGINE_PROGRAM, {}); });
  auto registered = engines->opened().register_file(f.attached, "main");
  if (!registered) return state.SkipWithError("the file could not be registered");
  auto opened = desktop::request_open(*engines, "main", registered->doc, registered->len);
  if (!opened) return state.SkipWithError("the engine did not open the file");
  const auto listed = desktop::request_query(*engines, "main", opened->doc, osmirapdf::protocol::query::Attachments{});
  if (!listed) return state.SkipWithError("the attachments could not be listed");
  const auto list = osmirapdf::json::parse(*listed);
  const auto* items = list ? list->as_array() : nullptr;
  // The attachment added by files() is expected first in the list. Each step yields null if the
  // one before gave nothing, so a failed parse, a non-array and an empty list all end in the check
  // below.
  const auto* id = items != nullptr && !items->empty() ? items->front().find("id") : nullptr;
  if (id == nullptr || id->as_text() == nullptr) return state.SkipWithError("no attachment listed");
  const auto written = desktop::request_attachment_output(*engines, "main", opened->doc, id->as_text()->view());
  // A different length would make the comparison with dd meaningless, so it stops the run.
  if (!written || written->len != kOutputBytes) return state.SkipWithError("the engine made no output");

  // The pull alone, into a sink that keeps nothing: what the engine and the pipe cost.
  double pull_only = 0;
  {
    const auto start = std::chrono::steady_clock::now();
    // The sink reports success for each chunk without keeping it, so no disk work enters this
    // time.
    const auto pulled = desktop::pull_save_output(*engines, "main", opened->doc, written->len, [](std::string_view) {
      return std::expected<void, desktop::SystemError>{};
    });
    pull_only = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!pulled) return state.SkipWithError("the pull failed");
  }

  // The writer alone, from memory, in the pull's chunk size.
  double write_only = 0;
  {
    const std::string chunk(desktop::kSaveChunk, 'x');
    const auto start = std::chrono::steady_clock::now();
    const auto wrote = desktop::write_atomically(f.folder / "memory.bin", {}, [&](desktop::FileWriter& writer) {
      for (std::uint64_t done = 0; done < kOutputBytes; done += chunk.size()) {
        // The last chunk is cut to what is left, so the file ends at exactly kOutputBytes. A
        // failed write leaves the loop at once and its error becomes the callback's result.
        const auto n = std::min<std::uint64_t>(chunk.size(), kOutputBytes - done);
        if (auto w = writer.write(std::string_view(chunk).substr(0, n)); !w) return w;
      }
      return std::expected<void, desktop::SystemError>{};
    });
    write_only = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!wrote) return state.SkipWithError("the write failed");
    fs::remove(f.folder / "memory.bin");
  }

  const fs::path pulled = f.folder / "pulled.bin";
  const fs::path copy = f.folder / "copy.bin";
  std::vector<double> pulls;
  std::vector<double> dds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The source hands the pulled bytes to the writer, so this one time covers the engine, the
    // pipe, the write and the fsync.
    const auto wrote = desktop::write_atomically(
        pulled, {}, desktop::save_output_source(*engines, "main", opened->doc, written->len));
    pulls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!wrote) return state.SkipWithError("the pull failed");
    // dd runs once per round, right after the pull. conv=fsync makes it flush the file before it
    // exits, so its time includes reaching the disk, as ours does.
    dds.push_back(osmirapdf::bench::median_seconds(
        {"dd", "if=" + f.data.string(), "of=" + copy.string(), "bs=16M", "conv=fsync", "status=none"}, 1));
  }
  // Only after the last round, as each round pulls this same output again; and before stop_all,
  // while the engine is still there to take the request.
  desktop::drop_save_output(*engines, "main", opened->doc);
  engines->stop_all();
  std::ranges::sort(pulls);
  std::ranges::sort(dds);
  // With five rounds this is index 2 of the sorted times, the median.
  const double pull = pulls[pulls.size() / 2];
  const double dd = dds[dds.size() / 2];
  state.counters["pull_ms"] = pull * 1e3;
  state.counters["dd_ms"] = dd * 1e3;
  state.counters["ratio_to_dd"] = dd > 0 ? pull / dd : 0;
  state.counters["pull_only_ms"] = pull_only * 1e3;
  state.counters["write_only_ms"] = write_only * 1e3;
  fs::remove(pulled);
  fs::remove(copy);
}
// Real time, since much of the work is done in the engine and dd processes or spent waiting for
// the disk, outside this process's CPU time.
BENCHMARK(BM_PullAndWriteAgainstDd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
