#pragma once

// The compact record encoding, driven by one schema per record: the schema lists a
// record's fields in wire order, and the same list serves encoding and decoding, so
// the two directions cannot drift apart.
//
//   unsigned 16/32/64-bit   ULEB128, at most 3, 5 or 10 bytes; always minimal when written
//   unsigned 8-bit          one raw byte
//   bool                    one byte, 0 or 1
//   float                   4 bytes IEEE 754 single, little-endian
//   optional                tag byte 0 or 1, then the value
//   enumeration / variant   index as a 32-bit ULEB128, then the alternative's fields
//   text                    byte length (64-bit ULEB128), then valid UTF-8
//   binary secret           byte length (64-bit ULEB128), then the bytes as they are
//   list                    element count (64-bit ULEB128), then the elements
//   byte array              the bytes alone
//   record                  its fields, nothing else

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/protocol/encoding_error.hpp"
#include "osmirapdf/protocol/header_bytes.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::protocol::codec {

using Status = std::expected<void, EncodingError>;

// Specialised for every record: `static constexpr auto fields(auto& r)` returns
// std::tie of the fields in wire order. A field-less record needs none.
template <typename T>
struct Schema;

// Specialised for every enumeration with its number of variants.
template <typename E>
inline constexpr std::uint32_t enum_count = 0;

template <typename T>
concept Record = requires(T& r) { Schema<T>::fields(r); };

// A secret field whose bytes are not text (a key file): a schema names it with
// binary(r.field) and wire_fields in place of std::tie.
template <typename S>
struct Binary {
  S& bytes;
};
template <typename S>
constexpr Binary<S> binary(S& bytes) {
  static_assert(std::is_same_v<std::remove_const_t<S>, syntax::SecretBytes>);
  return Binary<S>{bytes};
}
template <typename T>
struct IsBinary : std::false_type {};
template <typename S>
struct IsBinary<Binary<S>> : std::true_type {};

