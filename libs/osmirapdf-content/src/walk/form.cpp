// Drawing a form XObject: the cycle and depth checks, its data decoded once per walk,
// its Matrix, BBox and Resources, and the walk of its content from a copy of the
// parent's parameters. Nothing the form's content changes reaches the parent.

#include <algorithm>
#include <memory>
#include <utility>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/resource_lookup.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "walk_steps.hpp"

namespace osmirapdf::content::walk_steps {

namespace {

using FormData = std::shared_ptr<const syntax::Bytes>;

// The form's decoded bytes, from the cache when this walk decoded them before; none
// (after the warning) when they cannot be decoded.
std::expected<FormData, cos::ReadError> form_data(WalkContext& context, const GraphicsState& parent,
                                                  std::uint64_t do_offset, syntax::ObjectId id,
                                                  const syntax::Stream& form) {
  // The key is the form's object id, so a form drawn many times on this walk is decoded once. Only
  // successes are stored: a form that failed is tried, and warned about, again at its next Do.
  if (const auto cached = context.form_data.find(id); cached != context.form_data.end()) {
    return cached->second;
  }
  const cos::NestingGuard guard(*context.reader);
  auto decoded = cos::decode_stream(*context.reader, form, id.number);
  if (!decoded) {
    // Errors that must reach the caller end the walk here. Other decode failures cost just this
    // form: a warning, then a null pointer that makes draw_form return without drawing.
    if (decoded.error().always_reaches_caller()) return std::unexpected(std::move(decoded.error()));
    OSMIRA_TRY_VOID(warn_missing(context, parent, category::kXObject, do_offset));
    return nullptr;
  }
  // Shared between the cache and draw_form, so the bytes being walked stay alive whatever nested
  // forms add to the cache meanwhile.
  auto data = std::make_shared<const syntax::Bytes>(std::move(*decoded));
  context.form_data.emplace(id, data);
  return data;
}

Status invalid_entry(WalkContext& context, syntax::ObjectId id, std::string_view key) {
  return raise(context, cos::warning::InvalidEntry{id.number, key});
}

// Matrix or BBox: absent is none without a warning; unusable is none with one.
std::expected<std::optional<std::vector<double>>, cos::ReadError> numbers_entry(
    WalkContext& context, syntax::ObjectId id, const syntax::Dictionary& dict,
    std::string_view key, std::size_t length, bool warn_when_absent) {
  const syntax::Object* entry = syntax::dict_get(dict, key);
  std::optional<std::vector<double>> numbers;
  if (entry != nullptr) {
    OSMIRA_TRY(numbers, resolve_number_array(*context.reader, *entry, length));
  }
  // Matrix may be left out silently, but BBox is asked for with warn_when_absent, so a form
  // without one gets a warning and is drawn without that extra clip.
  if (!numbers && (entry != nullptr || warn_when_absent)) {
    OSMIRA_TRY_VOID(invalid_entry(context, id, key));
  }
  return numbers;
}

// An absent Resources entry falls back to the parent's resources silently, an unusable one does so
// after a warning. An empty dictionary is usable, so it hides the parent's resources.
std::expected<syntax::SharedObject, cos::ReadError> form_resources(WalkContext& context,
                                                                   const GraphicsState& parent,
                                                                   syntax::ObjectId id,
                                                                   const syntax::Dictionary& dict) {
  const syntax::Object* entry = syntax::dict_get(dict, "Resources");
  if (entry == nullptr) return parent.resources;
  OSMIRA_TRY(auto resources, resolve_resource_object(*context.reader, *entry));
  if (resources && model::dict_of(**resources) != nullptr) return std::move(*resources);
  OSMIRA_TRY_VOID(invalid_entry(context, id, "Resources"));
  return parent.resources;
}

}  // namespace

// The stack holds the ids of the forms now being drawn. A form found there is skipped with a
// warning; nesting that is too deep is an error that ends the walk. Since the cycle test comes
// first, a form that draws itself gives the warning even at the limit.
Status draw_form(WalkContext& context, const GraphicsState& parent, std::uint64_t do_offset,
                 syntax::BytesView name, syntax::ObjectId id, const syntax::Stream& form) {
  if (std::ranges::find(context.form_stack, id) != context.form_stack.end()) {
    return raise(context, cos::warning::XobjectCycle{id.number});
  }
  // With a limit of 2, two forms may be open at once and a third fails.
  if (context.form_stack.size() >= context.limits.max_form_nesting) {
    return std::unexpected(
        cos::ReadError::limit_exceeded(syntax::LimitKind::MaxFormNesting, std::nullopt, id.number));
  }
  OSMIRA_TRY(const FormData data, form_data(context, parent, do_offset, id, form));
  if (data == nullptr) return {};

  const syntax::Dictionary& dict = form.dict();
  OSMIRA_TRY(const auto matrix_numbers, numbers_entry(context, id, dict, "Matrix", 6, false));
  model::Matrix matrix;
  if (matrix_numbers) {
    const std::vector<double>& m = *matrix_numbers;
    matrix = model::Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  }
  OSMIRA_TRY(const auto bbox_numbers, numbers_entry(context, id, dict, "BBox", 4, true));
  std::optional<model::Rect> bbox;
  if (bbox_numbers) {
    const std::vector<double>& b = *bbox_numbers;
    // Puts the corners in order, as a BBox may name any two opposite ones: [100 200 0 50] becomes
    // (0, 50, 100, 200).
    bbox = model::Rect{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]),
                       std::max(b[1], b[3])};
  }
  OSMIRA_TRY(syntax::SharedObject resources, form_resources(context, parent, id, dict));

  // A fresh state that copies the parent's parameters, so changes made inside the form are dropped
  // when this function returns.
  GraphicsState state;
  state.params = parent.params;
  // Must come before the clip: BBox is given in the form's own space and needs the combined matrix
  // to be comparable with the parent's clip.
  state.params.ctm = model::matrix_concat(matrix, parent.params.ctm);
  if (bbox) {
    state.params.clip =
        intersect_bounds(state.params.clip, model::transform_rect(*bbox, state.params.ctm));
  }
  state.location = ContentLocation{id.number};
  state.resources = std::move(resources);

  // Built before the push, hence the + 1: a form drawn straight from the page has depth 1. The
  // same event serves both begin_form and end_form.
  const FormEvent event{bbox, name, form, do_offset, matrix, context.form_stack.size() + 1, id};
  context.visitor->begin_form(event);
  context.form_stack.push_back(id);
  ++context.forms_drawn;
  // The result is held back rather than returned at once, so the stack is popped and end_form is
  // called even when the walk of the content fails.
  auto walked = walk_content_resources(context, state, *data);
  if (!context.form_stack.empty()) context.form_stack.pop_back();
  context.visitor->end_form(event);
  return walked;
}

}  // namespace osmirapdf::content::walk_steps
