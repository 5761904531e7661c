#pragma once

// The executors of the operations that delete and answer annotations, reached
// through the dispatch, and the common step of replies and review states.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/annotations/records.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct EditContext;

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
