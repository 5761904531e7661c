/*
 * Stateless helpers that compare, read and build PDF values. objects_equivalent and
 * dicts_equivalent call each other to walk nested values, and point_bounds relies on lower and
 * raise to cope with NaN. The rest turn single values into checked results, mostly with an empty
 * optional for input that does not fit, or reserve object numbers in the store.
 */
#include "osmirapdf/value_helpers.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <variant>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf {

namespace {

using syntax::Dictionary;
using syntax::Object;

// Leaves Length out of the count when asked, so that two streams differing only in that entry
// still have equal counts.
std::size_t entry_count(const Dictionary& dict, bool ignore_length) {
  if (!ignore_length) return dict.size();
  std::size_t count = 0;
  for (const auto& entry : dict)
    if (entry.key != "Length") ++count;
  return count;
}

// A lower bound only wins when it is a number and smaller, or when a NaN is held.
void lower(double& held, double value) {
  if (std::isnan(value)) return;
  if (std::isnan(held) || value < held) held = value;
}

// The mirror of lower: a NaN value is ignored, and a held NaN gives way to the first real number.
void raise(double& held, double value) {
  if (std::isnan(value)) return;
  if (std::isnan(held) || value > held) held = value;
}

}  // namespace

// Numbers are equal when they would be written alike, so the integer 2 matches a real exactly when
// format_real gives "2". Arrays must agree in order as well as content. References are not
// followed but compared with ==, so a cycle through references cannot cause endless recursion.
bool objects_equivalent(const Object& a, const Object& b) {
  if (const auto* ai = a.as_integer()) {
    if (const auto* br = b.as_real()) return syntax::format_real(*br) == syntax::write_int64(*ai);
  } else if (const auto* ar = a.as_real()) {
    if (const auto* bi = b.as_integer()) return syntax::format_real(*ar) == syntax::write_int64(*bi);
    if (const auto* br = b.as_real()) return syntax::format_real(*ar) == syntax::format_real(*br);
  } else if (const auto* aa = a.as_array()) {
    const auto* ba = b.as_array();
    if (ba == nullptr || aa->size() != ba->size()) return false;
    for (std::size_t i = 0; i < aa->size(); ++i)
      if (!objects_equivalent((*aa)[i], (*ba)[i])) return false;
    return true;
  } else if (const auto* ad = a.as_dictionary()) {
    const auto* bd = b.as_dictionary();
    return bd != nullptr && dicts_equivalent(*ad, *bd, false);
  } else if (const auto* as = a.as_stream()) {
    const auto* bs = b.as_stream();
    // Length is ignored for the stream's own dictionary only; dictionaries nested in it are
    // compared in full.
    return bs != nullptr && as->data() == bs->data() && dicts_equivalent(as->dict(), bs->dict(), true);
  }
  return a == b;
}

bool dicts_equivalent(const Dictionary& a, const Dictionary& b, bool ignore_length) {
  // With equal counts and no repeated keys, looking up the entries of one side in the other is
  // enough. Ignoring Length, {A 1, Length 5} and {A 1} both count 1 and match.
  if (entry_count(a, ignore_length) != entry_count(b, ignore_length)) return false;
  for (const auto& entry : a) {
    if (ignore_length && entry.key == "Length") continue;
    const Object* other = syntax::dict_get(b, entry.key.bytes());
    if (other == nullptr || !objects_equivalent(entry.value, *other)) return false;
  }
  return true;
}

std::optional<std::string> object_text(const Object& object) {
  if (const auto* string = object.as_string()) return syntax::decode_text_string(string->bytes);
  if (const auto* name = object.as_name()) return syntax::utf8_decode_lossy(name->bytes());
  return std::nullopt;
}

// Returns quarter turns from 0 to 3: 450 reduces to 90 and gives 1, while 45 gives nothing.
std::optional<std::uint8_t> parse_rotate(const Object& object) {
  std::int64_t degrees = 0;
  if (const auto* integer = object.as_integer()) {
    degrees = *integer;
  } else if (const auto* real = object.as_real()) {
    // Non-finite, huge and fractional reals are turned away before the cast, which is undefined
    // for values that std::int64_t cannot hold.
    if (!std::isfinite(*real) || std::fabs(*real) >= 1e15 || std::trunc(*real) != *real)
      return std::nullopt;
    degrees = static_cast<std::int64_t>(*real);
  } else {
    return std::nullopt;
  }
  std::int64_t reduced = degrees % 360;
  // The remainder keeps the sign of the dividend in C++, so -90 stays -90 and needs 360 added to
  // become 270, or 3 turns.
  if (reduced < 0) reduced += 360;
  if (reduced % 90 != 0) return std::nullopt;
  return static_cast<std::uint8_t>(reduced / 90);
}

