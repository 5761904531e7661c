#pragma once

// The scripts a form field attaches to its keystroke, format, validate and calculate
// triggers, found through the field's (or an ancestor's) additional actions and
// understood only where the recogniser knows the call. Nothing here runs a script.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/form_script.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

struct FieldScripts {
  // Triggers whose JavaScript action was not read or not understood, in trigger order.
  std::vector<ScriptTrigger> unrecognised;
  std::optional<SimpleCalculate> calculate;
  std::optional<FormScript> keystroke;
  std::optional<FormScript> format;
  std::optional<FormScript> validate;

  friend bool operator==(const FieldScripts&, const FieldScripts&) = default;
};

// One trigger present in a field's own AA and whether its script is understood.
using ScriptSupport = std::pair<ScriptTrigger, bool>;

// The action stored for the trigger key in the AA of the object or its nearest
// ancestor that has one, as stored (not resolved); at most Limits::max_tree_depth + 1
// objects are visited.
[[nodiscard]] std::expected<std::optional<syntax::Object>, cos::ReadError> field_action(
    const cos::Reader& reader, syntax::ObjectId object, std::string_view trigger_key);

// The text of a single JavaScript action (a chained one gives none); texts longer
// than the script limit (the sixteenth Limits field) give none.
[[nodiscard]] std::expected<std::optional<std::string>, cos::ReadError> script_text(
    const cos::Reader& reader, const syntax::Object& action);

// Starts at the field's first widget when that is an object of its own, else at the
// field object.
[[nodiscard]] std::expected<FieldScripts, cos::ReadError> field_scripts(const cos::Reader& reader,
                                                          const FieldRecord& field);

// One pair per trigger key of the object's own AA (no Parent walk), in trigger order.
[[nodiscard]] std::expected<std::vector<ScriptSupport>, cos::ReadError> field_script_support(
    const cos::Reader& reader, syntax::ObjectId object);

}  // namespace osmirapdf::model
