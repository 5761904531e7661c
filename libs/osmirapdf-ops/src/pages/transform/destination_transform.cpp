/*
 * Maps explicit destinations and Layout bounding boxes through a matrix. resolve_destination_array
 * gets the plain array out of a reference or a dictionary, the form transform_destination works
 * on; that one rewrites it by view type and answers empty where it cannot. Rectangles go through
 * rect_of_numbers and transform_box, so they come out with the smaller values first. Two lookups
 * by name stand apart from this.
 */
#include "osmirapdf/ops/pages/destination_transform.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "osmirapdf/ops/pages/destination_rewrite.hpp"
#include "osmirapdf/ops/pages/page_boxes.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// A coordinate of a view: absent (missing or null), a number, or unreadable.
struct Absent {};
// Kept apart from Absent because a missing coordinate goes on as null, while an unreadable one
// makes the whole destination fail.
struct Invalid {};
using Coordinate = std::variant<Absent, double, Invalid>;

Coordinate read_coordinate(std::span<const syntax::Object> destination, std::size_t at) {
  if (at >= destination.size() || destination[at].is_null()) return Absent{};
  if (const auto number = destination[at].number()) return *number;
  return Invalid{};
}

bool invalid(const Coordinate& c) { return std::holds_alternative<Invalid>(c); }

// Computes coefficient times value plus translation with one rounding: 0.5, 700 and 20 give 370.
// Invalid would come out as null just like Absent, so callers must rule it out first.
syntax::Object coordinate_object(const Coordinate& source, double coefficient, double translation) {
  const double* value = std::get_if<double>(&source);
  if (value == nullptr) return syntax::Object(syntax::Null{});
  const std::array mapped{std::fma(coefficient, *value, translation)};
  return std::move(number_array(mapped)[0]);
}

void push_numbers(syntax::Array& out, const model::Rect& box) {
  const std::array numbers{box.x1, box.y1, box.x2, box.y2};
  for (syntax::Object& number : number_array(numbers)) out.push_back(std::move(number));
}

}  // namespace

// Per axis the smaller value first; a value that is not a number gives way to the other.
model::Rect rect_of_numbers(double x0, double y0, double x1, double y1) {
  return model::Rect{std::fmin(x0, x1), std::fmin(y0, y1), std::fmax(x0, x1), std::fmax(y0, y1)};
}

// The bounds of the four mapped corners, a NaN giving way to a number.
model::Rect transform_box(const model::Rect& box, const model::Matrix& m) {
  const std::array corners{model::Point{box.x1, box.y1}, model::Point{box.x2, box.y1}, model::Point{box.x1, box.y2},
                           model::Point{box.x2, box.y2}};
  // NaN gives way to the first corner; starting from zeros would pull the origin into the box.
  model::Rect out{NAN, NAN, NAN, NAN};
  for (const model::Point corner : corners) {
    // All four corners count because a turn changes which one is lowest. With a and d 0, b 1, c
    // -1, e 600 and f 0, the box 100 200 300 400 becomes 200 100 400 300.
    const model::Point p = model::transform_point(m, corner);
    out = model::Rect{std::fmin(out.x1, p.x), std::fmin(out.y1, p.y), std::fmax(out.x2, p.x), std::fmax(out.y2, p.y)};
  }
  return out;
}

std::expected<std::optional<syntax::Array>, cos::ReadError> resolve_destination_array(const cos::ObjectStore& store,
                                                                                     const syntax::Object& value) {
  OSMIRA_TRY(syntax::Object loaded, load_if_reference(store, value));
  if (const syntax::Dictionary* dict = loaded.as_dictionary()) {
    const syntax::Object* d = syntax::dict_get(*dict, "D");
    if (d == nullptr) return std::nullopt;
    // d points into loaded and must not be used after this assignment. One D is followed; if it
    // leads to another dictionary, there is no array to return.
    OSMIRA_TRY(loaded, load_if_reference(store, *d));
  }
  if (syntax::Array* array = loaded.as_array()) return std::move(*array);
  return std::nullopt;
}

