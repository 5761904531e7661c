#include "osmirapdf/cos/object_stream.hpp"

#include <limits>
#include <memory>
#include <utility>

#include "osmirapdf/syntax/lexer.hpp"
#include "osmirapdf/syntax/parser.hpp"

namespace osmirapdf::cos {

namespace {

ReadError stream_error(const char* message) {
  return ReadError::invalid_structure("object stream", message);
}

}  // namespace

std::expected<std::vector<ObjectStreamEntry>, ReadError> parse_object_stream(
    const syntax::Dictionary& dict, syntax::BytesView data, std::uint64_t max_nesting_depth,
    std::uint64_t max_token_bytes) {
  const syntax::Object* n_value = syntax::dict_get(dict, "N");
  const std::int64_t* n = n_value != nullptr ? n_value->as_integer() : nullptr;
  if (n == nullptr || *n < 0) return std::unexpected(stream_error("bad /N"));
  const syntax::Object* first_value = syntax::dict_get(dict, "First");
  const std::int64_t* first = first_value != nullptr ? first_value->as_integer() : nullptr;
  if (first == nullptr || *first < 0) return std::unexpected(stream_error("bad /First"));
  const auto first_offset = static_cast<std::uint64_t>(*first);
  if (first_offset > data.size())
    return std::unexpected(stream_error("/First is past the end of the data"));
  std::vector<ObjectStreamEntry> entries;
  if (*n == 0) return entries;

  // The header is read from the bytes before /First only.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> pairs;
  syntax::Lexer header(data.substr(0, first_offset), max_token_bytes);
  for (std::int64_t k = 0; k < *n; ++k) {
    auto number = header.next_token();
    if (!number) break;
    auto offset = header.next_token();
    if (!offset) break;
    const auto* number_int = std::get_if<syntax::token::Integer>(&*number);
    const auto* offset_int = std::get_if<syntax::token::Integer>(&*offset);
    if (number_int == nullptr || offset_int == nullptr) break;
    if (number_int->value < 0 ||
        number_int->value > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()) ||
        offset_int->value < 0)
      break;
    pairs.emplace_back(static_cast<std::uint32_t>(number_int->value),
                       static_cast<std::uint64_t>(offset_int->value));
  }
  if (pairs.empty()) return std::unexpected(stream_error("empty header"));

  entries.reserve(pairs.size());
  // One parser for every member, so that the room its containers grew in serves the
  // next member instead of being grown again from nothing.
  syntax::Parser parser(data, max_nesting_depth, max_token_bytes);
  parser.lenient_arrays = true;
  for (const auto& [number, offset] : pairs) {
    ObjectStreamEntry entry;
    entry.number = number;
    parser.key_skipped = false;
    const std::uint64_t start = offset > std::numeric_limits<std::uint64_t>::max() - first_offset
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : first_offset + offset;
    parser.lexer.position = start > data.size() ? data.size() : start;
    auto value = parser.parse_value_at();
    if (value) {
      entry.value = std::make_shared<const syntax::Object>(std::move(*value));
    } else {
      entry.value = std::move(value.error());
    }
    entry.key_skipped = parser.key_skipped;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace osmirapdf::cos
