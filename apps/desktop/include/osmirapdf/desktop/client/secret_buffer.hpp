#pragma once

// A document password while the desktop program holds it on its way to the engine.
// Up to 16,384 bytes it lives in one block of that size and alignment, locked into
// RAM when the system allows it so that it never reaches swap; a longer one is kept
// in a plain heap copy. Either way the storage is overwritten with zeros before it
// goes back. A failed lock only lowers the protection: creating never fails, and the
// first failure of the process is logged once.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace osmirapdf::desktop {

inline constexpr std::string_view kSecretLogTarget = "osmirapdf_desktop_lib::engine::secret";

class SecretBuffer {
 public:
  static constexpr std::size_t kBlockSize = 16384;

  // Copies the password's bytes in.
  explicit SecretBuffer(std::string_view password);
  SecretBuffer(SecretBuffer&& other) noexcept
      : storage_(std::exchange(other.storage_, nullptr)),
        capacity_(std::exchange(other.capacity_, 0)),
        length_(std::exchange(other.length_, 0)),
        lock_(std::exchange(other.lock_, std::nullopt)) {}
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer() { release(); }

  // The password, for building the request to the engine.
  std::span<const char> bytes() const { return {storage_, length_}; }
  std::size_t size() const { return length_; }

  // What holds the password: the whole block, or the heap copy.
  std::span<const char> storage() const { return {storage_, capacity_}; }
  // The page range that was locked: start rounded down and end rounded up to the
  // system page size; none when the buffer is not locked.
  struct LockedRange {
    const void* start = nullptr;
    std::size_t length = 0;
  };
  std::optional<LockedRange> locked() const { return lock_; }

 private:
  void release() noexcept;

  char* storage_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
  std::optional<LockedRange> lock_;
};

}  // namespace osmirapdf::desktop
