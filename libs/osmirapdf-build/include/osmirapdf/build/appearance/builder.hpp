#pragma once

// The one table through which edits reach every appearance drawing and every check
// before drawing. Every document holds it, shared and stateless; the checks answer
// before anything is written whether a thing can be drawn, so that an edit is
// refused rather than drawn wrong.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "osmirapdf/appearance_service.hpp"
#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/build/appearance/canvas.hpp"
#include "osmirapdf/build/appearance/stamps.hpp"
#include "osmirapdf/build/appearance/widget.hpp"
#include "osmirapdf/build/builder/added_content.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/build/surface/image.hpp"
#include "osmirapdf/build_error.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::build {

// Why a thing cannot be drawn, in this order; this builder answers only NeedsText
// (a font sent with the edit would draw it), GlyphMissing and ImageInvalid.
enum class AppearanceProblem : std::uint8_t {
  NeedsText,
  GlyphMissing,
  FontInvalid,
  Unavailable,
  ImageInvalid,
  FontNotEmbeddable,
};
inline constexpr std::size_t kAppearanceProblemCount = 6;

// The refusal of an annotation edit for each problem, by the problem's position.
inline constexpr std::array<OpError::Kind, kAppearanceProblemCount> kAnnotationProblemErrors{
    OpError::Kind::AppearanceNeedsText,   OpError::Kind::AnnotationGlyphMissing, OpError::Kind::AnnotationFontInvalid,
    OpError::Kind::AppearanceUnavailable, OpError::Kind::StampImageInvalid,      OpError::Kind::AnnotationFontInvalid,
};
constexpr OpError::Kind annotation_problem_error(AppearanceProblem problem) {
  return kAnnotationProblemErrors[static_cast<std::size_t>(problem)];
}
// The refusal of an edit adding content or a page mark for each problem.
inline constexpr std::array<OpError::Kind, kAppearanceProblemCount> kAddedContentProblemErrors{
    OpError::Kind::AppearanceNeedsText,   OpError::Kind::ContentGlyphMissing,  OpError::Kind::ContentFontInvalid,
    OpError::Kind::AppearanceUnavailable, OpError::Kind::ContentObjectInvalid, OpError::Kind::ContentFontNotEmbeddable,
};
constexpr OpError::Kind added_content_problem_error(AppearanceProblem problem) {
  return kAddedContentProblemErrors[static_cast<std::size_t>(problem)];
}

// The state this builder keeps with a document: nothing.
class EmptyAppearanceState final : public AppearanceServiceState {};

// None when the annotation can be drawn: a standard stamp always; an image stamp when
// its image was sent and decodes; a dynamic stamp when the standard fonts show every
// character of its lines; a text box when its font is a standard one showing every
// character (a blob font, or fallbacks where one is lacking, need the text drawn
// with the font sent).
std::optional<AppearanceProblem> check_annotation_appearance(const AnnotSpec& spec, const EditBlobs* blobs);

// None when the added content can be drawn: a shape always; a page of another PDF
// when the caller has its source; an image when it was sent and decodes; text as the
// same text in a text box would be answered.
std::optional<AppearanceProblem> check_content_appearance(const ContentObjectSpec& spec, const EditBlobs* blobs,
                                                          bool source_available);

class AppearanceBuilder final : public AppearanceService {
 public:
  // The annotation's normal appearance as a new form XObject, and its box.
  [[nodiscard]] std::expected<FinishedCanvas, BuildError> annotation_appearance(
      cos::ObjectStore& store, const AnnotationAppearanceRequest& request) const;
  std::optional<AppearanceProblem> check_annotation_appearance(const AnnotSpec& spec, const EditBlobs* blobs) const {
    return build::check_annotation_appearance(spec, blobs);
  }
  // A form widget's appearance state as a new form XObject, and its box.
  [[nodiscard]] std::expected<FinishedCanvas, cos::ReadError> widget_appearance(
      cos::ObjectStore& store, const WidgetAppearanceRequest& request) const {
    return build::widget_appearance(store, request);
  }
  std::optional<AppearanceProblem> check_widget_appearance(const WidgetAppearanceRequest& request) const {
    return build::check_widget_appearance(request);
  }
  // Added content as a new form XObject; the second also resets the caller's state
  // to this builder's own when it draws text.
  [[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> content_appearance(
      cos::ObjectStore& store, const AddedContentRequest& request) const {
    return build::build_added_content(store, request);
  }
  [[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> content_appearance_with_state(
      cos::ObjectStore& store, const AddedContentRequest& request,
      std::unique_ptr<AppearanceServiceState>& state) const {
    return build::build_added_content(store, request, &state);
  }
  // A present state of another kind than this builder's becomes the empty state; an
  // absent one stays absent.
  void reset_service_state(std::unique_ptr<AppearanceServiceState>& state) const;
  std::optional<AppearanceProblem> check_content_appearance(const ContentObjectSpec& spec, const EditBlobs* blobs,
                                                            bool source_available) const {
    return build::check_content_appearance(spec, blobs, source_available);
  }
  // The size of image bytes as displayed; none when they do not decode.
  std::optional<DisplayedSize> image_size(syntax::BytesView bytes) const { return build::image_size(bytes); }
};

// The one builder every document shares.
std::shared_ptr<const AppearanceBuilder> appearance_builder();

}  // namespace osmirapdf::build
