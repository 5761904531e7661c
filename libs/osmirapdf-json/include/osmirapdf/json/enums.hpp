#pragma once

// Enum tables. A plain enum (a C++ enum class) is a list of names:
//
//   constexpr auto json_enum(json::Tag<Theme>) {
//     return json::plain_enum<Theme>({{"light", Theme::light}, {"dark", Theme::dark}});
//   }
//
// An enum whose variants carry fields is a std::variant of one type per variant
// (a record table named "E::V" with the variant option, or a UnitVariant), read
// under its tagging:
//
//   using MoveTo = std::variant<NewWindow, Window>;
//   constexpr auto json_enum(json::Tag<MoveTo>) {
//     return json::adjacently_tagged<MoveTo>("MoveTo", "to", "label", {"newWindow", "window"});
//   }
//
// json_enum for a std::variant is found in the namespace of its first alternative.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/text_source.hpp"
#include "osmirapdf/json/tree_source.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"

namespace osmirapdf::json {

template <class E, std::size_t N>
struct PlainEnumTable {
  std::array<std::string_view, N> names;
  std::array<E, N> values;

  std::optional<E> find(std::string_view name) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == name) return values[i];
    }
    return std::nullopt;
  }
  // The value's name; the writers use the same table as the readers.
  constexpr std::string_view name(E value) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (values[i] == value) return names[i];
    }
    return {};
  }
};

template <class E, std::size_t N>
constexpr PlainEnumTable<E, N> plain_enum(const std::pair<std::string_view, E> (&entries)[N]) {
  PlainEnumTable<E, N> table{};
  for (std::size_t i = 0; i < N; ++i) {
    table.names[i] = entries[i].first;
    table.values[i] = entries[i].second;
  }
  return table;
}

enum class Tagging {
  external,  // "name" for a unit variant, {"name": content} for any
  internal,  // {"tag": "name", fields...} or ["name", fields...]
  adjacent,  // {"tag": "name", "content": value}, in either order
  untagged,  // each variant's form tried in declaration order
};

template <class V, std::size_t N>
struct TaggedEnumTable {
  std::string_view name;
  Tagging tagging;
  std::string_view tag;
  std::string_view content;
  std::array<std::string_view, N> names;
  // Strings met anywhere inside are described without their text in refusals: the
  // enum carries a secret that a misplaced value must not quote.
  bool secret = false;
};

// The same table, marked secret.
template <class V, std::size_t N>
constexpr TaggedEnumTable<V, N> secret(TaggedEnumTable<V, N> table) {
  table.secret = true;
  return table;
}

template <class V, std::size_t N>
constexpr TaggedEnumTable<V, N> externally_tagged(std::string_view name,
                                                  const std::string_view (&names)[N]) {
  return {name, Tagging::external, {}, {}, std::to_array(names)};
}
template <class V, std::size_t N>
constexpr TaggedEnumTable<V, N> internally_tagged(std::string_view name, std::string_view tag,
                                                  const std::string_view (&names)[N]) {
  return {name, Tagging::internal, tag, {}, std::to_array(names)};
}
template <class V, std::size_t N>
constexpr TaggedEnumTable<V, N> adjacently_tagged(std::string_view name, std::string_view tag,
                                                  std::string_view content,
                                                  const std::string_view (&names)[N]) {
  return {name, Tagging::adjacent, tag, content, std::to_array(names)};
}
template <class V, std::size_t N = std::variant_size_v<V>>
constexpr TaggedEnumTable<V, N> untagged(std::string_view name) {
  return {name, Tagging::untagged, {}, {}, {}};
}

template <class T>
concept HasEnumTable = requires { json_enum(Tag<T>{}); };

