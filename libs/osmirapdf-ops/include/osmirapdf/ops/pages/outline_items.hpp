#pragma once

// What the outline operations share: finding the item an operation acts on, an
// item's colour and font style, the errors of placing an item, and writing the
// edited outline back with what the edit report says of it.

#include <expected>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/outline_edit.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/outline.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The item's own object; unknown-outline-item when the outline lacks it,
// direct-outline-item when it is written inside another object (both carrying it).
[[nodiscard]] std::expected<syntax::ObjectId, OpError> outline_target(const model::EditableOutline& outline,
                                                                      const records::ElementId& item);

// C from the colour (each byte / 255 to four decimals, 0 and 1 as integers), or no C;
// F's two low bits from italic (1) and bold (2), its other bits kept, no F when 0.
void write_outline_style(const OutlineStyle& style, syntax::Dictionary& item);

// unknown-outline-item or outline-not-a-sibling, carrying the item concerned.
OpError outline_position_error(const model::OutlineEditError& error);

// outline-move-into-itself, carrying the moved item.
OpError outline_move_into_itself(const records::ElementId& item);

// The record with outline_repaired set when loading found the outline in need of
// repair, after the outline was written back; or the write's error.
[[nodiscard]] ExecuteResult commit_outline_edit(cos::ObjectStore& store, model::EditableOutline& outline,
                                                OpChangeRecord record);

}  // namespace osmirapdf::ops
