/*
 * Reads plain C++ values out of PDF objects for callers that hold a cos::Reader. Every reader
 * starts at resolve_borrowed, which looks at direct values in place and loads references through
 * the reader. A missing or ill-shaped value comes back as an empty optional, so callers can fall
 * back to a default, while a ReadError is always handed on. The larger readers are made from the
 * smaller ones and inherit these rules.
 */
#include "osmirapdf/model/values.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"

namespace osmirapdf::model {
namespace {

// Lenient resolution that borrows a direct value instead of copying it: the readers
// look at arrays element by element and keep nothing of them.
ReadResult<cos::Resolved> resolve_borrowed(const cos::Reader& reader, const syntax::Object& value) {
  // The result points at `value` itself, so `value` must stay alive as long as the result is used.
  if (!value.is_reference()) return cos::Resolved(value);
  auto owned = cos::resolve_owned(reader, value);
  if (!owned) return std::unexpected(std::move(owned.error()));
  if (!*owned) return std::nullopt;
  // Here the handle takes over the loaded object and keeps it alive on its own.
  return cos::Resolved(std::move(**owned));
}

// The value resolved to an array, or none.
ReadResult<cos::Resolved> resolve_array(const cos::Reader& reader, const syntax::Object& value) {
  auto resolved = resolve_borrowed(reader, value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved || !(**resolved)->is_array()) return std::nullopt;
  return std::move(*resolved);
}

}  // namespace

// Accepts a direct number or a reference to one. Values that are not finite are treated like a
// value of the wrong kind.
ReadResult<double> read_number(const cos::Reader& reader, const syntax::Object& value) {
  auto resolved = resolve_borrowed(reader, value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::nullopt;
  const auto number = (**resolved)->number();
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return *number;
}

// Normalises the corners, so the first pair of the Rect is never larger than the second: [10 20 5
// 40] gives Rect{5, 20, 10, 40}.
ReadResult<Rect> read_rect(const cos::Reader& reader, const syntax::Object& value) {
  auto array = resolve_array(reader, value);
  if (!array) return std::unexpected(std::move(array.error()));
  if (!*array) return std::nullopt;
  const syntax::Array& items = *(**array)->as_array();
  if (items.size() != 4) return std::nullopt;
  double n[4] = {};
  bool all_numbers = true;
  for (std::size_t i = 0; i < 4; ++i) {
    auto number = read_number(reader, items[i]);
    if (!number) return std::unexpected(std::move(number.error()));
    if (!*number) {
      // The result is already settled as none, but the remaining elements are still resolved so
      // that an error among them is not hidden.
      all_numbers = false;
      continue;  // a later element may still fail in a way the caller must see
    }
    n[i] = **number;
  }
  if (!all_numbers) return std::nullopt;
  return Rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]),
              std::max(n[1], n[3])};
}

// All or nothing: a single item that is not a finite number gives none, not a shortened list. A
// null pointer, as from a missing dictionary entry, gives none as well.
ReadResult<std::vector<double>> read_numbers(const cos::Reader& reader,
                                             const syntax::Object* value) {
  if (value == nullptr) return std::nullopt;
  auto array = resolve_array(reader, *value);
  if (!array) return std::unexpected(std::move(array.error()));
  if (!*array) return std::nullopt;
  const syntax::Array& items = *(**array)->as_array();
  std::vector<double> numbers;
  numbers.reserve(items.size());
  for (const syntax::Object& item : items) {
    auto number = read_number(reader, item);
    if (!number) return std::unexpected(std::move(number.error()));
    if (!*number) return std::nullopt;
    numbers.push_back(**number);
  }
  return numbers;
}

ReadResult<std::vector<Point>> read_points(const cos::Reader& reader, const syntax::Object* value) {
  auto numbers = read_numbers(reader, value);
  if (!numbers) return std::unexpected(std::move(numbers.error()));
  // The parity test comes before the pairing loop, which reads n[i + 1] and would run past the end
  // on an odd count.
  if (!*numbers || (*numbers)->size() % 2 != 0) return std::nullopt;
  const std::vector<double>& n = **numbers;
  std::vector<Point> points;
  points.reserve(n.size() / 2);
  for (std::size_t i = 0; i < n.size(); i += 2) points.push_back(Point{n[i], n[i + 1]});
  return points;
}

// Gives a copy of the name's text. Strings and other kinds do not pass for names.
ReadResult<syntax::Bytes> resolve_name(const cos::Reader& reader, const syntax::Object* value) {
  if (value == nullptr) return std::nullopt;
  auto resolved = resolve_borrowed(reader, *value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::nullopt;
  const syntax::Name* name = (**resolved)->as_name();
  if (name == nullptr) return std::nullopt;
  return name->str();
}

ReadResult<syntax::Dictionary> load_object_dict(const cos::Reader& reader, syntax::ObjectId id) {
  // Wrapping the id as a reference sends it down the loading branch of resolve_borrowed, so the
  // object is owned by `resolved` while it is inspected.
  const syntax::Object reference(id);
  auto resolved = resolve_borrowed(reader, reference);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::nullopt;
  const syntax::Object& object = (*resolved)->get();
  if (const auto* dict = object.as_dictionary()) return *dict;
  if (const auto* stream = object.as_stream()) return stream->dict();
  // An object that is neither a dictionary nor a stream gives none, just as one that could not be
  // resolved does.
  return std::nullopt;
}

}  // namespace osmirapdf::model
