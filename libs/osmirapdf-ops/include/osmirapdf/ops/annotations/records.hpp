#pragma once

// The records of adding, changing, deleting, answering and marking annotations: the
// page, what the annotation is (build/annot_specs.hpp) or what changes of its kind
// (build/annot_patches.hpp), and what every annotation has. They check forms only:
// whether the page or the annotation exists, whether a patch fits the annotation's
// kind, whether it may be answered and whether the geometry can be drawn is the
// executor's to say.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/build/annot_patches.hpp"
#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/ops/forms/records.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::ops {

using build::AnnotSpec;
using build::AnnotSpecPatch;
using build::RedactArea;
using build::RedactLook;

// A popup window over the annotation, closed unless asked open.
struct PopupSpec {
  build::WireRect rect;
  bool open = false;
  friend bool operator==(const PopupSpec&, const PopupSpec&) = default;
};
constexpr auto json_record(json::Tag<PopupSpec>) {
  return args_record<PopupSpec>("PopupSpec", json::required<build::NormalRectForm>("rect", &PopupSpec::rect),
                                json::defaulted("open", &PopupSpec::open));
}

// What every annotation has. Only the opacity has a default, and refuses null; an
// absent value of the others leaves the choice to the executor.
struct AnnotCommon {
  std::optional<std::string> contents;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<syntax::PdfDate> created;
  std::optional<syntax::PdfDate> modified;
  std::optional<content::Colour> color;
  double opacity = 1;
  std::optional<std::uint32_t> flags;
  std::optional<ElementId> group_with;
  std::optional<PopupSpec> popup;
  friend bool operator==(const AnnotCommon&, const AnnotCommon&) = default;
};
constexpr auto json_record(json::Tag<AnnotCommon>) {
  return args_record<AnnotCommon>(
      "AnnotCommon", json::defaulted("contents", &AnnotCommon::contents),
      json::defaulted("author", &AnnotCommon::author), json::defaulted("subject", &AnnotCommon::subject),
      json::defaulted<OptionalDateForm>("created", &AnnotCommon::created),
      json::defaulted<OptionalDateForm>("modified", &AnnotCommon::modified),
      json::defaulted<build::OptionalColourForm>("color", &AnnotCommon::color),
      json::defaulted<build::OpacityForm>("opacity", &AnnotCommon::opacity),
      json::defaulted("flags", &AnnotCommon::flags),
      json::defaulted<json::NullOr<AnnotIdForm>>("groupWith", &AnnotCommon::group_with),
      json::defaulted("popup", &AnnotCommon::popup));
}

// A redaction mark of any kind reads here too; making one is markRedaction's.
struct AddAnnot {
  ElementId page;
  AnnotSpec spec;
  AnnotCommon common;
  std::optional<std::string> nm;
  std::vector<std::uint32_t> marked;
  friend bool operator==(const AddAnnot&, const AddAnnot&) = default;
};
constexpr auto json_record(json::Tag<AddAnnot>) {
  return args_record<AddAnnot>("AddAnnot", json::required<PageIdForm>("page", &AddAnnot::page),
                               json::required("spec", &AddAnnot::spec), json::defaulted("common", &AddAnnot::common),
                               json::defaulted("nm", &AddAnnot::nm), json::defaulted("marked", &AddAnnot::marked));
}

// An offset to move an annotation by. Its numbers are tested once the record is
// whole, so a missing or surplus one is the refusal before an infinite one.
struct Move {
  double dx = 0;
  double dy = 0;
  friend bool operator==(const Move&, const Move&) = default;
};
constexpr auto json_record(json::Tag<Move>) {
  return args_record<Move>("Wire", json::required("dx", &Move::dx), json::required("dy", &Move::dy));
}
[[nodiscard]] std::optional<std::string> move_refusal(const Move& move);
using MoveForm = json::Checked<json::Form<Move>, &move_refusal>;

