/*
 * Applies a list of edits to the content of one page as a single operation. The arguments are
 * checked before the document is read; then the page is loaded, and object references are resolved
 * against that content. Whatever depends on the objects as loaded is gathered before the first
 * edit: the painted marked content, the resources of objects to be removed and the masked images.
 * The edits then run in order on the content in memory, sharing one state, and the result is
 * written back as content streams. Last come the structure tree updates and the change record,
 * both worked out from the difference between before and after.
 */
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/edit/reorder.hpp"
#include "osmirapdf/content/edit/resource_usage.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/content/write/resources.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/role_map.hpp"
#include "osmirapdf/model/struct_tree.hpp"
#include "osmirapdf/ops/content/execute.hpp"
#include "osmirapdf/ops/content/objects.hpp"
#include "osmirapdf/ops/content/page_structure.hpp"
#include "osmirapdf/ops/content/resources.hpp"
#include "osmirapdf/ops/content/rewrite.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {
namespace edit_content {

OpError refused_edit(std::string_view message) { return OpError(OpError::Kind::InvalidOp, std::string(message)); }

// The reason travels as its bare number, so renumbering ContentEditRefusal changes the error that
// callers receive.
OpError not_editable(content::ContentEditRefusal reason) {
  return OpError::content_not_editable(static_cast<std::uint8_t>(reason));
}

// Turns a content service's refusal into an OpError, so the branches of apply_edit can share one
// return type.
std::expected<void, OpError> edited(const content::ContentEditResult& result) {
  if (!result) return std::unexpected(not_editable(result.error()));
  return {};
}

bool finite_matrix(const model::Matrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

bool finite_rect(const model::Rect& r) {
  return std::isfinite(r.x1) && std::isfinite(r.y1) && std::isfinite(r.x2) && std::isfinite(r.y2);
}

// Both ends are included: 0 and 1 pass, while 1.01, -0.1 and NaN fail.
bool unit_component(double x) { return std::isfinite(x) && x >= 0 && x <= 1; }

bool paint_in_range(const std::optional<Paint>& paint) {
  const auto* colour = paint ? std::get_if<PaintColour>(&*paint) : nullptr;
  // No paint, or a paint that is not a colour, has no components to check and passes.
  if (colour == nullptr) return true;
  return std::visit(
      [](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, content::colour::Gray>) {
          return unit_component(c.gray);
        } else if constexpr (std::is_same_v<C, content::colour::Rgb>) {
          return unit_component(c.r) && unit_component(c.g) && unit_component(c.b);
        } else {
          // Every colour type that is neither Gray nor Rgb lands here, so a new one without these
          // four components fails to compile.
          return unit_component(c.c) && unit_component(c.m) && unit_component(c.y) && unit_component(c.k);
        }
      },
      colour->value.colour);
}

// The refusal text in check_edits spells out 144, so the two must change together.
constexpr double kMaxLineWidth = 144;

bool paint_acceptable(const content_edit::SetPaint& paint) {
  // A line that sets neither width nor dash changes nothing, so a setPaint with only such a line
  // is refused as empty.
  const bool sets_line = paint.line && (paint.line->width || paint.line->dash);
  if (!paint.fill && !paint.stroke && !sets_line) return false;
  const std::optional<double> width = paint.line ? paint.line->width : std::nullopt;
  // The negated form also catches NaN. Widths of 0 and 144 pass, 144.5 doesn't.
  if (width && !(std::isfinite(*width) && *width >= 0 && *width <= kMaxLineWidth)) return false;
  return paint_in_range(paint.fill) && paint_in_range(paint.stroke);
}

// The outline an edit carries, when it carries one.
const PathOutline* outline_of(const ContentEdit& edit) {
  if (const auto* path = std::get_if<content_edit::EditPath>(&edit)) return &path->path;
  // A SetClip without a clip is valid and has no outline; the null returned makes check_edits skip
  // the outline check.
  if (const auto* clip = std::get_if<content_edit::SetClip>(&edit)) return clip->clip ? &*clip->clip : nullptr;
  return nullptr;
}

std::expected<void, OpError> check_edits(const EditContent& args) {
  if (args.edits.empty()) return std::unexpected(refused_edit("editContent needs at least one edit"));
  // This loop covers all edits before the next one starts, so an infinite matrix in the third edit
  // is reported ahead of a bad colour in the first.
  for (const ContentEdit& edit : args.edits) {
    const auto* transform = std::get_if<content_edit::Transform>(&edit);
    const auto* crop = std::get_if<content_edit::Crop>(&edit);
    if ((transform && !finite_matrix(transform->matrix)) || (crop && !finite_rect(crop->rect))) {
      return std::unexpected(refused_edit("editContent's numbers must be finite"));
    }
  }
  for (const ContentEdit& edit : args.edits) {
    const auto* paint = std::get_if<content_edit::SetPaint>(&edit);
    if (paint && !paint_acceptable(*paint)) {
      return std::unexpected(refused_edit(
          "setPaint needs a fill, stroke or line to set, colours from 0 to 1 and a width from 0 to 144"));
    }
    if (const PathOutline* outline = outline_of(edit)) {
      if (const auto refusal = outline_refusal(*outline)) return std::unexpected(refused_edit(*refusal));
    }
  }
  return {};
}

// An edit with the ids its references resolved to against the content as loaded.
struct ResolvedEdit {
  std::uint32_t object = 0;
  std::optional<std::uint32_t> target;  // a reorder's before or after
};

// Entry i of the result belongs to args.edits[i], and execute relies on that pairing. Resolving
// everything before any edit runs keeps an earlier edit from changing what a later reference
// means.
std::expected<std::vector<ResolvedEdit>, OpError> resolve_edits(const content::PageContent& content,
                                                                const EditContent& args) {
  std::vector<ResolvedEdit> resolved;
  resolved.reserve(args.edits.size());
  for (const ContentEdit& edit : args.edits) {
    ResolvedEdit entry;
    // Only before and after name a second object; for front and back the target stays empty.
    if (const auto* reorder = std::get_if<content_edit::Reorder>(&edit)) {
      if (const auto* anchor = std::get_if<kReorderBefore>(&reorder->to)) {
        OSMIRA_TRY(entry.target, resolve_object_ref(content, args.page, anchor->value));
      } else if (const auto* after = std::get_if<kReorderAfter>(&reorder->to)) {
        OSMIRA_TRY(entry.target, resolve_object_ref(content, args.page, after->value));
      }
    }
    OSMIRA_TRY(entry.object, resolve_object_ref(content, args.page, edited_object(edit)));
    resolved.push_back(entry);
  }
  return resolved;
}

bool paints_a_path(const ContentEdit& edit) {
  return std::holds_alternative<content_edit::EditPath>(edit) || std::holds_alternative<content_edit::SetPaint>(edit);
}

// RemoveMask is left out although it also sets removes_data: the object stays, and execute gathers
// its resources in a loop of its own.
bool removes_objects(const ContentEdit& edit) {
  return std::holds_alternative<content_edit::Delete>(edit) || std::holds_alternative<content_edit::ReplaceImage>(edit);
}

// The refusal of an edit aimed at the wrong kind of object. An object no longer
// found is left for the edit's own service to refuse.
std::optional<std::string_view> kind_refusal(const content::PageContent& content, const ContentEdit& edit,
                                             std::uint32_t id) {
  const content::ContentObject* object = content::find_content_object(content, id);
  if (object == nullptr) return std::nullopt;
  using Kind = content::ContentObjectKind;
  if (std::holds_alternative<content_edit::ReplaceImage>(edit) && object->kind != Kind::Image) {
    return "replaceImage names an object that isn't an image";
  }
  if (std::holds_alternative<content_edit::Crop>(edit) && (object->kind == Kind::Text || object->kind == Kind::Path)) {
    return "crop names an image, a form or a shading, not a path or text";
  }
  if (paints_a_path(edit) && object->kind != Kind::Path) return "editPath and setPaint name a path";
  // Edits not named above, such as Transform, Delete and Reorder, are not limited to a kind here.
  return std::nullopt;
}

content::ReorderTarget reorder_placement(const ReorderTarget& to) {
  // The mapping rests on the order of the variant's alternatives: front, back, before, after.
  // Swapping two of them would still compile but move objects to the wrong place.
  switch (to.index()) {
    case 0: return content::ReorderTarget::Front;
    case 1: return content::ReorderTarget::Back;
    case kReorderBefore: return content::ReorderTarget::Before;
    default: return content::ReorderTarget::After;
  }
}

// What the edits of one operation gather as they are applied.
struct ContentEditState {
  content::PageContent& content;
  content::PageEdit& page_edit;
  const model::PageGeometry& geometry;
  EditContext& context;
  // Resources that removed or replaced objects used. They are only candidates, because another
  // object on the page may use the same ones.
  std::set<content::ResourceKey> dropped_candidates;
  // Marked content ids of replaced images, from which clear_replaced_figures finds the elements
  // whose description is out of date.
  std::set<std::int64_t> replaced_image_mcids;
  std::vector<MaskedImage> unmasked_images;
  bool removes_data = false;
};

std::expected<void, OpError> replace_image(ContentEditState& state, const content_edit::ReplaceImage& edit,
                                           std::uint32_t id) {
  const auto blob = state.context.blobs.find(edit.blob);
  // An id that isn't in the map and an entry that holds no data are refused alike, so the
  // dereference further down has something to point to.
  if (blob == state.context.blobs.end() || !blob->second) {
    return std::unexpected(OpError(OpError::Kind::UnknownBlob, "no blob of this edit is the replacement image", edit.blob));
  }
  if (state.context.images == nullptr) {
    return std::unexpected(OpError(OpError::Kind::ImagesUnavailable, "images can't be placed in this session"));
  }
  // There are three outcomes: an error from the placement itself, a placed image, or neither,
  // which means the format isn't supported.
  const ImagePlacement placement = state.context.images->place_image(state.context.document.store(), *blob->second);
  if (const auto* failed = std::get_if<FailedPlacement>(&placement)) return std::unexpected(OpError(failed->error));
  const auto* placed = std::get_if<PlacedImage>(&placement);
  if (placed == nullptr) {
    return std::unexpected(refused_edit("the replacement image isn't a JPEG or PNG Osmira PDF reads"));
  }
  OSMIRA_TRY(const syntax::Name name,
             content::add_page_resource(state.page_edit, "XObject", "Im", syntax::Object(placed->image)));
  // The ids and the resource usage describe the old image, so both must be read before
  // replace_image_op changes the object.
  const std::set<std::int64_t> mcids = content::content_object_mcids(state.content, id);
  state.replaced_image_mcids.insert(mcids.begin(), mcids.end());
  const content::ResourceUsage usage = content::object_resource_usage(state.content, id);
  state.dropped_candidates.insert(usage.begin(), usage.end());
  const model::Matrix upright{placed->matrix[0], placed->matrix[1], placed->matrix[2],
                              placed->matrix[3], placed->matrix[4], placed->matrix[5]};
  return edited(content::replace_image_op(state.content, id, name.bytes(), upright));
}

std::expected<void, OpError> apply_edit(ContentEditState& state, const ContentEdit& edit, const ResolvedEdit& resolved) {
  // The kind is checked against the content as earlier edits left it, not as it was loaded.
  if (const auto refusal = kind_refusal(state.content, edit, resolved.object)) {
    return std::unexpected(refused_edit(*refusal));
  }
  const std::uint32_t id = resolved.object;
  return std::visit(
      [&](const auto& e) -> std::expected<void, OpError> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, content_edit::Transform>) {
          return edited(content::transform_object(state.content, id, e.matrix, state.geometry));
        } else if constexpr (std::is_same_v<E, content_edit::Delete>) {
          // The usage has to be read while the object exists, but it joins the candidates only
          // after the deletion has succeeded.
          const content::ResourceUsage usage = content::object_resource_usage(state.content, id);
          OSMIRA_TRY_VOID(edited(content::delete_content_object(state.content, id)));
          state.dropped_candidates.insert(usage.begin(), usage.end());
          state.removes_data = true;
          return {};
        } else if constexpr (std::is_same_v<E, content_edit::ReplaceImage>) {
          OSMIRA_TRY_VOID(replace_image(state, e, id));
          state.removes_data = true;
          return {};
        } else if constexpr (std::is_same_v<E, content_edit::Crop>) {
          return edited(content::crop_object(state.content, id, e.rect, state.geometry));
        } else if constexpr (std::is_same_v<E, content_edit::Reorder>) {
          return edited(content::reorder_object(state.content, id, reorder_placement(e.to), resolved.target));
        } else if constexpr (std::is_same_v<E, content_edit::RemoveMask>) {
          OSMIRA_TRY_VOID(remove_object_mask(state.content, state.page_edit, state.unmasked_images,
                                             state.dropped_candidates, id));
          state.removes_data = true;
          return {};
        } else {
          // EditPath, SetPaint and SetClip have no branch of their own and end here. The whole
          // variant is passed on, so the callee has to tell them apart again.
          return rewrite_path_object(state.content, edit, id, state.geometry);
        }
      },
      edit);
}

