#pragma once

// A change to one stored property where absent, null and a value mean three things:
// leave what is there, remove it, or replace it. An optional would merge the first
// two, which is exactly the distinction an edit must keep.

#include <optional>
#include <utility>
#include <variant>

namespace osmirapdf::syntax {

template <class T>
class Patch {
 public:
  struct Keep {
    bool operator==(const Keep&) const = default;
  };
  struct Clear {
    bool operator==(const Clear&) const = default;
  };

  Patch() = default;
  static Patch keep() { return Patch(); }
  static Patch clear() { return Patch(Clear{}); }
  static Patch set(T value) { return Patch(std::move(value)); }

  bool is_keep() const { return std::holds_alternative<Keep>(state_); }
  bool is_clear() const { return std::holds_alternative<Clear>(state_); }
  bool is_set() const { return std::holds_alternative<T>(state_); }
  // The new value; only when is_set().
  const T& value() const { return std::get<T>(state_); }
  T& value() { return std::get<T>(state_); }

  // What the property holds after the patch, given what it held before.
  std::optional<T> applied_to(std::optional<T> current) const {
    if (is_keep()) return current;
    if (is_clear()) return std::nullopt;
    return value();
  }

  friend bool operator==(const Patch&, const Patch&) = default;

 private:
  explicit Patch(Clear clear) : state_(clear) {}
  explicit Patch(T value) : state_(std::move(value)) {}

  std::variant<Keep, Clear, T> state_;
};

}  // namespace osmirapdf::syntax
