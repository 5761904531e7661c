/*
 * Selects the normal appearance stream of an annotation and computes how its box is placed on the
 * annotation's rectangle. annot_appearance follows AP and N, using AS to pick a state when N is a
 * dictionary; annot_appearance_box then works from an appearance dictionary's BBox and Matrix. In
 * both, read errors go to the caller, and an unusable entry gives none, except that a bad Matrix
 * is passed over.
 */
#include "osmirapdf/model/appearance.hpp"

#include <cmath>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "document/array_items.hpp"

namespace osmirapdf::model {
namespace {

using OptionalShared = std::expected<std::optional<syntax::SharedObject>, cos::ReadError>;

// A missing key and a value that resolves to nothing both come back as an empty optional, so
// callers need one test for the two.
OptionalShared resolve_key(const cos::Reader& reader, const syntax::Dictionary& dict,
                           std::string_view key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return std::nullopt;
  return cos::resolve_owned(reader, *value);
}

// The matrix of a Matrix entry: six finite numbers, else none.
std::expected<std::optional<Matrix>, cos::ReadError> read_matrix(const cos::Reader& reader,
                                                                 const syntax::Object& value) {
  auto resolved = cos::resolve_owned(reader, value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::nullopt;
  const syntax::Array* items = (**resolved)->as_array();
  if (items == nullptr) return std::nullopt;
  std::vector<double> n;
  bool bad = false;
  for (const syntax::Object& item : *items) {
    auto number = read_number(reader, item);
    if (!number) return std::unexpected(std::move(number.error()));
    if (!*number) {
      // Reading goes on after a bad element so that a read error further along is still returned.
      bad = true;
    } else {
      n.push_back(**number);
    }
  }
  if (bad || n.size() != 6) return std::nullopt;
  return Matrix{n[0], n[1], n[2], n[3], n[4], n[5]};
}

}  // namespace

std::expected<std::optional<AppearanceStream>, cos::ReadError> annot_appearance(
    const cos::Reader& reader, const syntax::Dictionary& annot) {
  auto ap = resolve_key(reader, annot, "AP");
  if (!ap) return std::unexpected(std::move(ap.error()));
  if (!*ap) return std::nullopt;
  const syntax::Dictionary* ap_dict = dict_of(***ap);
  if (ap_dict == nullptr) return std::nullopt;

  const syntax::Object* normal_entry = syntax::dict_get(*ap_dict, "N");
  if (normal_entry == nullptr) return std::nullopt;
  auto normal = cos::resolve_owned(reader, *normal_entry);
  if (!normal) return std::unexpected(std::move(normal.error()));
  if (!*normal) return std::nullopt;

  // Points at the entry as written, not at its resolved value, because the reference is needed
  // below to report the stream's object id.
  const syntax::Object* chosen = nullptr;
  if ((**normal)->is_stream()) {
    chosen = normal_entry;
  } else if (const syntax::Dictionary* states = (**normal)->as_dictionary()) {
    // A dictionary under N maps state names to streams, so without an AS name that it contains
    // there is nothing to choose and the result is none.
    auto state = resolve_key(reader, annot, "AS");
    if (!state) return std::unexpected(std::move(state.error()));
    if (!*state) return std::nullopt;
    const syntax::Name* state_name = (**state)->as_name();
    if (state_name == nullptr) return std::nullopt;
    chosen = syntax::dict_get(*states, state_name->bytes());
    if (chosen == nullptr) return std::nullopt;
  } else {
    return std::nullopt;
  }

  // Stays empty when the chosen entry is not a reference.
  std::optional<syntax::ObjectId> object;
  if (const syntax::ObjectId* ref = chosen->as_reference()) object = *ref;
  auto stream = cos::resolve_owned(reader, *chosen);
  if (!stream) return std::unexpected(std::move(stream.error()));
  if (!*stream || !(**stream)->is_stream()) return std::nullopt;
  return AppearanceStream{*(**stream)->as_stream(), object};
}

std::expected<std::optional<AppearanceBox>, cos::ReadError> annot_appearance_box(
    const cos::Reader& reader, const syntax::Dictionary& annot,
    const syntax::Dictionary& appearance) {
  auto rect = annot_rect(reader, annot);
  if (!rect) return std::unexpected(std::move(rect.error()));
  if (!*rect) return std::nullopt;
  const syntax::Object* bbox_entry = syntax::dict_get(appearance, "BBox");
  if (bbox_entry == nullptr) return std::nullopt;
  auto bbox = read_rect(reader, *bbox_entry);
  if (!bbox) return std::unexpected(std::move(bbox.error()));
  if (!*bbox) return std::nullopt;

  // Keeps its default value when Matrix is missing or is not six numbers; unlike a bad BBox, that
  // does not end the computation.
  Matrix matrix;
  if (const syntax::Object* matrix_entry = syntax::dict_get(appearance, "Matrix")) {
    auto read = read_matrix(reader, *matrix_entry);
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read) matrix = **read;
  }

  const Rect box = transform_rect(**bbox, matrix);
  const double width = box.x2 - box.x1;
  const double height = box.y2 - box.y1;
  const auto usable = [](double v) { return std::isfinite(v) && v > 0; };
  // The sizes are divisors below, so zero, negative, infinite and NaN values have to be turned
  // away first.
  if (!usable(width) || !usable(height)) return std::nullopt;
  const Rect& r = **rect;
  const double sx = (r.x2 - r.x1) / width;
  const double sy = (r.y2 - r.y1) / height;
  AppearanceBox result;
  result.matrix = {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f};
  // Scales and shifts the transformed box onto the rectangle, so it applies after `matrix`, not
  // instead of it. A box from (10, 10) to (60, 35) and a Rect from (100, 200) to (200, 250) give
  // scales 2 and 2 and shifts 80 and 180: corner (10, 10) lands on (100, 200) and (60, 35) on
  // (200, 250).
  result.to_rect = {sx, 0, 0, sy, r.x1 - sx * box.x1, r.y1 - sy * box.y1};
  return result;
}

}  // namespace osmirapdf::model
