#pragma once

// The encoded header of one message. A header whose record carries a secret (a
// password, an operation log) is kept in wiping storage; every other one in plain
// storage, which costs nothing extra as it grows or when it is freed: answers of
// several megabytes and the headers of every tile pass through here.

#include <string>
#include <utility>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::protocol {

class HeaderBytes {
 public:
  explicit HeaderBytes(syntax::Bytes plain) : plain_(std::move(plain)) {}
  explicit HeaderBytes(syntax::SecretBytes secret) : secret_(std::move(secret)), wiped_(true) {}

  syntax::BytesView view() const { return wiped_ ? secret_.view() : syntax::BytesView(plain_); }
  std::size_t size() const { return view().size(); }
  // The bytes are in storage that is wiped when released.
  bool wiped() const { return wiped_; }

 private:
  syntax::Bytes plain_;
  syntax::SecretBytes secret_;
  bool wiped_ = false;
};

}  // namespace osmirapdf::protocol
