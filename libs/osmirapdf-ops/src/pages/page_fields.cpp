/*
 * Finds the form fields that have widgets on a set of changed pages, and gives them either as
 * entries for a change record or as operation targets. The targets are built from the same list,
 * so both forms agree on order and on which fields appear.
 */
#include "osmirapdf/ops/pages/page_fields.hpp"

#include <set>

#include "osmirapdf/model/annotations.hpp"

namespace osmirapdf::ops {

std::expected<std::vector<FieldOnChangedPage>, OpError> list_page_fields(
    const cos::Reader& reader, std::span<const records::ElementId> pages, PageChangeReason reason) {
  std::set<syntax::ObjectId> seen;
  std::vector<FieldOnChangedPage> fields;
  for (const records::ElementId& page : pages) {
    auto widgets = model::page_widgets(reader, page);
    if (!widgets) return std::unexpected(OpError(std::move(widgets.error())));
    for (const model::WidgetLink& widget : *widgets) {
      const syntax::ObjectId field{widget.field_number, widget.field_generation};
      // A field may have several widgets, such as a radio group spread over two pages. It is
      // listed once, at the first widget met in the order of the given pages.
      if (!seen.insert(field).second) continue;
      fields.push_back(FieldOnChangedPage{
          .field = ElementId::of_object(records::IdKind::Field, field), .reason = reason, .detail = 4});
    }
  }
  return fields;
}

std::expected<std::vector<OpTarget>, OpError> page_field_targets(
    const cos::Reader& reader, std::span<const records::ElementId> pages, PageChangeReason reason) {
  auto fields = list_page_fields(reader, pages, reason);
  if (!fields) return std::unexpected(std::move(fields.error()));
  std::vector<OpTarget> targets;
  targets.reserve(fields->size());
  // The widget stays unset because one entry can stand for several widgets of the same field.
  for (FieldOnChangedPage& entry : *fields)
    targets.push_back(OpTarget{.names = {},
                               .field = std::move(entry.field),
                               .widget = std::nullopt,
                               .category = ChangeCategory::pages,
                               .page_change = reason});
  return targets;
}

}  // namespace osmirapdf::ops
