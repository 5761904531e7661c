/*
 * Support code for edits of the document outline: it resolves an item's ID to an object, writes an
 * item's colour and text style into its dictionary, words the failures as OpErrors, and writes the
 * edited outline back to the store. Failures carry the ID of the item they concern, and the commit
 * fills in the change record handed back to the caller.
 */
#include "osmirapdf/ops/pages/outline_items.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "osmirapdf/model/element_id.hpp"

namespace osmirapdf::ops {

namespace {

// Scales 0 to 255 down to 0 to 1 with four decimals: 128 becomes 0.502 and 1 becomes 0.0039. The
// two ends, 0 and 255, are stored as the integers 0 and 1.
syntax::Object colour_component(std::uint8_t byte) {
  const double rounded = std::round(static_cast<double>(byte) / 255.0 * 10000.0) / 10000.0;
  if (rounded == 0.0 || rounded == 1.0) return syntax::Object(static_cast<std::int64_t>(rounded));
  return syntax::Object(rounded);
}

}  // namespace

std::expected<syntax::ObjectId, OpError> outline_target(const model::EditableOutline& outline,
                                                        const records::ElementId& item) {
  const auto found = model::find_outline_item(outline.nodes, item);
  const std::string text = model::element_id_text(item);
  if (!found)
    return std::unexpected(
        OpError(OpError::Kind::UnknownOutlineItem, fmt::format("the outline has no item {}", text), item));
  const auto object = item.holder_object();
  // A path means the ID names something inside its holder object, so there is no object number
  // that stands for the item alone.
  if (!item.path.empty() || !object)
    return std::unexpected(OpError(OpError::Kind::DirectOutlineItem,
                                   fmt::format("outline item {} is not an object of its own", text), item));
  return *object;
}

void write_outline_style(const OutlineStyle& style, syntax::Dictionary& item) {
  if (style.color) {
    const Rgb& rgb = *style.color;
    syntax::dict_set_object(item, "C",
                            syntax::Object(syntax::Array{colour_component(rgb.red), colour_component(rgb.green),
                                                         colour_component(rgb.blue)}));
  } else {
    // Without a C entry a viewer falls back to the default colour, black.
    syntax::dict_remove(item, "C");
  }
  const auto current = syntax::dict_get_int(item, "F");
  // Only the two lowest bits, italic and bold, are replaced. With F at 7 and a style that is just
  // bold, 7 becomes 4 and then 6, so the higher bit survives.
  std::int64_t flags = current ? (*current & ~std::int64_t{3}) : 0;
  if (style.italic) flags |= 1;
  if (style.bold) flags |= 2;
  // Zero is the default for F, so the entry is dropped rather than written.
  if (flags == 0)
    syntax::dict_remove(item, "F");
  else
    syntax::dict_set_int(item, "F", flags);
}

OpError outline_position_error(const model::OutlineEditError& error) {
  const std::string text = model::element_id_text(error.id);
  if (error.kind == model::OutlineEditError::Kind::NotASibling)
    return OpError(OpError::Kind::OutlineNotASibling,
                   fmt::format("outline item {} is not a child of the parent named", text), error.id);
  return OpError(OpError::Kind::UnknownOutlineItem, fmt::format("the outline has no item {}", text), error.id);
}

OpError outline_move_into_itself(const records::ElementId& item) {
  return OpError(OpError::Kind::OutlineMoveIntoItself,
                 fmt::format("outline item {} cannot move into itself", model::element_id_text(item)), item);
}

ExecuteResult commit_outline_edit(cos::ObjectStore& store, model::EditableOutline& outline, OpChangeRecord record) {
  record.outline_repaired = outline.needs_repair;
  // The record reaches the caller only when the write succeeded; otherwise the write's error takes
  // its place.
  if (auto written = model::write_outline(outline, store); !written)
    return std::unexpected(OpError(std::move(written.error())));
  return record;
}

}  // namespace osmirapdf::ops
