#pragma once

// SipHash-1-3 under an all-zero 128-bit key, 64-bit output: the keyed hash the
// program uses where a value must be the same in every run (file stamps, the ids of
// recent files), not secret. Fed in pieces, it gives what the pieces joined give.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace osmirapdf::desktop {

class SipHash13 {
 public:
  void add(std::span<const char> bytes);
  void add(std::string_view bytes) { add(std::span<const char>(bytes.data(), bytes.size())); }
  // The digest of everything added; the hasher is spent after it.
  std::uint64_t finish();

 private:
  void compress(std::uint64_t word);

  // The state after the all-zero key: "somepseudorandomlygeneratedbytes".
  std::array<std::uint64_t, 4> v_{0x736f6d6570736575ull, 0x646f72616e646f6dull, 0x6c7967656e657261ull,
                                  0x7465646279746573ull};
  std::array<unsigned char, 8> tail_{};
  std::size_t tail_len_ = 0;
  std::uint64_t total_ = 0;
};

// The digest of one byte sequence.
std::uint64_t siphash13(std::string_view bytes);

}  // namespace osmirapdf::desktop
