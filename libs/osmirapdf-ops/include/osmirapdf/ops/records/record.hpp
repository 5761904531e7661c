#pragma once

// The tables of operation argument records, over the JSON layer's record tables.
// An argument record refuses keys it does not know. A field that may be absent is
// `defaulted`, never `optional`: an optional field may be left out of an object but
// still takes its place in the positional array, which the log's rules do not have;
// a defaulted field may also be left off the end of the array. A table holding an
// optional field does not compile.
//
//   constexpr auto json_record(json::Tag<MovePages>) {
//     return args_record<MovePages>("MovePages", json::required("pages", &MovePages::pages),
//                                   json::required("to", &MovePages::to));
//   }

#include <string_view>

#include "osmirapdf/json/record.hpp"

namespace osmirapdf::ops {

namespace detail {

template <class... Fs>
constexpr void refuse_optional(const Fs&... fields) {
  if (((fields.presence == json::Presence::optional) || ...)) {
    throw "a field of an operation record that may be absent is defaulted, not optional";
  }
}

}  // namespace detail

// A record of an operation's arguments, or of a record nested in them.
template <class R, class... Fs>
constexpr auto args_record(std::string_view name, Fs... fields) {
  detail::refuse_optional(fields...);
  return json::record<R>(name, {.refuse_unknown = true}, fields...);
}

// A struct variant of a tagged enum inside the arguments, named "E::V".
template <class R, class... Fs>
constexpr auto variant_record(std::string_view name, Fs... fields) {
  detail::refuse_optional(fields...);
  return json::record<R>(name, {.refuse_unknown = true, .variant = true}, fields...);
}

// A record whose keys beyond its own are skipped, value and all.
template <class R, class... Fs>
constexpr auto lenient_record(std::string_view name, Fs... fields) {
  detail::refuse_optional(fields...);
  return json::record<R>(name, {}, fields...);
}

}  // namespace osmirapdf::ops

namespace osmirapdf::ops {

// A record that carries secrets: no string met inside it, nor an unknown key or
// name, is quoted in a refusal.
template <class R, class... Fs>
constexpr auto secret_record(std::string_view name, Fs... fields) {
  detail::refuse_optional(fields...);
  return json::record<R>(name, {.refuse_unknown = true, .secret = true}, fields...);
}

}  // namespace osmirapdf::ops
