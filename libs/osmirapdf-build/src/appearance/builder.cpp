/*
 * Decides whether an annotation or content object can be given an appearance, and draws the
 * appearance of annotations. The two check functions build nothing: they pick a rule by the spec's
 * variant alternative and answer with a problem, or with nullopt when they find none. Drawing
 * takes the same kind of spec, sends stamps and free text to their own functions, and puts the
 * rest through one canvas that is finished into the object store.
 */
#include "osmirapdf/build/appearance/builder.hpp"

#include <string>
#include <variant>

#include "osmirapdf/build/appearance/free_text.hpp"
#include "osmirapdf/build/appearance/standard_text.hpp"
#include "osmirapdf/build/appearance/text_block.hpp"

namespace osmirapdf::build {

namespace {

// Only image and dynamic stamps can have a problem here; other kinds give nullopt. A dynamic stamp
// fails at its first line holding a character that cannot be encoded.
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

// A font sent with the edit, or fallbacks beside a character the standard fonts
// lack, ask for the text to be drawn with the font's own glyphs.
std::optional<AppearanceProblem> free_text_problem(const Paragraphs& text, const FontRef& font,
                                                   const std::vector<BlobId>& fallbacks) {
  // Tested before the text, so a font given as a blob asks for the text even when every character
  // could be encoded.
  if (std::holds_alternative<BlobId>(font)) return AppearanceProblem::NeedsText;
  if (!first_unencodable(text)) return std::nullopt;
  return fallbacks.empty() ? AppearanceProblem::GlyphMissing : AppearanceProblem::NeedsText;
}

// std::visit in check_content_appearance picks among these overloads, so they share one parameter
// list and a new alternative of the spec needs an overload too.
std::optional<AppearanceProblem> content_problem(const object::Image& image, const EditBlobs* blobs, bool) {
  return stamp_image(ImageStamp{.image = image.blob}, blobs) ? std::nullopt
                                                             : std::optional(AppearanceProblem::ImageInvalid);
}
std::optional<AppearanceProblem> content_problem(const object::Shape&, const EditBlobs*, bool) {
  return std::nullopt;
}
std::optional<AppearanceProblem> content_problem(const object::Form&, const EditBlobs*, bool source_available) {
  // The only overload that looks at source_available; a form without its source is reported with
  // the same value as a bad image.
  return source_available ? std::nullopt : std::optional(AppearanceProblem::ImageInvalid);
}
std::optional<AppearanceProblem> content_problem(const json::Newtype<TextBlock>& text, const EditBlobs*, bool) {
  // Converted to free text content so that text blocks and free text annotations answer to one
  // rule.
  const FreeTextContent box = text_as_free_text(text.value);
  return free_text_problem(box.paragraphs, box.font, box.fallbacks);
}

}  // namespace

std::optional<AppearanceProblem> check_annotation_appearance(const AnnotSpec& spec, const EditBlobs* blobs) {
  if (const auto* stamp = std::get_if<annot_spec::Stamp>(&spec)) return stamp_problem(*stamp, blobs);
  if (const auto* box = std::get_if<annot_spec::FreeText>(&spec)) {
    return free_text_problem(box->text, box->font, box->fallbacks);
  }
  // Annotations of other kinds have nothing that is checked.
  return std::nullopt;
}

std::optional<AppearanceProblem> check_content_appearance(const ContentObjectSpec& spec, const EditBlobs* blobs,
                                                          bool source_available) {
  return std::visit([&](const auto& object) { return content_problem(object, blobs, source_available); }, spec);
}

std::expected<FinishedCanvas, BuildError> AppearanceBuilder::annotation_appearance(
    cos::ObjectStore& store, const AnnotationAppearanceRequest& request) const {
  if (const auto* stamp = std::get_if<annot_spec::Stamp>(&request.spec)) {
    return stamp_appearance(store, *stamp, request);
  }
  if (const auto* box = std::get_if<annot_spec::FreeText>(&request.spec)) {
    return draw_free_text_appearance(store, *box, request);
  }
  // finish_canvas fails with a read error, which is wrapped here because callers expect a
  // BuildError.
  auto finished = finish_canvas(
      draw_annotation_canvas(request.spec, request.colour, request.opacity, request.colour_model), store);
  if (!finished) return std::unexpected(BuildError(std::move(finished.error())));
  return *finished;
}

void AppearanceBuilder::reset_service_state(std::unique_ptr<AppearanceServiceState>& state) const {
  // A null state stays null, and a state that is already empty is kept rather than allocated
  // again.
  if (state && dynamic_cast<const EmptyAppearanceState*>(state.get()) == nullptr) {
    state = std::make_unique<EmptyAppearanceState>();
  }
}

std::shared_ptr<const AppearanceBuilder> appearance_builder() {
  // Built on the first call, with initialisation that is thread-safe by the language; later calls
  // share the same const object.
  static const auto builder = std::make_shared<const AppearanceBuilder>();
  return builder;
}

}  // namespace osmirapdf::build
