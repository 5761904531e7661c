/*
 * Rewrites what a page and its annotations hold as coordinates: page boxes, annotation rectangles,
 * point lists and ink strokes, mapped by a caller's matrix. Edits of stored objects go through
 * edit_object, which hands a clone to a callback and stores it if the callback accepts and the
 * clone differs. Annotations written inline in an /Annots array change with the object that holds
 * the array, while referenced ones go one at a time through transform_annotation. That function
 * also hands back the appearance streams its caller has to turn.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/destination_transform.hpp"
#include "osmirapdf/ops/pages/page_boxes.hpp"
#include "osmirapdf/ops/pages/page_transform.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using Result = std::expected<void, cos::ReadError>;

constexpr std::int64_t kNoRotate = 16;

// Four numbers held directly, normalised.
std::optional<model::Rect> rectangle(const syntax::Object* value) {
  const syntax::Array* array = value != nullptr ? value->as_array() : nullptr;
  if (array == nullptr || array->size() != 4) return std::nullopt;
  std::array<double, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto number = (*array)[i].number();
    if (!number) return std::nullopt;
    v[i] = *number;
  }
  return rect_of_numbers(v[0], v[1], v[2], v[3]);
}

syntax::Object rect_object(const model::Rect& rect) {
  const std::array numbers{rect.x1, rect.y1, rect.x2, rect.y2};
  return syntax::Object(number_array(numbers));
}

// The object with the edit applied to its dictionary, stored when it changed; a
// missing object, or one of another kind, changes nothing.
template <class Edit>
Result edit_object(cos::ObjectStore& store, syntax::ObjectId id, Edit edit) {
  OSMIRA_TRY(const auto current, store.get_object(id));
  if (!current) return {};
  // The edit works on a clone, so a callback that returns false leaves the stored object as it
  // was. The comparison below then saves a write when the edit had no effect, as for an /Annots
  // array that holds only references.
  syntax::Object copy = clone_object(**current);
  if (!edit(copy)) return {};
  if (copy == **current) return {};
  return store.put_object(id, std::move(copy));
}

void transform_inline_annotations(syntax::Array& annots, const model::Matrix& matrix) {
  for (syntax::Object& element : annots)
    if (syntax::Dictionary* annotation = element.as_dictionary()) transform_annotation_geometry(*annotation, matrix);
}

// The references of the appearance dictionary: the streams of /N, /R and /D, each
// either a reference or a dictionary of states.
std::vector<syntax::ObjectId> appearance_streams(const syntax::Dictionary& annotation) {
  // The list can name one stream twice, for example when /N and /D share it; turn_appearances
  // drops the repeats.
  std::vector<syntax::ObjectId> streams;
  const syntax::Object* ap = syntax::dict_get(annotation, "AP");
  const syntax::Dictionary* appearances = ap != nullptr ? ap->as_dictionary() : nullptr;
  if (appearances == nullptr) return streams;
  for (const char* key : {"N", "R", "D"}) {
    const syntax::Object* entry = syntax::dict_get(*appearances, key);
    if (entry == nullptr) continue;
    if (const syntax::ObjectId* ref = entry->as_reference()) {
      streams.push_back(*ref);
    } else if (const syntax::Dictionary* states = entry->as_dictionary()) {
      for (const syntax::DictEntry& state : *states)
        if (const syntax::ObjectId* ref = state.value.as_reference()) streams.push_back(*ref);
    }
  }
  return streams;
}

}  // namespace

void transform_point_array(syntax::Object& value, const model::Matrix& matrix) {
  syntax::Array* array = value.as_array();
  if (array == nullptr || array->size() % 2 != 0) return;
  // All numbers are read before any is written back, so one element that is no number leaves the
  // whole array untouched instead of half moved. An odd count is refused above because the loop
  // below takes x and y in pairs.
  std::vector<double> numbers;
  numbers.reserve(array->size());
  for (const syntax::Object& element : *array) {
    const auto number = element.number();
    if (!number) return;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i < numbers.size(); i += 2) {
    const model::Point p = model::transform_point(matrix, {numbers[i], numbers[i + 1]});
    numbers[i] = p.x;
    numbers[i + 1] = p.y;
  }
  *array = number_array(numbers);
}

void transform_annotation_geometry(syntax::Dictionary& annotation, const model::Matrix& matrix) {
  if (syntax::Object* rect = syntax::dict_get(annotation, "Rect"))
    if (const auto box = rectangle(rect)) *rect = rect_object(transform_box(*box, matrix));
  for (const char* key : {"QuadPoints", "Vertices", "CL", "L"})
    if (syntax::Object* points = syntax::dict_get(annotation, key)) transform_point_array(*points, matrix);
  if (syntax::Object* ink = syntax::dict_get(annotation, "InkList"))
    if (syntax::Array* strokes = ink->as_array())
      for (syntax::Object& stroke : *strokes) transform_point_array(stroke, matrix);
}

std::optional<syntax::Object> page_annots_value(const syntax::Dictionary* page) {
  if (page == nullptr) return std::nullopt;
  const syntax::Object* annots = syntax::dict_get(*page, "Annots");
  if (annots == nullptr) return std::nullopt;
  return clone_object(*annots);
}

Result transform_page_boxes(cos::ObjectStore& store, syntax::ObjectId page, const model::Rect& new_box,
                            bool inherited_crop, const model::Matrix& matrix) {
  return edit_object(store, page, [&](syntax::Object& object) {
    syntax::Dictionary* dict = object.as_dictionary();
    if (dict == nullptr) return false;
    syntax::dict_set_object(*dict, "MediaBox", rect_object(new_box));
    // If an ancestor has a /CropBox, removing the page's own would let that one apply, so it is
    // overridden with the new box. Otherwise the entry goes and the crop falls back to /MediaBox.
    if (inherited_crop)
      syntax::dict_set_object(*dict, "CropBox", rect_object(new_box));
    else
      syntax::dict_remove(*dict, "CropBox");
    for (const char* key : {"BleedBox", "TrimBox", "ArtBox"}) {
      const syntax::Object* value = syntax::dict_get(*dict, key);
      if (value == nullptr) continue;
      std::optional<model::Rect> kept;
      if (const auto box = rectangle(value)) {
        const model::Rect mapped = transform_box(*box, matrix);
        // Only the part inside the new page is kept: a box mapped to [-20 10 300 400] on a new
        // page [0 0 200 500] becomes [0 10 200 400]. A box left with no area, or one that was no
        // readable rectangle, is removed.
        const model::Rect clipped{std::max(mapped.x1, new_box.x1), std::max(mapped.y1, new_box.y1),
                                  std::min(mapped.x2, new_box.x2), std::min(mapped.y2, new_box.y2)};
        if (clipped.x1 < clipped.x2 && clipped.y1 < clipped.y2) kept = clipped;
      }
      if (kept)
        syntax::dict_set_object(*dict, key, rect_object(*kept));
      else
        syntax::dict_remove(*dict, key);
    }
    // An /Annots that is a reference is not followed here; transform_annots_array edits that
    // object.
    if (syntax::Object* annots = syntax::dict_get(*dict, "Annots"))
      if (syntax::Array* array = annots->as_array()) transform_inline_annotations(*array, matrix);
    return true;
  });
}

Result transform_annots_array(cos::ObjectStore& store, syntax::ObjectId annots, const model::Matrix& matrix) {
  return edit_object(store, annots, [&](syntax::Object& object) {
    syntax::Array* array = object.as_array();
    if (array == nullptr) return false;
    transform_inline_annotations(*array, matrix);
    return true;
  });
}

Result transform_annotation(cos::ObjectStore& store, syntax::ObjectId annotation, bool rotates,
                            const model::Matrix& matrix, std::vector<syntax::ObjectId>& appearances) {
  // Cleared first because transform_annotations reuses one vector for its whole loop; an early
  // return below then reports no streams rather than those of the previous annotation.
  appearances.clear();
  return edit_object(store, annotation, [&](syntax::Object& object) {
    syntax::Dictionary* dict = object.as_dictionary();
    if (dict == nullptr) return false;
    const auto flags = syntax::dict_get_int(*dict, "F");
    if (rotates && flags && (*flags & kNoRotate) != 0) {
      syntax::Object* rect = syntax::dict_get(*dict, "Rect");
      const auto box = rectangle(rect);
      // rectangle also gives nullopt for a missing /Rect, so rect is not null past this line.
      if (!box) return false;
      // The upper-left corner moves; the size and orientation stay.
      const model::Point g = model::transform_point(matrix, {box->x1, box->y2});
      // With a /Rect of [100 700 150 720] whose corner (100, 720) lands on (720, 500), e is (770,
      // 480) and the new /Rect is [720 480 770 500], still 50 by 20. The appearances stay
      // unlisted, so the caller does not turn them.
      const model::Point e{g.x + (box->x2 - box->x1), g.y - (box->y2 - box->y1)};
      *rect = rect_object({std::fmin(g.x, e.x), std::fmin(g.y, e.y), std::fmax(g.x, e.x), std::fmax(g.y, e.y)});
      return true;
    }
    transform_annotation_geometry(*dict, matrix);
    if (rotates) appearances = appearance_streams(*dict);
    return true;
  });
}

}  // namespace osmirapdf::ops
