#pragma once

// The streaming JSON writer of both programs: records write themselves key by key
// straight into one growing buffer, in the compact layout (answers, event payloads,
// uploads) or the pretty one (stored files: two spaces per level, "key": value, and
// empty containers as [] and {}). No tree is built on the way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/json/value.hpp"

namespace osmirapdf::json {

enum class Layout { compact, pretty };

// A writing failure ("path contains invalid UTF-8 characters"); the whole record
// fails with it.
struct WriteError {
  std::string message;
  friend bool operator==(const WriteError&, const WriteError&) = default;
};

// The number forms every JSON writer uses: the shortest digits that read back as the
// same value in the value's own type, ".0" on whole floats so they read back as
// floats, and null for a value that is not finite. Decimal notation while the leading
// digit's exponent lies in -5..15 (doubles) or -6..12 (floats), else "1e+16",
// "1.5e-7".
void write_json_number(std::string& buffer, double value);
void write_json_number(std::string& buffer, float value);

class Writer {
 public:
  explicit Writer(Layout layout = Layout::compact);
  // Appends to `buffer` rather than to a fresh one.
  Writer(Layout layout, std::string buffer);

  Layout layout() const { return layout_; }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next member's key; its value follows.
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  void number(double value);
  void number(float value);
  // A number already laid out by write_json_number, for writers that reuse the text
  // of a value they met before.
  void number_text(std::string_view text);
  // Any bytes: an ill-formed UTF-8 run is written as one U+FFFD, so the text
  // stays valid JSON whatever the string holds.
  void string(std::string_view text);
  // A parsed value, entries in their stored order.
  void value(const Value& value);
  // A parsed value with the keys of every object in ascending byte order, a key
  // given twice keeping its last value: free JSON written the same whichever order
  // it arrived in.
  void value_sorted(const Value& value);

  const std::string& text() const { return buffer_; }
  std::string take() && { return std::move(buffer_); }

 private:
  // Marks the open container as holding one more entry: whether a comma goes first.
  bool next_entry();
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent();

  Layout layout_;
  std::string buffer_;
  // One entry per open container: whether it holds an entry yet (a byte, not a bit:
  // it is read and set for every value).
  std::vector<std::uint8_t> filled_;
  bool after_key_ = false;
};

}  // namespace osmirapdf::json
