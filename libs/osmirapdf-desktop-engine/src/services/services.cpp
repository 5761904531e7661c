#include "osmirapdf/engine/services/services.hpp"

#include <memory>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/surface/image.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/save/session_save.hpp"

namespace osmirapdf::engine {

DocumentServices document_services() {
  static const auto save = std::make_shared<const save::SessionSaveServices>();
  return DocumentServices{model::model_services(), ops::edit_services(), ops::change_record_services(), save,
                          build::image_service(), build::appearance_builder()};
}

}  // namespace osmirapdf::engine
