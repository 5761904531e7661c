#pragma once

// Small steps shared by the streaming writers of both programs: the values that
// have a form of their own (an enumeration's name, an optional as null) written
// in one call. Records with a table are written by record_writer.hpp instead.

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::json {

// What a writer that can fail gives back; the whole record fails with the error.
using WriteResult = std::expected<void, WriteError>;

// An enumeration as its name from its one table.
template <HasEnumTable E>
  requires std::is_enum_v<E>
void write_enum(Writer& writer, E value) {
  static constexpr auto table = json_enum(Tag<E>{});
  writer.string(table.name(value));
}

template <HasEnumTable E>
  requires std::is_enum_v<E>
void write_enum(Writer& writer, const std::optional<E>& value) {
  if (value) {
    write_enum(writer, *value);
  } else {
    writer.null();
  }
}

inline void write_optional_string(Writer& writer, const std::optional<std::string>& text) {
  if (text) {
    writer.string(*text);
  } else {
    writer.null();
  }
}

template <std::unsigned_integral T>
void write_optional_number(Writer& writer, const std::optional<T>& number) {
  if (number) {
    writer.number(std::uint64_t{*number});
  } else {
    writer.null();
  }
}

template <class T, class F>
void write_array(Writer& writer, const std::vector<T>& items, F&& write_item) {
  writer.begin_array();
  for (const auto& item : items) write_item(writer, item);
  writer.end_array();
}

inline void write_strings(Writer& writer, const std::vector<std::string>& items) {
  write_array(writer, items, [](Writer& w, const std::string& s) { w.string(s); });
}

}  // namespace osmirapdf::json