// The figures among the elements that own marked content of a replaced image that
// still paints: the description of the old image no longer fits the new one.
std::expected<std::vector<syntax::ObjectId>, cos::ReadError> clear_replaced_figures(
    cos::ObjectStore& store, const PageStructArray& array, const std::set<std::int64_t>& replaced,
    const std::set<std::int64_t>& painted) {
  // A set, because one element can own several of the ids and should be edited and reported once.
  std::set<syntax::ObjectId> owners;
  for (const std::int64_t mcid : replaced) {
    // An id is an index into the page's array: with 3 entries, 0 to 2 are looked up. The sign is
    // tested before the cast, which would make a negative id huge. Ids that no longer paint are
    // left to the parent tree update.
    if (!painted.contains(mcid) || mcid < 0 || static_cast<std::uint64_t>(mcid) >= array.entries.size()) continue;
    if (const syntax::ObjectId* owner = array.entries[static_cast<std::size_t>(mcid)].as_reference()) {
      owners.insert(*owner);
    }
  }
  std::vector<syntax::ObjectId> figures;
  // With no owners, the structure tree isn't read at all.
  if (owners.empty()) return figures;
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const std::optional<model::StructTree> tree, model::read_struct_tree(reader));
  if (!tree) return figures;
  for (const syntax::ObjectId owner : owners) {
    OSMIRA_TRY(const std::optional<syntax::Dictionary> dict, resolve_ref(reader, owner.number, owner.generation));
    const auto type = dict ? syntax::dict_get_name(*dict, "S") : std::nullopt;
    // Renames are followed first, so an element of type Photo that the document maps to Figure
    // counts as a figure.
    if (!type || model::follow_renames(*tree, *type) != "Figure") continue;
    // The element keeps its tag and its place and loses only its texts. It is reported even if it
    // had neither of them.
    OSMIRA_TRY_VOID(edit_dictionary_object(store, owner, [](syntax::Dictionary& element) {
      syntax::dict_remove(element, "Alt");
      syntax::dict_remove(element, "ActualText");
    }));
    figures.push_back(owner);
  }
  return figures;
}

}  // namespace edit_content
}  // namespace

