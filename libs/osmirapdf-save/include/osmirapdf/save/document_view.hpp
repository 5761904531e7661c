#pragma once

// What the save analysis reads of the open document. The session's header and the
// save records both declare the save answer, so the analysis sees the document
// through this view, taken in one place.

#include "osmirapdf/cos/object_store.hpp"

namespace osmirapdf {
class Document;
}  // namespace osmirapdf

namespace osmirapdf::save {

struct DocumentView {
  const cos::ObjectStore* store = nullptr;
  bool transaction_open = false;
  bool pending_rewrite = false;
};

DocumentView view_of(const Document& document);

}  // namespace osmirapdf::save
