#pragma once

// The arguments of a command the front end invokes: one JSON object whose keys are
// the arguments' names in lower camel case, or raw bytes where the call sent a bytes
// payload. Every argument is read through read_arg, so every refusal names the key
// and the command the same way; the shell rejects the call with that text as a JSON
// string, before the command runs.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "osmirapdf/json/read.hpp"
#include "osmirapdf/json/value.hpp"

namespace osmirapdf::desktop {

class CommandArgs {
 public:
  // The parsed argument object.
  explicit CommandArgs(json::Value object) : object_(std::move(object)) {}
  // A call that carried raw bytes rather than an argument object.
  static CommandArgs bytes_payload(std::vector<std::uint8_t> bytes = {}) { return CommandArgs(std::move(bytes)); }
  // An argument object with the argument `key` given as raw bytes beside it, as the page
  // sends a typed array: read through read_bytes_arg, never copied into the object.
  static CommandArgs with_bytes(json::Value object, std::string key, std::vector<std::uint8_t> bytes) {
    CommandArgs args(std::move(object));
    args.bytes_key_ = std::move(key);
    args.payload_ = std::move(bytes);
    return args;
  }

  // The argument object's text, parsed keeping every entry as written, so that a
  // record given a key twice can refuse it. The refusal is the parser's own.
  [[nodiscard]] static json::ReadResult<CommandArgs> parse(std::string_view text);

  bool is_bytes() const { return bytes_; }
  // The raw bytes of a bytes payload; empty for an argument object.
  const std::vector<std::uint8_t>& payload() const { return payload_; }
  // The value under the key; null when absent (or for a bytes payload).
  const json::Value* find(std::string_view key) const;
  // The bytes given beside the object under this key; null for any other key.
  const std::vector<std::uint8_t>* attached(std::string_view key) const {
    return !bytes_ && !bytes_key_.empty() && key == bytes_key_ ? &payload_ : nullptr;
  }

 private:
  explicit CommandArgs(std::vector<std::uint8_t> bytes) : payload_(std::move(bytes)), bytes_(true) {}
  json::Value object_;
  std::vector<std::uint8_t> payload_;
  std::string bytes_key_;
  bool bytes_ = false;
};

// The text the shell rejects the call with.
struct ArgError {
  std::string message;
  friend bool operator==(const ArgError&, const ArgError&) = default;
};

// "invalid args `{key}` for command `{command}`: {reason}"
ArgError invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// The reason of a required argument that is absent.
std::string missing_key_reason(std::string_view key, std::string_view command);
// The reason of a call that sent bytes where an argument object was expected.
std::string bytes_payload_reason(std::string_view key, std::string_view command);

namespace detail {
template <class T>
struct OptionalArg : std::false_type {};
template <class T>
struct OptionalArg<std::optional<T>> : std::true_type {};
}  // namespace detail

// Reads the argument `key` of `command` as T, on the value path. For T a
// std::optional, an absent or null argument is not set; any other T is required.
template <class T>
[[nodiscard]] std::expected<T, ArgError> read_arg(const CommandArgs& args, std::string_view key,
                                                  std::string_view command) {
  if (args.is_bytes()) return std::unexpected(invalid_args(key, command, bytes_payload_reason(key, command)));
  const json::Value* value = args.find(key);
  if (value == nullptr) {
    if constexpr (detail::OptionalArg<T>::value) {
      return T{};
    } else {
      return std::unexpected(invalid_args(key, command, missing_key_reason(key, command)));
    }
  }
  auto read = json::read_value<T>(*value);
  if (!read) return std::unexpected(invalid_args(key, command, read.error().message));
  return std::move(*read);
}

// Reads the bytes argument `key` of `command`: the bytes given beside the object, or a
// JSON array of numbers 0 to 255 under the key, which is read into `storage`. The view
// lives as long as the call's arguments and `storage`.
[[nodiscard]] std::expected<std::span<const std::uint8_t>, ArgError> read_bytes_arg(
    const CommandArgs& args, std::string_view key, std::string_view command, std::vector<std::uint8_t>& storage);

}  // namespace osmirapdf::desktop
