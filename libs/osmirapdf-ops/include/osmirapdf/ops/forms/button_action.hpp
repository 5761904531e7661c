#pragma once

// What a push button shows and does: its caption in each widget's /MK and its reset
// or submit action in each widget's /A.

#include <expected>
#include <span>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/forms/field_records.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

syntax::Dictionary button_action_dict(const ButtonAction& action);

// A submit address must be an absolute http or https URL; a reset always passes.
[[nodiscard]] std::expected<void, OpError> check_submit_url(const ButtonAction& action);

// The record's caption and action set or removed on each widget, in order; neither
// given writes nothing.
[[nodiscard]] std::expected<void, OpError> write_button_caption_and_action(cos::ObjectStore& store,
                                                                           const UpdateFieldDef& change,
                                                                           std::span<const syntax::ObjectId> widgets);

}  // namespace osmirapdf::ops
