#pragma once

// The small lenient readers that turn stored values into numbers, rectangles,
// names and dictionaries. References are followed through the document's reader.
// They never record a warning: the caller decides whether an absent value deserves
// one. Their only errors are those lenient resolution passes on (strict,
// data-pending, source).

#include <expected>
#include <optional>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// Lower-left corner first. Every Rect read here is normalised (x1 <= x2, y1 <= y2)
// and finite.
struct Rect {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

template <class T>
using ReadResult = std::expected<std::optional<T>, cos::ReadError>;

// An integer (as a float) or a real, when finite.
ReadResult<double> read_number(const cos::Reader& reader, const syntax::Object& value);

// An array of exactly four finite numbers, normalised.
ReadResult<Rect> read_rect(const cos::Reader& reader, const syntax::Object& value);

// An array of finite numbers; one element that is not makes the whole result none.
// An absent value (null pointer) gives none.
ReadResult<std::vector<double>> read_numbers(const cos::Reader& reader,
                                             const syntax::Object* value);

// read_numbers taken in (x, y) pairs; an odd count gives none.
ReadResult<std::vector<Point>> read_points(const cos::Reader& reader, const syntax::Object* value);

// The bytes of a name the value resolves to.
ReadResult<syntax::Bytes> resolve_name(const cos::Reader& reader, const syntax::Object* value);

// A copy of the entries of a dictionary object, or of a stream object's dictionary.
ReadResult<syntax::Dictionary> load_object_dict(const cos::Reader& reader, syntax::ObjectId id);

}  // namespace osmirapdf::model
