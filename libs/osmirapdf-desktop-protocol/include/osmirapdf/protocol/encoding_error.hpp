#pragma once

// The failures of the compact record encoding that frame headers use. A plain
// value (a kind and a number), so that the decoder's many small results stay cheap.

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
    // An enumeration index the record does not have; value() is the index.
    UnknownVariant,
    // A variant left without a value by a failed assignment, which has no wire form.
    NoValue,
    // A Ready of another protocol version; value() is the version.
    OtherVersion,
  };

  static constexpr EncodingError input_ended() { return EncodingError(Kind::InputEnded); }
  static constexpr EncodingError bad_varint() { return EncodingError(Kind::BadVarint); }
  static constexpr EncodingError bad_bool() { return EncodingError(Kind::BadBool); }
  static constexpr EncodingError bad_option_tag() { return EncodingError(Kind::BadOptionTag); }
  static constexpr EncodingError bad_utf8() { return EncodingError(Kind::BadUtf8); }
  static constexpr EncodingError unknown_variant(std::uint32_t index) {
    return EncodingError(Kind::UnknownVariant, index);
  }
  static constexpr EncodingError no_value() { return EncodingError(Kind::NoValue); }
  static constexpr EncodingError other_version(std::uint16_t version) {
    return EncodingError(Kind::OtherVersion, version);
  }

  Kind kind() const { return kind_; }
  std::uint32_t value() const { return value_; }
  // The kebab-case code name of the kind.
  std::string_view code() const;
  // One lower-case line without a final full stop.
  std::string description() const;

  friend bool operator==(const EncodingError&, const EncodingError&) = default;

 private:
  constexpr explicit EncodingError(Kind kind, std::uint32_t value = 0) : kind_(kind), value_(value) {}

  Kind kind_;
  std::uint32_t value_;
};

}  // namespace osmirapdf::protocol
