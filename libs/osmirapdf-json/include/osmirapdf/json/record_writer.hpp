#pragma once

// The writing side of the record tables: a record with a table is written as an
// object with its keys in declaration order, from the same table that reads it, so a
// record's reader and writer cannot drift apart. The same table gives the compact
// layout (answers, event payloads) and the pretty one (stored files): the layout is
// the writer's.
//
// - An absent optional member is written as null, or left out where its field says
//   so (`omittable`); a member whose field is `omitted_at_default` is left out
//   while it equals the default-made record's.
// - A field's form may carry `static write(Writer&, const M&)` for a member not
//   written as its type is (a path, a value with sorted keys), and
//   `static bool absent(const M&)` for an omittable member whose absence is more
//   than an empty optional.
// - A writer that can fail returns WriteResult (a path that is not UTF-8): then the
//   whole record does, and write_record returns it; otherwise write_record returns
//   nothing. The failed writer's text is partial: record_text never hands it out.
// - Tagged enums are written by their tables; a member of a type with neither
//   table is written by its own `write_json(Writer&, const T&)`, found by
//   argument-dependent lookup.
//
// A record whose members hold records of its own type cannot be written through a
// table: whether it can fail is worked out over its members.

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/json/write_values.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::json {

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... A>
struct IsVariant<std::variant<A...>> : std::true_type {};

template <class F, class M>
concept FieldWriter = requires(Writer& writer, const M& member) { F::write(writer, member); };
template <class F, class M>
concept FieldAbsence = requires(const M& member) {
  { F::absent(member) } -> std::convertible_to<bool>;
};

template <class T>
inline constexpr bool kIsScalar = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> ||
                                  std::is_same_v<T, std::string_view> || std::is_same_v<T, Text> ||
                                  std::is_same_v<T, Value>;

template <class T>
constexpr bool can_fail();

template <class F, class M>
constexpr bool form_can_fail() {
  if constexpr (FieldWriter<F, M>) {
    return std::is_same_v<decltype(F::write(std::declval<Writer&>(), std::declval<const M&>())), WriteResult>;
  } else {
    return can_fail<M>();
  }
}

template <class R, std::size_t... I>
constexpr bool fields_can_fail(std::index_sequence<I...>) {
  using Fields = std::remove_cvref_t<decltype(kRecordTable<R>.fields)>;
  return (form_can_fail<typename std::tuple_element_t<I, Fields>::Reader,
                        typename std::tuple_element_t<I, Fields>::Member>() ||
          ...);
}

template <class... A>
constexpr bool alternatives_can_fail(std::variant<A...>*) {
  return (can_fail<A>() || ...);
}

template <class T>
constexpr bool can_fail() {
  if constexpr (kIsScalar<T> || kIsUnitVariant<T>) {
    return false;
  } else if constexpr (IsOptional<T>::value || IsVector<T>::value) {
    return can_fail<typename T::value_type>();
  } else if constexpr (HasRecordTable<T>) {
    return fields_can_fail<T>(kFieldIndexes<T>);
  } else if constexpr (HasEnumTable<T> && IsVariant<T>::value) {
    return alternatives_can_fail(static_cast<T*>(nullptr));
  } else if constexpr (kIsNewtype<T>) {
    return can_fail<decltype(T::value)>();
  } else {
    return std::is_same_v<decltype(write_json(std::declval<Writer&>(), std::declval<const T&>())), WriteResult>;
  }
}

template <class T>
WriteResult write_any(Writer& writer, const T& value);

template <class F, class R>
WriteResult write_field(Writer& writer, const F& field, const R& record) {
  using M = typename F::Member;
  using Form = typename F::Reader;
  const M& member = record.*field.member;
  if (field.absent == Absent::left_out) {
    if constexpr (FieldAbsence<Form, M>) {
      if (Form::absent(member)) return {};
    } else if constexpr (IsOptional<M>::value) {
      if (!member) return {};
    }
  }
  if constexpr (std::is_base_of_v<AtDefaultField<R, M, Form>, F>) {
    static const R defaults{};
    if (member == defaults.*field.member) return {};
  }
  writer.key(field.key);
  if constexpr (FieldWriter<Form, M>) {
    if constexpr (form_can_fail<Form, M>()) {
      return Form::write(writer, member);
    } else {
      Form::write(writer, member);
      return {};
    }
  } else {
    return write_any(writer, member);
  }
}

// The record's members, into an object already open.
template <class R>
WriteResult write_fields(Writer& writer, const R& record) {
  constexpr auto& table = kRecordTable<R>;
  static_assert(!table.has_flattened(), "a flattened member has no key to write under");
  WriteResult result;
  std::apply([&](const auto&... field) { (void)((result = write_field(writer, field, record)).has_value() && ...); },
             table.fields);
  return result;
}

template <class V, class Alt>
WriteResult write_alternative(Writer& writer, std::string_view name, const Alt& alternative) {
  constexpr auto& table = kEnumTable<V>;
  if constexpr (table.tagging == Tagging::untagged) {
    if constexpr (kIsUnitVariant<Alt>) {
      writer.null();
      return {};
    } else {
      return write_any(writer, alternative);
    }
  } else if constexpr (table.tagging == Tagging::external) {
    if constexpr (kIsUnitVariant<Alt>) {
      writer.string(name);
      return {};
    } else {
      writer.begin_object();
      writer.key(name);
      auto written = write_any(writer, alternative);
      writer.end_object();
      return written;
    }
  } else {
    writer.begin_object();
    writer.key(table.tag);
    writer.string(name);
    WriteResult written;
    if constexpr (table.tagging == Tagging::internal) {
      static_assert(kIsUnitVariant<Alt> || HasRecordTable<Alt>, "an internally tagged alternative is unit or a record");
      if constexpr (!kIsUnitVariant<Alt>) written = write_fields(writer, alternative);
    } else if constexpr (!kIsUnitVariant<Alt>) {
      writer.key(table.content);
      written = write_any(writer, alternative);
    }
    writer.end_object();
    return written;
  }
}

template <class T>
WriteResult write_any(Writer& writer, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    writer.boolean(value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    writer.number(std::uint64_t{value});
  } else if constexpr (std::is_integral_v<T>) {
    writer.number(std::int64_t{value});
  } else if constexpr (std::is_floating_point_v<T>) {
    writer.number(value);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    writer.string(value);
  } else if constexpr (std::is_same_v<T, Text>) {
    writer.string(value.view());
  } else if constexpr (std::is_same_v<T, Value>) {
    writer.value(value);
  } else if constexpr (IsOptional<T>::value) {
    if (value) return write_any(writer, *value);
    writer.null();
  } else if constexpr (IsVector<T>::value) {
    writer.begin_array();
    for (const auto& element : value) {
      if (auto written = write_any(writer, element); !written) return written;
    }
    writer.end_array();
  } else if constexpr (std::is_enum_v<T> && HasEnumTable<T>) {
    write_enum(writer, value);
  } else if constexpr (HasRecordTable<T>) {
    writer.begin_object();
    if (auto written = write_fields(writer, value); !written) return written;
    writer.end_object();
  } else if constexpr (HasEnumTable<T> && IsVariant<T>::value) {
    return std::visit(
        [&](const auto& alternative) {
          return write_alternative<T>(writer, kEnumTable<T>.names[value.index()], alternative);
        },
        value);
  } else if constexpr (kIsNewtype<T>) {
    return write_any(writer, value.value);
  } else if constexpr (can_fail<T>()) {
    return write_json(writer, value);
  } else {
    write_json(writer, value);
  }
  return {};
}

}  // namespace detail

