/*
 * Maps the name of a lock action to its value, and answers an unknown name with an error that
 * lists the accepted ones.
 */
#include "osmirapdf/ops/forms/sign_records.hpp"

#include <fmt/format.h>

namespace osmirapdf::ops {

std::expected<LockAction, std::string> read_lock_action(std::string name) {
  if (auto action = model::lock_action_from_name(name)) return *action;
  return std::unexpected(fmt::format("unknown lock action `{}`, expected one of all, include, exclude", name));
}

}  // namespace osmirapdf::ops