namespace detail {

// Name lookups of the enum readers, compiled once for each source in the library.

// The variant a name selects; on the buffered path an integer selects by index.
template <class S>
[[nodiscard]] ReadResult<std::size_t> read_variant_identifier(S& source,
                                                              std::span<const std::string_view> names);
// The one key of an enum given as a map; its value is pulled next.
template <class S>
[[nodiscard]] ReadResult<std::string_view> open_single_key_map(S& source);
// The index of a plain enum's name: a string, or a one-key object whose value is
// unit. With `fallback`, a string naming no variant reads as none.
template <class S>
[[nodiscard]] ReadResult<std::optional<std::size_t>> read_plain_enum_index(
    S& source, std::span<const std::string_view> names, bool fallback);

#define OSMIRA_JSON_ENUM_READERS(prefix, S)                                                       \
  prefix ReadResult<std::size_t> read_variant_identifier(S&, std::span<const std::string_view>); \
  prefix ReadResult<std::string_view> open_single_key_map(S&);                                   \
  prefix ReadResult<std::optional<std::size_t>> read_plain_enum_index(                           \
      S&, std::span<const std::string_view>, bool)
OSMIRA_JSON_ENUM_READERS(extern template, TextSource);
OSMIRA_JSON_ENUM_READERS(extern template, ValueSource);
OSMIRA_JSON_ENUM_READERS(extern template, BufferedSource);

template <std::size_t I, class V, class F>
[[nodiscard]] ReadResult<void> read_alternative(V& out, F& read) {
  std::variant_alternative_t<I, V> alternative{};
  auto result = read(alternative);
  if (result) out = std::move(alternative);
  return result;
}

// Reads alternative `index` with `read` and, when it reads, makes it the value.
template <class V, class F, std::size_t... I>
[[nodiscard]] ReadResult<void> with_alternative(V& out, std::size_t index, F&& read, std::index_sequence<I...>) {
  ReadResult<void> result;
  (void)((index == I ? (result = read_alternative<I>(out, read), true) : false) || ...);
  return result;
}

template <class V, std::size_t... I>
constexpr std::array<bool, sizeof...(I)> unit_flags(std::index_sequence<I...>) {
  return {kIsUnitVariant<std::variant_alternative_t<I, V>>...};
}

template <class V>
bool alternative_is_unit(std::size_t index) {
  static constexpr auto flags = unit_flags<V>(std::make_index_sequence<std::variant_size_v<V>>());
  return flags[index];
}

// The content of alternative `index`, read from the source (unit: null).
template <class S, class V>
[[nodiscard]] ReadResult<void> read_content(S& source, V& out, std::size_t index) {
  return with_alternative(
      out, index,
      [&](auto& alternative) -> ReadResult<void> {
        using Alt = std::remove_cvref_t<decltype(alternative)>;
        if constexpr (kIsUnitVariant<Alt>) {
          return read_unit(source);
        } else {
          return Form<Alt>::read(source, alternative);
        }
      },
      std::make_index_sequence<std::variant_size_v<V>>());
}

template <class S, class V, std::size_t N>
[[nodiscard]] ReadResult<void> read_external(S& source, V& out, const TaggedEnumTable<V, N>& table) {
  OSMIRA_TRY(const Kind kind, source.peek());
  if (kind == Kind::string) {
    OSMIRA_TRY(const std::size_t index, read_variant_identifier(source, table.names));
    if (!alternative_is_unit<V>(index)) {
      return std::unexpected(ReadError{invalid_type("unit variant", "struct variant")});
    }
    return with_alternative(out, index, [](auto&) -> ReadResult<void> { return {}; },
                            std::make_index_sequence<N>());
  }
  if (kind != Kind::object) return std::unexpected(source.enum_wrong_type());
  OSMIRA_TRY(const std::string_view key, open_single_key_map(source));
  std::size_t index = N;
  for (std::size_t i = 0; i < N; ++i) {
    if (table.names[i] == key) index = i;
  }
  if (index == N) return std::unexpected(ReadError{unknown_variant(key, table.names)});
  OSMIRA_TRY_VOID(read_content(source, out, index));
  return source.end_single_key_map();
}

// Internally tagged: the object (or array form) is buffered whole first, so a
// syntax fault anywhere in it comes before any fault of the variant's fields.
template <class S, class V, std::size_t N>
[[nodiscard]] ReadResult<void> read_internal(S& source, V& out, const TaggedEnumTable<V, N>& table) {
  OSMIRA_TRY(const Kind kind, source.peek());
  if (kind != Kind::object && kind != Kind::array) {
    return std::unexpected(wrong_type(source, fmt::format("internally tagged enum {}", table.name)));
  }
  OSMIRA_TRY(const Value captured, source.capture());
  const bool secret = source.secret();
  Value kept;
  const Value* tag_value = nullptr;
  if (const auto* object = captured.as_object()) {
    Object others;
    for (const auto& member : *object) {
      if (member.key == table.tag) {
        if (tag_value != nullptr) return std::unexpected(ReadError{duplicate_field(table.tag)});
        tag_value = &member.value;
      } else {
        others.push_back(member);
      }
    }
    if (tag_value == nullptr) return std::unexpected(ReadError{missing_field(table.tag)});
    kept = Value(std::move(others));
  } else {
    const Array& array = *captured.as_array();
    if (array.empty()) {
      return std::unexpected(
          ReadError{invalid_length(0, fmt::format("internally tagged enum {}", table.name))});
    }
    tag_value = &array.front();
    kept = Value(Array(array.begin() + 1, array.end()));
  }
  BufferedSource tag_source(*tag_value, secret);
  OSMIRA_TRY(const std::size_t index, read_variant_identifier(tag_source, table.names));
  return with_alternative(
      out, index,
      [&](auto& alternative) -> ReadResult<void> {
        using Alt = std::remove_cvref_t<decltype(alternative)>;
        if constexpr (kIsUnitVariant<Alt>) {
          return {};
        } else {
          BufferedSource fields(kept, secret);
          return Form<Alt>::read(fields, alternative);
        }
      },
      std::make_index_sequence<std::variant_size_v<V>>());
}

template <class S, class V, std::size_t N>
[[nodiscard]] ReadResult<void> read_adjacent(S& source, V& out, const TaggedEnumTable<V, N>& table) {
  OSMIRA_TRY(const Kind kind, source.peek());
  if (kind != Kind::object) {
    return std::unexpected(wrong_type(source, fmt::format("adjacently tagged enum {}", table.name)));
  }
  OSMIRA_TRY_VOID(source.begin_object());
  std::optional<std::size_t> index;
  std::optional<Value> pending;
  bool content_seen = false;
  while (true) {
    OSMIRA_TRY(const auto key, source.next_key());
    if (!key) break;
    if (*key == table.tag) {
      if (index) return std::unexpected(ReadError{duplicate_field(table.tag)});
      OSMIRA_TRY(index, read_variant_identifier(source, table.names));
      if (pending) {
        BufferedSource content(*pending, source.secret());
        OSMIRA_TRY_VOID(read_content(content, out, *index));
      }
    } else if (*key == table.content) {
      if (content_seen) return std::unexpected(ReadError{duplicate_field(table.content)});
      content_seen = true;
      if (index) {
        OSMIRA_TRY_VOID(read_content(source, out, *index));
      } else {
        OSMIRA_TRY(pending, source.capture());
      }
    } else {
      OSMIRA_TRY_VOID(source.skip());
    }
  }
  if (!index) return std::unexpected(ReadError{missing_field(table.tag)});
  if (!content_seen) {
    if (!alternative_is_unit<V>(*index)) return std::unexpected(ReadError{missing_field(table.content)});
    return with_alternative(out, *index, [](auto&) -> ReadResult<void> { return {}; },
                            std::make_index_sequence<N>());
  }
  return {};
}

template <std::size_t I, class V>
bool try_untagged(const Value& captured, bool secret, V& out) {
  using Alt = std::variant_alternative_t<I, V>;
  BufferedSource buffered(captured, secret);
  Alt alternative{};
  if constexpr (kIsUnitVariant<Alt>) {
    if (!read_unit(buffered)) return false;
  } else {
    if (!Form<Alt>::read(buffered, alternative)) return false;
  }
  out = std::move(alternative);
  return true;
}

template <class V, std::size_t... I>
bool try_untagged_in_order(const Value& captured, bool secret, V& out, std::index_sequence<I...>) {
  return (try_untagged<I>(captured, secret, out) || ...);
}

template <class S, class V, std::size_t N>
[[nodiscard]] ReadResult<void> read_untagged(S& source, V& out, const TaggedEnumTable<V, N>& table) {
  OSMIRA_TRY(const Value captured, source.capture());
  if (!try_untagged_in_order(captured, source.secret(), out, std::make_index_sequence<std::variant_size_v<V>>())) {
    return std::unexpected(ReadError{no_untagged_match(table.name)});
  }
  return {};
}

}  // namespace detail

