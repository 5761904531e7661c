// The system font scan of the four fixed folders beside fc-scan over the same file
// list in the same run. The scan reads three tables of each face; fc-scan parses
// every face, so the scan should take at most half its time.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "osmirapdf/desktop/fonts/system_fonts.hpp"

extern char** environ;

namespace {

using namespace osmirapdf::desktop;

FontPlaces fixed_places() {
  FontPlaces places = system_font_places();
  places.fonts_conf.clear();
  places.conf_d.clear();
  return places;
}

void BM_ScanFixedFolders(benchmark::State& state) {
  const FontPlaces places = fixed_places();
  std::size_t faces = 0;
  for (auto _ : state) {
    const SystemFonts fonts = scan_system_fonts(places);
    faces = fonts.faces.size();
    benchmark::DoNotOptimize(fonts.faces.data());
  }
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_ScanFixedFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FcScanSameFiles(benchmark::State& state) {
  const auto files = font_files(fixed_places().folders);
  std::vector<std::string> arguments = {"fc-scan", "--format", "%{file}|%{index}\n"};
  for (const auto& file : files) arguments.push_back(file.string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("fc-scan could not start");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("fc-scan failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_FcScanSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
