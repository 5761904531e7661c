// save_copy of a 200 MB file, the way the command writes it (write_atomically from the
// open source file: a temporary file, fsync, rename, the folder's fsync), against
// `cp FILE COPY && sync COPY` in the same run. Both end with the copy on the disk.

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
#include "osmirapdf/desktop/client/opened_files.hpp"
#include "osmirapdf/desktop/open/file_dialogs.hpp"
#include "osmirapdf/desktop/save/save_commands.hpp"

namespace {

namespace desktop = osmirapdf::desktop;
namespace fs = std::filesystem;

// The size doubles as the test for reusing the source file of an earlier run, so a changed value
// makes source_file write the file anew.
constexpr std::uint64_t kFileBytes = 200'000'000;

// The save dialog, always answering the one target.
class ChosenTarget final : public desktop::FileDialogs {
 public:
  explicit ChosenTarget(fs::path target) : target_(std::move(target)) {}
  std::expected<std::optional<fs::path>, desktop::DesktopError> show_open_dialog(
      std::string_view, const std::optional<fs::path>&) override {
    // A successful result holding an empty optional: nothing was chosen, which is not an error.
    // The two pickers below likewise succeed with an empty list.
    return std::nullopt;
  }
  std::expected<std::vector<fs::path>, desktop::DesktopError> pick_pdf_files(std::string_view) override { return {}; }
  std::expected<std::vector<fs::path>, desktop::DesktopError> pick_files(std::string_view) override { return {}; }
  std::expected<std::optional<fs::path>, desktop::DesktopError> show_save_dialog(std::string_view,
                                                                                std::string_view) override {
    return target_;
  }
  std::expected<std::optional<fs::path>, desktop::DesktopError> pick_save_path(std::string_view,
                                                                              std::string_view) override {
    return target_;
  }
  // The bench's target is open in no other tab, so the question never comes up.
  std::expected<bool, desktop::DesktopError> ask_replace_open_file(std::string_view, std::string_view) override {
    return false;
  }

 private:
  fs::path target_;
};

// A file left by an earlier run is reused only at exactly kFileBytes, so one cut short is written
// again from the start. Its content is not compared.
fs::path source_file(const fs::path& folder) {
  const fs::path source = folder / "source.pdf";
  if (fs::exists(source) && fs::file_size(source) == kFileBytes) return source;
  std::mt19937_64 random(200);
  std::vector<std::uint64_t> block(1 << 17);
  std::ofstream out(source, std::ios::binary | std::ios::trunc);
  for (std::uint64_t written = 0; written < kFileBytes;) {
    for (auto& word : block) word = random();
    // A block is 131,072 words of 8 bytes, 1,048,576 bytes. After 190 full blocks 199,229,440
    // bytes are written, so the last round writes only the remaining 770,560.
    const auto n = std::min<std::uint64_t>(kFileBytes - written, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
  return source;
}

// Each round runs both sides one after the other, so a change in the disk's load touches both. The
// loop's own time covers the two together; the hand-taken times in the counters tell them apart.
void BM_SaveCopyAgainstCpAndSync(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / "osmira-save-copy-bench";
  fs::create_directories(folder);
  const fs::path source = source_file(folder);
  const fs::path copy = folder / "copy.pdf";
  const fs::path peer_copy = folder / "peer-copy.pdf";
  const desktop::OpenedFiles opened;
  ChosenTarget dialogs(copy);
  std::vector<double> ours;
  std::vector<double> peer;
  for (auto _ : state) {
    // Removed before the clock starts, so that each round creates the copy instead of replacing
    // the last one. The peer's copy gets the same treatment.
    fs::remove(copy);
    const auto start = std::chrono::steady_clock::now();
    const auto saved = desktop::save_copy(opened, dialogs, "main", source);
    ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!saved || !*saved) return state.SkipWithError("the copy failed");
    fs::remove(peer_copy);
    // sh takes the two paths as $0 and $1, so spaces in them need no escaping, and `&&` runs sync
    // only after a cp that succeeded. With one run the median is that run's time.
    peer.push_back(osmirapdf::bench::median_seconds(
        {"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", source.string(), peer_copy.string()}, 1));
  }
  std::ranges::sort(ours);
  std::ranges::sort(peer);
  // The middle of the sorted times: index 2 of the five rounds, so one slow fsync does not move
  // the result.
  const double copy_s = ours[ours.size() / 2];
  const double peer_s = peer[peer.size() / 2];
  state.counters["save_copy_ms"] = copy_s * 1e3;
  state.counters["cp_sync_ms"] = peer_s * 1e3;
  state.counters["ratio_to_cp_sync"] = peer_s > 0 ? copy_s / peer_s : 0;
  fs::remove(copy);
  fs::remove(peer_copy);
}
// Real time, because waiting for the disk and for the child process hardly shows in this process's
// CPU time.
BENCHMARK(BM_SaveCopyAgainstCpAndSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
