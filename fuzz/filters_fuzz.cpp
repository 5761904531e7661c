// Drives the stream filter chain and the PNG row filter over arbitrary bytes. The
// first bytes choose the filters, their parameters and the caps; the rest are the
// data, optionally compressed here first so that the stages after a FlateDecode see
// arbitrary bytes too. Besides the sanitizers, it traps when a result breaks the
// caps it was decoded under or the budget grows, or when a FlateDecode stream decoded
// step by step reads otherwise than decoded whole.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "fuzz_target.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/predictors.hpp"

namespace filters_fuzz {

namespace {

using namespace osmirapdf::syntax;

constexpr std::size_t kHeader = 10;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::array<const char*, 8> kFilters = {"AHx", "A85",         "LZW",       "Fl",
                                                 "RL",  "FlateDecode", "LZWDecode", "DCT"};
constexpr std::array<std::int64_t, 8> kPredictors = {1, 2, 10, 11, 12, 14, 15, 5};
constexpr std::array<std::int64_t, 8> kBitsPerComponent = {1, 2, 4, 8, 16, 3, 8, 8};

Dictionary parameters(const std::uint8_t* h) {
  Dictionary params;
  dict_set_int(params, "Predictor", kPredictors[(h[0] >> 5) & 7]);
  dict_set_int(params, "Colors", h[3] == 255 ? 33 : 1 + h[3] % 4);
  dict_set_int(params, "BitsPerComponent", kBitsPerComponent[h[4] % 8]);
  dict_set_int(params, "Columns", h[5] == 255 ? 16'777'217 : 1 + h[5]);
  dict_set_int(params, "EarlyChange", h[6] & 1);
  return params;
}

Bytes zlib(BytesView data) {
  uLongf size = compressBound(data.size());
  Bytes out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), data.size(), 6) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

void fuzz_chain(const std::uint8_t* h, BytesView payload) {
  const unsigned count = h[0] & 3;
  const unsigned picks = h[1] | (h[2] << 8);
  Array names;
  for (unsigned i = 0; i < count; ++i)
    names.push_back(new_name_object(kFilters[(picks >> (3 * i)) & 7]));
  const Dictionary params = parameters(h);

  Dictionary dict;
  if (count == 1) {
    dict_set_object(dict, "Filter", names.front());
  } else {
    dict_set_object(dict, "Filter", Object(names));
  }
  if ((h[0] & 0x10) != 0) {
    Array per_filter;
    for (unsigned i = 0; i < count; ++i) per_filter.push_back(Object(params));
    dict_set_object(dict, "DecodeParms", Object(std::move(per_filter)));
  } else {
    dict_set_object(dict, "DecodeParms", Object(params));
  }

  Bytes compressed;
  const bool flate_first = count > 0 && ((picks & 7) == 3 || (picks & 7) == 5);
  if ((h[0] & 0x08) != 0 && flate_first) {
    compressed = zlib(payload);
    payload = compressed;
  }

  FilterInputs inputs;
  if ((h[0] & 0x04) != 0) inputs.expected_size = std::uint64_t{h[7]} * 37;
  FilterOutcome outcome;
  const std::uint64_t max_stream = std::uint64_t{16} << (h[8] % 17);  // up to 2 MiB
  const std::uint64_t start_budget = std::uint64_t{16} << (h[9] % 18);
  std::uint64_t budget = start_budget;
  const auto decoded = decode_filters(dict, payload, max_stream, 8, budget, inputs, outcome);
  check(budget <= start_budget);
  if (!decoded) return;
  if (count == 0) {
    check(decoded->bytes == payload);
    return;
  }
  // A predictor never lengthens what its stage produced within the caps.
  check(decoded->bytes.size() <= max_stream);
  check(decoded->bytes.size() <= start_budget);
  check(start_budget - budget >= decoded->bytes.size());
  if (outcome.cut_at_expected) check(outcome.capped_by_expected);
}

// A FlateDecode stream decoded in steps, its zlib state let go between some of them,
// reads as the whole decode does: the same text and truncation, or the same failure.
void fuzz_partial(const std::uint8_t* h, BytesView payload) {
  Bytes compressed;
  if ((h[0] & 0x08) != 0) {
    compressed = zlib(payload);
    payload = compressed;
  }
  const std::uint64_t max_stream = std::uint64_t{16} << (h[8] % 17);
  constexpr std::uint64_t kBudget = std::uint64_t{1} << 40;
  Dictionary dict;
  dict_set_name(dict, "Filter", "FlateDecode");
  std::uint64_t whole_budget = kBudget;
  const auto whole = decode_filters(dict, payload, max_stream, 8, whole_budget);

  PartialInflate partial(payload);
  std::uint64_t budget = kBudget;
  const std::uint64_t step = 1 + std::uint64_t{h[7]} * (1 + h[3] % 64);
  std::expected<void, SyntaxError> run;
  for (std::uint64_t want = step, round = 0; run && !partial.finished(); want += step, ++round) {
    run = partial.decode_to(want, max_stream, budget);
    if (run && !partial.finished()) check(partial.decoded().size() >= want);
    // Let go in the first rounds only: each later step would decode again from the start.
    if (round < 8 && ((h[6] >> round) & 1) != 0) partial.drop_state();
  }
  if (!whole) {
    check(!run && run.error() == whole.error());
    return;
  }
  check(run.has_value());
  check(partial.decoded() == whole->bytes);
  check(partial.truncated() == whole->flate_truncated);
  check(kBudget - budget == whole->bytes.size());
}

void fuzz_row(const std::uint8_t* h, BytesView payload) {
  const std::size_t half = payload.size() / 2;
  const BytesView filtered = payload.substr(0, half);
  const BytesView previous = payload.substr(half, h[7] % (payload.size() - half + 1));
  Bytes out(filtered.size(), '\0');
  const auto row = png_unfilter_row(h[6] % 6, filtered, previous, out, h[5] % 9);
  check(row.has_value() == (h[6] % 6 <= 4));
}

}  // namespace

OSMIRA_FUZZ_TARGET(filters)(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const BytesView payload(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
  fuzz_chain(data, payload);
  fuzz_partial(data, payload);
  fuzz_row(data, payload);
  return 0;
}

}  // namespace filters_fuzz
