#pragma once

// The JSON value tree of both programs. Strings live in wiped storage without a
// small-string buffer: passwords travel through command arguments and operation
// logs, and no copy of one may outlive its value in freed memory.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::json {

// A JSON string's text (escapes resolved), held in wiped heap storage.
class Text {
 public:
  using Storage = std::vector<char, syntax::WipingAllocator<char>>;

  Text() = default;
  explicit Text(std::string_view text) : bytes_(text.begin(), text.end()) {}

  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  Storage& storage() { return bytes_; }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) {
    return a.view() <=> b.view();
  }

 private:
  Storage bytes_;
};

class Value;
struct Member;
using Array = std::vector<Value>;
// Entries in the order the parse left them: text order with repeats, or ascending
// key bytes with the last repeat kept (see ParseOptions).
using Object = std::vector<Member>;

enum class Kind { null, boolean, number, string, array, object };

class Value {
 public:
  using Variant =
      std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, Text, Array, Object>;

  // Defined below Member, which must be complete first.
  Value();
  Value(std::nullptr_t);
  Value(bool value);
  Value(std::uint64_t value);
  Value(std::int64_t value);
  Value(double value);
  Value(Text value);
  Value(Array value);
  Value(Object value);
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  Kind kind() const;
  const Variant& data() const { return data_; }
  Variant& data() { return data_; }

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data_); }
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const std::uint64_t* as_uint() const { return std::get_if<std::uint64_t>(&data_); }
  const std::int64_t* as_int() const { return std::get_if<std::int64_t>(&data_); }
  const double* as_double() const { return std::get_if<double>(&data_); }
  const Text* as_text() const { return std::get_if<Text>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  Array* as_array() { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }
  Object* as_object() { return std::get_if<Object>(&data_); }

  // The value of the first entry with this key; null when this is not an object or
  // has no such key.
  const Value* find(std::string_view key) const;

  // Equal kinds, numbers in the same form, objects entry by entry in order.
  friend bool operator==(const Value& a, const Value& b);

 private:
  Variant data_;
};

struct Member {
  Text key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() : data_(nullptr) {}
inline Value::Value(std::nullptr_t) : data_(nullptr) {}
inline Value::Value(bool value) : data_(value) {}
inline Value::Value(std::uint64_t value) : data_(value) {}
inline Value::Value(std::int64_t value) : data_(value) {}
inline Value::Value(double value) : data_(value) {}
inline Value::Value(Text value) : data_(std::move(value)) {}
inline Value::Value(Array value) : data_(std::move(value)) {}
inline Value::Value(Object value) : data_(std::move(value)) {}
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

}  // namespace osmirapdf::json