// Entries are written only where they differ from the default, so no style, an empty prefix and a
// start of 1 give an empty dictionary.
syntax::Dictionary page_label_dict(PageLabelStyle style, std::string_view prefix,
                                   std::uint64_t start) {
  Dictionary dict;
  const char* name = nullptr;
  switch (style) {
    case PageLabelStyle::Decimal: name = "D"; break;
    case PageLabelStyle::UpperRoman: name = "R"; break;
    case PageLabelStyle::LowerRoman: name = "r"; break;
    case PageLabelStyle::UpperLetters: name = "A"; break;
    case PageLabelStyle::LowerLetters: name = "a"; break;
    case PageLabelStyle::None: break;
  }
  if (name != nullptr) syntax::dict_set_name(dict, "S", name);
  if (!prefix.empty())
    syntax::dict_set_string(dict, "P", syntax::PdfString{syntax::encode_pdf_text_string(prefix), false});
  if (start != 1) {
    // The start is capped at the largest signed value, as a plain cast of a greater one would turn
    // negative.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    syntax::dict_set_int(dict, "St", static_cast<std::int64_t>(start < largest ? start : largest));
  }
  return dict;
}

std::optional<PointBounds> point_bounds(std::span<const std::vector<std::array<double, 2>>> lists) {
  std::optional<PointBounds> bounds;
  for (const auto& list : lists) {
    for (const auto& [x, y] : list) {
      if (!bounds) {
        // The first point sets all four bounds even if it holds a NaN. From (NaN, 5) and (3, 7)
        // the x bounds become 3 and 3, the y bounds 5 and 7. Without any point the result is
        // empty.
        bounds = PointBounds{x, y, x, y};
        continue;
      }
      lower(bounds->min_x, x);
      lower(bounds->min_y, y);
      raise(bounds->max_x, x);
      raise(bounds->max_y, y);
    }
  }
  return bounds;
}

std::set<std::uint32_t> select_kept_numbers(const std::set<std::uint32_t>& candidates, bool flag,
                                            const std::set<std::uint32_t>& first,
                                            const std::set<std::uint32_t>& second) {
  std::set<std::uint32_t> kept;
  for (const std::uint32_t number : candidates) {
    // With candidates {1, 2, 3}, first {2, 3} and second {3}, a set flag keeps 1 and 3, and a
    // clear flag keeps only 3.
    const bool keep = flag ? (!first.contains(number) || second.contains(number))
                           : second.contains(number);
    // Candidates come in ascending order, so the end is the right hint for each insertion.
    if (keep) kept.insert(kept.end(), number);
  }
  return kept;
}

std::expected<std::optional<syntax::SharedObject>, cos::ReadError> to_unicode_stream(
    const Dictionary& font, const cos::Reader& reader) {
  const Object* value = syntax::dict_get(font, "ToUnicode");
  if (value == nullptr) return std::nullopt;
  auto resolved = cos::resolve_owned(reader, *value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // A value that resolves to nothing or to something other than a stream, such as a name, counts
  // as no stream; only a failed read is an error.
  if (!*resolved || !(**resolved)->is_stream()) return std::nullopt;
  return std::move(*resolved);
}

std::expected<std::vector<syntax::ObjectId>, cos::ReadError> reserve_object_ids(
    std::size_t items, cos::ObjectStore& store) {
  std::vector<syntax::ObjectId> ids;
  for (std::size_t item = 0; item < items; ++item) {
    auto id = store.reserve_object_number();
    if (!id) return std::unexpected(std::move(id.error()));
    ids.push_back(*id);
  }
  return ids;
}

std::optional<std::string_view> warning_code_name(std::uint32_t code) {
  // The range is checked on the raw number, before it is cast to the enumeration.
  if (code >= cos::warning_code_count) return std::nullopt;
  return cos::warning_code_text(static_cast<cos::WarningCode>(code));
}

std::optional<std::string_view> warning_code_hint(std::uint32_t code) {
  if (code >= cos::warning_code_count) return std::nullopt;
  return cos::warning_hint(static_cast<cos::WarningCode>(code));
}

}  // namespace osmirapdf
