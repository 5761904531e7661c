#include "osmirapdf/engine/services/services.hpp"

#include <memory>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/surface/image.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/ops/change/edit_state.hpp"
#include "osmirapdf/ops/conformance/review.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/save/session_save.hpp"

namespace osmirapdf::engine {

// The save plan's conformance warnings come from the review of what the edits since
// the base did. A review that cannot read the document warns of nothing: the save
// goes on as planned.
save::AnalysisServices analysis_services() {
  save::AnalysisServices services = save::default_analysis_services();
  services.check_conformance = [](const save::DocumentView& view, const records::ChangeState&)
      -> std::expected<std::vector<ConformanceFinding>, SaveError> {
    if (view.document == nullptr || view.store == nullptr) return {};
    const auto* state = view.document->find_edit_state<ops::EditState>();
    if (state == nullptr) return {};
    auto findings = ops::review_conformance(*view.store, state->since_base);
    if (!findings) return {};
    return std::move(*findings);
  };
  return services;
}

DocumentServices document_services() {
  static const auto save = std::make_shared<const save::SessionSaveServices>(analysis_services());
  return DocumentServices{model::model_services(), ops::edit_services(), ops::change_record_services(), save,
                          build::image_service(), build::appearance_builder()};
}

}  // namespace osmirapdf::engine
