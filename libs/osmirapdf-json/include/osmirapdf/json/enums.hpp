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
// The names are the alternatives' own, one for each in their order (a list one
// short or one long does not compile). A tagged enum dispatches through one table
// of names hashed at compile time; an output that is not a std::variant (one
// object for each of hundreds of kinds) gives its alternatives by specialising
// Alternatives.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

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

// How an adjacently tagged enum departs from the plain object of its tag and content.
struct AdjacentOptions {
  enum class UnknownKeys : std::uint8_t { skip, refuse };
  enum class TagForm : std::uint8_t {
    identifier,  // a name, or on the buffered path an index
    plain_name,  // a name, or a one-key object of the name and null
  };
  // [tag, content] is read as well.
  bool array_form = false;
  // Refused keys name the tag and content keys as quoted literals.
  UnknownKeys unknown_keys = UnknownKeys::skip;
  TagForm tag = TagForm::identifier;
  // The tag's form as the first element of [tag, content], on the paths whose
  // policy reads it as the object form's tag; the others take an identifier.
  TagForm array_tag = TagForm::identifier;
  // The variants' own names ("E::V"), one per variant, when a unit variant's content
  // of another kind is refused naming it ("expected unit variant E::V").
  std::span<const std::string_view> variant_names = {};
};

// A variant that carries one value of its own, neither unit nor a record: the
// externally tagged refusals name it "newtype variant".
template <class T>
struct Newtype {
  T value{};
  friend bool operator==(const Newtype&, const Newtype&) = default;
};

template <class T>
struct Form<Newtype<T>> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, Newtype<T>& out) {
    return Form<T>::read(source, out.value);
  }
};

// The alternatives of a tagged enum's output: for a std::variant the layer's own;
// an output of another type (one object per kind) specialises this with `size`,
// `type<I>` and `set<I>(out, alternative&&)`.
template <class Out>
struct Alternatives;

template <class... A>
struct Alternatives<std::variant<A...>> {
  static constexpr std::size_t size = sizeof...(A);
  template <std::size_t I>
  using type = std::variant_alternative_t<I, std::variant<A...>>;
  template <std::size_t I>
  static void set(std::variant<A...>& out, type<I>&& alternative) {
    out.template emplace<I>(std::move(alternative));
  }
};

template <class Out>
inline constexpr std::size_t kAlternativeCount = Alternatives<Out>::size;

// `optional`: neither unit nor a record, and its content may be left out, which
// reads as null (an adjacently tagged variant whose value is optional). A type says
// so by specialising kContentMayBeAbsent.
enum class AlternativeKind : std::uint8_t { unit, record, other, optional };

template <class T>
inline constexpr bool kContentMayBeAbsent = false;

template <class T>
inline constexpr bool kIsNewtype = false;
template <class T>
inline constexpr bool kIsNewtype<Newtype<T>> = true;

template <class T>
constexpr AlternativeKind alternative_kind() {
  if constexpr (kIsUnitVariant<T>) {
    return AlternativeKind::unit;
  } else if constexpr (HasRecordTable<T>) {
    return AlternativeKind::record;
  } else if constexpr (kContentMayBeAbsent<T>) {
    return AlternativeKind::optional;
  } else {
    return AlternativeKind::other;
  }
}

// At most this many variants: their indexes are kept in 16 bits.
inline constexpr std::size_t kMaxVariants = 1u << 16;

namespace detail {

// FNV-1a of a variant name, for the search of a tag.
constexpr std::uint32_t name_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// At most half the slots taken, so that a search meets an empty one soon.
constexpr std::size_t name_slots(std::size_t names) { return std::bit_ceil(2 * names + 1); }

}  // namespace detail

