/*
 * Computes SipHash-1-3 with one mixing round for each 8-byte word and three at the end. Input may
 * arrive in pieces of any size, as bytes short of a word wait in a tail. Finishing alters the
 * state, so it comes once, after the last piece.
 */
#include "osmirapdf/desktop/files/siphash.hpp"

#include <bit>

namespace osmirapdf::desktop {
namespace {

void round(std::array<std::uint64_t, 4>& v) {
  v[0] += v[1];
  v[1] = std::rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = std::rotl(v[0], 32);
  v[2] += v[3];
  v[3] = std::rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = std::rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = std::rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = std::rotl(v[2], 32);
}

std::uint64_t little_endian(const unsigned char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  // The first byte ends up lowest: bytes 1, 2 give 0x0201.
  for (std::size_t i = count; i-- > 0;) word = (word << 8) | bytes[i];
  return word;
}

}  // namespace

void SipHash13::compress(std::uint64_t word) {
  v_[3] ^= word;
  round(v_);
  v_[0] ^= word;
}

void SipHash13::add(std::span<const char> bytes) {
  total_ += bytes.size();
  const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  // After 5 bytes, a piece of 6 gives 3 to complete the word and leaves 3 waiting.
  if (tail_len_ > 0) {
    while (tail_len_ < tail_.size() && left > 0) {
      tail_[tail_len_++] = *next++;
      --left;
    }
    if (tail_len_ < tail_.size()) return;
    compress(little_endian(tail_.data(), tail_.size()));
    tail_len_ = 0;
  }
  for (; left >= 8; left -= 8, next += 8) compress(little_endian(next, 8));
  for (; left > 0; --left) tail_[tail_len_++] = *next++;
}

std::uint64_t SipHash13::finish() {
  // At most 7 bytes wait here, so the top byte is free for the total length modulo 256.
  compress(little_endian(tail_.data(), tail_len_) | (total_ << 56));
  v_[2] ^= 0xff;
  for (int i = 0; i < 3; ++i) round(v_);
  return v_[0] ^ v_[1] ^ v_[2] ^ v_[3];
}

std::uint64_t siphash13(std::string_view bytes) {
  SipHash13 hasher;
  hasher.add(bytes);
  return hasher.finish();
}

}  // namespace osmirapdf::desktop
