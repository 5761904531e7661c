#pragma once

// Value forms: how one C++ type is read from any source (source.hpp). Form<T> has
// `template <class S> static ReadResult<void> read(S&, T&)`. Records and enums get
// theirs from their tables (record.hpp, enums.hpp); a field may name its own form.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/json/messages.hpp"
#include "osmirapdf/json/read_error.hpp"
#include "osmirapdf/json/source.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/syntax/patch.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::json {

template <class T>
struct Form;

template <class T>
struct Tag {};

// A list reserves at most this much ahead of the elements actually read, so a huge
// claimed length costs nothing before its elements arrive.
inline constexpr std::size_t kListReserveBytes = 1 << 20;

inline std::string found_number(const Number& number) {
  return std::visit([](auto n) {
    if constexpr (std::is_same_v<decltype(n), double>) {
      return found_float(n);
    } else {
      return found_integer(n);
    }
  }, number);
}

// The value at the front of the source as "{found}", taken from the source: a
// scalar up to its last byte, a container up to its opening bracket. A syntax fault
// met on the way is the refusal instead.
template <class S>
[[nodiscard]] ReadResult<std::string> take_found(S& source) {
  OSMIRA_TRY(const Kind kind, source.peek());
  switch (kind) {
    case Kind::null:
      OSMIRA_TRY_VOID(source.read_null());
      return found_null();
    case Kind::boolean: {
      OSMIRA_TRY(const bool value, source.read_bool());
      return found_bool(value);
    }
    case Kind::number: {
      OSMIRA_TRY(const Number number, source.read_number());
      return found_number(number);
    }
    case Kind::string: {
      OSMIRA_TRY(const std::string_view text, source.read_string());
      return found_string(text, source.secret());
    }
    case Kind::array: source.take_container_open(); return std::string(kFoundSequence);
    case Kind::object: source.take_container_open(); return std::string(kFoundMap);
  }
  return found_null();
}

// "invalid type: {found}, expected {expected}" for the value at the front.
template <class S>
ReadError wrong_type(S& source, std::string_view expected) {
  auto found = take_found(source);
  if (!found) return std::move(found).error();
  return ReadError{invalid_type(*found, expected)};
}

// Unit content of a variant: null, and on the buffered path also an empty map.
// `expected` names it in the refusal.
template <class S>
[[nodiscard]] ReadResult<void> read_unit(S& source, std::string_view expected = "unit") {
  OSMIRA_TRY(const Kind kind, source.peek());
  if (kind == Kind::null) return source.read_null();
  if (kind == Kind::object && S::policy.unit_accepts_empty_map) {
    OSMIRA_TRY_VOID(source.begin_object());
    OSMIRA_TRY(const auto key, source.next_key());
    if (!key) return {};
    return std::unexpected(ReadError{invalid_type(kFoundMap, expected)});
  }
  return std::unexpected(wrong_type(source, expected));
}

template <>
struct Form<bool> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, bool& out) {
    OSMIRA_TRY(const Kind kind, source.peek());
    if (kind != Kind::boolean) return std::unexpected(wrong_type(source, "a boolean"));
    OSMIRA_TRY(out, source.read_bool());
    return {};
  }
};

// Text into any string-like owner: std::string, Text, SecretBytes.
template <class T>
struct StringForm {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, T& out) {
    OSMIRA_TRY(const Kind kind, source.peek());
    if (kind != Kind::string) return std::unexpected(wrong_type(source, "a string"));
    OSMIRA_TRY(const std::string_view text, source.read_string());
    if constexpr (std::is_same_v<T, syntax::SecretBytes>) {
      out = syntax::SecretBytes(syntax::BytesView(text.data(), text.size()));
    } else {
      out = T(text);
    }
    return {};
  }
};
template <>
struct Form<std::string> : StringForm<std::string> {};
template <>
struct Form<Text> : StringForm<Text> {};
template <>
struct Form<syntax::SecretBytes> : StringForm<syntax::SecretBytes> {};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
}

// Integers: a number without fraction or exponent, within the type's range.
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
struct Form<T> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, T& out) {
    constexpr std::string_view name = integer_name<T>();
    OSMIRA_TRY(const Kind kind, source.peek());
    if (kind != Kind::number) return std::unexpected(wrong_type(source, name));
    OSMIRA_TRY(const Number number, source.read_number());
    if (const auto* f = std::get_if<double>(&number)) {
      return std::unexpected(ReadError{invalid_type(found_float(*f), name)});
    }
    if (const auto* u = std::get_if<std::uint64_t>(&number)) {
      if (*u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected(ReadError{invalid_value(found_integer(*u), name)});
      }
      out = static_cast<T>(*u);
      return {};
    }
    const std::int64_t i = std::get<std::int64_t>(number);
    if constexpr (std::is_unsigned_v<T>) {
      return std::unexpected(ReadError{invalid_value(found_integer(i), name)});
    } else {
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        return std::unexpected(ReadError{invalid_value(found_integer(i), name)});
      }
      out = static_cast<T>(i);
      return {};
    }
  }
};

template <class T>
  requires std::is_floating_point_v<T>
struct Form<T> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, T& out) {
    constexpr std::string_view name = std::is_same_v<T, float> ? "f32" : "f64";
    OSMIRA_TRY(const Kind kind, source.peek());
    if (kind != Kind::number) return std::unexpected(wrong_type(source, name));
    OSMIRA_TRY(const Number number, source.read_number());
    out = std::visit([](auto n) { return static_cast<T>(n); }, number);
    return {};
  }
};

