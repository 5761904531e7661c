#pragma once

// A refusal of a JSON reader: one text, built from the fixed templates of
// messages.hpp. Text readers end it with " at line L column C"; readers of an
// already parsed value add no position.

#include <expected>
#include <string>

namespace osmirapdf::json {

struct ReadError {
  std::string message;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

}  // namespace osmirapdf::json
