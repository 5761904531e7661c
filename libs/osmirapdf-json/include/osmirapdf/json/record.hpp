#pragma once

// Record tables: a record is its name and a constexpr list of fields, read from a
// JSON object (keys in any order) or a positional array (fields in declaration
// order). A record type R opts in with a function found by argument-dependent lookup:
//
//   constexpr auto json_record(json::Tag<PartFile>) {
//     return json::record<PartFile>("PartFile", {},
//         json::required("name", &PartFile::name),
//         json::required("pages", &PartFile::pages),
//         json::required("replace", &PartFile::replace));
//   }

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/json/tree_source.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"

namespace osmirapdf::json {

enum class Presence {
  required,   // must occur
  optional,   // may be absent in an object (a positional array still needs it)
  defaulted,  // may be absent, and may be left off the end of a positional array
  flattened,  // a tagged member whose keys stand in the record's own object
};

template <class R, class M, class F>
struct Field {
  using Record = R;
  using Member = M;
  using Reader = F;
  std::string_view key;
  M R::*member;
  Presence presence;
};

template <class F, class M>
using FormOr = std::conditional_t<std::is_void_v<F>, Form<M>, F>;

// A field that must occur. F, when given, is the field's own reader (a type with a
// static read like Form's), for strings with forms of their own.
template <class F = void, class R, class M>
constexpr auto required(std::string_view key, M R::*member) {
  return Field<R, M, FormOr<F, M>>{key, member, Presence::required};
}
// An optional member (std::optional<T>): absent or null is not set.
template <class F = void, class R, class M>
constexpr auto optional(std::string_view key, M R::*member) {
  return Field<R, M, FormOr<F, M>>{key, member, Presence::optional};
}
// Keeps the member's default when absent. A Patch<T> member is a three-state field:
// absent keeps, null clears, a value sets.
template <class F = void, class R, class M>
constexpr auto defaulted(std::string_view key, M R::*member) {
  return Field<R, M, FormOr<F, M>>{key, member, Presence::defaulted};
}
// A tagged member (an internally tagged enum) whose tag and fields are keys of the
// record's own object. The whole object is buffered; the positional form is refused.
template <class F = void, class R, class M>
constexpr auto flatten(M R::*member) {
  return Field<R, M, FormOr<F, M>>{{}, member, Presence::flattened};
}

struct RecordOptions {
  // Unknown keys are refused ("unknown field") instead of skipped.
  bool refuse_unknown = false;
  // Every field takes its default when absent (a record with defaults).
  bool defaults = false;
  // Strings met inside are described without their text in refusals.
  bool secret = false;
  // A struct variant of an enum, named "E::V" ("struct variant E::V").
  bool variant = false;
};

template <class R, class... Fs>
struct RecordTable {
  static constexpr std::size_t kFields = sizeof...(Fs);
  std::string_view name;
  RecordOptions options;
  std::tuple<Fs...> fields;
  std::array<std::string_view, kFields> keys;
  std::array<Presence, kFields> presence;

  constexpr bool has_flattened() const {
    for (const auto p : presence) {
      if (p == Presence::flattened) return true;
    }
    return false;
  }
  std::size_t index_of(std::string_view key) const {
    for (std::size_t i = 0; i < kFields; ++i) {
      if (presence[i] != Presence::flattened && keys[i] == key) return i;
    }
    return kFields;
  }
  // The keys a refusal lists: the flattened member has none of its own.
  std::size_t listed_keys(std::array<std::string_view, kFields>& out) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < kFields; ++i) {
      if (presence[i] != Presence::flattened) out[n++] = keys[i];
    }
    return n;
  }
};

template <class R, class... Fs>
constexpr RecordTable<R, Fs...> record(std::string_view name, RecordOptions options, Fs... fields) {
  return {name, options, std::tuple<Fs...>(fields...), {fields.key...}, {fields.presence...}};
}

template <class T>
concept HasRecordTable = requires { json_record(Tag<T>{}); };

// Unit variants of tagged enums derive from this: they carry no fields.
struct UnitVariant {
  friend bool operator==(const UnitVariant&, const UnitVariant&) = default;
};

// A unit variant: one derived from UnitVariant, or an empty type without a record
// table of its own (the wire protocol's field-less requests read as unit variants
// without knowing of this layer).
template <class T>
inline constexpr bool kIsUnitVariant =
    std::is_base_of_v<UnitVariant, T> || (std::is_empty_v<T> && !HasRecordTable<T>);