// A list whose elements each have the form F. Each element is read in its place in
// the list, and taken out again when it is refused, so a refused list holds the
// elements read before the refusal.
template <class F>
struct SequenceOf {
  template <class S, class T, class A>
  [[nodiscard]] static ReadResult<void> read(S& source, std::vector<T, A>& out) {
    OSMIRA_TRY(const Kind kind, source.peek());
    if (kind != Kind::array) return std::unexpected(wrong_type(source, "a sequence"));
    out.clear();
    if (const auto size = source.array_size()) {
      out.reserve(std::min(*size, kListReserveBytes / sizeof(T) + 1));
    }
    OSMIRA_TRY_VOID(source.begin_array());
    while (true) {
      OSMIRA_TRY(const bool more, source.next_element());
      if (!more) return {};
      if (auto read = F::read(source, out.emplace_back()); !read) {
        out.pop_back();
        return read;
      }
    }
  }
  // Where the elements' form writes them (record_writer.hpp), the list is their array.
  // (G is F, named so that the lookup of its write waits for the call.)
  template <class W, class T, class A, class G = F>
  static auto write(W& writer, const std::vector<T, A>& items) -> decltype(G::write(writer, items.front())) {
    writer.begin_array();
    for (const T& item : items) {
      if constexpr (std::is_void_v<decltype(G::write(writer, item))>) {
        G::write(writer, item);
      } else if (auto written = G::write(writer, item); !written) {
        return written;
      }
    }
    writer.end_array();
    return decltype(G::write(writer, items.front()))();
  }
};

template <class T, class A>
struct Form<std::vector<T, A>> : SequenceOf<Form<T>> {};

template <class T, std::size_t N>
struct Form<std::array<T, N>> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, std::array<T, N>& out) {
    OSMIRA_TRY(const Kind kind, source.peek());
    if (kind != Kind::array) return std::unexpected(wrong_type(source, array_of_length(N)));
    OSMIRA_TRY_VOID(source.begin_array());
    for (std::size_t i = 0; i < N; ++i) {
      OSMIRA_TRY(const bool more, source.next_element());
      if (!more) return std::unexpected(ReadError{invalid_length(i, array_of_length(N))});
      OSMIRA_TRY_VOID(Form<T>::read(source, out[i]));
    }
    OSMIRA_TRY(const bool more, source.next_element());
    if (more) return std::unexpected(source.extra_elements(N));
    return {};
  }
};

// Null, or a value of the form F: an optional member whose value has a form of its
// own (a date, an identifier).
template <class F>
struct NullOr {
  template <class S, class T>
  [[nodiscard]] static ReadResult<void> read(S& source, std::optional<T>& out) {
    OSMIRA_TRY(const Kind kind, source.peek());
    if (kind == Kind::null) {
      out.reset();
      return source.read_null();
    }
    T value{};
    OSMIRA_TRY_VOID(F::read(source, value));
    out = std::move(value);
    return {};
  }
  // Where the value's form writes it (record_writer.hpp): null, or the value so.
  template <class W, class T, class G = F>
  static auto write(W& writer, const std::optional<T>& value) -> decltype(G::write(writer, *value)) {
    if (value) return G::write(writer, *value);
    writer.null();
    return decltype(G::write(writer, *value))();
  }
};

// A three-state member whose value has a form of its own: null clears, a value of
// the form F sets.
template <class F>
struct PatchOf {
  template <class S, class T>
  [[nodiscard]] static ReadResult<void> read(S& source, syntax::Patch<T>& out) {
    OSMIRA_TRY(const Kind kind, source.peek());
    if (kind == Kind::null) {
      out = syntax::Patch<T>::clear();
      return source.read_null();
    }
    T value{};
    OSMIRA_TRY_VOID(F::read(source, value));
    out = syntax::Patch<T>::set(std::move(value));
    return {};
  }
};

// Null, or the value.
template <class T>
struct Form<std::optional<T>> : NullOr<Form<T>> {};

// Null clears, a value sets; an absent key keeps (the record reader never calls).
template <class T>
struct Form<syntax::Patch<T>> : PatchOf<Form<T>> {};

// Any JSON value, kept as it stands.
template <>
struct Form<Value> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, Value& out) {
    OSMIRA_TRY(out, source.capture());
    return {};
  }
};

// A value of a form of its own, read as `Base` and then converted: `convert` takes
// the Base and gives the T, or the refusal's text, which becomes the refusal as it
// stands (a string that is not an ID, a colour or a date).
template <class Base, class T, auto convert>
struct Mapped {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, T& out) {
    Base base{};
    OSMIRA_TRY_VOID(Form<Base>::read(source, base));
    auto converted = convert(std::move(base));
    if (!converted) return std::unexpected(ReadError{std::move(converted).error()});
    out = std::move(*converted);
    return {};
  }
};

// A value read by F and then tested: `check` takes the value and gives nothing, or
// the refusal's text. Tests that need the whole value run only once it has read.
template <class F, auto check>
struct Checked {
  template <class S, class T>
  [[nodiscard]] static ReadResult<void> read(S& source, T& out) {
    OSMIRA_TRY_VOID(F::read(source, out));
    if (std::optional<std::string> refusal = check(std::as_const(out))) {
      return std::unexpected(ReadError{std::move(*refusal)});
    }
    return {};
  }
};

}  // namespace osmirapdf::json
