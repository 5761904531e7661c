/*
 * Redraws an annotation's appearance, with an optional patch, colour and opacity applied.
 * regenerate_annotation reads the dictionary into a spec, patches, checks and normalises it, lets
 * the builder draw it, and then writes the result back into the dictionary. PatchApplier pairs
 * each kind of spec with its own kind of patch and refuses other pairs. The changed dictionary is
 * not put into the store here; that is left to the caller.
 */
#include "osmirapdf/ops/annotations/regenerate.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "osmirapdf/build/appearance/stamps.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/ops/annotations/annot_keys.hpp"
#include "osmirapdf/ops/annotations/annot_reading.hpp"
#include "osmirapdf/ops/annotations/annot_spec_checks.hpp"
#include "osmirapdf/ops/annotations/execute.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

namespace spec = build::annot_spec;
namespace patch = build::annot_patch;

std::unexpected<OpError> regenerate_refusal(std::string_view message) {
  return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(message)));
}

// A value that is not given leaves the field alone, so this cannot clear anything.
template <class T>
void take_given(T& field, const std::optional<T>& given) {
  if (given) field = *given;
}

// For fields that may be empty: the patch itself decides what the field holds afterwards.
template <class T>
void take_patched(std::optional<T>& field, const syntax::Patch<T>& given) {
  field = given.applied_to(std::move(field));
}

// Each patch applies to the kind of the same name only; the caller has matched them.
struct PatchApplier {
  using Result = std::expected<void, OpError>;

  Result operator()(spec::TextMarkup& mark, const patch::TextMarkup& p) const {
    take_given(mark.quads, p.quads);
    return {};
  }
  Result operator()(spec::Note& note, const patch::Note& p) const {
    take_given(note.icon, p.icon);
    take_given(note.open, p.open);
    return {};
  }
  Result operator()(spec::Caret& caret, const patch::Caret& p) const {
    take_given(caret.rect, p.rect);
    take_given(caret.symbol, p.symbol);
    return {};
  }
  Result operator()(spec::Ink& ink, const patch::Ink& p) const {
    if (p.strokes) {
      // A patch either replaces all strokes or removes and adds some; asking for both is refused.
      if (!p.remove.empty() || !p.add.empty()) return regenerate_refusal(kBadInkPatch);
      ink.strokes = *p.strokes;
    } else {
      // Checked before anything changes. The indexes count the strokes before the patch, so with
      // three strokes 2 is the last one allowed; an empty list passes.
      const bool known = std::ranges::all_of(p.remove, [&](std::uint32_t at) { return at < ink.strokes.size(); });
      if (!known) return regenerate_refusal(kBadInkPatch);
      ink.strokes = patch_ink_strokes(ink.strokes, p.remove, p.add);
    }
    take_given(ink.width, p.width);
    take_given(ink.smoothing, p.smoothing);
    return {};
  }
  Result operator()(spec::Shape& shape, const patch::Shape& p) const {
    take_given(shape.rect, p.rect);
    take_patched(shape.interior, p.interior);
    take_given(shape.border, p.border);
    return {};
  }
  Result operator()(spec::LineMark& line, const patch::LineMark& p) const {
    take_given(line.from, p.from);
    take_given(line.to, p.to);
    take_given(line.ends, p.ends);
    take_patched(line.interior, p.interior);
    take_given(line.border, p.border);
    take_patched(line.leader, p.leader);
    return {};
  }
  Result operator()(spec::Poly& poly, const patch::Poly& p) const {
    take_given(poly.vertices, p.vertices);
    take_given(poly.ends, p.ends);
    take_patched(poly.interior, p.interior);
    take_given(poly.border, p.border);
    return {};
  }
  Result operator()(spec::FreeText& box, const patch::FreeText& p) const {
    take_given(box.rect, p.rect);
    take_given(box.text, p.text);
    take_given(box.font, p.font);
    take_given(box.fallbacks, p.fallbacks);
    take_given(box.size, p.size);
    take_given(box.align, p.align);
    take_given(box.intent, p.intent);
    take_patched(box.fill, p.fill);
    take_given(box.border, p.border);
    take_given(box.rotation, p.rotation);
    return {};
  }
  // The file is replaced by the update itself, never redrawn from here.
  Result operator()(spec::FileAttachment& attachment, const patch::FileAttachment& p) const {
    take_given(attachment.icon, p.icon);
    return {};
  }
  Result operator()(spec::Redact& mark, const patch::Redact& p) const {
    take_given(mark.look.fill, p.fill);
    take_patched(mark.look.overlay_text, p.overlay_text);
    take_given(mark.look.repeat, p.repeat);
    return {};
  }
  // Overload resolution prefers the exact functions above, so only a patch meant for another kind
  // ends up here.
  template <class Kind, class Patch>
  Result operator()(Kind&, const Patch&) const {
    return regenerate_refusal(kPatchForOtherKind);
  }
};