namespace detail {

template <class S, class R, class Table, std::size_t... I>
[[nodiscard]] ReadResult<void> read_field_at(S& source, R& out, const Table& table, std::size_t index,
                               std::index_sequence<I...>) {
  ReadResult<void> result;
  (void)((index == I ? (result = std::tuple_element_t<I, decltype(table.fields)>::Reader::read(
                            source, out.*std::get<I>(table.fields).member),
                        true)
                     : false) ||
         ...);
  return result;
}

template <class R, class Table>
std::string record_expecting(const Table& table) {
  return struct_expecting(table.name, table.options.variant);
}

template <class S, class R, class Table>
[[nodiscard]] ReadResult<void> read_record_map(S& source, R& out, const Table& table, Object* rest) {
  constexpr std::size_t n = Table::kFields;
  std::array<bool, n> seen{};
  OSMIRA_TRY_VOID(source.begin_object());
  while (true) {
    OSMIRA_TRY(const auto key, source.next_key());
    if (!key) break;
    const std::size_t index = table.index_of(*key);
    if (index == n) {
      if (rest != nullptr) {
        Member member{Text(*key), Value()};
        OSMIRA_TRY(member.value, source.capture());
        rest->push_back(std::move(member));
        continue;
      }
      if (table.options.refuse_unknown) {
        std::array<std::string_view, n> listed{};
        const std::size_t count = table.listed_keys(listed);
        return std::unexpected(
            ReadError{unknown_field(*key, std::span<const std::string_view>(listed.data(), count))});
      }
      OSMIRA_TRY_VOID(source.skip());
      continue;
    }
    if (seen[index]) return std::unexpected(ReadError{duplicate_field(table.keys[index])});
    seen[index] = true;
    OSMIRA_TRY_VOID(read_field_at(source, out, table, index, std::make_index_sequence<n>()));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!seen[i] && table.presence[i] == Presence::required && !table.options.defaults) {
      return std::unexpected(ReadError{missing_field(table.keys[i])});
    }
  }
  return {};
}

template <class S, class R, class Table>
[[nodiscard]] ReadResult<void> read_record_sequence(S& source, R& out, const Table& table) {
  constexpr std::size_t n = Table::kFields;
  OSMIRA_TRY_VOID(source.begin_array());
  bool ended = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!ended) {
      OSMIRA_TRY(const bool more, source.next_element());
      ended = !more;
    }
    if (ended) {
      if (table.presence[i] == Presence::defaulted || table.options.defaults) continue;
      return std::unexpected(ReadError{
          invalid_length(i, struct_with_elements(table.name, table.options.variant, n))});
    }
    OSMIRA_TRY_VOID(read_field_at(source, out, table, i, std::make_index_sequence<n>()));
  }
  if (ended) return {};
  OSMIRA_TRY(const bool more, source.next_element());
  if (more) return std::unexpected(source.extra_elements(n));
  return {};
}

template <class R, class F>
[[nodiscard]] ReadResult<void> read_flattened_field(const F& field, R& out, const Value& rest, bool secret) {
  if (field.presence != Presence::flattened) return {};
  BufferedSource inner(rest, secret);
  return F::Reader::read(inner, out.*field.member);
}

// A record with a flattened member: its own keys are read from the buffered
// object, every other key is handed to the flattened member as one object.
template <class S, class R, class Table>
[[nodiscard]] ReadResult<void> read_record_flattened(S& source, R& out, const Table& table) {
  OSMIRA_TRY(const Value captured, source.capture());
  BufferedSource buffered(captured, source.secret());
  Object rest;
  OSMIRA_TRY_VOID(read_record_map(buffered, out, table, &rest));
  const Value rest_value(std::move(rest));
  ReadResult<void> result;
  std::apply(
      [&](const auto&... field) {
        (void)((result = read_flattened_field(field, out, rest_value, source.secret())).has_value() &&
               ...);
      },
      table.fields);
  return result;
}

}  // namespace detail

template <class S, class R, class Table>
[[nodiscard]] ReadResult<void> read_record(S& source, R& out, const Table& table) {
  OSMIRA_TRY(const Kind kind, source.peek());
  const bool was_secret = source.secret();
  if (table.options.secret) source.set_secret(true);
  syntax::ScopeGuard restore([&] { source.set_secret(was_secret); });
  if (table.has_flattened()) {
    if (kind == Kind::object) return detail::read_record_flattened(source, out, table);
  } else if (kind == Kind::object) {
    return detail::read_record_map(source, out, table, nullptr);
  } else if (kind == Kind::array) {
    return detail::read_record_sequence(source, out, table);
  }
  return std::unexpected(wrong_type(source, detail::record_expecting<R>(table)));
}

template <HasRecordTable R>
struct Form<R> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, R& out) {
    static constexpr auto table = json_record(Tag<R>{});
    return read_record(source, out, table);
  }
};

}  // namespace osmirapdf::json
