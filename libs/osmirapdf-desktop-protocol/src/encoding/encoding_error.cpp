#include "osmirapdf/protocol/encoding_error.hpp"

#include "osmirapdf/syntax/number_text.hpp"

namespace osmirapdf::protocol {

EncodingError EncodingError::unknown_variant(std::uint32_t index) {
  return message("no variant has the index " + syntax::write_int64(index));
}

std::string_view EncodingError::code() const {
  switch (kind_) {
    case Kind::InputEnded: return "input-ended";
    case Kind::BadVarint: return "bad-varint";
    case Kind::BadBool: return "bad-bool";
    case Kind::BadOptionTag: return "bad-option-tag";
    case Kind::BadUtf8: return "bad-utf8";
    case Kind::Message: return "message";
  }
  return "message";
}

std::string EncodingError::description() const {
  switch (kind_) {
    case Kind::InputEnded: return "the input ended inside a value";
    case Kind::BadVarint: return "a variable-length integer is too long or too large";
    case Kind::BadBool: return "a bool byte other than 0 or 1";
    case Kind::BadOptionTag: return "an optional tag other than 0 or 1";
    case Kind::BadUtf8: return "a text that is not valid UTF-8";
    case Kind::Message: return text_;
  }
  return text_;
}

}  // namespace osmirapdf::protocol
