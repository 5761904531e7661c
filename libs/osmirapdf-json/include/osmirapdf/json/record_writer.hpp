#pragma once

// The writing side of the record tables: a record with a table is written as an
// object with its keys in declaration order, from the same table that reads it, so a
// record's reader and writer cannot drift apart. A member of a type without a table
// is written by its own `write_json(Writer&, const T&)`, found by argument-dependent
// lookup; an absent optional member is written as null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::json {

template <HasRecordTable R>
void write_record(Writer& writer, const R& record);

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

}  // namespace detail

template <class T>
void write_member_value(Writer& writer, const T& value) {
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
  } else if constexpr (detail::IsOptional<T>::value) {
    if (value) {
      write_member_value(writer, *value);
    } else {
      writer.null();
    }
  } else if constexpr (detail::IsVector<T>::value) {
    writer.begin_array();
    for (const auto& element : value) write_member_value(writer, element);
    writer.end_array();
  } else if constexpr (std::is_enum_v<T> && HasEnumTable<T>) {
    static constexpr auto table = json_enum(Tag<T>{});
    writer.string(table.name(value));
  } else if constexpr (HasRecordTable<T>) {
    write_record(writer, value);
  } else {
    write_json(writer, value);
  }
}

template <HasRecordTable R>
void write_record(Writer& writer, const R& record) {
  constexpr auto& table = detail::kRecordTable<R>;
  static_assert(!table.has_flattened(), "a flattened member has no key to write under");
  writer.begin_object();
  std::apply(
      [&](const auto&... field) {
        ((writer.key(field.key), write_member_value(writer, record.*field.member)), ...);
      },
      table.fields);
  writer.end_object();
}

}  // namespace osmirapdf::json
