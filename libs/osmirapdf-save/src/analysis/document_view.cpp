#include "osmirapdf/save/document_view.hpp"

#include "osmirapdf/document.hpp"

namespace osmirapdf::save {

DocumentView view_of(const Document& document) {
  const auto& changes = document.services().changes;
  return {.store = &document.store(),
          .transaction_open = document.transaction() != nullptr,
          .pending_rewrite = document.pending_rewrite().has_value(),
          .pending_signature = changes != nullptr && changes->pending_signature(document).has_value(),
          .document = &document};
}

}  // namespace osmirapdf::save
