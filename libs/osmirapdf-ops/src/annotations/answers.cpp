/*
 * Answers an existing annotation with a reply or a review state, written as a new Text annotation
 * that points back at its target. Both execute overloads only fill in a request and hand it to
 * add_answer, where the presence of a state decides which of the two is written. That function
 * finds and vets the target, then adds an appearance, the annotation, its entry on the page and
 * its structure tag, in that order, since each later step needs an id from an earlier one. The
 * change record it returns names the page and the new annotation.
 */
#include <cmath>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/annotations/execute.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/annotations/page_annots.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/links/execute.hpp"
#include "osmirapdf/ops/matrix_numbers.hpp"
#include "osmirapdf/ops/pages/page_boxes.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/structure/added_tags.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using model::AnnotKindTag;
using records::IdKind;
using syntax::Array;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

// Printed, and kept upright and of one size whatever the page's zoom and rotation,
// as a note's icon is.
constexpr std::int64_t kAnswerFlags = 28;

// Works by exclusion: any kind not listed here can be answered, including one added to the enum
// later.
bool answerable(AnnotKindTag kind) {
  switch (kind) {
    case AnnotKindTag::Link:
    case AnnotKindTag::Popup:
    case AnnotKindTag::Widget:
    case AnnotKindTag::Other: return false;
    default: return true;
  }
}

// The target's Rect as stored when it is four numbers, else an empty one. A Rect
// that cannot be read leaves the answer without a size, unless the document itself
// could not be read.
std::expected<Array, OpError> answer_rect(const cos::Reader& reader, const Dictionary& target) {
  const Array none{Object(0), Object(0), Object(0), Object(0)};
  const Object* value = syntax::dict_get(target, "Rect");
  if (value == nullptr) return none;
  auto resolved = cos::resolve_owned(reader, *value);
  // A failed read is passed on as an error, whereas a reference that resolves to nothing falls
  // through to the empty rectangle.
  if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
  if (!*resolved) return none;
  const Array* items = (**resolved)->as_array();
  if (items == nullptr || items->size() != 4 || !numbers_of_array(*items)) return none;
  return *items;
}

// Absent or non-numeric corners read as 0, so the box computation below needs no checks of its
// own.
double corner(const Array& rect, std::size_t index) {
  if (index >= rect.size()) return 0;
  return rect[index].number().value_or(0);
}

Object text_string_object(std::string_view text) { return Object(syntax::pdf_text_string(text)); }

Object name_object(std::string_view name) { return Object(syntax::Name(name)); }

}  // namespace

// The first text is the state model and the second the state within it. Marked and Unmarked form a
// model of their own; the rest belong to Review. The views refer to string literals, so they stay
// valid after the call.
std::pair<std::string_view, std::string_view> review_state_texts(ReviewState state) {
  switch (state) {
    case ReviewState::None: return {"Review", "None"};
    case ReviewState::Accepted: return {"Review", "Accepted"};
    case ReviewState::Rejected: return {"Review", "Rejected"};
    case ReviewState::Cancelled: return {"Review", "Cancelled"};
    case ReviewState::Completed: return {"Review", "Completed"};
    case ReviewState::Marked: return {"Marked", "Marked"};
    case ReviewState::Unmarked: return {"Marked", "Unmarked"};
  }
  // Reached only by a value outside the named states, which is then treated as no state.
  return {"Review", "None"};
}

Dictionary dict_from_entries(std::vector<std::pair<std::string_view, Object>> entries) {
  Dictionary dict;
  for (auto& [key, value] : entries) syntax::dict_set_object(dict, key, std::move(value));
  return dict;
}

// Adds a form with no drawing operators, so the answer has a normal appearance that paints
// nothing. The box starts at 0 0 and takes its size from absolute differences, so reversed corners
// do no harm: 100 700 80 720 gives 0 0 20 20.
std::expected<ObjectId, cos::ReadError> new_answer_appearance(cos::ObjectStore& store, const Array& rect) {
  const std::array<double, 4> box{0, 0, std::fabs(corner(rect, 2) - corner(rect, 0)),
                                  std::fabs(corner(rect, 3) - corner(rect, 1))};
  Dictionary dict = dict_from_entries({{"Type", name_object("XObject")},
                                       {"Subtype", name_object("Form")},
                                       {"BBox", Object(number_array(box))},
                                       {"Resources", Object(Dictionary())}});
  return store.add_object(Object(syntax::Stream(std::move(dict), syntax::Bytes())));
}