// A plain enum: its name as a string, or a one-key object whose value is unit.
// With `fallback`, a string naming no variant reads as not set.
template <class S, class E, std::size_t N>
[[nodiscard]] ReadResult<std::optional<E>> read_plain_enum(S& source, const PlainEnumTable<E, N>& table, bool fallback) {
  OSMIRA_TRY(const auto index, detail::read_plain_enum_index(source, table.names, fallback));
  if (!index) return std::nullopt;
  return table.values[*index];
}

template <HasEnumTable E>
  requires std::is_enum_v<E>
struct Form<E> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, E& out) {
    static constexpr auto table = json_enum(Tag<E>{});
    OSMIRA_TRY(const auto value, read_plain_enum(source, table, false));
    out = *value;
    return {};
  }
};

// A plain enum whose unknown names, like null, read as not set.
template <class E>
struct FallbackForm {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, std::optional<E>& out) {
    static constexpr auto table = json_enum(Tag<E>{});
    OSMIRA_TRY(const Kind kind, source.peek());
    if (kind == Kind::null) {
      out.reset();
      return source.read_null();
    }
    OSMIRA_TRY(out, read_plain_enum(source, table, true));
    return {};
  }
};

template <HasEnumTable V>
  requires(!std::is_enum_v<V>)
struct Form<V> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, V& out) {
    static constexpr auto table = json_enum(Tag<V>{});
    const bool was_secret = source.secret();
    if (table.secret) source.set_secret(true);
    syntax::ScopeGuard restore([&] { source.set_secret(was_secret); });
    switch (table.tagging) {
      case Tagging::external: return detail::read_external(source, out, table);
      case Tagging::internal: return detail::read_internal(source, out, table);
      case Tagging::adjacent: return detail::read_adjacent(source, out, table);
      case Tagging::untagged: return detail::read_untagged(source, out, table);
    }
    return {};
  }
};

}  // namespace osmirapdf::json
