#pragma once

// The storage behind a name's and a string's bytes: sixteen bytes in all, so that an
// Object stays within four words and a dictionary entry within six.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::syntax {

// Up to fifteen bytes are held in place (nearly every name and key, many strings);
// longer ones on the heap as a pointer and a length. One spare bit rides in the last
// byte for the owner (a string's hexadecimal form), so the owner needs no word of its
// own. A value type: a copy owns its bytes, a move leaves the source empty.
class CompactBytes {
 public:
  static constexpr std::size_t kInline = 15;

  CompactBytes() noexcept { set_inline_size(0, false); }
  explicit CompactBytes(BytesView bytes, bool mark = false) { assign(bytes, mark); }
  CompactBytes(const CompactBytes& other) { assign(other.view(), other.mark()); }
  CompactBytes(CompactBytes&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_inline_size(0, other.mark());
  }
  CompactBytes& operator=(const CompactBytes& other) {
    if (this != &other) {
      CompactBytes copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  CompactBytes& operator=(CompactBytes&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      other.set_inline_size(0, other.mark());
    }
    return *this;
  }
  ~CompactBytes() { release(); }

  BytesView view() const noexcept {
    if (on_heap()) return BytesView(heap_data(), heap_size());
    return BytesView(reinterpret_cast<const char*>(raw_), tag() & kSizeMask);
  }
  std::size_t size() const noexcept { return on_heap() ? heap_size() : (tag() & kSizeMask); }
  bool empty() const noexcept { return size() == 0; }
  bool mark() const noexcept { return (tag() & kMark) != 0; }
  // The bytes this value keeps on the heap (none when they are held in place).
  std::size_t heap_bytes() const noexcept { return on_heap() ? heap_size() : 0; }

  friend bool operator==(const CompactBytes& a, const CompactBytes& b) noexcept {
    return a.mark() == b.mark() && a.view() == b.view();
  }

 private:
  static constexpr unsigned char kHeap = 0x80;
  static constexpr unsigned char kMark = 0x40;
  static constexpr unsigned char kSizeMask = 0x3f;
  static constexpr std::uint64_t kMaxHeapSize = (std::uint64_t{1} << 56) - 1;
  static constexpr bool kLittle = std::endian::native == std::endian::little;
  static_assert(kLittle || std::endian::native == std::endian::big);

  unsigned char tag() const noexcept { return raw_[sizeof raw_ - 1]; }
  bool on_heap() const noexcept { return (tag() & kHeap) != 0; }

  void set_inline_size(std::size_t size, bool mark) noexcept {
    raw_[sizeof raw_ - 1] = static_cast<unsigned char>(size | (mark ? kMark : 0));
  }

  // On the heap the second word holds the length in its seven low-order bytes and the
  // tag in the byte that is the last in memory.
  const char* heap_data() const noexcept {
    const char* data;
    std::memcpy(&data, raw_, sizeof data);
    return data;
  }
  std::size_t heap_size() const noexcept {
    std::uint64_t word;
    std::memcpy(&word, raw_ + 8, sizeof word);
    return static_cast<std::size_t>(kLittle ? word & kMaxHeapSize : word >> 8);
  }

  void assign(BytesView bytes, bool mark) {
    const unsigned char flags = mark ? kMark : 0;
    if (bytes.size() <= kInline) {
      if (!bytes.empty()) std::memcpy(raw_, bytes.data(), bytes.size());
      set_inline_size(bytes.size(), mark);
      return;
    }
    // Far past any length a file could hold; the allocation would fail first.
    if (bytes.size() > kMaxHeapSize) throw std::length_error("bytes too long to hold");
    const std::uint64_t size = bytes.size();
    char* data = new char[size];
    std::memcpy(data, bytes.data(), size);
    std::memcpy(raw_, &data, sizeof data);
    const std::uint64_t t = kHeap | flags;
    const std::uint64_t word = kLittle ? (size | t << 56) : (size << 8 | t);
    std::memcpy(raw_ + 8, &word, sizeof word);
  }

  void release() noexcept {
    if (on_heap()) delete[] heap_data();
  }

  alignas(8) unsigned char raw_[16] = {};
};

static_assert(sizeof(CompactBytes) == 16);

}  // namespace osmirapdf::syntax