// A free JSON member written with its objects' keys sorted (Writer::value_sorted),
// so it reads the same whichever order it arrived in.
struct SortedValueForm {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, Value& out) {
    return Form<Value>::read(source, out);
  }
  static void write(Writer& writer, const Value& value) { writer.value_sorted(value); }
};

// Whether writing a T can fail.
template <class T>
inline constexpr bool kWriteCanFail = detail::can_fail<T>();

// What writing a T gives back: WriteResult where it can fail, else nothing.
template <class T>
using WriteReturn = std::conditional_t<kWriteCanFail<T>, WriteResult, void>;

// Any value: by its table, as its type is written, or by its own write_json.
template <class T>
WriteReturn<T> write_value(Writer& writer, const T& value) {
  if constexpr (kWriteCanFail<T>) {
    return detail::write_any(writer, value);
  } else {
    (void)detail::write_any(writer, value);
  }
}

template <HasRecordTable R>
WriteReturn<R> write_record(Writer& writer, const R& record) {
  return write_value(writer, record);
}

// A value as text in the layout; no partial text is handed out on failure.
template <class T>
[[nodiscard]] std::expected<std::string, WriteError> record_text(const T& value, Layout layout) {
  Writer writer(layout);
  if (auto written = detail::write_any(writer, value); !written) return std::unexpected(std::move(written).error());
  return std::move(writer).take();
}

// The compact text of a value that cannot fail to be written.
template <class T>
  requires(!kWriteCanFail<T>)
std::string compact_text(const T& value) {
  Writer writer(Layout::compact);
  write_value(writer, value);
  return std::move(writer).take();
}

}  // namespace osmirapdf::json
