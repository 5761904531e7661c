#pragma once

// Flattening form fields: what each widget shows for the intent becomes page content,
// and then the widgets, the fields and their calculation-order entries leave the
// document, so nothing of them can be filled in any more. Signature fields are never
// flattened.

#include <expected>
#include <set>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/forms/appearance.hpp"
#include "osmirapdf/ops/forms/records.hpp"

namespace osmirapdf::ops {

struct EditContext;

// One field to flatten, and whether a widget the intent shows had no appearance.
struct FieldToFlatten {
  const model::FieldRecord* field = nullptr;
  bool had_missing = false;
};

struct PaintedWidgets {
  std::vector<records::ElementId> pages;
  // In a document claiming PDF/A, the widgets painted with a font not in the file.
  std::vector<records::ElementId> fonts_not_embedded;
};

// Refusals, before anything is written: unknown-field, field-is-signature, each for
// the identifier given. A radio group or push button with a shown widget lacking an
// appearance stays whole and its widgets are listed in left_without_appearance; the
// other fields are drawn first when a shown widget lacks one or the form asks every
// reader to draw them (NeedAppearances).
[[nodiscard]] std::expected<OpChangeRecord, OpError> flatten_form(cos::ObjectStore& store,
                                                                 const FlattenFormArgs& args,
                                                                 AppearanceTools tools);

// Paints the widgets the intent shows, all pages in one batch; a widget no page lists
// or that has nothing to show is passed over.
[[nodiscard]] std::expected<PaintedWidgets, OpError> flatten_widgets(cos::ObjectStore& store,
                                                                    const std::vector<records::ElementId>& widgets,
                                                                    FlattenIntent intent);

// Every widget of the fields, field by field, each field's in order.
std::vector<records::ElementId> flattened_widget_ids(const std::vector<FieldToFlatten>& fields);
// The objects of the fields (merged ones included) and of their widgets, for the
// identifiers that name a whole object, each once.
std::set<syntax::ObjectId> field_object_ids(const std::vector<FieldToFlatten>& fields);
std::vector<NamedField> flattened_field_entries(const std::vector<FieldToFlatten>& fields);

[[nodiscard]] ExecuteResult execute(EditContext& context, const FlattenFormArgs& args);

}  // namespace osmirapdf::ops