// The index of the alternative decides the kind of step: 0 moves and 1 draws a line, with two
// numbers each, 2 is a curve with six, and the rest close the path. The order in PathStepWire must
// therefore stay in step with these cases.
content::PathStep path_step_of(const PathStepWire& step) {
  switch (step.index()) {
    case 0: {
      const auto& p = std::get<0>(step).value;
      return content::path_step::Move{p[0], p[1]};
    }
    case 1: {
      const auto& p = std::get<1>(step).value;
      return content::path_step::Line{p[0], p[1]};
    }
    case 2: {
      const auto& c = std::get<2>(step).value;
      return content::path_step::Curve{c[0], c[1], c[2], c[3], c[4], c[5]};
    }
    default: return content::path_step::Close{};
  }
}

// Each alternative of ContentEdit must have an object member, or this doesn't compile. The
// reference points into the edit and is valid only as long as the edit is.
const ObjectRef& edited_object(const ContentEdit& edit) {
  return std::visit([](const auto& e) -> const ObjectRef& { return e.object; }, edit);
}

ExecuteResult execute(EditContext& context, const EditContent& args) {
  using namespace edit_content;
  OSMIRA_TRY_VOID(check_edits(args));
  Document& document = context.document;
  cos::ObjectStore& store = document.store();
  const cos::Reader& reader = document.reader();
  OSMIRA_TRY(const model::PageTree pages, model::read_page_tree(reader));
  const std::optional<model::PageHandle> page = model::page_by_id(pages, args.page);
  if (!page) return std::unexpected(unknown_page(args.page));
  OSMIRA_TRY(const model::PageGeometry geometry, model::page_geometry(*page));
  OSMIRA_TRY(content::PageContent content, content::load_page_content(reader, page->entry->dict, args.page));
  OSMIRA_TRY_VOID(locate_content_objects(reader, *page, content, geometry));
  OSMIRA_TRY(const std::vector<ResolvedEdit> resolved, resolve_edits(content, args));
  // Taken before the first edit, as the later comparison needs the state as loaded.
  const std::set<std::int64_t> painted_before = content::painted_mcids(content);

  OSMIRA_TRY(const syntax::SharedObject resources, model::inherited_resources(*page));
  std::vector<content::ResourceUsage> removed_usages;
  // Resource usage is read from the objects themselves, so it must be collected before the edits
  // delete or replace them.
  for (std::size_t i = 0; i < args.edits.size(); ++i) {
    if (removes_objects(args.edits[i])) {
      removed_usages.push_back(content::object_resource_usage(content, resolved[i].object));
    }
  }
  OSMIRA_TRY(const std::vector<syntax::ObjectId> parented,
             structure_parented_xobjects(reader, resources.get(), removed_usages));
  // Forms and Type 3 fonts have content of their own that may use the page's resources. The page's
  // operators don't show such use, so with them present a name can't be proved unused.
  const bool may_prune = !resources_use_forms_or_type3(reader, resources.get());
  content::ResourceUsage masked_usage;
  for (std::size_t i = 0; i < args.edits.size(); ++i) {
    if (!std::holds_alternative<content_edit::RemoveMask>(args.edits[i])) continue;
    const content::ResourceUsage usage = content::object_resource_usage(content, resolved[i].object);
    masked_usage.insert(usage.begin(), usage.end());
  }
  OSMIRA_TRY(std::vector<MaskedImage> unmasked, prepare_unmasked_images(reader, resources.get(), masked_usage));

  OSMIRA_TRY(content::PageEdit page_edit, content::open_page_edit(store, *page->entry));
  ContentEditState state{content, page_edit, geometry, context, {}, {}, std::move(unmasked), false};
  for (std::size_t i = 0; i < args.edits.size(); ++i) {
    // Each edit works on the content the ones before it left, with the ids resolved at the start.
    // The first failure ends the operation.
    OSMIRA_TRY_VOID(apply_edit(state, args.edits[i], resolved[i]));
  }

  const std::vector<content::SegmentOutput> outputs = content::serialize_page_content(content, false);
  OSMIRA_TRY_VOID(content::replace_content_streams(page_edit, content.segments, outputs));
  if (may_prune) {
    const content::ResourceUsage still_used = content::resource_usage(content.ops);
    std::set<content::ResourceKey> dropped;
    // A candidate is dropped only if nothing left on the page uses it: when two objects share an
    // image and one is deleted, the image stays.
    for (const content::ResourceKey& key : state.dropped_candidates) {
      if (!still_used.contains(key)) dropped.insert(key);
    }
    OSMIRA_TRY_VOID(content::commit_page_edit(page_edit, dropped));
  }

  const std::set<std::int64_t> painted_after = content::painted_mcids(content);
  std::set<std::int64_t> removed;
  // If ids 0, 1 and 2 painted before and only 0 and 2 do now, removed is {1}. An id that one
  // object lost but another still paints is not in it.
  for (const std::int64_t mcid : painted_before) {
    if (!painted_after.contains(mcid)) removed.insert(mcid);
  }
  OpChangeRecord record;
  OSMIRA_TRY(std::optional<PageStructArray> array, page_parent_tree_array(store, args.page));
  // A page without an array in the parent tree has no owners to look up, so both structure steps
  // are skipped.
  if (array) {
    // The figures must be handled first, since the next step moves the array away.
    OSMIRA_TRY(record.figure_elements,
               clear_replaced_figures(store, *array, state.replaced_image_mcids, painted_after));
    OSMIRA_TRY_VOID(update_parent_tree(store, std::move(*array), removed));
  }

  record.touched.push_back(args.page);
  // These were found from the usage of removed objects before the edits; the record names each one
  // together with this page.
  for (const syntax::ObjectId xobject : parented) {
    record.edited_content_tags.push_back(EditedContentTag{args.page, xobject.number, xobject.generation});
  }
  record.removes_data = state.removes_data;
  return record;
}

}  // namespace osmirapdf::ops
