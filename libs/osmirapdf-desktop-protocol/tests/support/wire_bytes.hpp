#pragma once

// Byte strings for the tests, written as the numbers the wire carries.

#include <initializer_list>
#include <string>

#include "osmirapdf/protocol/header_bytes.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::protocol::testing {

inline std::string wire(std::initializer_list<int> values) {
  std::string out;
  for (const int value : values) out.push_back(static_cast<char>(value));
  return out;
}

inline syntax::SecretBytes secret(std::string_view text) { return syntax::SecretBytes(text); }

inline std::string plain(const syntax::SecretBytes& bytes) { return std::string(bytes.view()); }
inline std::string plain(const HeaderBytes& bytes) { return std::string(bytes.view()); }

}  // namespace osmirapdf::protocol::testing
