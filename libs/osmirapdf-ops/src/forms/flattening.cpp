/*
 * Decides which annotations are to be drawn into the page and reads the border and placement they
 * need. An annotation is looked up by id, loaded as a dictionary when it stands in an object of
 * its own, and tested against its flags and optional content. Damaged entries mostly read as
 * absent, so a default takes their place, while errors marked as always reaching the caller are
 * passed on through each step. Borders read here satisfy the same limits that check_border applies
 * to borders from elsewhere.
 */
#include "osmirapdf/ops/forms/flattening.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "osmirapdf/model/optional_content.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

constexpr double kMaxBorderWidth = 144;

// A lenient read that absorbs every failure but the ones that reach callers.
template <class T>
std::expected<std::optional<T>, cos::ReadError> absorbed(std::expected<std::optional<T>, cos::ReadError> read) {
  if (!read && !read.error().always_reaches_caller()) return std::nullopt;
  return read;
}

// Takes direct numbers only: a reference or any other type gives none, so an array element that is
// itself a reference does not count as a number here.
std::optional<double> border_number(const syntax::Object& value) {
  if (const std::int64_t* integer = value.as_integer()) return static_cast<double>(*integer);
  if (const double* real = value.as_real()) return *real;
  return std::nullopt;
}

std::expected<std::optional<double>, cos::ReadError> entry_number_of(const cos::Reader& reader,
                                                                     const syntax::Dictionary& dict,
                                                                     syntax::BytesView key) {
  OSMIRA_TRY(const auto value, absorbed(model::entry_value(reader, dict, key)));
  if (!value) return std::nullopt;
  return border_number(**value);
}

// A false result has two meanings, no match or a failed read, so the caller has to look at error
// after a false before going on.
bool has_name(const cos::Reader& reader, const syntax::Dictionary& dict, syntax::BytesView key,
              syntax::BytesView name, std::optional<cos::ReadError>& error) {
  auto read = absorbed(model::entry_name(reader, dict, key));
  if (!read) {
    error = std::move(read.error());
    return false;
  }
  return *read && **read == name;
}

}  // namespace

std::optional<LocatedAnnotation> locate_annotation_record(const AnnotationIndex& index, const records::ElementId& id) {
  return index.first(id);
}

std::expected<std::optional<syntax::Dictionary>, cos::ReadError> annotation_dict_of_record(
    const cos::Reader& reader, const model::AnnotRecord& record) {
  const auto object = record.id.holder_object();
  // A non-empty path means the annotation sits inside another object, so there is no whole object
  // to load as its dictionary.
  if (record.kind.is(model::AnnotKindTag::Popup) || !object || !record.id.path.empty()) return std::nullopt;
  return absorbed(model::load_object_dict(reader, *object));
}

std::expected<bool, cos::ReadError> annotation_visible_for_intent(const cos::Reader& reader,
                                                                  const syntax::Dictionary& annot,
                                                                  std::uint32_t flags, FlattenIntent intent) {
  if ((flags & kAnnotHiddenFlag) != 0) return false;
  if (intent == FlattenIntent::View && (flags & kAnnotNoViewFlag) != 0) return false;
  // Printing needs the flag to be set, whereas viewing needs one to be clear: with flags 0 an
  // annotation shows on View and is left out on Print.
  if (intent == FlattenIntent::Print && (flags & kAnnotPrintFlag) == 0) return false;
  const syntax::Object* oc = syntax::dict_get(annot, "OC");
  if (oc == nullptr) return true;
  auto hidden = model::oc_hides_content(reader, *oc);
  if (!hidden) {
    if (hidden.error().always_reaches_caller()) return std::unexpected(std::move(hidden.error()));
    // Optional content that cannot be read does not hide the annotation.
    return true;
  }
  return !*hidden;
}

