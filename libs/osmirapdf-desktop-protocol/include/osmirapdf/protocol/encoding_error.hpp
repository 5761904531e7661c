#pragma once

// The failures of the compact record encoding that frame headers use.

#include <cstdint>
#include <string>
#include <string_view>

namespace osmirapdf::protocol {

class EncodingError {
 public:
  enum class Kind : std::uint8_t {
    InputEnded,
    BadVarint,
    BadBool,
    BadOptionTag,
    BadUtf8,
    // An enumeration index the record does not have, or a field value the record
    // refuses; the message says which.
    Message,
  };

  static EncodingError input_ended() { return EncodingError(Kind::InputEnded, {}); }
  static EncodingError bad_varint() { return EncodingError(Kind::BadVarint, {}); }
  static EncodingError bad_bool() { return EncodingError(Kind::BadBool, {}); }
  static EncodingError bad_option_tag() { return EncodingError(Kind::BadOptionTag, {}); }
  static EncodingError bad_utf8() { return EncodingError(Kind::BadUtf8, {}); }
  static EncodingError message(std::string text) {
    return EncodingError(Kind::Message, std::move(text));
  }
  static EncodingError unknown_variant(std::uint32_t index);

  Kind kind() const { return kind_; }
  // The kebab-case code name of the kind.
  std::string_view code() const;
  // One lower-case line without a final full stop.
  std::string description() const;

  friend bool operator==(const EncodingError&, const EncodingError&) = default;

 private:
  EncodingError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace osmirapdf::protocol
