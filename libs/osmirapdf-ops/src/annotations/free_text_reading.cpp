/*
 * Reads a free text annotation's dictionary back into the spec it can be drawn from. Style may be
 * stated in the rich text RC, in DS and in DA; read_free_text parses all three and takes each
 * property from the first source that has it. Values it cannot use fall back to defaults, and the
 * lossy flag reports some of these cases. An error comes back only when reading from the document
 * fails, and an annotation without a usable Rect gives no reading.
 */
#include "osmirapdf/ops/annotations/free_text_reading.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/annot_keys.hpp"
#include "osmirapdf/ops/forms/flattening.hpp"
#include "osmirapdf/ops/matrix_numbers.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

namespace intent = build::free_text_intent;

constexpr double kSmallestSize = 1;
constexpr double kLargestSize = 500;
constexpr double kSizeWithoutStatement = 12;

// The arguments stand in order of precedence, and only presence counts, not whether the value is
// usable.
template <class T>
std::optional<T> first_stated(const std::optional<T>& a, const std::optional<T>& b, const std::optional<T>& c) {
  if (a) return a;
  if (b) return b;
  return c;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The inner box /RD leaves inside the rectangle, when it leaves one: differences that
// are not four numbers of at least 0, or that leave no width or height, keep it.
build::WireRect inner_box(const build::WireRect& rect, const std::optional<std::vector<double>>& differences) {
  if (!differences || differences->size() != 4) return rect;
  const auto& d = *differences;
  for (double v : d) {
    if (!std::isfinite(v) || v < 0) return rect;
  }
  // The differences come as left, top, right, bottom, with y growing upwards. The rectangle 0 0
  // 100 50 with 10 5 20 15 leaves 10 15 80 45.
  const build::WireRect inner{rect.x0 + d[0], rect.y0 + d[3], rect.x1 - d[2], rect.y1 - d[1]};
  // Written as negations so that a NaN width or height also keeps the outer rectangle.
  if (!(inner.x1 - inner.x0 > 0) || !(inner.y1 - inner.y0 > 0)) return rect;
  return inner;
}

build::FreeTextIntent intent_of(const std::optional<syntax::Bytes>& it, const std::optional<cos::Resolved>& cl,
                                const std::optional<syntax::Bytes>& le) {
  // A line means a callout only under its intent: producers leave /CL in plain boxes.
  if (!it) return intent::TextBox{};
  if (equal_ignoring_case(*it, "FreeTextTypeWriter")) return intent::Typewriter{};
  if (!equal_ignoring_case(*it, "FreeTextCallout") || !cl) return intent::TextBox{};
  auto points = points_of_array(**cl);
  // A callout line has two or three points. An odd last number is dropped beforehand, so five
  // numbers still count as two points.
  if (!points || points->size() < 2 || points->size() > 3) return intent::TextBox{};
  return intent::Callout{std::move(*points), le ? line_ending_from_name(*le) : build::LineEnding::None};
}

std::uint16_t rotation_of(const std::optional<cos::Resolved>& rotate) {
  const std::int64_t* turn = rotate ? (*rotate)->as_integer() : nullptr;
  if (turn == nullptr) return 0;
  // The remainder of a negative number is negative in C++, hence the added 360: -90 becomes 270.
  // The division below then rounds down to a quarter turn, so 100 gives 90.
  const std::int64_t degrees = ((*turn % 360) + 360) % 360;
  return static_cast<std::uint16_t>(degrees / 90 * 90);
}

// A missing entry, a value that is not an array of numbers, or components that make no colour all
// mean no fill.
std::optional<content::Colour> fill_of(const std::optional<cos::Resolved>& c) {
  const syntax::Array* array = c ? (*c)->as_array() : nullptr;
  if (array == nullptr) return std::nullopt;
  auto numbers = numbers_of_array(*array);
  if (!numbers) return std::nullopt;
  auto colour = build::colour_from_components(std::move(*numbers));
  if (!colour) return std::nullopt;
  return *colour;
}

std::optional<BlobId> blob_of(const syntax::Object& value) {
  const syntax::PdfString* string = value.as_string();
  if (string == nullptr) return std::nullopt;
  return build::blob_id_from_hex(syntax::decode_text_string(string->bytes()));
}

}  // namespace

