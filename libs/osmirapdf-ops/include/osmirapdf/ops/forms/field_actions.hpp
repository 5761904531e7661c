#pragma once

// What the upkeep of a field's additional actions reads: an /AA as entries, the
// widget objects of a field, the field's ancestors, the (field, key) pairs written,
// and whether the document claims PDF/A, which keeps scripts out of it.

#include <expected>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/document_scripts.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/form_script.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// A copy of the entries of the dictionary the value is or leads to; empty for
// nothing, another kind or a missing object.
[[nodiscard]] std::expected<syntax::Dictionary, OpError> additional_actions_entries(const cos::Reader& reader,
                                                                                   const syntax::Object* value);

// One change to a field's scripts, for the slot (keystroke, format, validate,
// calculate): set on the field and taken off its other objects, removed everywhere,
// or removed only where the engine recognises the script as its own helper call.
struct ScriptChange {
  struct Set {
    std::string script;
    friend bool operator==(const Set&, const Set&) = default;
  };
  struct Remove {
    friend bool operator==(const Remove&, const Remove&) = default;
  };
  struct RemoveRecognised {
    friend bool operator==(const RemoveRecognised&, const RemoveRecognised&) = default;
  };
  model::ScriptTrigger slot = model::ScriptTrigger::Keystroke;
  std::variant<Set, Remove, RemoveRecognised> action;
  friend bool operator==(const ScriptChange&, const ScriptChange&) = default;
};

// The changes in order on one object's /AA entries; `scripts` is what the object's
// own /AA holds (model::field_script_support).
void apply_script_changes(std::span<const ScriptChange> changes, std::span<const model::ScriptSupport> scripts,
                          syntax::ObjectId object, syntax::ObjectId field, syntax::Dictionary& entries);

// The widgets that are whole indirect objects, in record order.
std::vector<syntax::ObjectId> widget_refs_of_field(std::span<const model::WidgetRecord> widgets);

struct FieldAncestor {
  syntax::ObjectId id;
  syntax::Dictionary entries;
};

// Nearest first, ending quietly at a loop, at the field itself, at a missing object
// and after 64 ancestors.
[[nodiscard]] std::expected<std::vector<FieldAncestor>, OpError> field_ancestors(const cos::Reader& reader,
                                                                                 syntax::ObjectId field);

using NamePair = std::pair<std::string, std::string>;
bool contains_name_pair(std::span<const NamePair> pairs, const NamePair& pair);

// A packet that does not read makes no claim.
[[nodiscard]] std::expected<bool, OpError> claims_pdfa(const cos::Reader& reader);

}  // namespace osmirapdf::ops