std::expected<Border, cos::ReadError> read_border_style(const cos::Reader& reader, const syntax::Dictionary& annot,
                                                        bool cloudy_allowed) {
  Border border;
  OSMIRA_TRY(const auto style, absorbed(model::entry_dict(reader, annot, "BS")));
  std::optional<double> width;
  if (style) {
    OSMIRA_TRY(width, entry_number_of(reader, **style, "W"));
  }
  // Reached also when /BS exists but its /W is missing or not a number, so the older entry still
  // gets its turn.
  if (!width) {
    // [h v width] or [h v width dash]: the width is the third number.
    OSMIRA_TRY(const auto legacy, absorbed(model::entry_array(reader, annot, "Border")));
    if (legacy && (*legacy)->size() >= 3) {
      const auto first = border_number((**legacy)[0]);
      const auto second = border_number((**legacy)[1]);
      const auto third = border_number((**legacy)[2]);
      if (first && second && third) width = third;
    }
  }
  border.width = width.value_or(1);
  // An out-of-range width falls back to 1 instead of being clamped: 200 becomes 1, not 144. Zero
  // is kept.
  if (!std::isfinite(border.width) || border.width < 0 || border.width > kMaxBorderWidth) border.width = 1;

  std::optional<cos::ReadError> error;
  // The cloudy effect is looked at first and wins over a dashed /BS; the width found above is kept
  // in both cases.
  if (cloudy_allowed) {
    OSMIRA_TRY(const auto effect, absorbed(model::entry_dict(reader, annot, "BE")));
    if (effect && has_name(reader, **effect, "S", "C", error)) {
      OSMIRA_TRY(const auto intensity, entry_number_of(reader, **effect, "I"));
      border.style = border::Cloudy{std::clamp(intensity.value_or(0), 0.0, 2.0)};
      return border;
    }
    if (error) return std::unexpected(std::move(*error));
  }
  if (style && has_name(reader, **style, "S", "D", error)) {
    OSMIRA_TRY(const auto dashes, absorbed(model::read_numbers(reader, syntax::dict_get(**style, "D"))));
    Border dashed{border.width, border::Dashed{dashes.value_or(std::vector<double>{})}};
    // The width is already within limits, so a failure here comes from the pattern: a missing,
    // empty, all-zero or overlong /D becomes a single dash length of 3.
    if (!check_border(dashed, cloudy_allowed)) dashed.style = border::Dashed{{3}};
    return dashed;
  }
  if (error) return std::unexpected(std::move(*error));
  return border;
}

bool check_border(const Border& border, bool cloudy_allowed) {
  if (!std::isfinite(border.width) || border.width < 0 || border.width > kMaxBorderWidth) return false;
  if (const auto* dashed = std::get_if<border::Dashed>(&border.style)) {
    const auto& dashes = dashed->pattern;
    if (dashes.empty() || dashes.size() > 8) return false;
    const bool sound = std::all_of(dashes.begin(), dashes.end(), [](double d) { return std::isfinite(d) && d >= 0; });
    // One positive length is required because a pattern such as [0 0] never advances along the
    // line; [0 3] passes.
    return sound && std::any_of(dashes.begin(), dashes.end(), [](double d) { return d > 0; });
  }
  if (const auto* cloudy = std::get_if<border::Cloudy>(&border.style)) {
    return cloudy_allowed && cloudy->intensity >= 0 && cloudy->intensity <= 2;
  }
  return true;
}

// Maps a drawing space with its origin at the top left and y downwards into the box, turned by
// quarter turns; scale is the number of drawing units per page unit and must not be zero. With
// scale 2 and no turn, the point (4, 6) lands at (x1 + 2, y2 - 3).
std::array<double, 6> box_matrix(const model::Rect& box, double scale, int quarter_turns) {
  const double k = 1 / scale;
  // The double remainder brings negative turns into 0 to 3, since % keeps the sign in C++: -1
  // gives -1 + 4 = 3, the same as three turns forward.
  switch (((quarter_turns % 4) + 4) % 4) {
    case 1: return {0, k, k, 0, box.x1, box.y1};
    case 2: return {-k, 0, 0, k, box.x2, box.y1};
    case 3: return {0, -k, -k, 0, box.x2, box.y2};
    default: return {k, 0, 0, -k, box.x1, box.y2};
  }
}

}  // namespace osmirapdf::ops
