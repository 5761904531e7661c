#pragma once

// A new field worked out before anything is written: its flags, the on states of its
// buttons, its options and values as they will be stored, and whether each widget
// state can be drawn; then everything of it written, field and widgets, links,
// fonts and the signature entries. The executor checks the record first.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/build/appearance/annotation.hpp"
#include "osmirapdf/build/appearance/widget.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/forms/appearance.hpp"
#include "osmirapdf/ops/forms/field_definition.hpp"
#include "osmirapdf/ops/forms/field_names.hpp"
#include "osmirapdf/ops/forms/field_records.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct PreparedField {
  model::FieldKind kind = model::FieldKind::Text;
  std::uint32_t ff = 0;  // the kind's own bits with the record's flags
  // One on state per widget, in widget order: check boxes and radio groups only.
  std::vector<std::string> state_names;
  // A button /Opt, one text string per widget, when the exports cannot name states.
  std::optional<syntax::Array> button_opt;
  std::vector<OptionPair> options;
  std::string value_display;
  std::vector<std::size_t> selected_indices;  // list boxes, in the order the values came
  std::optional<std::string> selected_state;
  std::optional<syntax::Object> value;
  std::optional<syntax::Object> default_value;
  std::optional<std::uint32_t> max_len;
  bool pdfa = false;
  build::ColourModel colour_model = build::ColourModel::Keep;
  CreateField record;
};

// One value as the new field stores it; none for a value that stores nothing.
struct ConvertedValue {
  syntax::Object object;
  std::string display;
  std::vector<std::size_t> indices;
  std::optional<std::string> state;
};

model::FieldKind kind_of(const FieldSpec& spec);

// invalid-op when two radio buttons would share an on state, field-value-invalid
// ("kind", "max-len", "state", "count", "option") when a value does not fit.
[[nodiscard]] std::expected<PreparedField, OpError> prepare_new_field(const CreateField& record,
                                                                      const cos::Reader& reader, bool pdfa);

[[nodiscard]] std::expected<std::optional<ConvertedValue>, OpError> convert_field_value(
    const PreparedField& field, const model::FieldValue& value);

// What the widgets are drawn from: a push button's caption or the value as shown,
// the options' display texts, and the chosen rows.
struct AppearanceInputs {
  std::string text;
  std::vector<std::string> options;
  std::vector<std::size_t> selected;
};

// Every widget state asked of the builder before the first write; a signature field
// of point widgets needs none.
[[nodiscard]] std::expected<AppearanceInputs, OpError> check_field_appearances(const PreparedField& field,
                                                                               AppearanceTools tools);

// The builder's request for one widget state: 0 off (and a signature's look), 1 on,
// 2 the content.
build::WidgetAppearanceRequest appearance_request(const AppearanceInputs& inputs, const PreparedField& field,
                                                  const WidgetSpec& widget, std::uint8_t state,
                                                  std::span<const BlobId> fonts);

bool ancestor_sets_max_len(std::span<const std::string> inherited_keys);

// A seed, when given, passes the seed checks; none passes.
[[nodiscard]] std::expected<void, OpError> check_signature_seed(const field_spec::Signature& signature);

struct NewField {
  syntax::ObjectId field;
  // In widget order; the field's own reference when field and widget are one.
  std::vector<syntax::ObjectId> widgets;
};

// Objects added before a failure stay: the caller's transaction rolls back.
[[nodiscard]] std::expected<NewField, OpError> write_new_field(const PreparedField& field, cos::ObjectStore& store,
                                                               const NamePlacement& placement,
                                                               std::span<const syntax::ObjectId> pages,
                                                               const AppearanceInputs& inputs, AppearanceTools tools);

// The widget's dictionary with a push button's action after it; the appearance is
// the one drawn for it, if any.
syntax::Dictionary new_widget_dict(const PreparedField& field, const WidgetSpec& widget,
                                   const std::optional<std::string>& state_name, syntax::ObjectId page,
                                   std::optional<syntax::Object> appearance);

// Bit 1 of the form's /SigFlags set, the others kept; a document without a form is
// left alone.
[[nodiscard]] std::expected<void, OpError> set_sig_flags(cos::ObjectStore& store);

syntax::Array reference_array(std::span<const syntax::ObjectId> references);
std::vector<records::ElementId> widget_element_ids(std::span<const syntax::ObjectId> references);

}  // namespace osmirapdf::ops
