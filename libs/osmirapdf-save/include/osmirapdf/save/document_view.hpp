#pragma once

// What the save analysis reads of the open document, taken in one place, so that the
// analysis also runs over a bare object store.

#include <optional>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/element_id.hpp"

namespace osmirapdf {
class Document;
}  // namespace osmirapdf

namespace osmirapdf::save {

struct DocumentView {
  const cos::ObjectStore* store = nullptr;
  bool transaction_open = false;
  bool pending_rewrite = false;
  // A signing is held for the save to complete.
  bool pending_signature = false;
  // The open document the view was taken of, for services that read what the edits
  // keep beside the store; null over a bare store.
  const Document* document = nullptr;
  // The field the held signing signs: a field lock of another signature holds it too.
  std::optional<model::ElementId> signing_field = std::nullopt;
};

DocumentView view_of(const Document& document);

}  // namespace osmirapdf::save
