/*
 * Adds link annotations and changes existing ones. Adding checks the geometry and the page, builds
 * the whole dictionary, and only then stores it, lists it on the page and tags it, in that order
 * because the later steps need its object id. Updating finds the link, checks its lock flags,
 * edits a copy of its dictionary and writes that back only when an entry differs. Both paths send
 * their geometry through link_bounds, so the Rect that is written encloses the quads beside it.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/ops/annotations/delete_annot.hpp"
#include "osmirapdf/ops/annotations/page_annots.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/links/execute.hpp"
#include "osmirapdf/ops/links/link_structure.hpp"
#include "osmirapdf/ops/matrix_numbers.hpp"
#include "osmirapdf/ops/pages/link_targets.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using records::IdKind;
using syntax::Array;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

OpError not_finite() {
  return OpError(OpError::Kind::InvalidOp, "a link's rectangle and quads must be finite numbers");
}

OpError unknown_annotation(const ElementId& id) {
  return OpError(OpError::Kind::UnknownAnnotation,
                 fmt::format("no annotation of the document is {}", model::element_id_text(id)), id);
}

std::array<double, 4> corners(const WireRect& rect) { return {rect.x0, rect.y0, rect.x1, rect.y1}; }

Array real_array(std::span<const double> numbers) {
  Array items;
  items.reserve(numbers.size());
  for (const double number : numbers) items.emplace_back(number);
  return items;
}

// The stored QuadPoints as quads, when it is a direct array of numbers in eights.
std::vector<Quad> stored_quads(const Dictionary& dict) {
  const Object* value = syntax::dict_get(dict, "QuadPoints");
  if (value == nullptr || !value->is_array()) return {};
  const auto numbers = numbers_of_array(*value->as_array());
  // Eight numbers make one quad, so 16 give two quads, while 12 make the whole entry count as
  // absent.
  if (!numbers || numbers->size() % 8 != 0) return {};
  return quads_from_numbers(*numbers);
}

// The same entries, each equal, in any order.
bool same_entries(const Dictionary& a, const Dictionary& b) {
  // With equal sizes, finding each key of one in the other with an equal value is enough; looking
  // up by key makes the order irrelevant.
  if (a.size() != b.size()) return false;
  return std::ranges::all_of(a, [&](const syntax::DictEntry& entry) {
    const Object* other = syntax::dict_get(b, entry.key.bytes());
    return other != nullptr && *other == entry.value;
  });
}

// The Locked flag bars a new rectangle, quads or target, and the LockedContents flag bars new
// contents. A link with only the Locked flag can therefore still have its contents changed.
PlainResult check_locks(const FoundAnnotation& link, const UpdateLink& args) {
  const std::uint32_t flags = link.record.flags;
  const bool geometry = args.rect || args.quads;
  const bool locked = (flags & kAnnotLockedFlag) != 0;
  if ((geometry && locked) || (!geometry && args.target && locked) ||
      (!args.contents.is_keep() && (flags & kAnnotLockedContentsFlag) != 0))
    return std::unexpected(annotation_locked(link.record.id));
  return {};
}

// Rect and QuadPoints from the given geometry, the stored one filling what is not given.
PlainResult apply_geometry(Dictionary& dict, const UpdateLink& args) {
  // Quads given as an empty list are not the same as quads left out: the empty list clears the
  // stored QuadPoints, the missing one keeps them. Stored quads also take part in the bounds, so a
  // new rect of 0, 0, 10, 10 beside a stored quad reaching x = 30 is written as 0, 0, 30, 10.
  const std::vector<Quad> quads = args.quads ? *args.quads : stored_quads(dict);
  std::array<double, 4> rect{};
  if (args.rect) {
    rect = corners(*args.rect);
  } else if (args.quads && !args.quads->empty()) {
    // With new quads alone, the bounds start at their first point and not at the stored Rect, so
    // the rectangle can shrink to the new quads. Starting from zeros would pull the page origin
    // into it.
    const Point& first = args.quads->front()[0];
    rect = {first.x, first.y, first.x, first.y};
  } else {
    // Reached when neither a rect nor a quad is given, as when the quads are cleared: the stored
    // rectangle stays, or zeros if there is no usable one.
    rect = stored_rect(dict).value_or(std::array<double, 4>{});
  }
  OSMIRA_TRY(const auto bounds, link_bounds(rect, quads));
  syntax::dict_set_object(dict, "Rect", Object(real_array(bounds)));
  if (quads.empty())
    syntax::dict_remove(dict, "QuadPoints");
  else
    syntax::dict_set_object(dict, "QuadPoints", Object(quad_points_array(quads)));
  return {};
}

// Turns an optional text into the patch form that UpdateLink's contents already have, so both
// operations can share set_optional_text.
syntax::Patch<std::string> given_text(const std::optional<std::string>& text) {
  return text ? syntax::Patch<std::string>::set(*text) : syntax::Patch<std::string>::keep();
}

}  // namespace

std::expected<std::array<double, 4>, OpError> link_bounds(const std::array<double, 4>& rect,
                                                         std::span<const Quad> quads) {
  // Finiteness is checked before any comparison, because min and max with a NaN give a result that
  // depends on the argument order.
  if (!std::ranges::all_of(rect, [](double n) { return std::isfinite(n); })) return std::unexpected(not_finite());
  for (const Quad& quad : quads)
    for (const Point& point : quad)
      if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::unexpected(not_finite());
  std::array<double, 4> bounds = rect;
  // Stretches one axis to take in a value: bounds of 10 and 20 with the value 25 become 10 and 25,
  // and the value 15 leaves them as they are.
  const auto widen = [&](std::size_t low, std::size_t high, double value) {
    const double least = std::min(std::min(bounds[low], value), std::max(bounds[high], value));
    const double greatest = std::max(std::min(bounds[low], value), std::max(bounds[high], value));
    bounds[low] = least;
    bounds[high] = greatest;
  };
  for (const Quad& quad : quads) {
    for (const Point& point : quad) {
      widen(0, 2, point.x);
      widen(1, 3, point.y);
    }
  }
  return bounds;
}

std::optional<std::array<double, 4>> stored_rect(const Dictionary& dict) {
  const Object* value = syntax::dict_get(dict, "Rect");
  if (value == nullptr || !value->is_array() || value->as_array()->size() != 4) return std::nullopt;
  const auto numbers = numbers_of_array(*value->as_array());
  if (!numbers) return std::nullopt;
  const auto& n = *numbers;
  // The corners are put in order whichever diagonal was stored: [30 40 10 20] reads as 10, 20, 30,
  // 40.
  return std::array<double, 4>{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]),
                               std::max(n[1], n[3])};
}

std::vector<Quad> quads_from_numbers(std::span<const double> numbers) {
  std::vector<Quad> quads;
  // Numbers left over after the last full eight are dropped. In the second quad start is 8, so its
  // point 1 comes from numbers 10 and 11.
  for (std::size_t start = 0; start + 8 <= numbers.size(); start += 8) {
    Quad quad{};
    for (std::size_t i = 0; i < 4; ++i) quad[i] = Point{numbers[start + 2 * i], numbers[start + 2 * i + 1]};
    quads.push_back(quad);
  }
  return quads;
}

// The inverse of quads_from_numbers: points keep their order, x before y.
Array quad_points_array(std::span<const Quad> quads) {
  Array items;
  items.reserve(quads.size() * 8);
  for (const Quad& quad : quads) {
    for (const Point& point : quad) {
      items.emplace_back(point.x);
      items.emplace_back(point.y);
    }
  }
  return items;
}

std::expected<FoundAnnotation, OpError> find_link(const cos::Reader& reader, const ElementId& link) {
  OSMIRA_TRY(const auto inventory, collect_annotation_records(reader));
  OSMIRA_TRY(FoundAnnotation found, find_annotation_record(inventory, link));
  if (!found.record.kind.is(model::AnnotKindTag::Link))
    return std::unexpected(
        OpError(OpError::Kind::NotALink, fmt::format("annotation {} is not a link", model::element_id_text(link)), link));
  return found;
}

std::expected<Dictionary, OpError> annotation_dict(const FoundAnnotation& annotation, const cos::Reader& reader) {
  auto object = cos::resolve_reference(reader, annotation.number, annotation.generation);
  if (!object) {
    // Errors marked as always reaching the caller pass through unchanged; other failures to
    // resolve read as an unknown annotation.
    if (object.error().always_reaches_caller()) return std::unexpected(OpError(std::move(object.error())));
    return std::unexpected(unknown_annotation(annotation.record.id));
  }
  // A stream's dictionary is not the annotation's whole object: writing it back would
  // drop the stream, so it counts as no dictionary.
  const Dictionary* dict = (*object)->as_dictionary();
  if (dict == nullptr) return std::unexpected(unknown_annotation(annotation.record.id));
  return *dict;
}

ExecuteResult execute(EditContext& context, const AddLink& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const auto bounds, link_bounds(corners(args.rect), args.quads));
  OSMIRA_TRY(const ObjectId page, page_ref_by_id(store.reader(), args.page));

  Dictionary dict;
  syntax::dict_set_name(dict, "Type", "Annot");
  syntax::dict_set_name(dict, "Subtype", "Link");
  syntax::dict_set_object(dict, "Rect", Object(real_array(bounds)));
  // A border width of zero keeps viewers from drawing a frame around the link.
  syntax::dict_set_object(dict, "Border", Object(real_array(std::array<double, 3>{0, 0, 0})));
  syntax::dict_set_int(dict, "F", 4);
  syntax::dict_set_object(dict, "P", Object(page));
  if (!args.quads.empty()) syntax::dict_set_object(dict, "QuadPoints", Object(quad_points_array(args.quads)));
  set_optional_text(dict, "Contents", given_text(args.contents));
  set_optional_text(dict, "NM", given_text(args.nm));
  // The target is resolved while the dictionary is still local, so a target that fails leaves no
  // annotation object behind.
  OSMIRA_TRY_VOID(target_to_action(store.reader(), dict, args.target));

  OSMIRA_TRY(const ObjectId link, store.add_object(Object(std::move(dict))));
  OSMIRA_TRY_VOID(append_to_page_annots(store, page, link));
  OSMIRA_TRY_VOID(tag_link(store, page, link, args.marked));

  OpChangeRecord record = empty_change_record();
  record.touched.push_back(ElementId::of_object(IdKind::Page, page));
  record.created_annotations.push_back(ElementId::of_object(IdKind::Annot, link));
  return record;
}

ExecuteResult execute(EditContext& context, const UpdateLink& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const FoundAnnotation link, find_link(store.reader(), args.link));
  OSMIRA_TRY_VOID(check_locks(link, args));
  OSMIRA_TRY(Dictionary dict, annotation_dict(link, store.reader()));
  // Kept for the comparison below, since the edits go straight into dict.
  const Dictionary stored = dict;

  if (args.rect || args.quads) OSMIRA_TRY_VOID(apply_geometry(dict, args));
  if (args.target) OSMIRA_TRY_VOID(target_to_action(store.reader(), dict, *args.target));
  set_optional_text(dict, "Contents", args.contents);

  OpChangeRecord record = empty_change_record();
  // An update that changes nothing writes nothing and reports no touched page.
  if (same_entries(dict, stored)) return record;
  // The object keeps its number and generation, so references to it from the page and the
  // structure tree still hold.
  OSMIRA_TRY_VOID(store.put_object(ObjectId{link.number, link.generation}, Object(std::move(dict))));
  record.touched.push_back(link.page);
  return record;
}

}  // namespace osmirapdf::ops
