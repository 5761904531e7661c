/*
 * Reads font dictionary entries and streams so that a broken value does not stop the loading of a
 * font. The typed reads resolve an entry and then narrow it, turning a wrong type into an absent
 * value or an empty list. Damage is noted on the shared FontLoadContext, not in the return value,
 * so callers test the optional for presence and pass on the error branch.
 */
#include "fonts/font_reads.hpp"

#include <cmath>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::text {

using cos::ReadError;

std::expected<std::optional<cos::Resolved>, ReadError> font_dict_entry(
    const syntax::Dictionary& dict, syntax::BytesView key, FontLoadContext& context) {
  OSMIRA_TRY(auto value, font_entry(dict, key, context));
  if (value && dict_of(**value) == nullptr) return std::optional<cos::Resolved>();
  return value;
}

std::expected<std::optional<double>, ReadError> font_number_entry(const syntax::Dictionary& dict,
                                                                  syntax::BytesView key,
                                                                  FontLoadContext& context) {
  OSMIRA_TRY(const auto value, font_entry(dict, key, context));
  if (!value) return std::optional<double>();
  return (*value)->number();
}

std::expected<std::optional<std::vector<double>>, ReadError> font_number_array(
    const syntax::Dictionary& dict, syntax::BytesView key, FontLoadContext& context) {
  OSMIRA_TRY(const auto value, font_entry(dict, key, context));
  if (!value) return std::optional<std::vector<double>>();
  std::vector<double> numbers;
  const syntax::Array* array = (*value)->as_array();
  if (array == nullptr) {
    context.damaged = true;
    return numbers;
  }
  for (const syntax::Object& element : *array) {
    OSMIRA_TRY(const auto resolved, resolve_for_font(element, context));
    const auto number = resolved ? (*resolved)->number() : std::nullopt;
    if (number && std::isfinite(*number)) {
      // Skipped elements close up: four entries with one null give three numbers. Callers
      // therefore check the size before they use positions.
      numbers.push_back(*number);
    } else {
      context.damaged = true;
    }
  }
  return numbers;
}

std::expected<std::optional<syntax::Bytes>, ReadError> font_stream_data(
    const syntax::Stream& stream, FontLoadContext& context) {
  // Held until the function returns, so it spans the whole decode.
  const cos::NestingGuard guard(*context.reader);
  auto data = cos::decode_stream(*context.reader, stream, std::nullopt);
  if (data) return std::optional<syntax::Bytes>(std::move(*data));
  switch (data.error().kind()) {
    case ReadError::Kind::Strict:
    case ReadError::Kind::DataPending:
    case ReadError::Kind::Source:
      return std::unexpected(std::move(data.error()));
    default:
      context.damaged = true;
      return std::optional<syntax::Bytes>();
  }
}

std::optional<std::uint32_t> whole_u32(double value) {
  // The range test is negated so that NaN fails it too, and it must precede the cast, which is
  // undefined for values out of range. 12.0 gives 12; 12.5 gives nothing.
  if (!(value >= 0 && value <= 4294967295.0) || std::floor(value) != value) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace osmirapdf::text
