#include "osmirapdf/syntax/checksum.hpp"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace osmirapdf::syntax {

namespace {

constexpr std::uint32_t kAdlerBase = 65521;
// The most bytes after which the running sums, below the base at the start, still fit
// 32 bits (zlib's NMAX).
constexpr std::size_t kAdlerRun = 5552;

void adler_bytes(std::uint32_t& a, std::uint32_t& b, const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    a += p[i];
    b += a;
  }
}

#if defined(__SSE2__)
// Sixteen bytes a step. Over a run of k steps, with the sums a and b at its start,
// b grows by 16k * a, by 16 times the sum over the steps of every earlier step's
// bytes, and by each byte weighted by 16 less its place in its step.
void adler_steps(std::uint32_t& a, std::uint32_t& b, const unsigned char* p, std::size_t steps) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights_low = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weights_high = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i bytes_sum = zero;    // the bytes so far, in two 64-bit lanes
  __m128i earlier_sum = zero;  // each step's bytes_sum before it, added up
  __m128i weighted = zero;
  for (std::size_t s = 0; s < steps; ++s) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * s));
    earlier_sum = _mm_add_epi32(earlier_sum, bytes_sum);
    bytes_sum = _mm_add_epi32(bytes_sum, _mm_sad_epu8(v, zero));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights_low));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights_high));
  }
  alignas(16) std::uint32_t lanes[3][4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), bytes_sum);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), earlier_sum);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
  const std::uint64_t bytes = std::uint64_t{lanes[0][0]} + lanes[0][2];
  const std::uint64_t earlier = std::uint64_t{lanes[1][0]} + lanes[1][2];
  const std::uint64_t weights =
      std::uint64_t{lanes[2][0]} + lanes[2][1] + lanes[2][2] + lanes[2][3];
  const std::uint64_t grown_b = b + 16 * steps * std::uint64_t{a} + 16 * earlier + weights;
  a = static_cast<std::uint32_t>((a + bytes) % kAdlerBase);
  b = static_cast<std::uint32_t>(grown_b % kAdlerBase);
}
#endif

}  // namespace

std::uint32_t adler32(std::uint32_t adler, BytesView data) {
  std::uint32_t a = adler & 0xFFFF;
  std::uint32_t b = adler >> 16;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
  while (n > 0) {
    const std::size_t run = n < kAdlerRun ? n : kAdlerRun;
    std::size_t done = 0;
#if defined(__SSE2__)
    done = run / 16 * 16;
    adler_steps(a, b, p, done / 16);
#endif
    adler_bytes(a, b, p + done, run - done);
    a %= kAdlerBase;
    b %= kAdlerBase;
    p += run;
    n -= run;
  }
  return (b << 16) | a;
}

}  // namespace osmirapdf::syntax