std::optional<syntax::Array> transform_destination(std::span<const syntax::Object> destination,
                                                   const model::Matrix& m) {
  if (destination.size() < 2 || destination[1].as_name() == nullptr) return std::nullopt;
  const bool axis_aligned = std::abs(m.b) < kNegligibleEntry && std::abs(m.c) < kNegligibleEntry;
  const bool quarter_turn =
      !axis_aligned && std::abs(m.a) < kNegligibleEntry && std::abs(m.d) < kNegligibleEntry;
  // Views are given by lines parallel to the page edges, which a skew or a turn by, say, 45
  // degrees would not keep.
  if (!axis_aligned && !quarter_turn) return std::nullopt;

  // The new left and top from the old coordinate each is computed from.
  const auto new_left = [&](const Coordinate& left, const Coordinate& top) {
    // The new x is a*x + c*y + e. One of the two products is negligible here, so a single old
    // coordinate decides it: left when aligned, top under a quarter turn.
    return axis_aligned ? coordinate_object(left, m.a, m.e) : coordinate_object(top, m.c, m.e);
  };
  const auto new_top = [&](const Coordinate& left, const Coordinate& top) {
    return axis_aligned ? coordinate_object(top, m.d, m.f) : coordinate_object(left, m.b, m.f);
  };
  const syntax::BytesView view = destination[1].as_name()->bytes();
  syntax::Array out{destination[0]};
  const auto named = [&](const char* name) { out.push_back(syntax::Object(syntax::Name(name))); };

  if (view == "Fit" || view == "FitB") return syntax::Array(destination.begin(), destination.end());
  if (view == "XYZ") {
    const Coordinate left = read_coordinate(destination, 2);
    const Coordinate top = read_coordinate(destination, 3);
    if (invalid(left) || invalid(top)) return std::nullopt;
    named("XYZ");
    out.push_back(new_left(left, top));
    out.push_back(new_top(left, top));
    out.push_back(destination.size() > 4 ? destination[4] : syntax::Object(syntax::Null{}));
    return out;
  }
  const bool horizontal = view == "FitH" || view == "FitBH";
  if (horizontal || view == "FitV" || view == "FitBV") {
    const Coordinate given = read_coordinate(destination, 2);
    if (invalid(given)) return std::nullopt;
    const bool bounded = view == "FitBH" || view == "FitBV";
    // Under a quarter turn a fit to the top becomes a fit to the left, and back.
    const bool to_top = horizontal == axis_aligned;
    // FitH with top 500 under a quarter turn with c -1 and e 600 becomes FitV with left 100. The
    // coordinate not given is Absent, and the choice of new_top or new_left always reads the given
    // one.
    named(to_top ? (bounded ? "FitBH" : "FitH") : (bounded ? "FitBV" : "FitV"));
    const Coordinate left = horizontal ? Coordinate{Absent{}} : given;
    const Coordinate top = horizontal ? given : Coordinate{Absent{}};
    out.push_back(to_top ? new_top(left, top) : new_left(left, top));
    return out;
  }
  if (view == "FitR") {
    if (destination.size() < 6) return std::nullopt;
    std::array<double, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto number = destination[2 + i].number();
      if (!number) return std::nullopt;
      v[i] = *number;
    }
    named("FitR");
    push_numbers(out, transform_box(rect_of_numbers(v[0], v[1], v[2], v[3]), m));
    return out;
  }
  return std::nullopt;
}

// Leaves the dictionary untouched unless O is Layout and BBox is an array of four numbers. Unlike
// for destinations, a skew is accepted and gives the box around the slanted shape.
void transform_layout_bbox(syntax::Dictionary& attributes, const model::Matrix& matrix) {
  const auto owner = syntax::dict_get_name(attributes, "O");
  if (!owner || *owner != "Layout") return;
  syntax::Object* bbox = syntax::dict_get(attributes, "BBox");
  const syntax::Array* array = bbox != nullptr ? bbox->as_array() : nullptr;
  if (array == nullptr || array->size() != 4) return;
  std::array<double, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto number = (*array)[i].number();
    if (!number) return;
    v[i] = *number;
  }
  syntax::Array mapped;
  push_numbers(mapped, transform_box(rect_of_numbers(v[0], v[1], v[2], v[3]), matrix));
  *bbox = syntax::Object(std::move(mapped));
}

// Returns a pointer into entries, valid only as long as they are. The scan goes in order, so the
// entries need not be sorted and the first of equal keys wins.
const syntax::Object* take_entry_value(std::span<const model::NameTreeEntry> entries, syntax::BytesView name) {
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const model::NameTreeEntry& entry) { return entry.key == name; });
  return found != entries.end() ? &found->value : nullptr;
}

// The result points into dict, so it must not outlive it.
const syntax::Object* find_name_in_list(const syntax::Dictionary& dict, syntax::BytesView name) {
  for (const syntax::DictEntry& entry : dict)
    if (entry.key == name) return &entry.value;
  return nullptr;
}

}  // namespace osmirapdf::ops
