// The engine's round trip: a small request that the worker answers (the page list of
// a document that is not open) against a child that only echoes the frame back,
// both over the same kind of pipes, in the same run.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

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

}  // namespace

BENCHMARK_MAIN();
