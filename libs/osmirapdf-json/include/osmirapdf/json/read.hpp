#pragma once

// Reading a whole JSON text, or a parsed value, into a type through its form.

#include <optional>
#include <string_view>
#include <utility>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/json/read_error.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/text_source.hpp"
#include "osmirapdf/json/tree_source.hpp"

namespace osmirapdf::json {

// The text must hold exactly one value, with only whitespace around it. The refusal
// ends with the line and column where reading stopped.
template <class T>
[[nodiscard]] ReadResult<T> read_text(std::string_view text) {
  TextSource source(text);
  T out{};
  if (auto read = Form<T>::read(source, out); !read) {
    return std::unexpected(source.positioned(std::move(read).error()));
  }
  if (auto end = source.finish(); !end) return std::unexpected(source.positioned(std::move(end).error()));
  return out;
}

// The engine's reading of a text without building its tree (see SortedTextSource):
// the value read_value gives of the sorted, last-wins parse, or none where the text
// is not read so; then only the tree tells why, or reads what this refused.
template <class T>
[[nodiscard]] std::optional<T> read_sorted_text(std::string_view text) {
  SortedTextSource source(text);
  std::optional<T> out(std::in_place);
  if (!Form<T>::read(source, *out) || !source.finish()) return std::nullopt;
  return out;
}

template <class T, class Source>
[[nodiscard]] ReadResult<T> read_from(Source& source) {
  T out{};
  OSMIRA_TRY_VOID(Form<T>::read(source, out));
  return out;
}

// The value path: straight from the parsed tree. Given the tree to keep, the
// reader moves its parts into the result instead of copying them.
template <class T>
[[nodiscard]] ReadResult<T> read_value(const Value& value) {
  ValueSource source(value);
  return read_from<T>(source);
}
template <class T>
[[nodiscard]] ReadResult<T> read_value(Value&& value) {
  ValueSource source(std::move(value));
  return read_from<T>(source);
}

// The buffered path: from content captured before its shape was known.
template <class T>
[[nodiscard]] ReadResult<T> read_buffered(const Value& value) {
  BufferedSource source(value);
  return read_from<T>(source);
}
template <class T>
[[nodiscard]] ReadResult<T> read_buffered(Value&& value) {
  BufferedSource source(std::move(value));
  return read_from<T>(source);
}

}  // namespace osmirapdf::json