template <class V, std::size_t N>
struct TaggedEnumTable {
  static_assert(N <= kMaxVariants);
  std::string_view name;
  Tagging tagging;
  std::string_view tag;
  std::string_view content;
  std::array<std::string_view, N> names;
  // The search's hash table of `names`: slot i holds one more than the index of a
  // name that hashes to i or before it (probed onwards), 0 when empty.
  std::array<std::uint32_t, detail::name_slots(N)> slots{};
  // Strings met anywhere inside are described without their text in refusals: the
  // enum carries a secret that a misplaced value must not quote. Its own variant
  // names are still quoted when unknown.
  bool secret = false;
  AdjacentOptions adjacent{};
};

namespace detail {

// Places the names in the search's table; a name given twice is not a constant expression.
template <std::size_t N>
constexpr std::array<std::uint32_t, name_slots(N)> hashed_names(const std::array<std::string_view, N>& names) {
  std::array<std::uint32_t, name_slots(N)> slots{};
  constexpr std::size_t mask = name_slots(N) - 1;
  for (std::size_t i = 0; i < N; ++i) {
    std::size_t at = name_hash(names[i]) & mask;
    for (; slots[at] != 0; at = (at + 1) & mask) {
      if (names[slots[at] - 1] == names[i]) throw "a variant name is given twice";
    }
    slots[at] = static_cast<std::uint32_t>(i + 1);
  }
  return slots;
}

template <class V, std::size_t N>
constexpr TaggedEnumTable<V, N> tagged(std::string_view name, Tagging tagging, std::string_view tag,
                                       std::string_view content, const std::string_view (&names)[N]) {
  static_assert(N == kAlternativeCount<V>, "one name for each alternative, in their order");
  TaggedEnumTable<V, N> table{name, tagging, tag, content, std::to_array(names)};
  table.slots = hashed_names(table.names);
  return table;
}

}  // namespace detail

// The same table, marked secret.
template <class V, std::size_t N>
constexpr TaggedEnumTable<V, N> secret(TaggedEnumTable<V, N> table) {
  table.secret = true;
  return table;
}

template <class V, std::size_t N>
constexpr TaggedEnumTable<V, N> externally_tagged(std::string_view name,
                                                  const std::string_view (&names)[N]) {
  return detail::tagged<V>(name, Tagging::external, {}, {}, names);
}
template <class V, std::size_t N>
constexpr TaggedEnumTable<V, N> internally_tagged(std::string_view name, std::string_view tag,
                                                  const std::string_view (&names)[N]) {
  return detail::tagged<V>(name, Tagging::internal, tag, {}, names);
}
template <class V, std::size_t N>
constexpr TaggedEnumTable<V, N> adjacently_tagged(std::string_view name, std::string_view tag,
                                                  std::string_view content,
                                                  const std::string_view (&names)[N],
                                                  AdjacentOptions options = {}) {
  auto table = detail::tagged<V>(name, Tagging::adjacent, tag, content, names);
  table.adjacent = options;
  return table;
}
template <class V, std::size_t N = std::variant_size_v<V>>
constexpr TaggedEnumTable<V, N> untagged(std::string_view name) {
  return {name, Tagging::untagged, {}, {}, {}};
}

template <class T>
concept HasEnumTable = requires { json_enum(Tag<T>{}); };

namespace detail {

// A tagged enum's table as the enum loops see it, without the output's type: the
// loops are compiled once for each source in the library.
struct VariantNames {
  std::span<const std::string_view> names;  // declaration order
  std::span<const std::uint32_t> slots;     // empty: searched in order
  std::optional<std::size_t> find(std::string_view name) const;
};

struct EnumShape {
  std::string_view name;
  Tagging tagging;
  std::string_view tag;
  std::string_view content;
  VariantNames names;
  std::span<const AlternativeKind> kinds;
  AdjacentOptions adjacent;
  // What the variants hold is described without quoting a string met inside.
  bool secret;
};

// Reads an alternative's content into the made alternative at `alternative`.
struct ReadInto {
  void* context;
  ReadResult<void> (*read)(void* context, void* alternative);
};
// Makes alternative I, has `read` fill it and, when it reads, makes it the output.
// It is the one step an alternative compiles; what a source adds is data.
using BuildAlternative = ReadResult<void> (*)(void* out, ReadInto read);

// Reads alternative `index` from source S into the output at `out`; the content
// rules of the tagging have been applied before.
template <class S>
struct Decoder {
  // By the alternative's record table (`data` its table for S), or by its form.
  ReadResult<void> (*read)(S& source, void* alternative, const void* data);
  const void* data;
  BuildAlternative build;

