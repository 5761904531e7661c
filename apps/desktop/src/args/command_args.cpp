/*
 * Holds the parsed arguments of one command call and words the errors for arguments that cannot be
 * used. A call carries either a JSON value with keys or a bare bytes payload, and lookups by key
 * work only on the first.
 */
#include "osmirapdf/desktop/args/command_args.hpp"

#include <fmt/format.h>

#include "osmirapdf/json/parse.hpp"

namespace osmirapdf::desktop {

json::ReadResult<CommandArgs> CommandArgs::parse(std::string_view text) {
  auto value = json::parse(text, {.key_order = json::KeyOrder::text});
  // The parser's own error is passed on unchanged.
  if (!value) return std::unexpected(std::move(value).error());
  return CommandArgs(std::move(*value));
}

const json::Value* CommandArgs::find(std::string_view key) const {
  // A bytes payload has no keys, so the result is the same null as for a missing key; the two
  // reasons below keep the cases apart for the reader of the error.
  if (bytes_) return nullptr;
  return object_.find(key);
}

ArgError invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return ArgError{fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason)};
}

std::string missing_key_reason(std::string_view key, std::string_view command) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_reason(std::string_view key, std::string_view command) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

std::expected<std::span<const std::uint8_t>, ArgError> read_bytes_arg(const CommandArgs& args, std::string_view key,
                                                                      std::string_view command,
                                                                      std::vector<std::uint8_t>& storage) {
  // The span points into args here and into storage otherwise, so both have to outlive it. Storage
  // is left untouched on this path.
  if (const std::vector<std::uint8_t>* attached = args.attached(key)) return std::span<const std::uint8_t>(*attached);
  auto read = read_arg<std::vector<std::uint8_t>>(args, key, command);
  if (!read) return std::unexpected(std::move(read).error());
  storage = std::move(*read);
  return std::span<const std::uint8_t>(storage);
}

}  // namespace osmirapdf::desktop
