/*
 * Updates or deletes an object that was added to a page, found by page and id. An update patches
 * the stored spec, builds a new form or just sets an image's crop, writes the item's record, then
 * swaps the stream that draws it and moves it within its layer if an order is given. The refusals
 * that the update makes itself come before its first change to the store. A delete removes the
 * structure element, the stream and the resource names no other item uses. The layout matrix links
 * the frame of the caller's matrices to that of the page content.
 */
#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "osmirapdf/ops/added/execute.hpp"
#include "osmirapdf/ops/added/item_record.hpp"
#include "osmirapdf/ops/added/placement.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/page_boxes.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/structure/added_tags.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using TextSpec = json::Newtype<build::TextBlock>;

OpError refused_update(std::string_view message) { return OpError(OpError::Kind::InvalidOp, std::string(message)); }

bool is_text_spec(const build::ContentObjectSpec& spec) { return std::holds_alternative<TextSpec>(spec); }

// True when the update touches what the form shows. Matrix, opacity, order and alt aren't counted,
// as they are handled without patching the spec.
bool has_content_fields(const UpdateContentObject& update) {
  return !update.crop.is_keep() || !update.fill.is_keep() || !update.stroke.is_keep() || update.blob ||
         update.text;
}

// The page and the added object on it with the id; a page mark of that id is not one.
struct FoundObject {
  MarkTargetPage target;
  std::size_t index = 0;
  const PlacedItem& item() const { return target.items[index]; }
};

std::expected<FoundObject, OpError> find_added_object(const cos::ObjectStore& store, const ElementId& page,
                                                      const ContentId& id) {
  const std::span<const ElementId> named(&page, 1);
  OSMIRA_TRY(auto collected, collect_mark_pages(store, named));
  FoundObject found{std::move(collected.front()), 0};
  // The callers dereference target.page.object without a test of their own, so a page without an
  // object id has to be refused here.
  if (!found.target.page.object) return std::unexpected(direct_page(page));
  // The search counts in the result's own index, so item() already refers to the candidate. A
  // FoundObject is returned only while the index is within the items.
  for (; found.index < found.target.items.size(); ++found.index) {
    const ItemRecord& record = found.item().record;
    if (!record.mark && record.id == id.text) return found;
  }
  return std::unexpected(
      OpError(OpError::Kind::UnknownContentObject, "no object added to this page has the id " + id.text));
}

// The new spec's fields by kind; false when the update names a field the kind lacks.
struct ApplyContentFields {
  // Works on the spec in place. Each overload tests for fields foreign to its kind before it
  // assigns anything, and a field marked keep leaves the old value as it was.
  const UpdateContentObject& update;
  bool operator()(build::object::Image& image) const {
    if (!update.fill.is_keep() || !update.stroke.is_keep()) return false;
    image.crop = update.crop.applied_to(image.crop);
    if (update.blob) image.blob = *update.blob;
    return true;
  }
  bool operator()(build::object::Shape& shape) const {
    if (!update.crop.is_keep() || update.blob) return false;
    shape.fill = update.fill.applied_to(shape.fill);
    shape.stroke = update.stroke.applied_to(shape.stroke);
    return true;
  }
  bool operator()(build::object::Form& form) const {
    if (!update.crop.is_keep() || !update.fill.is_keep() || !update.stroke.is_keep()) return false;
    if (update.blob) form.blob = *update.blob;
    return true;
  }
  // Dereferences update.text without a test: patch_object_spec lets a text spec through only
  // together with a text. For the same reason the other overloads needn't look at text.
  bool operator()(TextSpec& text) const {
    if (!update.crop.is_keep() || !update.fill.is_keep() || !update.stroke.is_keep() || update.blob) return false;
    text.value = *update.text;
    return true;
  }
};

// std::get throws for another kind, so callers must ask is_text_spec first.
double block_height(const build::ContentObjectSpec& spec) { return std::get<TextSpec>(spec).value.height; }

}  // namespace

// Returns nothing when no content field is given, which tells the caller to keep form and spec.
// Otherwise it returns a patched copy, and the old spec stays intact for comparison.
std::expected<std::optional<build::ContentObjectSpec>, OpError> patch_object_spec(
    const UpdateContentObject& update, const build::ContentObjectSpec& spec) {
  if (!has_content_fields(update)) return std::nullopt;
  // Refuses both mismatches at once: a text for an image, shape or form, and a text object whose
  // update has, say, a fill but no text.
  if (is_text_spec(spec) != update.text.has_value()) return std::unexpected(refused_update(kOtherKindsContent));
  build::ContentObjectSpec patched = spec;
  if (!std::visit(ApplyContentFields{update}, patched)) return std::unexpected(refused_update(kOtherKindsContent));
  // The check runs on the patched spec, so new fields are judged together with the old ones they
  // are combined with.
  if (!check_content_object_spec(patched)) return std::unexpected(refused_update(kAddedObjectMessage));
  return patched;
}

