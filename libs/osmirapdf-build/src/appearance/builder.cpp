#include "osmirapdf/build/appearance/builder.hpp"

#include <string>
#include <variant>

#include "osmirapdf/build/appearance/standard_text.hpp"

namespace osmirapdf::build {

namespace {

std::optional<AppearanceProblem> stamp_problem(const annot_spec::Stamp& stamp, const EditBlobs* blobs) {
  if (const auto* image = std::get_if<stamp_kind::Image>(&stamp.stamp)) {
    if (!stamp_image(*image, blobs)) return AppearanceProblem::ImageInvalid;
  } else if (const auto* dynamic = std::get_if<stamp_kind::Dynamic>(&stamp.stamp)) {
    for (const std::string& line : dynamic->value.lines) {
      if (first_unencodable(line)) return AppearanceProblem::GlyphMissing;
    }
  }
  return std::nullopt;
}

std::optional<AppearanceProblem> free_text_problem(const annot_spec::FreeText& box) {
  if (std::holds_alternative<BlobId>(box.font)) return AppearanceProblem::NeedsText;
  if (!first_unencodable(box.text)) return std::nullopt;
  return box.fallbacks.empty() ? AppearanceProblem::GlyphMissing : AppearanceProblem::NeedsText;
}

}  // namespace

std::optional<AppearanceProblem> check_annotation_appearance(const AnnotSpec& spec, const EditBlobs* blobs) {
  if (const auto* stamp = std::get_if<annot_spec::Stamp>(&spec)) return stamp_problem(*stamp, blobs);
  if (const auto* box = std::get_if<annot_spec::FreeText>(&spec)) return free_text_problem(*box);
  return std::nullopt;
}

std::expected<FinishedCanvas, BuildError> AppearanceBuilder::annotation_appearance(
    cos::ObjectStore& store, const AnnotationAppearanceRequest& request) const {
  if (const auto* stamp = std::get_if<annot_spec::Stamp>(&request.spec)) {
    return stamp_appearance(store, *stamp, request);
  }
  // A text box is set in its own fonts, which are drawn with the added text.
  if (std::holds_alternative<annot_spec::FreeText>(request.spec)) {
    return std::unexpected(BuildError(BuildError::Kind::InvalidGeometry, "a text box's appearance is not drawn yet"));
  }
  auto finished = finish_canvas(
      draw_annotation_canvas(request.spec, request.colour, request.opacity, request.colour_model), store);
  if (!finished) return std::unexpected(BuildError(std::move(finished.error())));
  return *finished;
}

void AppearanceBuilder::reset_service_state(std::unique_ptr<AppearanceServiceState>& state) const {
  if (state && dynamic_cast<const EmptyAppearanceState*>(state.get()) == nullptr) {
    state = std::make_unique<EmptyAppearanceState>();
  }
}

std::shared_ptr<const AppearanceBuilder> appearance_builder() {
  static const auto builder = std::make_shared<const AppearanceBuilder>();
  return builder;
}

}  // namespace osmirapdf::build
