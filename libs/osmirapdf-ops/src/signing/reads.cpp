/*
 * Derives facts about a Sign operation from its arguments: an existing field is reported by its
 * element id, while a field still to be made becomes an op target with its name and category.
 */
#include "osmirapdf/ops/signing/reads.hpp"

#include "osmirapdf/ops/change/category.hpp"

namespace osmirapdf::ops {

std::vector<ElementId> fields_named(const Sign& args) {
  if (const auto* field = std::get_if<sign_target::Field>(&args.target)) return {field->field};
  return {};
}

bool certifies(const Sign& args) { return args.params.certify.has_value(); }

// Signing an existing field is plain sign; a new field's category comes from its name and its
// single widget rectangle.
ChangeCategory op_category(const Sign& args) {
  const auto* made = std::get_if<sign_target::NewField>(&args.target);
  if (made == nullptr) return ChangeCategory::sign;
  const model::Rect widget{made->rect.x0, made->rect.y0, made->rect.x1, made->rect.y1};
  return signature_category(made->name, {&widget, 1});
}

std::vector<OpTarget> op_targets(const Sign& args) {
  const auto* made = std::get_if<sign_target::NewField>(&args.target);
  if (made == nullptr) return {};
  return {{.names = {made->name}, .category = op_category(args)}};
}

}  // namespace osmirapdf::ops
