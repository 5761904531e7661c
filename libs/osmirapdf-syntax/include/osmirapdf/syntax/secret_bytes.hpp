#pragma once

// Storage for passwords, every byte string tried as a password, file keys and the
// material they are derived from. Every buffer is overwritten with zeros over its
// whole capacity before its memory goes back to the heap, so a secret never
// outlives its owner in freed memory. Nothing here prints or logs its contents.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::syntax {

// Overwrites the memory with zeros in a way the compiler may not drop.
void secure_wipe(void* data, std::size_t size) noexcept;

// Compares in time that depends on the lengths only, not on where the bytes differ.
bool secure_equal(BytesView a, BytesView b) noexcept;

// An allocator that wipes every block, its unused capacity included, before
// releasing it. For trivially copyable element types.
template <typename T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }

  template <typename U>
  friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) noexcept {
    return true;
  }
};

// A secret byte string. It deliberately has no small-buffer storage (a std::string
// would keep short secrets inside the object, out of the allocator's reach) and no
// implicit conversion to Bytes: view() is the only way out, and a caller that copies
// the view into ordinary storage takes the secret out of this protection.
class SecretBytes {
 public:
  using Storage = std::vector<char, WipingAllocator<char>>;

  SecretBytes() = default;
  explicit SecretBytes(BytesView bytes) : bytes_(bytes.begin(), bytes.end()) {}
  // That many zero bytes.
  explicit SecretBytes(std::size_t size) : bytes_(size, '\0') {}

  BytesView view() const { return {bytes_.data(), bytes_.size()}; }
  std::span<char> span() { return {bytes_.data(), bytes_.size()}; }
  char* data() { return bytes_.data(); }
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  char& operator[](std::size_t i) { return bytes_[i]; }
  char operator[](std::size_t i) const { return bytes_[i]; }

  void reserve(std::size_t capacity) { bytes_.reserve(capacity); }
  void append(BytesView bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  void push_back(char byte) { bytes_.push_back(byte); }
  // Shrinking wipes the bytes given up at once; growing appends zeros.
  void resize(std::size_t size);
  void clear() { resize(0); }

  // Lengths and bytes compared with secure_equal.
  friend bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept {
    return secure_equal(a.view(), b.view());
  }

 private:
  Storage bytes_;
};

}  // namespace osmirapdf::syntax
