#include "osmirapdf/ops/forms/reads.hpp"

#include <utility>

#include "osmirapdf/model/element_id.hpp"

namespace osmirapdf::ops {

std::optional<ElementId> field_id_argument(const json::Value* value) {
  const json::Text* text = value != nullptr ? value->as_text() : nullptr;
  if (text == nullptr) return std::nullopt;
  auto id = model::parse_field_id(text->view());
  if (!id) return std::nullopt;
  return std::move(*id);
}

std::vector<ElementId> fields_named(const SetFieldValueArgs& args) { return {args.field}; }
std::vector<ElementId> fields_named(const SetFieldHiddenArgs& args) { return {args.field}; }
std::vector<ElementId> fields_named(const FlattenFormArgs& args) { return args.fields; }

}  // namespace osmirapdf::ops
