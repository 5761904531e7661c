#include "osmirapdf/engine/services.hpp"

#include <memory>

#include "osmirapdf/model/model_services.hpp"

namespace osmirapdf::engine {

// Documents stay as they were read: every edit log is refused before it runs, so no
// transaction ever holds a change. The engine saves nothing itself yet.
DocumentServices document_services() {
  static const auto edits = std::make_shared<const NoEdits>();
  return DocumentServices{model::model_services(), edits, edits, nullptr};
}

}  // namespace osmirapdf::engine
