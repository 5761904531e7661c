/*
 * Sets the order in which a form's calculations run and the order in which the Tab key moves
 * through a page. A calculation order, like a custom tab order, is accepted only if it names
 * exactly the expected objects, each once, so nothing can drop out unnoticed. The first is stored
 * as /CO in the form dictionary. The second is stored as the page's /Tabs, with /Annots rearranged
 * by reorder_page_widgets when the order is custom. The lists are checked before the document is
 * changed.
 */
#include <utility>

#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/document_scripts.hpp"
#include "osmirapdf/model/struct_tree.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/forms/behaviour.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

std::unexpected<OpError> tab_order_invalid() { return std::unexpected(OpError(OpError::Kind::TabOrderInvalid, "")); }
std::unexpected<OpError> needs_structure() {
  return std::unexpected(OpError(OpError::Kind::TabOrderNeedsStructure, ""));
}

// The fields that calculate, by the object their identifier names; a calculation
// is found the way a viewer runs it: from the first widget up through the parents.
std::expected<ReferenceSet, OpError> calculated_fields(const cos::Reader& reader, const model::FormModel& form) {
  ReferenceSet calculated;
  for (const model::FieldRecord& field : form.fields) {
    const auto object = field.id.whole_object();
    if (!object) continue;
    syntax::ObjectId start = *object;
    if (!field.widgets.empty()) {
      if (const auto widget = field.widgets.front().id.whole_object()) start = *widget;
    }
    auto action = model::field_action(reader, start, "C");
    if (!action) return std::unexpected(OpError(std::move(action.error())));
    // The field's own object is recorded even when the search began at a widget, because the set
    // is compared with the fields the caller lists.
    if (*action) calculated.insert(*object);
  }
  return calculated;
}

// None for an item held directly. The caller then ends up with fewer references than items and can
// tell that /CO has to be rewritten.
std::optional<syntax::ObjectId> listed_reference(const syntax::Object& item) {
  if (const syntax::ObjectId* ref = item.as_reference()) return *ref;
  return std::nullopt;
}

}  // namespace

// Returns the page's annotation array with its widgets in the given order and writes nothing. The
// list must name every widget of the page exactly once.
std::expected<syntax::Array, OpError> reorder_page_widgets(const cos::Reader& reader, const ElementId& page,
                                                           syntax::ObjectId page_object,
                                                           std::span<const ElementId> widgets) {
  auto links = model::page_widgets(reader, page);
  if (!links) return std::unexpected(OpError(std::move(links.error())));
  ReferenceSet on_page;
  for (const model::WidgetLink& link : *links) on_page.insert({link.widget_number, link.widget_generation});

  ReferenceSet listed;
  std::vector<syntax::ObjectId> order;
  order.reserve(widgets.size());
  for (const ElementId& widget : widgets) {
    const std::optional<syntax::ObjectId> object = widget.whole_object();
    // insert reports false for an object already in the set, so a repeated widget is refused here
    // along with one from another page.
    if (!object || !on_page.contains(*object) || !listed.insert(*object).second) return tab_order_invalid();
    order.push_back(*object);
  }
  // Everything listed is known to be on the page by now, so a difference means that a widget was
  // left out.
  if (!same_reference_set(listed, on_page)) return tab_order_invalid();

  OSMIRA_TRY(const auto dict, resolve_ref(reader, page_object.number, page_object.generation));
  const syntax::Object* annots = dict ? syntax::dict_get(*dict, "Annots") : nullptr;
  OSMIRA_TRY(syntax::Array items, resolve_array_items(reader, annots));
  std::size_t next = 0;
  for (syntax::Object& item : items) {
    // Keeps order[next++] in range even if /Annots refers to the same widget twice.
    if (next == order.size()) break;
    const syntax::ObjectId* ref = item.as_reference();
    // Only places that hold a widget are refilled, so links and other annotations keep their
    // position. With widget 1, a link, widget 2 and the order 2, 1, the result is widget 2, the
    // link, widget 1.
    if (ref != nullptr && on_page.contains(*ref)) item = syntax::Object(order[next++]);
  }
  return items;
}

