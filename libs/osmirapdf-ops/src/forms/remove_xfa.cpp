/*
 * Removes the XFA entry from the document's AcroForm dictionary and the NeedsRendering entry from
 * its catalog, leaving their other entries as they were. The form may be an object of its own or
 * sit directly in the catalog, and it is written back where it was found. A form without XFA is
 * refused before anything is changed.
 */
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/forms/records.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

ExecuteResult execute(EditContext& context, const RemoveXfa&) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(store.reader()));
  if (!form.has_xfa) return std::unexpected(OpError(OpError::Kind::InvalidOp, "removeXfa needs a form with an XFA part"));

  OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
  if (const syntax::Object* entry = syntax::dict_get(*catalog, "AcroForm")) {
    if (const syntax::ObjectId* ref = entry->as_reference()) {
      OSMIRA_TRY(const auto stored, store.get_object(*ref));
      if (stored && *stored && (*stored)->as_dictionary() != nullptr) {
        syntax::Dictionary without = *(*stored)->as_dictionary();
        // The object is written only if there was an XFA key to remove.
        if (syntax::dict_remove(without, "XFA")) OSMIRA_TRY_VOID(store.put_object(*ref, syntax::Object(std::move(without))));
      }
    } else if (const syntax::Dictionary* direct = entry->as_dictionary()) {
      syntax::Dictionary without = *direct;
      if (syntax::dict_remove(without, "XFA")) {
        OSMIRA_TRY_VOID(model::set_catalog_entry(store, "AcroForm", syntax::Object(std::move(without))));
      }
    }
  }

  // Read again, because the direct case above may have written a new catalog entry.
  OSMIRA_TRY(const auto current, cos::catalog(store.reader()));
  if (syntax::dict_contains(*current, "NeedsRendering")) {
    OSMIRA_TRY_VOID(model::set_catalog_entry(store, "NeedsRendering", std::nullopt));
  }
  return OpChangeRecord{};
}

}  // namespace osmirapdf::ops
