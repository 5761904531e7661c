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

namespace {

std::vector<ElementId> the_field(const CapturedArgs& args) {
  if (auto id = field_id_argument(captured_argument(args, "field", 0))) return {std::move(*id)};
  return {};
}

}  // namespace

std::vector<ElementId> fields_named(const CapturedOf<OpKind::SetFieldValue>& args) { return the_field(args); }
std::vector<ElementId> fields_named(const CapturedOf<OpKind::SetFieldHidden>& args) { return the_field(args); }

std::vector<ElementId> fields_named(const CapturedOf<OpKind::FlattenForm>& args) {
  std::vector<ElementId> fields;
  const json::Value* list = captured_argument(args, "fields", 0);
  if (list == nullptr || list->as_array() == nullptr) return fields;
  for (const json::Value& entry : *list->as_array()) {
    if (auto id = field_id_argument(&entry)) fields.push_back(std::move(*id));
  }
  return fields;
}

}  // namespace osmirapdf::ops