std::expected<void, OpError> apply_spec_patch(build::AnnotSpec& annot, const build::AnnotSpecPatch& given) {
  return std::visit(PatchApplier{}, annot, given);
}

}  // namespace

// Indexes refer to the original list, so removing one stroke does not shift the others, and a
// repeated index removes one stroke only. Strokes A, B, C with 0, 0, 2 removed and D added give B,
// D. An index beyond the end has no effect here; the ink patch refuses it earlier.
std::vector<build::InkStroke> patch_ink_strokes(const std::vector<build::InkStroke>& strokes,
                                                std::span<const std::uint32_t> remove,
                                                const std::vector<build::InkStroke>& add) {
  const std::set<std::uint32_t> removed(remove.begin(), remove.end());
  std::vector<build::InkStroke> patched;
  patched.reserve(strokes.size() + add.size());
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (!removed.contains(static_cast<std::uint32_t>(i))) patched.push_back(strokes[i]);
  }
  patched.insert(patched.end(), add.begin(), add.end());
  return patched;
}

// The dictionary is first changed after the drawing has succeeded, so a refusal or failure up to
// then leaves it as it was.
std::expected<Regenerated, OpError> regenerate_annotation(cos::ObjectStore& store,
                                                          const build::AppearanceBuilder* builder,
                                                          const build::EditBlobs& blobs, syntax::Dictionary& annot,
                                                          const RegenerateRequest& request) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(std::optional<AnnotReading> reading, read_annot_spec(reader, annot));
  if (!reading) return regenerate_refusal(kNotRedrawable);
  if (request.patch) OSMIRA_TRY_VOID(apply_spec_patch(reading->spec, *request.patch));
  // Comes after the patch, which may itself bring in bad geometry.
  if (!annot_geometry_ok(reading->spec)) return regenerate_refusal(kBadAnnotGeometry);
  // Only the spec is moved out; the colour and the lossy flag of the reading are still used below.
  const build::AnnotSpec normalised = normalise_annot_spec(std::move(reading->spec));
  const bool attachment = std::holds_alternative<spec::FileAttachment>(normalised);
  // The attached file is not redrawn from here, so its blobs are not looked up.
  if (!attachment) OSMIRA_TRY_VOID(check_spec_blobs(normalised, blobs));
  // Tested after the request itself, so a bad request gets its own refusal even without a builder.
  if (builder == nullptr) return no_annotation_appearance();

  const std::optional<content::Colour> colour = request.color.applied_to(reading->colour);
  double opacity = 1;
  if (request.opacity) {
    opacity = *request.opacity;
  } else {
    // Without a new opacity the redrawn annotation keeps its present one, which must be read
    // before CA is rewritten below.
    OSMIRA_TRY(opacity, current_annot_opacity(reader, annot));
  }
  OSMIRA_TRY(const model::ContentColourTarget target, model::read_conformance_context(reader));
  // Asked before drawing, since the drawing is given the store to work on.
  if (const auto problem = builder->check_annotation_appearance(normalised, &blobs))
    return std::unexpected(annotation_appearance_refusal(*problem));
  const build::AnnotationAppearanceRequest drawing{.colour = colour,
                                                   .spec = normalised,
                                                   .opacity = opacity,
                                                   .blobs = &blobs,
                                                   .colour_model = static_cast<build::ColourModel>(target)};
  auto drawn = builder->annotation_appearance(store, drawing);
  if (!drawn) return std::unexpected(annotation_drawing_error(drawn.error()));

  // Viewers fit the appearance box into Rect, so Rect follows the box just drawn and the new look
  // is not stretched into the old one.
  syntax::dict_set_object(annot, "Rect", syntax::Object(drawn_rect_array(drawn->box)));
  // Built afresh with the normal appearance only, so old rollover or down appearances do not go on
  // showing the former look.
  syntax::Dictionary appearances;
  syntax::dict_set_object(appearances, "N", syntax::Object(drawn->id));
  syntax::dict_set_object(annot, "AP", syntax::Object(std::move(appearances)));
  write_annot_spec(annot, normalised, colour);
  // In a free text annotation C is the fill of the box, so the colour must not overwrite it here.
  if (!std::holds_alternative<spec::FreeText>(normalised)) {
    if (colour) {
      syntax::dict_set_object(annot, "C", syntax::Object(colour_array(*colour)));
    } else {
      syntax::dict_remove(annot, "C");
    }
  }
  // Full opacity is the default, so the entry is dropped. Otherwise CA is written only before PDF
  // 2.0, for example as 0.5; the drawing has been given the opacity in either case.
  if (opacity == 1) {
    syntax::dict_remove(annot, "CA");
  } else {
    OSMIRA_TRY(const bool pdf2, model::is_pdf2(reader));
    if (pdf2) {
      syntax::dict_remove(annot, "CA");
    } else {
      syntax::dict_set_object(annot, "CA", syntax::Object(opacity));
    }
  }
  return Regenerated{reading->lossy};
}

}  // namespace osmirapdf::ops