// A field that is unknown, repeated, left out or without a calculation is an error. An order that
// already stands returns an empty record without a write.
ExecuteResult execute(EditContext& context, const SetCalculationOrder& args) {
  cos::ObjectStore& store = context.document.store();
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(reader));
  std::vector<syntax::ObjectId> order;
  ReferenceSet listed;
  for (const ElementId& id : args.fields) {
    const model::FieldRecord* field = model::find_field(form.fields, id);
    if (field == nullptr) return std::unexpected(OpError(OpError::Kind::UnknownField, "no field of the document has this id", id));
    OSMIRA_TRY(const syntax::ObjectId object, field_reference(*field));
    if (!listed.insert(object).second) {
      return std::unexpected(OpError(OpError::Kind::InvalidOp, "a field is listed in the calculation order twice"));
    }
    order.push_back(object);
  }
  OSMIRA_TRY(const ReferenceSet calculated, calculated_fields(reader, form));
  if (!same_reference_set(listed, calculated)) {
    return std::unexpected(OpError(OpError::Kind::InvalidOp,
                                   "the calculation order must list exactly the fields that have a calculation, each once"));
  }

  OSMIRA_TRY(FormDictSlot slot, read_form_dict(reader));
  // Without a form dictionary there is no place for /CO, so nothing is changed.
  if (!slot.entries) return OpChangeRecord{};
  const syntax::Object* current = syntax::dict_get(*slot.entries, "CO");
  OSMIRA_TRY(const syntax::Array items, resolve_array_items(reader, current));
  std::vector<syntax::ObjectId> present;
  for (const syntax::Object& item : items) {
    if (const auto ref = listed_reference(item)) present.push_back(*ref);
  }
  // The sizes are compared because present leaves out items that aren't references: three items
  // with two references would otherwise pass for a clean match of two fields.
  const bool same = present.size() == items.size() && present == order;
  // Nothing needs writing if /CO already holds this order, or if there is no /CO and the order is
  // empty.
  if ((same && current != nullptr) || (order.empty() && current == nullptr)) return OpChangeRecord{};
  syntax::Array written;
  written.reserve(order.size());
  for (const syntax::ObjectId object : order) written.emplace_back(object);
  // An empty order is passed on as no value, so /CO is never written as an empty array.
  model::apply_entry(*slot.entries, "CO", written.empty() ? std::nullopt : std::optional(syntax::Object(std::move(written))));
  OSMIRA_TRY_VOID(write_form_dict(store, slot.entry, std::move(*slot.entries)));
  return OpChangeRecord{};
}

ExecuteResult execute(EditContext& context, const SetTabOrder& args) {
  cos::ObjectStore& store = context.document.store();
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const syntax::ObjectId page, page_ref_by_id(reader, args.page));
  auto pdfua = model::document_conformance(reader);
  if (!pdfua) return std::unexpected(OpError(std::move(pdfua.error())));

  std::optional<syntax::Object> tabs;
  std::optional<syntax::Array> annots;
  if (std::holds_alternative<tab_order::Rows>(args.order)) {
    tabs = syntax::Object(syntax::Name("R"));
  } else if (std::holds_alternative<tab_order::Columns>(args.order)) {
    tabs = syntax::Object(syntax::Name("C"));
  } else if (std::holds_alternative<tab_order::Structure>(args.order)) {
    auto tree = model::read_struct_tree(reader);
    if (!tree) return std::unexpected(OpError(std::move(tree.error())));
    // Structure order follows the structure tree, so it is refused for a document without one.
    if (!*tree) return needs_structure();
    tabs = syntax::Object(syntax::Name("S"));
  } else {
    auto pdf2 = model::is_pdf2(reader);
    if (!pdf2) return std::unexpected(OpError(std::move(pdf2.error())));
    OSMIRA_TRY(syntax::Array reordered,
               reorder_page_widgets(reader, args.page, page, std::get<tab_order::Custom>(args.order).widgets));
    annots = std::move(reordered);
    // Before PDF 2.0 there is no name for "the order of /Annots", which is what a
    // reader without /Tabs follows.
    if (*pdf2) tabs = syntax::Object(syntax::Name("A"));
  }
  // Where document_conformance gives true, only structure order is accepted. The test comes after
  // the branches, so an invalid custom list is reported as such first.
  if (*pdfua && !std::holds_alternative<tab_order::Structure>(args.order)) return needs_structure();

  // Both entries change in a single edit of the page, which keeps /Tabs and /Annots in step.
  // annots is moved from here, so it can't be used afterwards.
  OSMIRA_TRY_VOID(edit_dictionary_object(store, page, [&](syntax::Dictionary& entries) {
    model::apply_entry(entries, "Tabs", tabs);
    if (annots) model::apply_entry(entries, "Annots", syntax::Object(std::move(*annots)));
  }));
  OpChangeRecord record;
  record.touched = {args.page};
  return record;
}

}  // namespace osmirapdf::ops