// Crops through the form's BBox, which clips what the form paints. The image data isn't touched,
// so a later crop can be wider again. If the form is missing or isn't a stream, nothing changes
// and the call still succeeds.
std::expected<void, cos::ReadError> set_image_crop(cos::ObjectStore& store, syntax::ObjectId form,
                                                   const model::Rect& crop) {
  OSMIRA_TRY(const auto current, store.get_object(form));
  if (!current || !*current || !(*current)->is_stream()) return {};
  syntax::Object copy = clone_object(**current);
  const std::array<double, 4> corners{crop.x1, crop.y1, crop.x2, crop.y2};
  syntax::dict_set_object(copy.as_stream()->dict(), "BBox", syntax::Object(number_array(corners)));
  return store.put_object(form, std::move(copy));
}

// Lists the streams of the object's layer in item order. The items were collected before the
// object was redrawn, so its old stream id is exchanged for the replacement: a, x, b with x
// redrawn as y gives a, y, b.
std::vector<syntax::ObjectId> same_layer_streams(std::span<const PlacedItem> items, const PlacedItem& object,
                                                 syntax::ObjectId replacement) {
  std::vector<syntax::ObjectId> streams;
  for (const PlacedItem& item : items) {
    if (item.record.behind != object.record.behind) continue;
    const bool is_object = item.position == object.position && item.content_stream == object.content_stream;
    streams.push_back(is_object ? replacement : item.content_stream);
  }
  return streams;
}

// Moves the object's stream to a place among the others of its layer, where 0 is the lowest and
// negative orders count from the top. With three others, -1 gives 3 + 1 - 1 = 3, the top; -4 gives
// 0; and 9 is clamped to 3.
std::expected<void, cos::ReadError> reorder_item_stream(cos::ObjectStore& store, const model::PageEntry& page,
                                                        std::span<const syntax::ObjectId> same_side,
                                                        syntax::ObjectId object, std::int32_t order) {
  std::vector<syntax::ObjectId> others;
  for (const syntax::ObjectId& stream : same_side) {
    if (stream != object) others.push_back(stream);
  }
  const auto n = static_cast<std::int64_t>(others.size());
  if (n == 0) return {};
  const std::int64_t k = std::clamp<std::int64_t>(order >= 0 ? order : n + 1 + order, 0, n);

  OSMIRA_TRY(content::PageEdit edit, content::open_page_edit(store, page));
  const auto entry_of = [&](const std::vector<syntax::Object>& contents, syntax::ObjectId stream) {
    return std::ranges::find_if(contents, [&](const syntax::Object& entry) {
      const syntax::ObjectId* id = entry.as_reference();
      return id != nullptr && *id == stream;
    });
  };
  // The move is made on a copy, so the early returns for a stream that isn't found leave the page
  // as it was.
  std::vector<syntax::Object> contents = edit.contents;
  const auto own = entry_of(contents, object);
  if (own == contents.end()) return {};
  // The entry is copied out before the erase, and the anchor is looked up after it, because
  // erasing invalidates iterators into the vector.
  syntax::Object moved = *own;
  contents.erase(own);
  // Normally the stream goes right before others[k]. For the top place there is no such stream, so
  // the anchor is the last of the others and the insertion point one past it.
  const bool last = k == n;
  auto anchor = entry_of(contents, others[static_cast<std::size_t>(last ? n - 1 : k)]);
  if (anchor == contents.end()) return {};
  if (last) ++anchor;
  contents.insert(anchor, std::move(moved));
  edit.contents = std::move(contents);
  return content::write_page_contents(edit);
}

