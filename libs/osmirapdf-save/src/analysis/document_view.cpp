#include "osmirapdf/save/document_view.hpp"

#include "osmirapdf/document.hpp"

namespace osmirapdf::save {

DocumentView view_of(const Document& document) {
  return {&document.store(), document.transaction() != nullptr,
          document.pending_rewrite().has_value(), &document};
}

}  // namespace osmirapdf::save