  ReadResult<void> operator()(S& source, void* out) const {
    struct Context {
      S* source;
      const Decoder* decoder;
    } context{&source, this};
    return build(out, ReadInto{&context, [](void* opaque, void* alternative) {
                   const auto& [from, decoder] = *static_cast<Context*>(opaque);
                   return decoder->read(*from, alternative, decoder->data);
                 }});
  }
};

template <class S>
using Decoders = std::span<const Decoder<S>>;

// `direct` reads content from the enum's own source (external and adjacent tags),
// `buffered` from captured content (internal tags, and adjacent content met
// before its tag); a tagging leaves out what it never uses.
template <class S>
[[nodiscard]] ReadResult<void> read_tagged(S& source, void* out, const EnumShape& shape, Decoders<S> direct,
                                           Decoders<BufferedSource> buffered);

// The variant a name selects; where the source's policy allows, an integer selects by index.
template <class S>
[[nodiscard]] ReadResult<std::size_t> read_variant_identifier(S& source, const VariantNames& names);
// The one key of an enum given as a map; its value is pulled next.
template <class S>
[[nodiscard]] ReadResult<std::string_view> open_single_key_map(S& source);
// The index of a plain enum's name: a string, or a one-key object whose value is
// unit. With `fallback`, a string naming no variant reads as none.
template <class S>
[[nodiscard]] ReadResult<std::optional<std::size_t>> read_plain_enum_index(S& source, const VariantNames& names,
                                                                           bool fallback);

#define OSMIRA_JSON_ENUM_READERS(prefix, S)                                                                  \
  prefix ReadResult<void> read_tagged(S&, void*, const EnumShape&, Decoders<S>, Decoders<BufferedSource>); \
  prefix ReadResult<std::size_t> read_variant_identifier(S&, const VariantNames&);                         \
  prefix ReadResult<std::string_view> open_single_key_map(S&);                                             \
  prefix ReadResult<std::optional<std::size_t>> read_plain_enum_index(S&, const VariantNames&, bool)
OSMIRA_JSON_ENUM_READERS(extern template, TextSource);
OSMIRA_JSON_ENUM_READERS(extern template, SortedTextSource);
OSMIRA_JSON_ENUM_READERS(extern template, ValueSource);
OSMIRA_JSON_ENUM_READERS(extern template, BufferedSource);

template <class Out, std::size_t I>
[[nodiscard]] ReadResult<void> build_alternative(void* out, ReadInto read) {
  typename Alternatives<Out>::template type<I> alternative{};
  OSMIRA_TRY_VOID(read.read(read.context, &alternative));
  Alternatives<Out>::template set<I>(*static_cast<Out*>(out), std::move(alternative));
  return {};
}

template <class S>
struct RecordStep {
  const RecordShape* shape;
  const FieldReaders<S>* readers;
};
template <class S, class R>
inline constexpr RecordStep<S> kRecordStep{&kRecordShape<R>, &kFieldReaders<S, R>};

template <class S>
[[nodiscard]] ReadResult<void> read_by_table(S& source, void* alternative, const void* data) {
  const auto& step = *static_cast<const RecordStep<S>*>(data);
  return read_record_shape(source, alternative, *step.shape, *step.readers);
}

template <class S, class Alt>
[[nodiscard]] ReadResult<void> read_by_form(S& source, void* alternative, const void* /*data*/) {
  if constexpr (alternative_kind<Alt>() == AlternativeKind::unit) {
    return {};
  } else {
    return Form<Alt>::read(source, *static_cast<Alt*>(alternative));
  }
}

template <class S, class Out, std::size_t I>
constexpr Decoder<S> decoder_of() {
  using Alt = typename Alternatives<Out>::template type<I>;
  if constexpr (alternative_kind<Alt>() == AlternativeKind::record) {
    return {&read_by_table<S>, &kRecordStep<S, Alt>, &build_alternative<Out, I>};
  } else {
    return {&read_by_form<S, Alt>, nullptr, &build_alternative<Out, I>};
  }
}

template <class S, class Out, std::size_t... I>
constexpr std::array<Decoder<S>, sizeof...(I)> decoders_of(std::index_sequence<I...>) {
  return {decoder_of<S, Out, I>()...};
}

// The decoders are made only for the sources an enum is read from; a source adds
// a table of data, not code, for each alternative.
template <class S, class Out>
inline constexpr auto kDecoders = decoders_of<S, Out>(std::make_index_sequence<kAlternativeCount<Out>>());

template <class Out, std::size_t... I>
constexpr std::array<AlternativeKind, sizeof...(I)> kinds_of(std::index_sequence<I...>) {
  return {alternative_kind<typename Alternatives<Out>::template type<I>>()...};
}

template <class Out, std::size_t... I>
constexpr bool externally_taggable(std::index_sequence<I...>) {
  return ((alternative_kind<typename Alternatives<Out>::template type<I>>() == AlternativeKind::unit ||
           alternative_kind<typename Alternatives<Out>::template type<I>>() == AlternativeKind::record ||
           kIsNewtype<typename Alternatives<Out>::template type<I>>) &&
          ...);
}

template <class V>
inline constexpr auto kEnumTable = json_enum(Tag<V>{});

template <class V>
inline constexpr auto kAlternativeKinds = kinds_of<V>(std::make_index_sequence<kAlternativeCount<V>>());

template <class V>
inline constexpr EnumShape kEnumShape{kEnumTable<V>.name,
                                      kEnumTable<V>.tagging,
                                      kEnumTable<V>.tag,
                                      kEnumTable<V>.content,
                                      {kEnumTable<V>.names, kEnumTable<V>.slots},
                                      kAlternativeKinds<V>,
                                      kEnumTable<V>.adjacent,
                                      kEnumTable<V>.secret};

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

template <class S, class V>
[[nodiscard]] ReadResult<void> read_enum(S& source, V& out) {
  constexpr auto& table = kEnumTable<V>;
  if constexpr (table.tagging == Tagging::untagged) {
    const bool was_secret = source.secret();
    if (table.secret) source.set_secret(true);
    syntax::ScopeGuard restore([&] { source.set_secret(was_secret); });
    return read_untagged(source, out, table);
  } else {
    constexpr std::size_t n = kAlternativeCount<V>;
    if constexpr (table.tagging == Tagging::external) {
      static_assert(externally_taggable<V>(std::make_index_sequence<n>()),
                    "an externally tagged alternative is unit, a record or a Newtype");
      return read_tagged<S>(source, &out, kEnumShape<V>, kDecoders<S, V>, {});
    } else if constexpr (table.tagging == Tagging::internal) {
      return read_tagged<S>(source, &out, kEnumShape<V>, {}, kDecoders<BufferedSource, V>);
    } else {
      return read_tagged<S>(source, &out, kEnumShape<V>, kDecoders<S, V>, kDecoders<BufferedSource, V>);
    }
  }
}

}  // namespace detail

// A plain enum: its name as a string, or a one-key object whose value is unit.
// With `fallback`, a string naming no variant reads as not set.
template <class S, class E, std::size_t N>
[[nodiscard]] ReadResult<std::optional<E>> read_plain_enum(S& source, const PlainEnumTable<E, N>& table, bool fallback) {
  OSMIRA_TRY(const auto index, detail::read_plain_enum_index(source, detail::VariantNames{table.names, {}}, fallback));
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
    return detail::read_enum(source, out);
  }
};

}  // namespace osmirapdf::json