// The text fields and the colour are three-state: absent keeps, null removes, a
// value sets. The others cannot be removed: null keeps them as absence does.
struct UpdateAnnot {
  ElementId id;
  syntax::Patch<std::string> contents;
  syntax::Patch<std::string> author;
  syntax::Patch<std::string> subject;
  std::optional<syntax::PdfDate> modified;
  std::optional<std::uint32_t> flags;
  std::optional<Move> translate;
  syntax::Patch<content::Colour> color;
  std::optional<double> opacity;
  std::optional<AnnotSpecPatch> spec;
  friend bool operator==(const UpdateAnnot&, const UpdateAnnot&) = default;
};
constexpr auto json_record(json::Tag<UpdateAnnot>) {
  return args_record<UpdateAnnot>(
      "UpdateAnnot", json::required<AnnotIdForm>("id", &UpdateAnnot::id),
      json::defaulted("contents", &UpdateAnnot::contents), json::defaulted("author", &UpdateAnnot::author),
      json::defaulted("subject", &UpdateAnnot::subject),
      json::defaulted<OptionalDateForm>("modified", &UpdateAnnot::modified),
      json::defaulted("flags", &UpdateAnnot::flags),
      json::defaulted<json::NullOr<MoveForm>>("translate", &UpdateAnnot::translate),
      json::defaulted<build::ColourPatchForm>("color", &UpdateAnnot::color),
      json::defaulted<json::NullOr<build::OpacityForm>>("opacity", &UpdateAnnot::opacity),
      json::defaulted("spec", &UpdateAnnot::spec));
}

struct DeleteAnnot {
  ElementId id;
  friend bool operator==(const DeleteAnnot&, const DeleteAnnot&) = default;
};
constexpr auto json_record(json::Tag<DeleteAnnot>) {
  return args_record<DeleteAnnot>("DeleteAnnot", json::required<AnnotIdForm>("id", &DeleteAnnot::id));
}

// Any text answers, the empty one included.
struct AddReply {
  ElementId parent;
  std::string contents;
  std::optional<std::string> author;
  std::optional<syntax::PdfDate> created;
  std::optional<std::string> nm;
  friend bool operator==(const AddReply&, const AddReply&) = default;
};
constexpr auto json_record(json::Tag<AddReply>) {
  return args_record<AddReply>("AddReply", json::required<AnnotIdForm>("parent", &AddReply::parent),
                               json::required("contents", &AddReply::contents),
                               json::defaulted("author", &AddReply::author),
                               json::defaulted<OptionalDateForm>("created", &AddReply::created),
                               json::defaulted("nm", &AddReply::nm));
}

// The first five are the Review model's states, the last two the Marked model's.
enum class ReviewState : std::uint8_t { None, Accepted, Rejected, Cancelled, Completed, Marked, Unmarked };
constexpr auto json_enum(json::Tag<ReviewState>) {
  return json::plain_enum<ReviewState>({{"none", ReviewState::None},
                                        {"accepted", ReviewState::Accepted},
                                        {"rejected", ReviewState::Rejected},
                                        {"cancelled", ReviewState::Cancelled},
                                        {"completed", ReviewState::Completed},
                                        {"marked", ReviewState::Marked},
                                        {"unmarked", ReviewState::Unmarked}});
}

struct SetReviewState {
  ElementId target;
  ReviewState state = ReviewState::None;
  std::optional<std::string> author;
  std::optional<syntax::PdfDate> created;
  std::optional<std::string> nm;
  friend bool operator==(const SetReviewState&, const SetReviewState&) = default;
};
constexpr auto json_record(json::Tag<SetReviewState>) {
  return args_record<SetReviewState>(
      "SetReviewState", json::required<AnnotIdForm>("target", &SetReviewState::target),
      json::required("state", &SetReviewState::state), json::defaulted("author", &SetReviewState::author),
      json::defaulted<OptionalDateForm>("created", &SetReviewState::created),
      json::defaulted("nm", &SetReviewState::nm));
}

// An empty list, or one naming an annotation twice, reads: what may be flattened is
// the executor's to say.
struct FlattenAnnots {
  std::vector<ElementId> annots;
  FlattenIntent intent = FlattenIntent::View;
  friend bool operator==(const FlattenAnnots&, const FlattenAnnots&) = default;
};
constexpr auto json_record(json::Tag<FlattenAnnots>) {
  return args_record<FlattenAnnots>("FlattenAnnots", json::required<AnnotIdListForm>("annots", &FlattenAnnots::annots),
                                    json::required("intent", &FlattenAnnots::intent));
}

struct MarkRedaction {
  ElementId page;
  RedactArea area;
  RedactLook look;
  std::optional<std::string> author;
  std::optional<std::string> nm;
  friend bool operator==(const MarkRedaction&, const MarkRedaction&) = default;
};
constexpr auto json_record(json::Tag<MarkRedaction>) {
  return args_record<MarkRedaction>(
      "MarkRedaction", json::required<PageIdForm>("page", &MarkRedaction::page),
      json::required("area", &MarkRedaction::area), json::defaulted("look", &MarkRedaction::look),
      json::defaulted("author", &MarkRedaction::author), json::defaulted("nm", &MarkRedaction::nm));
}

}  // namespace osmirapdf::ops
