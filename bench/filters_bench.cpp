// Decoding speed of the stream filters: FlateDecode through the filter chain against
// a plain zlib inflate loop over the same data, and the predictors on rows shaped like
// cross-reference streams and images. Throughput is of decoded bytes.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "predictors_internal.hpp"

namespace {

using namespace osmirapdf::syntax;

constexpr std::uint64_t kCap = 64ull << 20;

std::uint64_t g_seed = 0x9E3779B97F4A7C15ull;
std::uint64_t next_random() {
  g_seed ^= g_seed << 13;
  g_seed ^= g_seed >> 7;
  g_seed ^= g_seed << 17;
  return g_seed;
}

// Page content of the usual kind: text and path operators with their operands.
Bytes content_stream(std::size_t size) {
  Bytes out;
  while (out.size() < size) {
    const auto x = next_random();
    out += "BT /F" + std::to_string(x % 4) + " " + std::to_string(8 + x % 5) + " Tf " +
           std::to_string(x % 600) + "." + std::to_string(x % 100) + " " +
           std::to_string((x >> 20) % 800) + " Td (Lorem ipsum dolor " +
           std::to_string((x >> 30) % 1000) + ") Tj ET\n";
    if (x % 3 == 0) {
      out += std::to_string(x % 500) + " " + std::to_string((x >> 9) % 700) + " m " +
             std::to_string((x >> 18) % 500) + " " + std::to_string((x >> 27) % 700) + " l S\n";
    }
  }
  out.resize(size);
  return out;
}

Bytes zlib(BytesView data) {
  uLongf size = compressBound(data.size());
  Bytes out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), data.size(), 6);
  out.resize(size);
  return out;
}

struct FlateData {
  Bytes plain;
  Bytes compressed;
};

const FlateData& flate_data() {
  static const FlateData data = [] {
    FlateData d;
    d.plain = content_stream(8 << 20);
    d.compressed = zlib(d.plain);
    return d;
  }();
  return data;
}

void BM_FlateDecodeChain(benchmark::State& state) {
  const FlateData& data = flate_data();
  Dictionary dict;
  dict_set_name(dict, "Filter", "FlateDecode");
  for (auto _ : state) {
    std::uint64_t budget = 1ull << 30;
    auto decoded = decode_filters(dict, data.compressed, kCap, 8, budget);
    if (!decoded || decoded->bytes.size() != data.plain.size()) state.SkipWithError("decode");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.plain.size()));
}
BENCHMARK(BM_FlateDecodeChain)->Unit(benchmark::kMillisecond);

// zlib's own loop: one inflate call into a buffer already of the final size.
void BM_ZlibInflateKnownSize(benchmark::State& state) {
  const FlateData& data = flate_data();
  for (auto _ : state) {
    Bytes out(data.plain.size(), '\0');
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.compressed.data()));
    z.avail_in = static_cast<uInt>(data.compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.plain.size()));
}
BENCHMARK(BM_ZlibInflateKnownSize)->Unit(benchmark::kMillisecond);

// The same loop with a buffer grown by doubling from twice the input, as a decoder
// that does not know the size has to.
void BM_ZlibInflateGrowing(benchmark::State& state) {
  const FlateData& data = flate_data();
  for (auto _ : state) {
    Bytes out(data.compressed.size() * 2, '\0');
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.compressed.data()));
    z.avail_in = static_cast<uInt>(data.compressed.size());
    std::size_t done = 0;
    int ret = Z_OK;
    while (ret == Z_OK) {
      if (done == out.size()) out.resize(out.size() * 2);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + done);
      z.avail_out = static_cast<uInt>(out.size() - done);
      ret = inflate(&z, Z_NO_FLUSH);
      done = out.size() - z.avail_out;
    }
    if (ret != Z_STREAM_END) state.SkipWithError("inflate");
    out.resize(done);
    inflateEnd(&z);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.plain.size()));
}
BENCHMARK(BM_ZlibInflateGrowing)->Unit(benchmark::kMillisecond);

// Rows of random bytes behind a type byte, cycling through `types`.
Bytes png_rows(std::size_t row_length, std::size_t rows, const std::vector<char>& types) {
  Bytes out;
  out.reserve(rows * (row_length + 1));
  for (std::size_t r = 0; r < rows; ++r) {
    out += types[r % types.size()];
    for (std::size_t j = 0; j < row_length; ++j) out += static_cast<char>(next_random());
  }
  return out;
}

Dictionary predictor_params(std::int64_t predictor, std::int64_t colors, std::int64_t columns) {
  Dictionary params;
  dict_set_int(params, "Predictor", predictor);
  dict_set_int(params, "Colors", colors);
  dict_set_int(params, "Columns", columns);
  return params;
}

// The predictor alone, on a copy of the rows made outside the timing.
void run_predictor(benchmark::State& state, const Dictionary& params, const Bytes& rows) {
  std::size_t decoded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Bytes data = rows;
    state.ResumeTiming();
    if (!apply_predictor(&params, data)) state.SkipWithError("predictor");
    decoded = data.size();
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded));
}

// Cross-reference stream rows: /W [1 3 1], /Predictor 12, every row "Up".
void BM_PngUpXrefRows(benchmark::State& state) {
  static const Bytes rows = png_rows(5, 1 << 20, {2});
  run_predictor(state, predictor_params(12, 1, 5), rows);
}
BENCHMARK(BM_PngUpXrefRows)->Unit(benchmark::kMillisecond);

// RGB image rows of 1024 pixels with one row filter each.
void BM_PngImageRows(benchmark::State& state) {
  const char type = static_cast<char>(state.range(0));
  static std::vector<Bytes> by_type(6);
  Bytes& rows = by_type[static_cast<std::size_t>(state.range(0))];
  if (rows.empty()) {
    rows = type == 5 ? png_rows(3072, 2048, {0, 1, 2, 3, 4}) : png_rows(3072, 2048, {type});
  }
  run_predictor(state, predictor_params(15, 3, 1024), rows);
}
BENCHMARK(BM_PngImageRows)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);  // 5: mixed

// Paeth on rows of 1024 pixels of 1 to 4 bytes: with one-byte pixels every byte waits
// for the one before it.
void BM_PngPaethRows(benchmark::State& state) {
  const auto colors = static_cast<std::size_t>(state.range(0));
  static std::vector<Bytes> by_colors(5);
  Bytes& rows = by_colors[colors];
  if (rows.empty()) rows = png_rows(1024 * colors, 4096 / colors, {4});
  run_predictor(state, predictor_params(15, static_cast<std::int64_t>(colors), 1024), rows);
}
BENCHMARK(BM_PngPaethRows)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

void BM_TiffRgbRows(benchmark::State& state) {
  static const Bytes rows = png_rows(3071, 2048, {0});  // 3072-byte rows, no type bytes
  run_predictor(state, predictor_params(2, 3, 1024), rows);
}
BENCHMARK(BM_TiffRgbRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
