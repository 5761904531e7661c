// The wire protocol's costs: encoding and decoding the headers of the two hottest
// messages (a tile request and its answer), and 4 MiB bodies through a pipe with
// write_frame and read_frame against a bare write and read loop in the same run.
// The goals: headers well under 100 ns; frames at 0.95 of the bare loop or better.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/fd_stream.hpp"
#include "osmirapdf/protocol/frame.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace {

using namespace osmirapdf::protocol;

constexpr std::size_t kBodySize = 4 << 20;

// Argument 0: the usual tile (original colours); 1: high contrast, whose two colours
// make it the longest tile request.
EngineRequest render_tile(bool high_contrast) {
  PageAppearance look = appearance::Original{};
  if (high_contrast) look = appearance::HighContrast{{0, 0, 0, 255}, {255, 255, 255, 255}};
  return request::RenderTile{123'456, 7,   41,  2.5f, Rotation::Quarter, look, 1024, 2048,
                             256,     256, PixelFormat::Rgba8, TilePriority::Visible};
}

void BM_RenderTileHeader(benchmark::State& state) {
  const EngineRequest request = render_tile(state.range(0) != 0);
  for (auto _ : state) {
    auto header = encode_request(request);
    auto decoded = decode_request(header->view());
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_RenderTileHeader)->Arg(0)->Arg(1);

void BM_RenderTileEncode(benchmark::State& state) {
  const EngineRequest request = render_tile(state.range(0) != 0);
  for (auto _ : state) {
    auto header = encode_request(request);
    benchmark::DoNotOptimize(header);
  }
}
BENCHMARK(BM_RenderTileEncode)->Arg(0)->Arg(1);

void BM_RenderTileDecode(benchmark::State& state) {
  const auto header = encode_request(render_tile(state.range(0) != 0));
  for (auto _ : state) {
    auto decoded = decode_request(header->view());
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_RenderTileDecode)->Arg(0)->Arg(1);

void BM_TileHeader(benchmark::State& state) {
  const EngineEvent event = event::Tile{123'456, 256, 256, PixelFormat::Rgba8};
  for (auto _ : state) {
    auto header = encode_event(event);
    auto decoded = decode_event(header->view());
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_TileHeader);

// A pipe whose writer thread sends until told to stop; the reader drains the rest.
struct Pipe {
  int fds[2] = {-1, -1};
  std::atomic<bool> stop{false};

  Pipe() {
    std::signal(SIGPIPE, SIG_IGN);
    if (::pipe(fds) != 0) std::abort();
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  }
  ~Pipe() {
    if (fds[0] >= 0) ::close(fds[0]);
  }
  void drain() {
    stop = true;
    char sink[1 << 16];
    while (::read(fds[0], sink, sizeof sink) > 0) {
    }
  }
};

bool write_bare(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool read_bare(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void BM_BareLoopThroughPipe(benchmark::State& state) {
  Pipe pipe;
  const std::string body(kBodySize, 'p');
  std::jthread writer([&] {
    while (!pipe.stop && write_bare(pipe.fds[1], body)) {
    }
    ::close(pipe.fds[1]);
  });
  std::string received(kBodySize, '\0');
  for (auto _ : state) {
    if (!read_bare(pipe.fds[0], received.data(), received.size())) state.SkipWithError("read");
    benchmark::DoNotOptimize(received.data());
  }
  pipe.drain();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}
BENCHMARK(BM_BareLoopThroughPipe)->UseRealTime();

void BM_FramesThroughPipe(benchmark::State& state) {
  Pipe pipe;
  const std::string body(kBodySize, 'p');
  std::jthread writer([&] {
    FdWriter out(pipe.fds[1]);
    const EngineEvent tile = event::Tile{1, 1024, 1024, PixelFormat::Rgba8};
    while (!pipe.stop && write_frame(out, tile, body).has_value()) {
    }
    ::close(pipe.fds[1]);
  });
  FdReader in(pipe.fds[0]);
  for (auto _ : state) {
    auto frame = read_frame<EngineEvent>(in, kMaxFrameLen);
    if (!frame) state.SkipWithError("read_frame");
    benchmark::DoNotOptimize(frame);
  }
  pipe.drain();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}
BENCHMARK(BM_FramesThroughPipe)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