// As std::tie, but a field wrapper given by value is kept by value.
template <typename... A>
constexpr std::tuple<A...> wire_fields(A&&... fields) {
  return std::tuple<A...>(std::forward<A>(fields)...);
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsList : std::false_type {};
template <typename T, typename A>
struct IsList<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsVariant : std::false_type {};
template <typename... T>
struct IsVariant<std::variant<T...>> : std::true_type {};
template <typename T>
struct IsByteArray : std::false_type {};
template <std::size_t N>
struct IsByteArray<std::array<std::uint8_t, N>> : std::true_type {};

// Appends a record's bytes to its storage: a std::string, or SecretBytes for the
// records that carry a secret, which wipes every block it gives up as it grows.
template <typename Storage>
class Writer {
 public:
  explicit Writer(Storage& out) : out_(out) { out_.reserve(64); }

  void byte(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void bytes(syntax::BytesView data) { out_.append(data); }
  // Always the shortest form.
  void varint(std::uint64_t value) {
    std::array<char, 10> digits;
    std::size_t count = 0;
    while (value >= 0x80) {
      digits[count++] = static_cast<char>(value | 0x80);
      value >>= 7;
    }
    digits[count++] = static_cast<char>(value);
    out_.append(syntax::BytesView(digits.data(), count));
  }

 private:
  Storage& out_;
};

class Reader {
 public:
  explicit Reader(syntax::BytesView in) : in_(in) {}

  std::size_t remaining() const { return in_.size() - position_; }

  [[nodiscard]] std::expected<std::uint8_t, EncodingError> byte() {
    if (position_ == in_.size()) return std::unexpected(EncodingError::input_ended());
    return static_cast<std::uint8_t>(in_[position_++]);
  }

  [[nodiscard]] std::expected<syntax::BytesView, EncodingError> bytes(std::uint64_t count) {
    if (count > remaining()) return std::unexpected(EncodingError::input_ended());
    auto view = in_.substr(position_, static_cast<std::size_t>(count));
    position_ += view.size();
    return view;
  }

  // A longer form than needed is read as long as it ends within the type's bytes;
  // the last permitted byte may carry only the bits that still fit the type.
  template <unsigned Bits>
  [[nodiscard]] std::expected<std::uint64_t, EncodingError> varint() {
    // Most numbers on the wire are below 128.
    if (position_ < in_.size() && static_cast<std::uint8_t>(in_[position_]) < 0x80) {
      return static_cast<std::uint8_t>(in_[position_++]);
    }
    return long_varint<Bits>();
  }

 private:
  template <unsigned Bits>
  [[nodiscard]] std::expected<std::uint64_t, EncodingError> long_varint() {
    constexpr unsigned max_bytes = (Bits + 6) / 7;
    constexpr unsigned last_bits = Bits - 7 * (max_bytes - 1);
    constexpr std::uint8_t last_max = static_cast<std::uint8_t>((1u << last_bits) - 1);
    std::uint64_t value = 0;
    for (unsigned i = 0; i + 1 < max_bytes; ++i) {
      OSMIRA_TRY(const std::uint8_t b, byte());
      value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) return value;
    }
    OSMIRA_TRY(const std::uint8_t last, byte());
    if (last > last_max) return std::unexpected(EncodingError::bad_varint());
    return value | static_cast<std::uint64_t>(last) << (7 * (max_bytes - 1));
  }

  syntax::BytesView in_;
  std::size_t position_ = 0;
};

// The fewest bytes a value of the type takes on the wire: a list count that could
// not fit in what is left is refused before any element is decoded.
template <typename T>
consteval std::size_t min_size();

template <typename Tuple, std::size_t... I>
consteval std::size_t min_size_of_fields(std::index_sequence<I...>) {
  return (std::size_t{0} + ... +
          min_size<std::remove_cvref_t<std::tuple_element_t<I, Tuple>>>());
}

template <typename T>
consteval std::size_t min_size() {
  if constexpr (Record<T>) {
    using Tuple = decltype(Schema<T>::fields(std::declval<T&>()));
    return min_size_of_fields<Tuple>(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
  } else if constexpr (std::is_same_v<T, float>) {
    return 4;
  } else if constexpr (IsByteArray<T>::value) {
    return std::tuple_size_v<T>;
  } else if constexpr (std::is_empty_v<T>) {
    return 0;
  } else {
    return 1;
  }
}

template <typename W, typename T>
[[nodiscard]] Status encode(W& w, const T& value);
template <typename T>
[[nodiscard]] Status decode(Reader& r, T& value);

template <typename Tuple, typename F>
[[nodiscard]] Status for_each_field(Tuple&& fields, F&& f) {
  return std::apply(
      [&](auto&&... field) {
        Status status;
        (void)((status = f(field), status.has_value()) && ...);
        return status;
      },
      std::forward<Tuple>(fields));
}

template <typename W>
[[nodiscard]] Status encode_text(W& w, syntax::BytesView text) {
  if (!syntax::is_valid_utf8(text)) return std::unexpected(EncodingError::bad_utf8());
  w.varint(text.size());
  w.bytes(text);
  return {};
}

[[nodiscard]] inline std::expected<syntax::BytesView, EncodingError> decode_text(Reader& r) {
  OSMIRA_TRY(const std::uint64_t length, r.varint<64>());
  OSMIRA_TRY(const syntax::BytesView text, r.bytes(length));
  if (!syntax::is_valid_utf8(text)) return std::unexpected(EncodingError::bad_utf8());
  return text;
}

// One function per alternative, each flattened: a header is a few dozen bytes, and
// a call per field would cost more than the field.
template <std::size_t I, typename W, typename V>
[[gnu::flatten]] Status encode_alternative(W& w, const V& value) {
  return encode(w, *std::get_if<I>(&value));
}

template <std::size_t I, typename V>
[[gnu::flatten]] Status decode_alternative(Reader& r, V& value) {
  return decode(r, value.template emplace<I>());
}

template <typename W, typename V, std::size_t... I>
[[nodiscard]] Status encode_variant(W& w, const V& value, std::index_sequence<I...>) {
  using Encoder = Status (*)(W&, const V&);
  static constexpr Encoder encoders[] = {&encode_alternative<I, W, V>...};
  return encoders[value.index()](w, value);
}

template <typename V, std::size_t... I>
[[nodiscard]] Status decode_variant(Reader& r, V& value, std::size_t index, std::index_sequence<I...>) {
  using Decoder = Status (*)(Reader&, V&);
  static constexpr Decoder decoders[] = {&decode_alternative<I, V>...};
  return decoders[index](r, value);
}

template <typename W, typename T>
[[nodiscard]] Status encode(W& w, const T& value) {
  if constexpr (Record<T>) {
    return for_each_field(Schema<T>::fields(value),
                          [&](const auto& field) { return encode(w, field); });
  } else if constexpr (std::is_same_v<T, bool>) {
    w.byte(value ? 1 : 0);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    w.byte(value);
  } else if constexpr (std::is_unsigned_v<T>) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    w.varint(value);
  } else if constexpr (std::is_same_v<T, float>) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) w.byte(static_cast<std::uint8_t>(bits >> shift));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return encode_text(w, value);
  } else if constexpr (std::is_same_v<T, syntax::SecretBytes>) {
    return encode_text(w, value.view());
  } else if constexpr (IsBinary<T>::value) {
    w.varint(value.bytes.size());
    w.bytes(value.bytes.view());
  } else if constexpr (IsByteArray<T>::value) {
    w.bytes({reinterpret_cast<const char*>(value.data()), value.size()});
  } else if constexpr (IsOptional<T>::value) {
    w.byte(value.has_value() ? 1 : 0);
    if (value) return encode(w, *value);
  } else if constexpr (IsList<T>::value) {
    w.varint(value.size());
    for (const auto& element : value) OSMIRA_TRY_VOID(encode(w, element));
  } else if constexpr (IsVariant<T>::value) {
    if (value.valueless_by_exception()) {
      return std::unexpected(EncodingError::no_value());
    }
    w.varint(value.index());
    return encode_variant(w, value, std::make_index_sequence<std::variant_size_v<T>>{});
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(enum_count<T> > 0, "enumeration without a wire count");
    w.varint(static_cast<std::uint32_t>(value));
  } else {
    static_assert(std::is_empty_v<T>, "no wire form for this type");
  }
  return {};
}

