#pragma once

// How the desktop program's records become JSON text. A record R writes itself
// with `write_json(json::Writer&, const R&)`, found by argument-dependent lookup;
// one that holds a path returns std::expected<void, json::WriteError>, since a path
// that is not UTF-8 cannot be written. Answers and event payloads take the compact
// layout, stored files the pretty one.

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {

using WriteResult = std::expected<void, json::WriteError>;

inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";

// A compact writer whose buffer starts with room for a short command answer.
json::Writer reply_writer();

// The text as one JSON string value: how the engine's JSON answers reach the front
// end, escaped as they stand and never parsed.
std::string json_string_text(std::string_view text);

// A path as a JSON string; the whole record fails when it is not UTF-8.
[[nodiscard]] WriteResult write_path(json::Writer& writer, const std::filesystem::path& path);

// The last component of a path as the front end shows it: ill-formed UTF-8
// replaced, empty when there is none.
std::string display_name(const std::filesystem::path& path);

// An enumeration as its name from its one table.
template <json::HasEnumTable E>
void write_enum(json::Writer& writer, E value) {
  static constexpr auto table = json_enum(json::Tag<E>{});
  writer.string(table.name(value));
}

template <json::HasEnumTable E>
void write_enum(json::Writer& writer, const std::optional<E>& value) {
  if (value) {
    write_enum(writer, *value);
  } else {
    writer.null();
  }
}

inline void write_optional_string(json::Writer& writer, const std::optional<std::string>& text) {
  if (text) {
    writer.string(*text);
  } else {
    writer.null();
  }
}

template <std::unsigned_integral T>
void write_optional_number(json::Writer& writer, const std::optional<T>& number) {
  if (number) {
    writer.number(std::uint64_t{*number});
  } else {
    writer.null();
  }
}

template <class T, class F>
void write_array(json::Writer& writer, const std::vector<T>& items, F&& write_item) {
  writer.begin_array();
  for (const auto& item : items) write_item(writer, item);
  writer.end_array();
}

inline void write_strings(json::Writer& writer, const std::vector<std::string>& items) {
  write_array(writer, items, [](json::Writer& w, const std::string& s) { w.string(s); });
}

template <class T>
concept FallibleRecord = requires(json::Writer& writer, const T& record) {
  { write_json(writer, record) } -> std::same_as<WriteResult>;
};

// A record as text in the layout; no partial text is handed out on failure.
template <class T>
[[nodiscard]] std::expected<std::string, json::WriteError> record_text(const T& record,
                                                                       json::Layout layout) {
  json::Writer writer(layout);
  if constexpr (FallibleRecord<T>) {
    if (auto written = write_json(writer, record); !written) return std::unexpected(written.error());
  } else {
    write_json(writer, record);
  }
  return std::move(writer).take();
}

// The compact text of a record that cannot fail to be written.
template <class T>
  requires(!FallibleRecord<T>)
std::string compact_text(const T& record) {
  json::Writer writer(json::Layout::compact);
  write_json(writer, record);
  return std::move(writer).take();
}

// A list answer: an array of records in their order.
template <class T>
  requires(!FallibleRecord<T>)
std::string compact_list(const std::vector<T>& records) {
  json::Writer writer(json::Layout::compact);
  write_array(writer, records, [](json::Writer& w, const T& r) { write_json(w, r); });
  return std::move(writer).take();
}

}  // namespace osmirapdf::desktop
