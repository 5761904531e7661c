/*
 * Reads a command's text and byte arguments out of its JSON call, and words the error for a state
 * that is not registered. Each reader returns either the value or a CommandFailure, so a refused
 * argument ends in an error answer.
 */
#include "osmirapdf/desktop/commands/command_binding.hpp"

#include <fmt/format.h>

namespace osmirapdf::desktop {

std::string missing_state_text(std::string_view type_name) {
  return fmt::format("the {} state is not registered", type_name);
}

namespace detail {

ParamResult<std::string_view> read_param(const CommandCall& call, const StateRegistry&,
                                         const ArgParam<std::string_view>& param) {
  const json::Value* value = call.args.find(param.key);
  // The returned view points into the call's own arguments, so it must not be kept longer than
  // they are.
  if (const json::Text* text = value != nullptr ? value->as_text() : nullptr) return text->view();
  // Not a text: every refusal worded as the text reader words it, which copies nothing
  // when it refuses.
  auto refused = read_arg<std::string>(call.args, param.key, call.name);
  if (!refused) return std::unexpected(CommandFailure(std::move(refused).error()));
  return std::unexpected(CommandFailure(invalid_args(param.key, call.name, "expected a string")));
}

ParamResult<ByteArg> read_param(const CommandCall& call, const StateRegistry&,
                                const ArgParam<std::span<const std::uint8_t>>& param) {
  ByteArg bytes;
  auto view = read_bytes_arg(call.args, param.key, call.name, bytes.storage);
  if (!view) return std::unexpected(CommandFailure(std::move(view).error()));
  // The reader was given this result's own storage to work in, so view and storage leave together
  // in one ByteArg.
  bytes.view = *view;
  return bytes;
}

}  // namespace detail
}  // namespace osmirapdf::desktop