template <typename T>
[[nodiscard]] Status decode(Reader& r, T& value) {
  if constexpr (Record<T>) {
    return for_each_field(Schema<T>::fields(value),
                          [&](auto& field) { return decode(r, field); });
  } else if constexpr (std::is_same_v<T, bool>) {
    OSMIRA_TRY(const std::uint8_t b, r.byte());
    if (b > 1) return std::unexpected(EncodingError::bad_bool());
    value = b == 1;
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    OSMIRA_TRY(value, r.byte());
  } else if constexpr (std::is_unsigned_v<T>) {
    OSMIRA_TRY(const std::uint64_t v, r.template varint<8 * sizeof(T)>());
    value = static_cast<T>(v);
  } else if constexpr (std::is_same_v<T, float>) {
    OSMIRA_TRY(const syntax::BytesView b, r.bytes(4));
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = bits << 8 | static_cast<std::uint8_t>(b[i]);
    value = std::bit_cast<float>(bits);
  } else if constexpr (std::is_same_v<T, std::string>) {
    OSMIRA_TRY(const syntax::BytesView text, decode_text(r));
    value.assign(text);
  } else if constexpr (std::is_same_v<T, syntax::SecretBytes>) {
    OSMIRA_TRY(const syntax::BytesView text, decode_text(r));
    value = syntax::SecretBytes(text);
  } else if constexpr (IsBinary<T>::value) {
    OSMIRA_TRY(const std::uint64_t length, r.varint<64>());
    OSMIRA_TRY(const syntax::BytesView bytes, r.bytes(length));
    value.bytes = syntax::SecretBytes(bytes);
  } else if constexpr (IsByteArray<T>::value) {
    OSMIRA_TRY(const syntax::BytesView b, r.bytes(value.size()));
    std::memcpy(value.data(), b.data(), b.size());
  } else if constexpr (IsOptional<T>::value) {
    OSMIRA_TRY(const std::uint8_t tag, r.byte());
    if (tag > 1) return std::unexpected(EncodingError::bad_option_tag());
    if (tag == 0) {
      value.reset();
    } else {
      return decode(r, value.emplace());
    }
  } else if constexpr (IsList<T>::value) {
    using Element = typename T::value_type;
    constexpr std::size_t element_size = min_size<Element>();
    static_assert(element_size > 0, "a list element must take at least one byte");
    OSMIRA_TRY(const std::uint64_t count, r.varint<64>());
    if (count > r.remaining() / element_size) return std::unexpected(EncodingError::input_ended());
    value.clear();
    value.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) OSMIRA_TRY_VOID(decode(r, value.emplace_back()));
  } else if constexpr (IsVariant<T>::value) {
    OSMIRA_TRY(const std::uint64_t index, r.varint<32>());
    if (index >= std::variant_size_v<T>) {
      return std::unexpected(EncodingError::unknown_variant(static_cast<std::uint32_t>(index)));
    }
    return decode_variant(r, value, static_cast<std::size_t>(index),
                          std::make_index_sequence<std::variant_size_v<T>>{});
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(enum_count<T> > 0, "enumeration without a wire count");
    OSMIRA_TRY(const std::uint64_t index, r.varint<32>());
    if (index >= enum_count<T>) {
      return std::unexpected(EncodingError::unknown_variant(static_cast<std::uint32_t>(index)));
    }
    value = static_cast<T>(index);
  } else {
    static_assert(std::is_empty_v<T>, "no wire form for this type");
  }
  return {};
}

