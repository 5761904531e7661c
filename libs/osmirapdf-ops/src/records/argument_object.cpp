/*
 * Checks a JSON argument object against a closed list of keys, looks up its members and words the
 * refusals that argument readers share.
 */
#include "osmirapdf/ops/records/argument_object.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "osmirapdf/ops/records/forms.hpp"

namespace osmirapdf::ops {

std::string one_of_names(std::span<const std::string_view> names) {
  std::string text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    fmt::format_to(std::back_inserter(text), "`{}`", names[i]);
  }
  return text;
}

std::string argument_type_error(const json::Value& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json_type_name(value), expected);
}

std::expected<const json::Object*, std::string> check_argument_object(const json::Value& value,
                                                                      std::string_view description,
                                                                      std::span<const std::string_view> keys) {
  const json::Object* object = value.as_object();
  // A JSON null is refused here like any other non-object, so a caller that gives null a meaning
  // must test for it first.
  if (object == nullptr) return std::unexpected(argument_type_error(value, description));
  std::optional<std::string_view> first;
  for (const json::Member& member : *object) {
    const std::string_view key = member.key.view();
    if (std::ranges::find(keys, key) != keys.end()) continue;
    // Keeps the smallest unknown key by byte order, so the message doesn't depend on member order:
    // with `zoo` and `bar` both unknown, `bar` is named.
    if (!first || key < *first) first = key;
  }
  if (!first) return object;
  return std::unexpected(fmt::format("unknown field `{}`, expected {}", *first, one_of_names(keys)));
}

const json::Value* argument_member(const json::Object& object, std::string_view key) {
  const json::Value* found = nullptr;
  for (const json::Member& entry : object) {
    // There is no early exit, so the last of several members with the same key wins. The pointer
    // leads into `object` and is valid only as long as that is.
    if (entry.key.view() == key) found = &entry.value;
  }
  return found;
}

}  // namespace osmirapdf::ops
