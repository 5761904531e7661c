#pragma once

// Binding a command's body to its row: the body's parameters are listed in its own
// order, each either injected (the calling window, a process-wide state object by
// its type) or a JSON argument read by its key through read_arg. They are read in
// that order and the first that cannot be read answers the call; the body runs only
// with all of them. Injected parameters are never read from the argument object.
//
//   table.add("page_text", bind_command(registry, page_text, calling_window,
//                                       injected<EngineClient>, arg<DocId>("doc"), arg<std::uint32_t>("index")));

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "osmirapdf/desktop/args/command_args.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"

namespace osmirapdf::desktop {

// A JSON argument under `key`, read as T (std::optional<T>: absent or null is none).
// T = std::string_view is a view of the argument's own text, which lives as long as
// the call and is wiped when the call is released: the form for passwords.
template <class T>
struct ArgParam {
  std::string_view key;
};
template <class T>
constexpr ArgParam<T> arg(std::string_view key) {
  return {key};
}

// The value of a bytes argument, arg<std::span<const std::uint8_t>>(key): a view of the
// bytes the page sent beside the call, or of those read from a JSON array of numbers.
struct ByteArg {
  std::span<const std::uint8_t> view;
  std::vector<std::uint8_t> storage;  // what the view shows when it was read from JSON
  operator std::span<const std::uint8_t>() const { return view; }
};

struct WindowParam {};
// The calling window's label.
inline constexpr WindowParam calling_window{};

template <class S>
struct StateParam {};
// The process-wide state object of type S.
template <class S>
inline constexpr StateParam<S> injected{};

// The text of an internal failure when a state object a command needs is missing.
std::string missing_state_text(std::string_view type_name);

namespace detail {

template <class T>
using ParamResult = std::expected<T, CommandFailure>;

template <class T>
ParamResult<T> read_param(const CommandCall& call, const StateRegistry&, const ArgParam<T>& param) {
  auto value = read_arg<T>(call.args, param.key, call.name);
  if (!value) return std::unexpected(CommandFailure(std::move(value).error()));
  return std::move(*value);
}

ParamResult<std::string_view> read_param(const CommandCall& call, const StateRegistry&,
                                         const ArgParam<std::string_view>& param);

ParamResult<ByteArg> read_param(const CommandCall& call, const StateRegistry&,
                                const ArgParam<std::span<const std::uint8_t>>& param);

inline ParamResult<std::string_view> read_param(const CommandCall& call, const StateRegistry&, WindowParam) {
  return call.window;
}

template <class S>
ParamResult<std::reference_wrapper<S>> read_param(const CommandCall&, const StateRegistry& registry, StateParam<S>) {
  if (S* found = registry.try_state<S>()) return std::ref(*found);
  return std::unexpected(CommandFailure(desktop_error::Internal{missing_state_text(type_display_name(typeid(S)))}));
}

// A body gives its answer text, or its answer text or its error.
inline CommandAnswer to_answer(CommandAnswer answer) { return answer; }
inline CommandAnswer to_answer(std::expected<std::string, DesktopError> answer) {
  if (!answer) return std::unexpected(CommandFailure(std::move(answer).error()));
  return std::move(*answer);
}

template <class P>
using ParamValue = typename decltype(read_param(std::declval<const CommandCall&>(),
                                                std::declval<const StateRegistry&>(),
                                                std::declval<const P&>()))::value_type;

// One flat function per row rather than a chain of one per parameter: a table of rows
// instantiates this once each, which keeps the desktop core's compile down.
template <class F, std::size_t... I, class... P>
CommandAnswer call_in_order(const CommandCall& call, const StateRegistry& registry, const F& body,
                            std::index_sequence<I...>, const P&... params) {
  std::tuple<std::optional<ParamValue<P>>...> values;
  std::optional<CommandFailure> failure;
  [[maybe_unused]] const auto read = [&]<std::size_t J>(std::integral_constant<std::size_t, J>, const auto& param) {
    auto value = read_param(call, registry, param);
    if (!value) {
      failure.emplace(std::move(value).error());
      return false;
    }
    std::get<J>(values).emplace(std::move(*value));
    return true;
  };
  if (!(true && ... && read(std::integral_constant<std::size_t, I>{}, params))) {
    return std::unexpected(std::move(*failure));
  }
  return to_answer(body(std::move(*std::get<I>(values))...));
}

}  // namespace detail

// The handler of a row: reads the parameters in order, then runs the body with them.
// The registry outlives the table.
template <class F, class... P>
CommandHandler bind_command(const StateRegistry& registry, F body, P... params) {
  return [&registry, body = std::move(body), params...](const CommandCall& call) -> CommandAnswer {
    return detail::call_in_order(call, registry, body, std::index_sequence_for<P...>{}, params...);
  };
}

}  // namespace osmirapdf::desktop