ExecuteResult add_answer(cos::ObjectStore& store, const AnswerRequest& request) {
  OSMIRA_TRY(const auto inventory, collect_annotation_records(store.reader()));
  OSMIRA_TRY(const FoundAnnotation target, find_annotation_record(inventory, request.target));
  if (!answerable(target.record.kind.tag))
    return std::unexpected(OpError(OpError::Kind::InvalidOp, "a reply or a review state answers a markup annotation"));
  // Redaction marks passed the kind test above, so replies to them have to be turned away
  // separately.
  if (target.record.kind.is(AnnotKindTag::Redact) && !request.state)
    return std::unexpected(OpError(OpError::Kind::InvalidOp, "a redaction mark takes review states, not replies"));
  OSMIRA_TRY(const Dictionary target_dict, annotation_dict(target, store.reader()));
  OSMIRA_TRY(const Array rect, answer_rect(store.reader(), target_dict));
  // The page must be an object of its own, because P stores a reference to it and the steps below
  // address it by id.
  const std::optional<ObjectId> page = target.page.whole_object();
  if (!page) return std::unexpected(direct_page(target.page));

  // This is the first addition to the store. The target, its kind, its rectangle and its page are
  // all settled before it, so a request refused on those grounds adds no object.
  OSMIRA_TRY(const ObjectId appearance, new_answer_appearance(store, rect));
  // The answer takes over the target's rectangle and names the target in IRT by number and
  // generation, which is what ties the two together.
  Dictionary dict = dict_from_entries({
      {"Type", name_object("Annot")},
      {"Subtype", name_object("Text")},
      {"Rect", Object(rect)},
      {"P", Object(*page)},
      {"IRT", Object(ObjectId{target.number, target.generation})},
      {"AP", Object(dict_from_entries({{"N", Object(appearance)}}))},
      {"F", Object(kAnswerFlags)},
  });
  // A state answer carries StateModel and State as text strings. A plain reply instead gets RT
  // with the value R, which marks it as a reply and not as a member of a group.
  if (request.state) {
    const auto [model, state] = review_state_texts(*request.state);
    syntax::dict_set_object(dict, "StateModel", text_string_object(model));
    syntax::dict_set_object(dict, "State", text_string_object(state));
  } else {
    syntax::dict_set_object(dict, "RT", name_object("R"));
  }
  syntax::dict_set_object(dict, "Contents", text_string_object(request.contents));
  if (request.author) syntax::dict_set_object(dict, "T", text_string_object(*request.author));
  if (request.nm) syntax::dict_set_object(dict, "NM", text_string_object(*request.nm));
  // Creation and modification share one value, since the annotation is new. Without a time in the
  // request neither key is written; the current time is not filled in.
  if (request.created) {
    const std::string date = syntax::fmt_pdf_date(*request.created);
    syntax::dict_set_object(dict, "CreationDate", Object(syntax::PdfString{syntax::Bytes(date), false}));
    syntax::dict_set_object(dict, "M", Object(syntax::PdfString{syntax::Bytes(date), false}));
  }

  // The dictionary is moved into the store here, so all its keys must be set before this point.
  // The id that comes back is what the page list, the tag and the change record use.
  OSMIRA_TRY(const ObjectId answer, store.add_object(Object(std::move(dict))));
  OSMIRA_TRY_VOID(append_to_page_annots(store, *page, answer));
  const std::array<ObjectId, 1> tagged{answer};
  OSMIRA_TRY_VOID(tag_annotation(store, *page, tagged, {}, StructureType::Annot));

  OpChangeRecord record = empty_change_record();
  record.touched.push_back(target.page);
  record.created_annotations.push_back(ElementId::of_object(IdKind::Annot, answer));
  return record;
}

// The empty state in the last place is what makes this a reply.
ExecuteResult execute(EditContext& context, const AddReply& args) {
  return add_answer(context.document.store(),
                    AnswerRequest{args.parent, args.contents, args.author, args.created, args.nm, std::nullopt});
}

ExecuteResult execute(EditContext& context, const SetReviewState& args) {
  // Copied into a string because the next line joins it with other text. With an author, the
  // contents read "Accepted set by" and the author's text; without one, just "Accepted".
  const std::string state(review_state_texts(args.state).second);
  std::string contents = args.author ? state + " set by " + *args.author : state;
  return add_answer(context.document.store(), AnswerRequest{args.target, std::move(contents), args.author,
                                                            args.created, args.nm, args.state});
}

}  // namespace osmirapdf::ops
