#include "osmirapdf/syntax/secret_bytes.hpp"

#include <openssl/crypto.h>

namespace osmirapdf::syntax {

void secure_wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

bool secure_equal(BytesView a, BytesView b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void SecretBytes::resize(std::size_t size) {
  if (size < bytes_.size()) secure_wipe(bytes_.data() + size, bytes_.size() - size);
  bytes_.resize(size, '\0');
}

}  // namespace osmirapdf::syntax