ExecuteResult execute(EditContext& context, const UpdateContentObject& args) {
  cos::ObjectStore& store = context.document.store();
  if (args.matrix && !check_object_matrix(*args.matrix)) return std::unexpected(refused_update(kAddedObjectMessage));
  OSMIRA_TRY(const FoundObject found, find_added_object(store, args.page, args.id));
  const PlacedItem& item = found.item();
  const MarkTargetPage& target = found.target;
  const syntax::ObjectId page = *target.page.object;
  const std::optional<build::ContentObjectSpec>& old_spec = item.record.spec;
  if (args.alt && old_spec && is_text_spec(*old_spec)) return std::unexpected(refused_update(kTextHasNoAlt));
  // Needed to bring the matrix the item is drawn with back to the frame in which the caller states
  // matrices.
  const std::optional<model::Matrix> from_page = model::invert_matrix(target.layout.matrix);
  if (!from_page) return std::unexpected(refused_update(kFrameNotInvertible));

  ItemRecord record = item.record;
  syntax::ObjectId form = item.form;
  double height_change = 0;
  // An object whose spec can't be read can still be moved, faded or reordered, but its content
  // can't be changed.
  if (!old_spec) {
    if (has_content_fields(args)) return std::unexpected(refused_update(kSpecUnreadable));
  } else {
    OSMIRA_TRY(std::optional<build::ContentObjectSpec> patched, patch_object_spec(args, *old_spec));
    if (patched) {
      // Old height minus new height is the shift that holds the top edge in place: from 100 to 130
      // it is -30, so the new top lies at 130 - 30 = 100.
      if (is_text_spec(*old_spec) && is_text_spec(*patched))
        height_change = block_height(*old_spec) - block_height(*patched);
      const auto* image = std::get_if<build::object::Image>(&*patched);
      // When just the crop of an image changes, the existing form is kept and gets a new BBox; the
      // unit square stands for no crop.
      if (image != nullptr && args.fill.is_keep() && args.stroke.is_keep() && !args.blob) {
        OSMIRA_TRY_VOID(set_image_crop(store, form, image->crop.value_or(model::Rect{0, 0, 1, 1})));
      } else {
        const ItemFormInputs inputs{.sources = &context.sources, .builder = context.appearance, .blobs = context.blobs};
        OSMIRA_TRY(form, build_item_form(store, inputs, *patched));
      }
      record.spec = std::move(patched);
    }
  }
  if (args.alt) record.alt = args.alt;
  // The record goes with the form that will be drawn, so this has to follow the choice between the
  // old form and a new one.
  OSMIRA_TRY_VOID(write_item_record(store, form, record, args.modified));
  PlacementTag tag = item.tag;
  // The stream below must be written with the tag returned here, which may differ from the item's
  // old one.
  if (args.alt) {
    OSMIRA_TRY(tag, update_figure_alt(store, page, item.tag, *args.alt));
  }

  // Undoes the concatenation with the layout matrix that place_form's argument gets below. A
  // height change is applied first, in the object's own units. A matrix from the caller replaces
  // the result, height shift included.
  model::Matrix object_matrix = model::matrix_concat(item.matrix, *from_page);
  if (height_change != 0) object_matrix = model::matrix_concat({1, 0, 0, 1, 0, height_change}, object_matrix);
  if (args.matrix) object_matrix = *args.matrix;

  OSMIRA_TRY(content::PageEdit edit, content::open_page_edit(store, target.page));
  // Without a new opacity the old state name is used again. An opacity of 1 leaves the state
  // empty, and the old name then becomes a candidate for removal.
  std::optional<std::string> state = item.state_name;
  if (args.opacity) {
    OSMIRA_TRY(state, make_opacity_state(edit, *args.opacity));
  }
  OSMIRA_TRY(const FormPlacement drawn, place_form(edit, form, model::matrix_concat(object_matrix, target.layout.matrix),
                                                   std::move(state), tag));
  OSMIRA_TRY(const syntax::ObjectId stream, replace_item_stream(edit, target.page, item, drawn));
  // Reordering comes last because it needs the id of the new stream, and it opens a page edit of
  // its own once replace_item_stream has committed this one.
  if (args.order) {
    const std::vector<syntax::ObjectId> side = same_layer_streams(target.items, item, stream);
    OSMIRA_TRY_VOID(reorder_item_stream(store, target.page, side, stream, *args.order));
  }

  OpChangeRecord change = empty_change_record();
  change.touched.push_back(args.page);
  return change;
}

ExecuteResult execute(EditContext& context, const DeleteContentObject& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const FoundObject found, find_added_object(store, args.page, args.id));
  const PlacedItem& item = found.item();
  const syntax::ObjectId page = *found.target.page.object;
  // Only figures and paragraphs carry an MCID that leads to a structure element; artifacts and
  // untagged items have nothing to remove there.
  if (const auto* figure = std::get_if<placement_tag::Figure>(&item.tag)) {
    OSMIRA_TRY_VOID(remove_structure_element(store, page, figure->mcid));
  } else if (const auto* paragraph = std::get_if<placement_tag::Paragraph>(&item.tag)) {
    OSMIRA_TRY_VOID(remove_structure_element(store, page, paragraph->mcid));
  }
  OSMIRA_TRY(content::PageEdit edit, content::open_page_edit(store, found.target.page));
  OSMIRA_TRY_VOID(content::remove_content_stream(edit, item.content_stream.number, item.content_stream.generation));
  // These are candidates: commit_without_names keeps those that another item on the page still
  // draws with.
  std::set<content::ResourceKey> names{{"XObject", item.form_name}};
  if (item.state_name) names.insert({"ExtGState", *item.state_name});
  OSMIRA_TRY_VOID(commit_without_names(edit, found.target.page, std::move(names)));

  OpChangeRecord change = empty_change_record();
  change.touched.push_back(args.page);
  change.removes_data = true;
  return change;
}

}  // namespace osmirapdf::ops
