#pragma once

// An existing field's definition changed in place: whether the values it holds
// still fit, the field dictionary's own entries written in one pass, and the
// default appearance text a style gives.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/forms/field_records.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::ops {

// One choice option as a value is judged against it.
struct OptionPair {
  std::string export_value;
  std::string display;
  friend bool operator==(const OptionPair&, const OptionPair&) = default;
};

struct FittedValue {
  // What the field stores; none: the field holds no value.
  std::optional<syntax::Object> value;
  // Positions of the chosen options, in the order the values were given.
  std::vector<std::size_t> indices;
};

// The value as the field would store it under these options and this maximum
// length, or field-value-invalid with one word: "kind", "state", "count", "option"
// or "max-len". A check box's or radio group's own /Opt stays the field record's.
[[nodiscard]] std::expected<FittedValue, OpError> fit_field_value(const model::FieldRecord& field,
                                                                  std::span<const OptionPair> options,
                                                                  std::optional<std::uint32_t> max_len,
                                                                  const model::FieldValue& value);

std::vector<OptionPair> copy_option_pairs(std::span<const model::FieldOption> options);
// A missing display text is the export text.
std::vector<OptionPair> option_pairs_from_spec(std::span<const FieldOption> options);
// Literal text strings, in order.
syntax::Array text_string_array(std::span<const std::string> texts);

// One text string where display and export agree, else [export display].
syntax::Array opt_array(std::span<const OptionPair> options);

// The form's resource name of a family: Helv when none is given.
std::string_view form_font_resource(std::optional<FieldFontFamily> family);

// "/Helv 12 Tf 0 g": the symbol font ZaDb in place of the family when asked for;
// numbers in their shortest plain decimals.
std::string default_appearance(bool symbol_font, const FieldTextStyle& style);

// What the field dictionary's own entries become; set or removed as each says.
struct FieldAttributeChanges {
  syntax::Patch<std::string> tooltip;
  std::optional<std::uint32_t> flags;
  std::optional<FieldTextStyle> text_style;
  // Written as /Opt when given.
  std::optional<std::vector<OptionPair>> options;
  // A list box's /I after the change; none or empty removes it. Only written when
  // the options or the flags are.
  std::optional<std::vector<std::size_t>> indices;
  syntax::Patch<std::uint32_t> max_len;
  syntax::Patch<syntax::Object> default_value;
};

// A field that is missing or no dictionary is left alone; an unchanged one is not
// stored again.
[[nodiscard]] std::expected<void, OpError> write_field_attributes(cos::ObjectStore& store, syntax::ObjectId field,
                                                                  model::FieldKind kind,
                                                                  const FieldAttributeChanges& changes);

// Whether a field above this one holds the key, which the field would inherit once
// its own entry is gone.
[[nodiscard]] std::expected<bool, OpError> inherited_entry_above(const cos::Reader& reader, syntax::ObjectId field,
                                                                 std::string_view key);

// Every check before the first write; the widgets are drawn again where the look
// changed.
[[nodiscard]] ExecuteResult execute(EditContext& context, const UpdateFieldDef& args);

}  // namespace osmirapdf::ops
