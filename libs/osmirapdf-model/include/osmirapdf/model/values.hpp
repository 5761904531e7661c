#pragma once

// The lenient readers that turn stored values and dictionary entries into names,
// text, numbers, rectangles, dictionaries and arrays. References are followed
// through the document's reader; a missing entry, a broken reference and a value of
// another kind all read as none. They never record a warning: the caller decides
// whether an absent value deserves one. Their only errors are those lenient
// resolution passes on (strict, data-pending, source).
//
// Every reader of a value has an entry form taking (dictionary, key): the first
// entry with the key, read the same way. A result that borrows (Resolved, HeldDict,
// HeldArray) is valid as long as the value or dictionary it was read from is.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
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

// A dictionary, or a stream's dictionary, together with what keeps it alive.
struct HeldDict {
  cos::Resolved holder;
  const syntax::Dictionary* dict;
  const syntax::Dictionary& operator*() const { return *dict; }
  const syntax::Dictionary* operator->() const { return dict; }
};

// An array together with what keeps it alive.
struct HeldArray {
  cos::Resolved holder;
  const syntax::Array* array;
  const syntax::Array& operator*() const { return *array; }
  const syntax::Array* operator->() const { return array; }
};

// A dictionary's entries, or a stream's dictionary; null for anything else.
const syntax::Dictionary* dict_of(const syntax::Object& object);

// The value itself when direct, else what its reference chain leads to; a broken
// reference gives none.
[[nodiscard]] ReadResult<cos::Resolved> resolve_lenient(const cos::Reader& reader,
                                                        const syntax::Object& value);
[[nodiscard]] ReadResult<HeldDict> resolve_dict(const cos::Reader& reader,
                                                const syntax::Object& value);
[[nodiscard]] ReadResult<HeldArray> resolve_array(const cos::Reader& reader,
                                                  const syntax::Object& value);

// The entry forms. An entry that is absent reads as none.
[[nodiscard]] ReadResult<cos::Resolved> entry_value(const cos::Reader& reader,
                                                    const syntax::Dictionary& dict,
                                                    syntax::BytesView key);
// The bytes of a name.
[[nodiscard]] ReadResult<syntax::Bytes> entry_name(const cos::Reader& reader,
                                                   const syntax::Dictionary& dict,
                                                   syntax::BytesView key);
// A string decoded as a PDF text string (UTF-8).
[[nodiscard]] ReadResult<std::string> entry_text(const cos::Reader& reader,
                                                 const syntax::Dictionary& dict,
                                                 syntax::BytesView key);
[[nodiscard]] ReadResult<double> entry_number(const cos::Reader& reader,
                                              const syntax::Dictionary& dict,
                                              syntax::BytesView key);
[[nodiscard]] ReadResult<Rect> entry_rect(const cos::Reader& reader,
                                          const syntax::Dictionary& dict, syntax::BytesView key);
[[nodiscard]] ReadResult<HeldDict> entry_dict(const cos::Reader& reader,
                                              const syntax::Dictionary& dict,
                                              syntax::BytesView key);
[[nodiscard]] ReadResult<HeldArray> entry_array(const cos::Reader& reader,
                                                const syntax::Dictionary& dict,
                                                syntax::BytesView key);

// An inheritable entry (a page's /Resources, a field's /FT): the dictionary's own,
// else the nearest ancestor's along /Parent. An entry that is null, or a reference to
// null, counts as absent. The walk stops at a parent that is not a dictionary, at an
// object met twice and after the reader's page-tree depth limit.
[[nodiscard]] ReadResult<cos::Resolved> inherited_entry(const cos::Reader& reader,
                                                        const syntax::Dictionary& dict,
                                                        syntax::BytesView key);

// An integer (as a float) or a real, when finite.
[[nodiscard]] ReadResult<double> read_number(const cos::Reader& reader, const syntax::Object& value);

// An array of exactly four finite numbers, normalised.
[[nodiscard]] ReadResult<Rect> read_rect(const cos::Reader& reader, const syntax::Object& value);

// An array of finite numbers; one element that is not makes the whole result none.
// An absent value (null pointer) gives none.
[[nodiscard]] ReadResult<std::vector<double>> read_numbers(const cos::Reader& reader,
                                             const syntax::Object* value);

// read_numbers taken in (x, y) pairs; an odd count gives none.
[[nodiscard]] ReadResult<std::vector<Point>> read_points(const cos::Reader& reader, const syntax::Object* value);

// The bytes of a name the value resolves to.
[[nodiscard]] ReadResult<syntax::Bytes> resolve_name(const cos::Reader& reader, const syntax::Object* value);

// A copy of the entries of a dictionary object, or of a stream object's dictionary.
[[nodiscard]] ReadResult<syntax::Dictionary> load_object_dict(const cos::Reader& reader, syntax::ObjectId id);

}  // namespace osmirapdf::model
