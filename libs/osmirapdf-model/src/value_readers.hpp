/*
 * Turns PDF values into numbers, rectangles, points, names and dictionaries, with the way of
 * following references left to the caller's `resolve`. Each reader has three outcomes: a value, an
 * empty optional when the input is missing or has the wrong shape, and an error from `resolve`,
 * which is passed on unchanged. The readers build on one another: points come from numbers, and
 * numbers and rectangles from the array and single number readers. Elements of an array are
 * resolved one by one, so they may be references themselves.
 */
#pragma once

// The value readers written once over a lenient resolution step, so that every way
// of reaching a document's objects reads values the same way. `resolve(value)` gives
// ReadResult<cos::Resolved>: the value itself when direct, the object a reference
// led to, none when resolution failed leniently, or an error that reaches the caller.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model::detail {

template <class Resolve>
ReadResult<cos::Resolved> resolve_array_with(Resolve& resolve, const syntax::Object& value) {
  auto resolved = resolve(value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved || !(**resolved)->is_array()) return std::nullopt;
  // The handle is moved out whole, since it may own the array that the caller goes on to read.
  return std::move(*resolved);
}

template <class Resolve>
ReadResult<double> read_number_with(Resolve& resolve, const syntax::Object& value) {
  auto resolved = resolve(value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::nullopt;
  const auto number = (**resolved)->number();
  // Infinities and NaN count as no number, so later arithmetic and comparisons see finite values
  // only.
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return *number;
}

// The two corners may come in any order and are sorted per axis: [100 200 0 50] becomes Rect{0,
// 50, 100, 200}. Any element count other than four gives none.
template <class Resolve>
ReadResult<Rect> read_rect_with(Resolve& resolve, const syntax::Object& value) {
  auto array = resolve_array_with(resolve, value);
  if (!array) return std::unexpected(std::move(array.error()));
  if (!*array) return std::nullopt;
  // Refers into `array`, which has to outlive the loop.
  const syntax::Array& items = *(**array)->as_array();
  if (items.size() != 4) return std::nullopt;
  double n[4] = {};
  bool all_numbers = true;
  for (std::size_t i = 0; i < 4; ++i) {
    auto number = read_number_with(resolve, items[i]);
    if (!number) return std::unexpected(std::move(number.error()));
    if (!*number) {
      all_numbers = false;
      continue;  // a later element may still fail in a way the caller must see
    }
    n[i] = **number;
  }
  if (!all_numbers) return std::nullopt;
  return Rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]),
              std::max(n[1], n[3])};
}

// One unusable item voids the whole list and ends the reading there, so later items are not
// resolved, unlike in read_rect_with. An empty array gives an empty vector, which is not the same
// as none.
template <class Resolve>
ReadResult<std::vector<double>> read_numbers_with(Resolve& resolve, const syntax::Object* value) {
  if (value == nullptr) return std::nullopt;
  auto array = resolve_array_with(resolve, *value);
  if (!array) return std::unexpected(std::move(array.error()));
  if (!*array) return std::nullopt;
  const syntax::Array& items = *(**array)->as_array();
  std::vector<double> numbers;
  numbers.reserve(items.size());
  for (const syntax::Object& item : items) {
    auto number = read_number_with(resolve, item);
    if (!number) return std::unexpected(std::move(number.error()));
    if (!*number) return std::nullopt;
    numbers.push_back(**number);
  }
  return numbers;
}

// Takes the numbers in pairs: [1 2 3 4] gives (1, 2) and (3, 4). An odd count gives none, and an
// empty array gives no points but still a value.
template <class Resolve>
ReadResult<std::vector<Point>> read_points_with(Resolve& resolve, const syntax::Object* value) {
  auto numbers = read_numbers_with(resolve, value);
  if (!numbers) return std::unexpected(std::move(numbers.error()));
  if (!*numbers || (*numbers)->size() % 2 != 0) return std::nullopt;
  const std::vector<double>& n = **numbers;
  std::vector<Point> points;
  points.reserve(n.size() / 2);
  for (std::size_t i = 0; i < n.size(); i += 2) points.push_back(Point{n[i], n[i + 1]});
  return points;
}

template <class Resolve>
ReadResult<syntax::Bytes> resolve_name_with(Resolve& resolve, const syntax::Object* value) {
  if (value == nullptr) return std::nullopt;
  auto resolved = resolve(*value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::nullopt;
  const syntax::Name* name = (**resolved)->as_name();
  if (name == nullptr) return std::nullopt;
  return name->str();
}

template <class Resolve>
ReadResult<syntax::Dictionary> load_object_dict_with(Resolve& resolve, syntax::ObjectId id) {
  // A named local, so that it outlives any handle with which `resolve` merely borrows its
  // argument.
  const syntax::Object reference(id);
  auto resolved = resolve(reference);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::nullopt;
  const syntax::Object& object = (*resolved)->get();
  // The dictionary is copied out, because the resolved object may go away with `resolved`. A
  // stream stands for its own dictionary.
  if (const auto* dict = object.as_dictionary()) return *dict;
  if (const auto* stream = object.as_stream()) return stream->dict();
  return std::nullopt;
}

}  // namespace osmirapdf::model::detail
