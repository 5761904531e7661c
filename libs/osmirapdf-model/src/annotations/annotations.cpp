/*
 * Reads annotation dictionaries into kinds, geometry, ids and records, and links the widgets of a
 * page to their form fields. Two outcomes are kept apart throughout: a read error is passed to the
 * caller, while a missing or malformed entry becomes an empty or default value. The kind parsed
 * from Subtype selects which entry read_annot_geometry looks at. Ids depend on how the annotation
 * is stored: by its own object number when referenced, else by its place in the Annots array.
 */
#include "osmirapdf/model/annotations.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "document/array_items.hpp"

namespace osmirapdf::model {
namespace {

// The position of a name must equal the numeric value of its AnnotKindTag, because
// annot_subtype_name and parse_annot_kind cast between index and tag. Reordering one without the
// other would give annotations the wrong kind.
constexpr std::array<std::string_view, 20> kKindNames = {
    "Text",      "Link",      "FreeText", "Line",     "Square",    "Circle",  "Polygon",
    "PolyLine",  "Highlight", "Underline", "Squiggly", "StrikeOut", "Caret",   "Stamp",
    "Ink",       "Popup",     "FileAttachment", "Sound", "Widget",  "Redact",
};

// Looks only at the reference itself and never loads the target, so the id may name an object that
// is missing or is no annotation. A value written directly in the dictionary gives none.
std::optional<ElementId> direct_annot_ref(const syntax::Dictionary& dict, std::string_view key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return std::nullopt;
  const syntax::ObjectId* ref = value->as_reference();
  if (ref == nullptr) return std::nullopt;
  return ElementId::of_object(IdKind::Annot, *ref);
}

// All or nothing: the array must hold a multiple of eight numbers, and one element that is not a
// number empties the whole result. Sixteen numbers give two quads; twelve give none.
AnnotResult<std::vector<Quad>> read_quads(const cos::Reader& reader, const syntax::Object* value) {
  std::vector<Quad> quads;
  if (value == nullptr) return quads;
  auto resolved = cos::resolve_owned(reader, *value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return quads;
  const syntax::Array* items = (**resolved)->as_array();
  if (items == nullptr || items->empty() || items->size() % 8 != 0) return quads;
  Quad quad{};
  bool bad = false;
  for (std::size_t i = 0; i < items->size(); ++i) {
    auto number = read_number(reader, (*items)[i]);
    if (!number) return std::unexpected(std::move(number.error()));
    if (!*number) {
      bad = true;
      continue;  // a later element may still fail in a way the caller must see
    }
    quad[i % 8] = **number;
    // The same buffer is refilled for each group of eight, so it is copied out when its last slot,
    // index 7, is written.
    if (i % 8 == 7) quads.push_back(quad);
  }
  if (bad) quads.clear();
  return quads;
}

// A stroke that cannot be read as points stays in the list as an empty stroke, so index i of the
// result still matches element i of the InkList array.
AnnotResult<std::vector<std::vector<Point>>> read_ink(const cos::Reader& reader,
                                                      const syntax::Object* value) {
  std::vector<std::vector<Point>> strokes;
  if (value == nullptr) return strokes;
  auto resolved = cos::resolve_owned(reader, *value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return strokes;
  const syntax::Array* items = (**resolved)->as_array();
  if (items == nullptr) return strokes;
  for (const syntax::Object& item : *items) {
    auto points = read_points(reader, &item);
    if (!points) return std::unexpected(std::move(points.error()));
    strokes.push_back(points->value_or(std::vector<Point>{}));
  }
  return strokes;
}

}  // namespace

// For Other the view points into `kind`, so it must not outlive that object; the known names are
// constants.
syntax::BytesView annot_subtype_name(const AnnotKind& kind) {
  if (kind.tag == AnnotKindTag::Other) return kind.other;
  return kKindNames[static_cast<std::size_t>(kind.tag)];
}

// The comparison is exact, case included. An unknown name is kept as its own bytes, so
// annot_subtype_name gives back what was read.
AnnotKind parse_annot_kind(syntax::BytesView name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return AnnotKind::of(static_cast<AnnotKindTag>(i));
  }
  return AnnotKind{AnnotKindTag::Other, syntax::Bytes(name)};
}

ReadResult<Rect> annot_rect(const cos::Reader& reader, const syntax::Dictionary& annot) {
  const syntax::Object* value = syntax::dict_get(annot, "Rect");
  if (value == nullptr) return std::nullopt;
  return read_rect(reader, *value);
}

// The differences are insets in the order left, bottom, right, top. Rect 10 10 110 60 with 5 5 10
// 10 gives 15 15 100 50. If they are missing, not four numbers, negative or not finite, the
// rectangle is returned just as it came, without its corners being put in order.
AnnotResult<Rect> apply_rect_differences(const cos::Reader& reader, const Rect& rect,
                                         const syntax::Object* differences) {
  if (differences == nullptr) return rect;
  auto numbers = read_numbers(reader, differences);
  if (!numbers) return std::unexpected(std::move(numbers.error()));
  if (!*numbers || (*numbers)->size() != 4) return rect;
  const std::vector<double>& d = **numbers;
  for (const double n : d) {
    if (!std::isfinite(n) || n < 0) return rect;
  }
  const double left = std::min(rect.x1, rect.x2) + d[0];
  const double right = std::max(rect.x1, rect.x2) - d[2];
  // Insets that meet or cross are ignored as a whole: a width from 0 to 10 with 6 on both sides
  // would give left 6 and right 4. The negated test also turns away a NaN, for which every
  // comparison is false.
  if (!(left < right)) return rect;
  const double bottom = std::min(rect.y1, rect.y2) + d[1];
  const double top = std::max(rect.y1, rect.y2) - d[3];
  if (!(top > bottom)) return rect;
  return Rect{left, bottom, right, top};
}

// What a missing or malformed entry gives depends on the kind. Callouts, lines, squares and
// circles fall back to NoGeometry, while vertices, quads and ink keep their own geometry type with
// an empty list, so callers must expect empty lists there.
AnnotResult<AnnotGeometry> read_annot_geometry(const cos::Reader& reader, const AnnotKind& kind,
                                               const syntax::Dictionary& annot) {
  using enum AnnotKindTag;
  switch (kind.tag) {
    case FreeText: {
      auto points = read_points(reader, syntax::dict_get(annot, "CL"));
      if (!points) return std::unexpected(std::move(points.error()));
      // A callout needs at least two points; a line below needs exactly two, and a longer L array
      // is refused rather than cut short.
      if (*points && (*points)->size() >= 2) return CalloutGeometry{std::move(**points)};
      return NoGeometry{};
    }
    case Line: {
      auto points = read_points(reader, syntax::dict_get(annot, "L"));
      if (!points) return std::unexpected(std::move(points.error()));
      if (*points && (*points)->size() == 2) return LineGeometry{(**points)[0], (**points)[1]};
      return NoGeometry{};
    }
    case Square:
    case Circle: {
      auto outer = annot_rect(reader, annot);
      if (!outer) return std::unexpected(std::move(outer.error()));
      if (!*outer) return NoGeometry{};
      auto inner = apply_rect_differences(reader, **outer, syntax::dict_get(annot, "RD"));
      if (!inner) return std::unexpected(std::move(inner.error()));
      return InnerRectGeometry{*inner};
    }
    case Polygon:
    case PolyLine: {
      auto points = read_points(reader, syntax::dict_get(annot, "Vertices"));
      if (!points) return std::unexpected(std::move(points.error()));
      return VerticesGeometry{points->value_or(std::vector<Point>{})};
    }
    case Highlight:
    case Underline:
    case Squiggly:
    case StrikeOut:
    case Redact: {
      auto quads = read_quads(reader, syntax::dict_get(annot, "QuadPoints"));
      if (!quads) return std::unexpected(std::move(quads.error()));
      return QuadsGeometry{std::move(*quads)};
    }
    case Ink: {
      auto strokes = read_ink(reader, syntax::dict_get(annot, "InkList"));
      if (!strokes) return std::unexpected(std::move(strokes.error()));
      return InkGeometry{std::move(*strokes)};
    }
    default:
      return NoGeometry{};
  }
}

// The path starts at the nearest object that has a number. With Annots given as reference 12 0,
// index 3 becomes object 12 with path [3]; with the array written inside the page it becomes the
// page's holder and path followed by Annots and 3. Such an id changes meaning when elements before
// it are inserted or removed.
ElementId annotation_path(const ElementId& page, const syntax::Object& annots_entry,
                          std::uint64_t index) {
  if (const syntax::ObjectId* array = annots_entry.as_reference()) {
    return ElementId::of_object(IdKind::Annot, *array, {PathStep::index(index)});
  }
  ElementId id{IdKind::Annot, page.holder, page.path};
  id.path.push_back(PathStep::name("Annots"));
  id.path.push_back(PathStep::index(index));
  return id;
}

// A referenced annotation is its own holder with an empty path, so its id does not depend on its
// place in the array. Only an annotation written inline needs `page` and `index`.
ElementId annotation_holder_id(const ElementId& page, const syntax::Object& annots_entry,
                               const syntax::Object& element, std::uint64_t index) {
  if (const syntax::ObjectId* ref = element.as_reference()) {
    return ElementId::of_object(IdKind::Annot, *ref);
  }
  return annotation_path(page, annots_entry, index);
}

AnnotResult<AnnotRecord> read_annotation_record(const cos::Reader& reader, ElementId id,
                                                std::uint64_t index,
                                                const syntax::Dictionary& annot) {
  AnnotRecord record;
  auto subtype = resolve_name(reader, syntax::dict_get(annot, "Subtype"));
  if (!subtype) return std::unexpected(std::move(subtype.error()));
  // Without a readable Subtype the record keeps the default kind.
  record.kind = *subtype ? parse_annot_kind(**subtype) : AnnotKind{};

  if (const syntax::Object* flags = syntax::dict_get(annot, "F")) {
    auto resolved = cos::resolve_owned(reader, *flags);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (*resolved) {
      // Only values that fit 32 unsigned bits are taken, so the cast cannot wrap; a negative or
      // larger number leaves the flags at their default.
      if (const std::int64_t* value = (**resolved)->as_integer();
          value != nullptr && *value >= 0 && *value <= 0xFFFFFFFFLL) {
        record.flags = static_cast<std::uint32_t>(*value);
      }
    }
  }

  record.in_reply_to = direct_annot_ref(annot, "IRT");
  auto reply_type = resolve_name(reader, syntax::dict_get(annot, "RT"));
  if (!reply_type) return std::unexpected(std::move(reply_type.error()));
  record.reply_group = *reply_type && **reply_type == "Group";
  record.popup = direct_annot_ref(annot, "Popup");
  // Parent is read for popups only, because in a widget the same key leads to the form field, as
  // page_widgets uses it.
  if (record.kind.is(AnnotKindTag::Popup)) record.parent = direct_annot_ref(annot, "Parent");
  record.id = std::move(id);
  record.index = index;
  return record;
}

// A Subtype name, when there is one, decides alone. Only without it do the field entries FT or
// Parent mark the dictionary as a widget.
bool is_widget(const syntax::Dictionary& annot) {
  if (const auto subtype = syntax::dict_get_name(annot, "Subtype")) return *subtype == "Widget";
  return syntax::dict_contains(annot, "FT") || syntax::dict_contains(annot, "Parent");
}

// Gives one link from widget to field for each referenced widget, in array order. A page that is
// not an object of its own yields no links, and widgets written inline are skipped because a link
// needs an object number.
AnnotResult<std::vector<WidgetLink>> page_widgets(const cos::Reader& reader,
                                                  const ElementId& page) {
  std::vector<WidgetLink> links;
  const auto page_object = page.holder_object();
  if (!page_object || !page.path.empty()) return links;
  // The dictionaries are read where the reader holds them: a page's widgets are looked
  // up for every page a copy or a merge carries.
  const syntax::Object page_reference(*page_object);
  auto page_dict = resolve_dict(reader, page_reference);
  if (!page_dict) return std::unexpected(std::move(page_dict.error()));
  if (!*page_dict) return links;
  const syntax::Object* annots_entry = syntax::dict_get(***page_dict, "Annots");
  if (annots_entry == nullptr) return links;
  auto annots = resolve_lenient(reader, *annots_entry);
  if (!annots) return std::unexpected(std::move(annots.error()));
  if (!*annots || !(**annots)->is_array()) return links;

  // T or V marks a dictionary as a field in its own right, which is where the climb from a widget
  // to its field stops.
  const auto has_field_entries = [](const syntax::Dictionary& dict) {
    return syntax::dict_contains(dict, "T") || syntax::dict_contains(dict, "V");
  };
  const std::uint64_t max_depth = reader.limits().max_tree_depth;
  for (const syntax::Object& element : *(**annots)->as_array()) {
    const syntax::ObjectId* widget = element.as_reference();
    if (widget == nullptr) continue;
    auto held = resolve_dict(reader, element);
    if (!held) return std::unexpected(std::move(held.error()));
    if (!*held || !is_widget(***held)) continue;
    const syntax::Dictionary& dict = ***held;

    // A widget with T or V, or without a Parent reference, is linked to itself as its own field.
    syntax::ObjectId field = *widget;
    const syntax::Object* parent_entry = syntax::dict_get(dict, "Parent");
    const syntax::ObjectId* parent = parent_entry ? parent_entry->as_reference() : nullptr;
    if (!has_field_entries(dict) && parent != nullptr) {
      field = *parent;  // kept when the chain ends without a named field
      std::set<std::uint32_t> visited{widget->number};
      syntax::ObjectId current = *parent;
      // The visited set holds the widget from the start, so it both breaks Parent cycles and
      // counts the depth: with a limit of 2, at most two ancestors are loaded. For widget 9 with
      // parent 7 and grandparent 5, where only 5 has T, the field becomes 5; if neither had T or V
      // it would stay 7.
      while (visited.size() <= max_depth && visited.insert(current.number).second) {
        const syntax::Object node_reference(current);
        auto node = resolve_dict(reader, node_reference);
        if (!node) return std::unexpected(std::move(node.error()));
        if (!*node) break;
        if (has_field_entries(***node)) {
          field = current;
          break;
        }
        const syntax::Object* next = syntax::dict_get(***node, "Parent");
        if (next == nullptr || !next->is_reference()) break;
        current = *next->as_reference();
      }
    }
    links.push_back(WidgetLink{widget->number, widget->generation, field.number, field.generation});
  }
  return links;
}

}  // namespace osmirapdf::model
