/*
 * Gathers what a save analysis needs to know about a document; the pending signature is asked for
 * once, so that its flag and its field agree, and a null change service counts as no signature.
 */
#include "osmirapdf/save/document_view.hpp"

#include "osmirapdf/document.hpp"

namespace osmirapdf::save {

DocumentView view_of(const Document& document) {
  const auto& changes = document.services().changes;
  const auto held = changes != nullptr ? changes->pending_signature(document) : std::nullopt;
  return {.store = &document.store(),
          .transaction_open = document.transaction() != nullptr,
          .pending_rewrite = document.pending_rewrite().has_value(),
          .pending_signature = held.has_value(),
          .document = &document,
          .signing_field = held ? std::optional<model::ElementId>(held->field) : std::nullopt};
}

}  // namespace osmirapdf::save
