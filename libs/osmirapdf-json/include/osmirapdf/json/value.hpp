#pragma once

// The JSON value tree of both programs. Passwords travel through command arguments
// and operation logs, so no copy of a string's bytes may outlive its value in freed
// memory: every buffer that held one, inline or on the heap, is wiped when it is
// given up.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::json {

// A JSON string's text (escapes resolved). Short texts (most keys and names) live
// inside the object, so a parsed tree costs one allocation per container rather
// than one per string; the inline bytes are wiped when the text is destroyed and
// when it is moved away, like the heap block of a longer one when it is freed.
class Text {
 public:
  // For buffers that build a text's bytes before the text exists.
  using Storage = std::vector<char, syntax::WipingAllocator<char>>;
  static constexpr std::size_t kInline = 16;

  Text() noexcept : size_(0) {}
  explicit Text(std::string_view text) : size_(text.size()) {
    char* bytes = local_;
    if (size_ > kInline) bytes = heap_ = new char[size_];
    if (size_ > 0) std::memcpy(bytes, text.data(), size_);
  }
  Text(const Text& other) : Text(other.view()) {}
  Text(Text&& other) noexcept : size_(other.size_) { take(other); }
  Text& operator=(const Text& other) {
    if (this != &other) *this = Text(other.view());
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      release();
      size_ = other.size_;
      take(other);
    }
    return *this;
  }
  ~Text() { release(); }

  std::string_view view() const { return {data(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) {
    return a.view() <=> b.view();
  }

 private:
  const char* data() const { return size_ > kInline ? heap_ : local_; }
  // Takes other's bytes (size_ already copied) and leaves it empty, its inline bytes wiped.
  void take(Text& other) noexcept {
    if (size_ > kInline) {
      heap_ = other.heap_;
    } else if (size_ > 0) {
      std::memcpy(local_, other.local_, size_);
      syntax::secure_wipe(other.local_, size_);
    }
    other.size_ = 0;
  }
  void release() noexcept {
    if (size_ > kInline) {
      syntax::secure_wipe(heap_, size_);
      delete[] heap_;
    } else if (size_ > 0) {
      syntax::secure_wipe(local_, size_);
    }
    size_ = 0;
  }

  std::size_t size_;
  union {
    char local_[kInline];
    char* heap_;
  };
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