// Whether a value of the type can hold a secret: only such records are encoded into
// wiping storage.
template <typename T>
consteval bool holds_secret();

template <typename Tuple, std::size_t... I>
consteval bool fields_hold_secret(std::index_sequence<I...>) {
  return (false || ... || holds_secret<std::remove_cvref_t<std::tuple_element_t<I, Tuple>>>());
}

template <typename V, std::size_t... I>
consteval bool alternatives_hold_secret(std::index_sequence<I...>) {
  return (false || ... || holds_secret<std::variant_alternative_t<I, V>>());
}

template <typename T>
consteval bool holds_secret() {
  if constexpr (std::is_same_v<T, syntax::SecretBytes> || IsBinary<T>::value) {
    return true;
  } else if constexpr (Record<T>) {
    using Tuple = decltype(Schema<T>::fields(std::declval<T&>()));
    return fields_hold_secret<Tuple>(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
  } else if constexpr (IsOptional<T>::value || IsList<T>::value) {
    return holds_secret<typename T::value_type>();
  } else if constexpr (IsVariant<T>::value) {
    return alternatives_hold_secret<T>(std::make_index_sequence<std::variant_size_v<T>>{});
  } else {
    return false;
  }
}

template <typename Storage, typename T>
[[nodiscard]] std::expected<HeaderBytes, EncodingError> encode_into(std::uint64_t index,
                                                                    const T& record) {
  Storage out;
  Writer writer(out);
  writer.varint(index);
  OSMIRA_TRY_VOID(encode(writer, record));
  return HeaderBytes(std::move(out));
}

template <std::size_t I, typename V>
[[nodiscard]] std::expected<HeaderBytes, EncodingError> encode_message_alternative(const V& message) {
  using Alternative = std::variant_alternative_t<I, V>;
  using Storage =
      std::conditional_t<holds_secret<Alternative>(), syntax::SecretBytes, syntax::Bytes>;
  return encode_into<Storage>(I, *std::get_if<I>(&message));
}

template <typename V, std::size_t... I>
[[nodiscard]] std::expected<HeaderBytes, EncodingError> encode_message_variant(
    const V& message, std::index_sequence<I...>) {
  using Encoder = std::expected<HeaderBytes, EncodingError> (*)(const V&);
  static constexpr Encoder encoders[] = {&encode_message_alternative<I, V>...};
  return encoders[message.index()](message);
}

// A whole message (a variant of records): the index and the record's fields, in
// wiping storage when the record can hold a secret.
template <typename V>
[[nodiscard]] std::expected<HeaderBytes, EncodingError> encode_message(const V& message) {
  static_assert(IsVariant<V>::value, "a message is a variant of records");
  if (message.valueless_by_exception()) return std::unexpected(EncodingError::no_value());
  return encode_message_variant(message, std::make_index_sequence<std::variant_size_v<V>>{});
}

// Bytes left over after the record are ignored.
template <typename T>
[[nodiscard]] std::expected<T, EncodingError> decode_message(syntax::BytesView header) {
  Reader reader(header);
  // Decoded in place: a request or event is a few hundred bytes.
  std::expected<T, EncodingError> message(std::in_place);
  if (auto decoded = decode(reader, *message); !decoded) return std::unexpected(decoded.error());
  return message;
}

}  // namespace osmirapdf::protocol::codec
