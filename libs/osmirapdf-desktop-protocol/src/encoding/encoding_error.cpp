/*
 * Turns an encoding error into two texts: a fixed code, whose view points at a literal and so
 * outlives the error object, and an English sentence built as a new string. Both switch on kind_;
 * value_ enters only the sentences about an unknown variant index and another protocol version.
 */
#include "osmirapdf/protocol/encoding_error.hpp"

#include "osmirapdf/syntax/number_text.hpp"

namespace osmirapdf::protocol {

std::string_view EncodingError::code() const {
  switch (kind_) {
    case Kind::InputEnded: return "input-ended";
    case Kind::BadVarint: return "bad-varint";
    case Kind::BadBool: return "bad-bool";
    case Kind::BadOptionTag: return "bad-option-tag";
    case Kind::BadUtf8: return "bad-utf8";
    case Kind::UnknownVariant: return "unknown-variant";
    case Kind::NoValue: return "no-value";
    case Kind::OtherVersion: return "other-version";
  }
  // Reached only when kind_ is none of the kinds above; description() falls back to the same kind,
  // so the two texts agree.
  return "unknown-variant";
}

std::string EncodingError::description() const {
  switch (kind_) {
    case Kind::InputEnded: return "the input ended inside a value";
    case Kind::BadVarint: return "a variable-length integer is too long or too large";
    case Kind::BadBool: return "a bool byte other than 0 or 1";
    case Kind::BadOptionTag: return "an optional tag other than 0 or 1";
    case Kind::BadUtf8: return "a text that is not valid UTF-8";
    case Kind::UnknownVariant: return "no variant has the index " + syntax::write_int64(value_);
    case Kind::NoValue: return "a variant holds no value";
    case Kind::OtherVersion: return "the engine speaks protocol " + syntax::write_int64(value_);
  }
  return "no variant has the index " + syntax::write_int64(value_);
}

}  // namespace osmirapdf::protocol