std::expected<std::optional<FreeTextReading>, cos::ReadError> read_free_text(const cos::Reader& reader,
                                                                              const syntax::Dictionary& annot) {
  OSMIRA_TRY(const auto rect, model::entry_rect(reader, annot, "Rect"));
  if (!rect) return std::nullopt;
  FreeTextReading out;
  build::annot_spec::FreeText& box = out.box;

  OSMIRA_TRY(const auto differences, model::read_numbers(reader, syntax::dict_get(annot, "RD")));
  box.rect = inner_box({rect->x1, rect->y1, rect->x2, rect->y2}, differences);

  OSMIRA_TRY(const auto da_text, model::entry_text(reader, annot, "DA"));
  const DefaultStyle da = da_text ? default_appearance_style(*da_text) : DefaultStyle{};
  OSMIRA_TRY(const auto ds_text, model::entry_text(reader, annot, "DS"));
  const DefaultStyle ds = ds_text ? parse_default_style(*ds_text) : DefaultStyle{};
  OSMIRA_TRY(const auto rc_text, model::entry_text(reader, annot, "RC"));
  RichText rich;
  // Contents is read only when RC is absent; an RC that yields no paragraphs does not bring it
  // back.
  if (rc_text) {
    rich = parse_rich_text(*rc_text);
  } else {
    OSMIRA_TRY(const auto contents, model::entry_text(reader, annot, "Contents"));
    rich.paragraphs = split_paragraphs(contents.value_or(""));
  }
  box.text = std::move(rich.paragraphs);

  OSMIRA_TRY(const auto font_blob, model::entry_value(reader, annot, "OSMR_Font"));
  const std::optional<BlobId> blob = font_blob ? blob_of(**font_blob) : std::nullopt;
  // A blob id goes before every named family. Whether the blob exists is not checked here.
  if (blob) {
    box.font = *blob;
  } else {
    box.font = first_stated(rich.style.family, ds.family, da.family).value_or(build::StandardFont::Helvetica);
  }

  const auto size = first_stated(rich.style.size, ds.size, da.size);
  // Both limits are included. An unusable size does not pass the choice on: with 900 in the rich
  // text and 10 in DS the result is 12, and the reading is lossy. A size stated nowhere gives 12
  // without loss.
  const bool size_usable = size && *size >= kSmallestSize && *size <= kLargestSize;
  box.size = size_usable ? *size : kSizeWithoutStatement;

  OSMIRA_TRY(const auto q, model::entry_value(reader, annot, "Q"));
  // An integer Q wins, and values other than 1 and 2 mean left. Without it DS is asked before the
  // rich text, the reverse of the order for font and size.
  if (const std::int64_t* quadding = q ? (*q)->as_integer() : nullptr) {
    box.align = *quadding == 1 ? build::TextAlign::Center
                : *quadding == 2 ? build::TextAlign::Right
                                 : build::TextAlign::Left;
  } else {
    box.align = first_stated(ds.align, rich.style.align, std::optional<build::TextAlign>{})
                    .value_or(build::TextAlign::Left);
  }

  OSMIRA_TRY(const auto it, model::entry_name(reader, annot, "IT"));
  OSMIRA_TRY(const auto cl, model::entry_value(reader, annot, "CL"));
  OSMIRA_TRY(const auto le, model::entry_name(reader, annot, "LE"));
  box.intent = intent_of(it, cl, le);

  OSMIRA_TRY(const auto c, model::entry_value(reader, annot, "C"));
  // Needs the intent set above, since a typewriter text takes no fill even if it has a C entry.
  if (!std::holds_alternative<intent::Typewriter>(box.intent)) box.fill = fill_of(c);

  OSMIRA_TRY(box.border, read_border_style(reader, annot, true));

  OSMIRA_TRY(const auto rotate, model::entry_value(reader, annot, "Rotate"));
  box.rotation = rotation_of(rotate);

  OSMIRA_TRY(const auto fallbacks, model::entry_array(reader, annot, "OSMR_Fallbacks"));
  if (fallbacks) {
    for (const syntax::Object& element : **fallbacks) {
      // Elements that hold no blob id are skipped, and the others keep their order.
      if (auto id = blob_of(element)) box.fallbacks.push_back(*id);
    }
  }

  out.text_colour = first_stated(rich.style.colour, ds.colour, da.colour);
  // An unknown DA font counts as loss even when DS or the rich text names a family; only a blob
  // font outweighs it.
  out.lossy = (size && !size_usable) || rich.lossy || (!blob && da.unknown_font);
  return out;
}

DefaultStyle default_appearance_style(std::string_view text) {
  const DefaultAppearance appearance = parse_default_appearance(text);
  DefaultStyle style;
  style.font_name = appearance.font_name;
  style.family = standard_family(appearance.font_class);
  // Set only when a font is named but has no standard family; a DA without a font is not unknown.
  style.unknown_font = appearance.font_name.has_value() && !style.family;
  // An unusable size is left out, so it counts as not stated and causes no loss in read_free_text.
  if (appearance.size_usable) style.size = appearance.size;
  style.colour = appearance.colour;
  return style;
}

// An empty array gives an empty list, while a value that is not an array of numbers gives nothing.
std::optional<std::vector<build::Point>> points_of_array(const syntax::Object& value) {
  const syntax::Array* array = value.as_array();
  if (array == nullptr) return std::nullopt;
  const auto numbers = numbers_of_array(*array);
  if (!numbers) return std::nullopt;
  std::vector<build::Point> points;
  points.reserve(numbers->size() / 2);
  for (std::size_t i = 0; i + 1 < numbers->size(); i += 2) points.push_back({(*numbers)[i], (*numbers)[i + 1]});
  return points;
}

// Tries the enumerators by number, so they must run from 0 to kLineEndingCount - 1 without gaps.
// Unlike the intents, names must match in case.
build::LineEnding line_ending_from_name(syntax::BytesView name) {
  for (std::size_t i = 0; i < kLineEndingCount; ++i) {
    const auto ending = static_cast<build::LineEnding>(i);
    if (line_ending_name(ending) == name) return ending;
  }
  return build::LineEnding::None;
}

}  // namespace osmirapdf::ops
