// The engine's round trip: a small request that the worker answers (the page list of
// a document that is not open) against a child that only echoes the frame back,
// both over the same kind of pipes, in the same run. And the open of the ~10,000-page
// file of the reader benchmark to its page count, its bytes served range by range,
// against `mutool show big.pdf trailer` and `pdfinfo big.pdf` in the same run.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "bench_support.hpp"

#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/fd_stream.hpp"
#include "osmirapdf/protocol/frame.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace {

using namespace osmirapdf::protocol;

// A child on pipes, holding only its standard streams (the engine's sandbox
// refuses any other descriptor).
class Child {
 public:
  explicit Child(std::string program) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      ::close_range(3, ~0U, 0);
      char* argv[] = {program.data(), nullptr};
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
    writer_.emplace(input_);
    reader_.emplace(output_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    ::close(input_);
    ::close(output_);
    ::waitpid(pid_, nullptr, 0);
  }

  ByteWriter& to() { return *writer_; }
  ByteReader& from() { return *reader_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::optional<FdWriter> writer_;
  std::optional<FdReader> reader_;
};

const EngineRequest kDescribe = request::DescribePages{1, 7};

void BM_EngineRoundTrip(benchmark::State& state) {
  Child engine(OSMIRA_ENGINE_PROGRAM);
  if (!write_frame(engine.to(), EngineRequest(request::Hello{}), {})) std::abort();
  if (!read_frame<EngineEvent>(engine.from(), kMaxFrameLen)) std::abort();
  for (auto _ : state) {
    if (!write_frame(engine.to(), kDescribe, {})) std::abort();
    for (;;) {
      auto answer = read_frame<EngineEvent>(engine.from(), kMaxFrameLen);
      if (!answer) std::abort();
      if (!std::holds_alternative<event::Heartbeat>(answer->message)) break;
    }
  }
}
BENCHMARK(BM_EngineRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_EchoRoundTrip(benchmark::State& state) {
  Child echo(OSMIRA_FRAME_ECHO);
  for (auto _ : state) {
    if (!write_frame(echo.to(), kDescribe, {})) std::abort();
    if (!read_raw_frame(echo.from(), kMaxFrameLen)) std::abort();
  }
}
BENCHMARK(BM_EchoRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

const std::filesystem::path& big_file() {
  return osmirapdf::bench::big_file(
      osmirapdf::bench::source_document("OSMIRA_READER_BENCH_PDF"), 10000,
      "osmira-reader-bench-big.pdf");
}

void BM_EngineOpenToPageCount(benchmark::State& state) {
  const std::filesystem::path& file = big_file();
  const double mutool = osmirapdf::bench::median_seconds({"mutool", "show", file.string(), "trailer"}, 21);
  const double pdfinfo = osmirapdf::bench::median_seconds({"pdfinfo", file.string()}, 21);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  const std::uint64_t size = std::filesystem::file_size(file);
  Child engine(OSMIRA_ENGINE_PROGRAM);
  if (!write_frame(engine.to(), EngineRequest(request::Hello{}), {})) std::abort();
  if (!read_frame<EngineEvent>(engine.from(), kMaxFrameLen)) std::abort();
  DocId doc = 0;
  std::uint32_t pages = 0;
  std::string chunk;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ++doc;
    if (!write_frame(engine.to(), EngineRequest(request::Open{doc, doc, size}), {})) std::abort();
    for (;;) {
      auto frame = read_frame<EngineEvent>(engine.from(), kMaxFrameLen);
      if (!frame) std::abort();
      if (const auto* range = std::get_if<event::ReadRange>(&frame->message)) {
        chunk.resize(range->len);
        if (::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(range->offset)) !=
            static_cast<ssize_t>(chunk.size()))
          std::abort();
        if (!write_frame(engine.to(), EngineRequest(request::RangeData{range->req, range->offset}),
                         chunk))
          std::abort();
      } else if (const auto* opened = std::get_if<event::Opened>(&frame->message)) {
        pages = opened->page_count;
        break;
      } else if (!std::holds_alternative<event::Heartbeat>(frame->message)) {
        state.SkipWithError("the engine did not open the file");
        break;
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!write_frame(engine.to(), EngineRequest(request::Close{doc}), {})) std::abort();
  }
  ::close(fd);
  const double per_open = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["ratio_to_mutool"] = mutool > 0 ? per_open / mutool : 0;
  state.counters["pages"] = pages;
  state.counters["mutool_ms"] = mutool * 1e3;
  state.counters["pdfinfo_ms"] = pdfinfo * 1e3;
}
BENCHMARK(BM_EngineOpenToPageCount)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
