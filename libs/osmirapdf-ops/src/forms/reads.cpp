/*
 * Tells the change machinery what each form operation touches before it is applied. Operations on
 * existing fields and widgets are identified by id, while new names are reported as text. Creating
 * a field also gets a category, which depends on whether it is an invisible signature.
 */
#include "osmirapdf/ops/forms/reads.hpp"

#include "osmirapdf/ops/change/category.hpp"

namespace osmirapdf::ops {

std::vector<ElementId> fields_named(const SetFieldValueArgs& args) { return {args.field}; }
std::vector<ElementId> fields_named(const SetFieldHiddenArgs& args) { return {args.field}; }
std::vector<ElementId> fields_named(const FlattenFormArgs& args) { return args.fields; }

bool is_invisible_signature(std::string_view name, const std::vector<WidgetSpec>& widgets) {
  std::vector<model::Rect> rects;
  rects.reserve(widgets.size());
  for (const WidgetSpec& widget : widgets) {
    rects.push_back({widget.rect.x0, widget.rect.y0, widget.rect.x1, widget.rect.y1});
  }
  // Passing rectangles instead of widgets selects the other overload; handing on widgets would
  // call this function again without end.
  return is_invisible_signature(name, rects);
}

ChangeCategory op_category(const CreateField& args) {
  const bool signature = std::holds_alternative<field_spec::Signature>(args.kind);
  // A signature field with a visible widget counts as structure, like any other kind of field.
  return signature && is_invisible_signature(args.name, args.widgets) ? ChangeCategory::sign
                                                                       : ChangeCategory::structure;
}

std::vector<OpTarget> op_targets(const CreateField& args) {
  // The field has no id yet, so its name is the one thing to target it by.
  return {{.names = {args.name}, .category = op_category(args)}};
}
std::vector<OpTarget> op_targets(const DeleteField& args) { return {{.field = args.field}}; }
std::vector<OpTarget> op_targets(const UpdateFieldDef& args) { return {{.field = args.field}}; }
std::vector<OpTarget> op_targets(const AddWidget& args) { return {{.field = args.field}}; }
// Carries both the new name and the existing field, as a rename touches the two.
std::vector<OpTarget> op_targets(const RenameField& args) { return {{.names = {args.name}, .field = args.field}}; }
std::vector<OpTarget> op_targets(const MoveWidget& args) { return {{.widget = args.widget}}; }
std::vector<OpTarget> op_targets(const RemoveWidget& args) { return {{.widget = args.widget}}; }

}  // namespace osmirapdf::ops
