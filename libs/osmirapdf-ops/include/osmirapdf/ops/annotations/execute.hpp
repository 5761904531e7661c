#pragma once

// The executors of the operations that add, mark, delete and answer annotations,
// reached through the dispatch, the common step of adding any annotation, and the
// common step of replies and review states.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build_error.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/annotations/records.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct EditContext;

// A new annotation of any kind but a redaction mark, which is refused as invalid-op
// before anything is read: marks are made by their own operation.
[[nodiscard]] ExecuteResult execute(EditContext& context, const AddAnnot& args);
// A redaction mark, red in the list of annotations and filled as asked where it is
// applied, added as add_annot adds any annotation.
[[nodiscard]] ExecuteResult execute(EditContext& context, const MarkRedaction& args);

// The annotation checked, drawn, written with its common and own keys, its file
// embedded, its popup (a note's by default) and its structure element, in that
// order; each refusal comes before what it guards is written, and the operation's
// transaction takes back what an earlier step wrote.
[[nodiscard]] ExecuteResult add_annot(EditContext& context, const AddAnnot& args);

// The /Subtype of the kind: Highlight for a highlight, Text for a note, ...
std::string_view annot_subtype_for_spec(const AnnotSpec& spec);

// 180 by 120 in the page as displayed, beside the note's point: to its right when
// there is room, else to its left, kept on the page.
build::WireRect default_popup_rect(const model::PageGeometry& geometry, const build::WirePoint& at);

// The addAnnot a redaction mark is: red, opaque, without contents, subject or popup.
AddAnnot redaction_mark_record(const MarkRedaction& args);

// What drawing an annotation and embedding its file share between adding and
// changing one.
// /Rect as the drawing's box.
syntax::Array drawn_rect_array(const build::CanvasBox& box);
// The refusal of the builder's check, with the code it names.
OpError annotation_appearance_refusal(build::AppearanceProblem problem);
// The store's failure as it came, any other as appearance-unavailable.
OpError annotation_drawing_error(const BuildError& error);
// appearance-unavailable, for a document without a builder.
std::unexpected<OpError> no_annotation_appearance();
// Whether the XMP claims PDF/A part 3, where attached files are listed in AF too.
[[nodiscard]] std::expected<bool, OpError> claims_pdfa_part3(const cos::Reader& reader);

struct EmbeddedAttachment {
  syntax::ObjectId filespec;
  ElementId id;
};
// The file's blob embedded under a new file specification: unknown-blob when it was
// not sent, attachment-too-large past what the reader would decode again.
[[nodiscard]] std::expected<EmbeddedAttachment, OpError> embed_attachment_file(cos::ObjectStore& store,
                                                                              const build::FileToAttach& file,
                                                                              const build::EditBlobs& blobs);

// An annotation's entries, look and place changed within its lock flags.
[[nodiscard]] ExecuteResult execute(EditContext& context, const UpdateAnnot& args);

// The annotation deleted with its family, as delete_annot does.
[[nodiscard]] ExecuteResult execute(EditContext& context, const DeleteAnnot& args);
// A Text annotation answering the parent with the text.
[[nodiscard]] ExecuteResult execute(EditContext& context, const AddReply& args);
// A Text annotation answering the target with the state and a comment saying it;
// an earlier state is left as it was.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetReviewState& args);

// What a reply and a review state have in common; a reply has no state.
struct AnswerRequest {
  ElementId target;
  std::string contents;
  std::optional<std::string> author;
  std::optional<syntax::PdfDate> created;
  std::optional<std::string> nm;
  std::optional<ReviewState> state;
};

// The StateModel and State texts of a state, "Review" or "Marked" first.
std::pair<std::string_view, std::string_view> review_state_texts(ReviewState state);

// A new Text annotation on the target's page answering it: refused with
// unknown-annotation or annotation-not-editable from the lookup, invalid-op for a
// target that is no markup annotation and for a reply to a redaction mark, and
// direct-page, all before anything is written. Its appearance is an empty form the
// size of the target's Rect, which it copies when that is four numbers. Tagged as an
// Annot element in a tagged document.
[[nodiscard]] ExecuteResult add_answer(cos::ObjectStore& store, const AnswerRequest& request);

// A new form XObject with no content and no resources, its BBox [0 0 w h] the size
// of the rectangle (missing or non-numeric corners read as 0).
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> new_answer_appearance(
    cos::ObjectStore& store, const syntax::Array& rect);

// The entries in the order given; a key given again replaces its value in place.
syntax::Dictionary dict_from_entries(std::vector<std::pair<std::string_view, syntax::Object>> entries);

}  // namespace osmirapdf::ops
