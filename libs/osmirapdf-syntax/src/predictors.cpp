#include "osmirapdf/syntax/predictors.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "osmirapdf/syntax/number_text.hpp"
#include "predictors_internal.hpp"

namespace osmirapdf::syntax {
namespace {

using u8 = std::uint8_t;

constexpr std::int64_t kMaxColors = 32;
constexpr std::int64_t kMaxColumns = 16'777'216;

std::unexpected<SyntaxError> unknown_row_filter() {
  return std::unexpected(SyntaxError::invalid_structure("PNG predictor", "unknown row filter"));
}

// The PNG Paeth rule: the one of a, b and c nearest to p = a + b - c, ties going to
// a, then b. Written with masks, so that it compiles to selects: on image data the
// choice is unpredictable and a mispredicted jump per byte costs more than the rest.
inline unsigned paeth(unsigned a, unsigned b, unsigned c) {
  const int bc = static_cast<int>(b) - static_cast<int>(c);  // p - a
  const int ac = static_cast<int>(a) - static_cast<int>(c);  // p - b
  const int pa = std::abs(bc);
  const int pb = std::abs(ac);
  const int pc = std::abs(ac + bc);  // p - c
  const unsigned b_nearer = 0u - static_cast<unsigned>(pb < pa);
  const unsigned pick = (b & b_nearer) | (a & ~b_nearer);
  const unsigned c_nearest = 0u - static_cast<unsigned>(pc < std::min(pa, pb));
  return (c & c_nearest) | (pick & ~c_nearest);
}

// The row filters whose prediction uses the byte one pixel to the left (a), besides
// the byte above (b) and the one above and left of it (c).
enum class Left : std::uint8_t { Sub, HalfLeft, Average, Paeth };

template <Left kRule>
inline unsigned predict(unsigned a, unsigned b, unsigned c) {
  if constexpr (kRule == Left::Sub) return a;
  if constexpr (kRule == Left::HalfLeft) return a >> 1;  // Average with a zero row above
  if constexpr (kRule == Left::Average) return (a + b) >> 1;
  if constexpr (kRule == Left::Paeth) return paeth(a, b, c);
  (void)b;
  (void)c;
}

// Bytes bpp to n of a row whose first bpp bytes are decoded. Each decoded byte is the
// next one's a, a chain through the whole row: for the usual pixel sizes the chain is
// kept in registers (kBpp lanes) rather than reloaded from the bytes just stored.
template <std::size_t kBpp, Left kRule>
void decode_left(const u8* in, const u8* prev, u8* out, std::size_t n) {
  constexpr bool kAbove = kRule == Left::Average || kRule == Left::Paeth;
  std::array<unsigned, kBpp> a{};
  std::array<unsigned, kBpp> c{};
  for (std::size_t k = 0; k < kBpp; ++k) {
    a[k] = out[k];
    if constexpr (kAbove) c[k] = prev[k];
  }
  std::size_t j = kBpp;
  for (; j + kBpp <= n; j += kBpp) {
    for (std::size_t k = 0; k < kBpp; ++k) {
      unsigned b = 0;
      if constexpr (kAbove) b = prev[j + k];
      const unsigned v = (in[j + k] + predict<kRule>(a[k], b, c[k])) & 0xFFu;
      out[j + k] = static_cast<u8>(v);
      a[k] = v;
      c[k] = b;
    }
  }
  for (std::size_t k = 0; j < n; ++j, ++k) {
    unsigned b = 0;
    if constexpr (kAbove) b = prev[j];
    out[j] = static_cast<u8>(in[j] + predict<kRule>(a[k], b, c[k]));
  }
}

// Any other pixel size: a taken from the bytes already decoded.
template <Left kRule>
void decode_left_any(const u8* in, const u8* prev, u8* out, std::size_t n, std::size_t bpp) {
  constexpr bool kAbove = kRule == Left::Average || kRule == Left::Paeth;
  for (std::size_t j = bpp; j < n; ++j) {
    unsigned b = 0, c = 0;
    if constexpr (kAbove) {
      b = prev[j];
      c = prev[j - bpp];
    }
    out[j] = static_cast<u8>(in[j] + predict<kRule>(out[j - bpp], b, c));
  }
}

// Paeth on whole pixels of three to eight bytes: one pixel per step in 16-bit vector
// lanes, so that the chain through the row is one step per pixel, not per byte.
using Lanes = std::int16_t __attribute__((vector_size(16)));
using LaneBytes = std::uint8_t __attribute__((vector_size(8)));

inline Lanes load_lanes(const u8* p) {
  LaneBytes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return __builtin_convertvector(bytes, Lanes);
}

#if defined(__SSE2__)
inline Lanes lane_max(Lanes x, Lanes y) {
  return reinterpret_cast<Lanes>(
      _mm_max_epi16(reinterpret_cast<__m128i>(x), reinterpret_cast<__m128i>(y)));
}
inline Lanes lane_min(Lanes x, Lanes y) {
  return reinterpret_cast<Lanes>(
      _mm_min_epi16(reinterpret_cast<__m128i>(x), reinterpret_cast<__m128i>(y)));
}
#else
inline Lanes lane_max(Lanes x, Lanes y) {
  const Lanes greater = x > y;
  return (x & greater) | (y & ~greater);
}
inline Lanes lane_min(Lanes x, Lanes y) {
  const Lanes less = x < y;
  return (x & less) | (y & ~less);
}
#endif

inline Lanes absolute(Lanes x) { return lane_max(x, -x); }

inline Lanes paeth_lanes(Lanes a, Lanes b, Lanes c) {
  const Lanes bc = b - c;
  const Lanes ac = a - c;
  const Lanes pa = absolute(bc);
  const Lanes pb = absolute(ac);
  const Lanes pc = absolute(ac + bc);
  const Lanes b_nearer = pb < pa;
  const Lanes pick = (b & b_nearer) | (a & ~b_nearer);
  const Lanes c_nearest = pc < lane_min(pa, pb);
  return (c & c_nearest) | (pick & ~c_nearest);
}

template <std::size_t kBpp>
void paeth_pixels(const u8* in, const u8* prev, u8* out, std::size_t n) {
  static_assert(kBpp >= 2 && kBpp <= 8);
  std::size_t j = kBpp;
  if (n >= 8 + kBpp) {
    // Lanes past kBpp carry bytes of no interest; only kBpp bytes are ever stored.
    Lanes a = load_lanes(out);
    Lanes c = load_lanes(prev);
    for (; j + 8 <= n; j += kBpp) {
      const Lanes b = load_lanes(prev + j);
      const Lanes x = load_lanes(in + j);
      a = (x + paeth_lanes(a, b, c)) & 0xFF;
      const LaneBytes bytes = __builtin_convertvector(a, LaneBytes);
      std::memcpy(out + j, &bytes, kBpp);
      c = b;
    }
  }
  for (; j < n; ++j) {
    out[j] = static_cast<u8>(in[j] + paeth(out[j - kBpp], prev[j], prev[j - kBpp]));
  }
}

template <Left kRule>
void decode_left_pixels(const u8* in, const u8* prev, u8* out, std::size_t n, std::size_t bpp) {
  if (n <= bpp) return;
  if constexpr (kRule == Left::Paeth) {
    switch (bpp) {
      case 2: return paeth_pixels<2>(in, prev, out, n);
      case 3: return paeth_pixels<3>(in, prev, out, n);
      case 4: return paeth_pixels<4>(in, prev, out, n);
      case 6: return paeth_pixels<6>(in, prev, out, n);
      case 8: return paeth_pixels<8>(in, prev, out, n);
      default: break;
    }
  }
  switch (bpp) {
    case 1: return decode_left<1, kRule>(in, prev, out, n);
    case 2: return decode_left<2, kRule>(in, prev, out, n);
    case 3: return decode_left<3, kRule>(in, prev, out, n);
    case 4: return decode_left<4, kRule>(in, prev, out, n);
    case 6: return decode_left<6, kRule>(in, prev, out, n);
    case 8: return decode_left<8, kRule>(in, prev, out, n);
    default: return decode_left_any<kRule>(in, prev, out, n, bpp);
  }
}

// Decodes n bytes of one row. `prev` is the decoded row above, or null for a row of
// zeros. `out` may lie at or before `in` in the same buffer (the chain decodes rows in
// place): every byte of `in` is read before the write that could reach it, so the
// loops must stay forward.
void unfilter(u8 type, const u8* in, const u8* prev, u8* out, std::size_t n, std::size_t bpp) {
  const std::size_t lead = std::min(bpp, n);  // bytes with no left neighbour
  switch (type) {
    case 0:
      if (out != in) std::memmove(out, in, n);
      return;
    case 1:
      for (std::size_t j = 0; j < lead; ++j) out[j] = in[j];
      return decode_left_pixels<Left::Sub>(in, prev, out, n, bpp);
    case 2:
      if (prev == nullptr) {
        if (out != in) std::memmove(out, in, n);
        return;
      }
      for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<u8>(in[j] + prev[j]);
      return;
    case 3:
      if (prev == nullptr) {
        for (std::size_t j = 0; j < lead; ++j) out[j] = in[j];
        return decode_left_pixels<Left::HalfLeft>(in, prev, out, n, bpp);
      }
      for (std::size_t j = 0; j < lead; ++j) out[j] = static_cast<u8>(in[j] + (prev[j] >> 1));
      return decode_left_pixels<Left::Average>(in, prev, out, n, bpp);
    case 4:
      if (prev == nullptr) {  // Paeth(a, 0, 0) is a: the same as type 1
        unfilter(1, in, nullptr, out, n, bpp);
        return;
      }
      // Paeth(0, b, 0) is b at the row start.
      for (std::size_t j = 0; j < lead; ++j) out[j] = static_cast<u8>(in[j] + prev[j]);
      return decode_left_pixels<Left::Paeth>(in, prev, out, n, bpp);
    default: return;
  }
}

const u8* bytes_of(const char* p) { return reinterpret_cast<const u8*>(p); }
u8* bytes_of(char* p) { return reinterpret_cast<u8*>(p); }

// A parameter read as the filter chain reads them: the first entry, when an Integer.
std::int64_t int_param(const Dictionary& params, BytesView key, std::int64_t fallback) {
  return dict_get_int(params, key).value_or(fallback);
}

std::expected<void, SyntaxError> tiff_predictor(const Dictionary& params, Bytes& data) {
  const std::int64_t colors = int_param(params, "Colors", 1);
  const std::int64_t bpc = int_param(params, "BitsPerComponent", 8);
  const std::int64_t columns = int_param(params, "Columns", 1);
  if (colors < 1 || colors > kMaxColors || columns < 1 || columns > kMaxColumns) {
    return std::unexpected(
        SyntaxError::invalid_structure("TIFF predictor", "parameters out of range"));
  }
  if (bpc != 8 && bpc != 16) {
    return std::unexpected(SyntaxError::unsupported_filter("/Predictor 2 with " + write_int64(bpc) +
                                                           " bits per component"));
  }
  const auto step = static_cast<std::size_t>(colors);
  const std::size_t samples = step * static_cast<std::size_t>(columns);
  u8* p = bytes_of(data.data());
  const std::size_t size = data.size();
  if (bpc == 8) {
    for (std::size_t row = 0; row < size; row += samples) {
      const std::size_t end = std::min(size - row, samples);
      u8* r = p + row;
      for (std::size_t j = step; j < end; ++j) r[j] = static_cast<u8>(r[j] + r[j - step]);
    }
    return {};
  }
  const std::size_t row_bytes = samples * 2;
  for (std::size_t row = 0; row < size; row += row_bytes) {
    const std::size_t count = std::min(size - row, row_bytes) / 2;  // whole samples only
    u8* r = p + row;
    for (std::size_t k = step; k < count; ++k) {
      const unsigned left = (unsigned{r[2 * (k - step)]} << 8) | r[2 * (k - step) + 1];
      const unsigned here = (unsigned{r[2 * k]} << 8) | r[2 * k + 1];
      const unsigned sum = (left + here) & 0xFFFFu;
      r[2 * k] = static_cast<u8>(sum >> 8);
      r[2 * k + 1] = static_cast<u8>(sum);
    }
  }
  return {};
}

std::expected<void, SyntaxError> png_predictor(const Dictionary& params, Bytes& data) {
  const std::int64_t colors = int_param(params, "Colors", 1);
  const std::int64_t bpc = int_param(params, "BitsPerComponent", 8);
  const std::int64_t columns = int_param(params, "Columns", 1);
  const bool bpc_ok = bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16;
  if (colors < 1 || colors > kMaxColors || !bpc_ok || columns < 1 || columns > kMaxColumns) {
    return std::unexpected(
        SyntaxError::invalid_structure("PNG predictor", "parameters out of range"));
  }
  const auto bits_per_pixel = static_cast<std::uint64_t>(colors * bpc);
  std::uint64_t row_bits = 0;
  if (__builtin_mul_overflow(bits_per_pixel, static_cast<std::uint64_t>(columns), &row_bits) ||
      row_bits > UINT64_MAX - 7) {
    return std::unexpected(SyntaxError::invalid_structure("PNG predictor", "overflow"));
  }
  const std::uint64_t row_length = (row_bits + 7) / 8;
  const std::uint64_t bytes_per_pixel = (bits_per_pixel + 7) / 8;
  if (static_cast<std::uint64_t>(data.size()) + 1 < row_length) {
    return std::unexpected(
        SyntaxError::invalid_structure("PNG predictor", "row length exceeds stream data"));
  }
  return png_unfilter_rows(data, static_cast<std::size_t>(row_length),
                           static_cast<std::size_t>(bytes_per_pixel));
}

}  // namespace

std::expected<void, SyntaxError> png_unfilter_row(std::uint8_t filter_type, BytesView filtered,
                                                  BytesView previous, std::span<char> out,
                                                  std::size_t bytes_per_pixel) {
  if (filter_type > 4) return unknown_row_filter();
  const std::size_t n = std::min(filtered.size(), out.size());
  const std::size_t bpp = std::max<std::size_t>(bytes_per_pixel, 1);
  if (previous.empty() || previous.size() >= n) {
    unfilter(filter_type, bytes_of(filtered.data()),
             previous.empty() ? nullptr : bytes_of(previous.data()), bytes_of(out.data()), n, bpp);
    return {};
  }
  Bytes padded(n, '\0');  // a short row above: the bytes it lacks are zero
  std::copy(previous.begin(), previous.end(), padded.begin());
  unfilter(filter_type, bytes_of(filtered.data()), bytes_of(padded.data()), bytes_of(out.data()), n,
           bpp);
  return {};
}

std::expected<void, SyntaxError> png_unfilter_rows(Bytes& data, std::size_t row_length,
                                                   std::size_t bytes_per_pixel) {
  const std::size_t bpp = std::max<std::size_t>(bytes_per_pixel, 1);
  const std::size_t size = data.size();
  u8* base = bytes_of(data.data());
  std::size_t in = 0;   // the current row's type byte
  std::size_t out = 0;  // where its decoded bytes go
  const u8* prev = nullptr;
  while (in < size) {
    const u8 type = base[in];
    const std::size_t n = std::min(row_length, size - in - 1);
    if (n == 0) break;  // a lone type byte adds nothing, whatever its type
    if (type > 4) return unknown_row_filter();
    unfilter(type, base + in + 1, prev, base + out, n, bpp);
    prev = base + out;
    out += n;
    in += n + 1;
  }
  data.resize(out);
  return {};
}

std::expected<void, SyntaxError> apply_predictor(const Dictionary* params, Bytes& data) {
  if (params == nullptr) return {};
  const std::optional<std::int64_t> predictor = dict_get_int(*params, "Predictor");
  if (!predictor || *predictor < 2) return {};
  if (*predictor == 2) return tiff_predictor(*params, data);
  if (*predictor >= 10 && *predictor <= 15) return png_predictor(*params, data);
  return std::unexpected(SyntaxError::unsupported_filter("/Predictor " + write_int64(*predictor)));
}

}  // namespace osmirapdf::syntax
