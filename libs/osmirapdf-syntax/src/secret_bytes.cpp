/*
 * Wipes and compares memory that holds secrets through OpenSSL calls the compiler cannot drop,
 * with one process-wide observer told of each non-empty wipe.
 */
#include "osmirapdf/syntax/secret_bytes.hpp"

#include <openssl/crypto.h>

#include <atomic>

#include "osmirapdf/syntax/wipe_observer.hpp"

namespace osmirapdf::syntax {

namespace {

std::atomic<WipeObserver> wipe_observer{nullptr};

}  // namespace

void set_wipe_observer(WipeObserver observer) noexcept {
  wipe_observer.store(observer, std::memory_order_relaxed);
}

void secure_wipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
  if (const WipeObserver observer = wipe_observer.load(std::memory_order_relaxed)) {
    // Runs before the cleanse, so the observer still finds the old contents.
    observer(data, size);
  }
  OPENSSL_cleanse(data, size);
}

bool secure_equal(BytesView a, BytesView b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void SecretBytes::resize(std::size_t size) {
  // Wipes the cut-off tail first, while it still lies within the buffer's size.
  if (size < bytes_.size()) secure_wipe(bytes_.data() + size, bytes_.size() - size);
  bytes_.resize(size, '\0');
}

}  // namespace osmirapdf::syntax
