#include "osmirapdf/cos/xref.hpp"

#include <limits>
#include <utility>

#include "osmirapdf/syntax/lexer.hpp"
#include "osmirapdf/syntax/parser.hpp"

namespace osmirapdf::cos {

namespace {

using syntax::BytesView;
using syntax::Dictionary;
using syntax::Object;

constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

ReadError xref_error(const char* message) { return ReadError::invalid_structure("xref", message); }

std::uint64_t big_endian(BytesView bytes) {
  std::uint64_t value = 0;
  for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

const std::int64_t* integer_token(const syntax::Token& token) {
  const auto* integer = std::get_if<syntax::token::Integer>(&token);
  return integer != nullptr ? &integer->value : nullptr;
}

const BytesView* keyword_token(const syntax::Token& token) {
  const auto* keyword = std::get_if<syntax::token::Keyword>(&token);
  return keyword != nullptr ? &keyword->bytes : nullptr;
}

XrefTableOutcome read_table(syntax::Parser& parser) {
  syntax::Lexer& lexer = parser.lexer;
  auto token = lexer.next_token();
  if (!token) return ReadError::syntax(token.error());
  const BytesView* keyword = keyword_token(*token);
  if (keyword == nullptr || *keyword != "xref") return NotATable{};

  XrefSection section;
  for (;;) {
    token = lexer.next_token();
    if (!token) return ReadError::syntax(token.error());
    if (const std::int64_t* first_signed = integer_token(*token)) {
      auto count_token = lexer.next_token();
      if (!count_token) return ReadError::syntax(count_token.error());
      const std::int64_t* count_signed = integer_token(*count_token);
      if (count_signed == nullptr) return xref_error("bad subsection header");
      const auto first = static_cast<std::uint64_t>(*first_signed);
      const auto count = static_cast<std::uint64_t>(*count_signed);
      if (first > u32_max) return xref_error("bad subsection start");
      if (count > u32_max) return xref_error("bad subsection count");
      for (std::uint64_t i = 0; i < count; ++i) {
        syntax::Token fields[3];
        for (auto& field : fields) {
          auto next = lexer.next_token();
          if (!next) return ReadError::syntax(next.error());
          field = std::move(*next);
        }
        const std::int64_t* offset = integer_token(fields[0]);
        const std::int64_t* generation = integer_token(fields[1]);
        const BytesView* type = keyword_token(fields[2]);
        if (offset == nullptr || generation == nullptr || type == nullptr)
          return xref_error("bad xref entry");
        if (first + i > u32_max) return xref_error("object number overflow");
        const auto number = static_cast<std::uint32_t>(first + i);
        if (static_cast<std::uint64_t>(*generation) > 0xFFFF) return xref_error("bad generation");
        if (*type == "f") {
          if (number == 0) {
            section.free_head =
                *offset >= 0 && static_cast<std::uint64_t>(*offset) <= u32_max
                    ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*offset))
                    : std::nullopt;
          }
          section.entries.insert_or_assign(number, XrefFree{});
        } else if (*type == "n") {
          if (*offset < 0) return xref_error("bad offset");
          section.entries.insert_or_assign(
              number, XrefInUse{static_cast<std::uint64_t>(*offset),
                                static_cast<std::uint16_t>(*generation)});
        } else {
          return xref_error("entry type must be n or f");
        }
      }
      continue;
    }
    const BytesView* word = keyword_token(*token);
    if (word == nullptr || *word != "trailer") return xref_error("expected subsection or trailer");
    auto trailer = parser.parse_value_at();
    if (!trailer) return ReadError::syntax(trailer.error());
    syntax::Dictionary* dict = trailer->as_dictionary();
    if (dict == nullptr) return xref_error("trailer is not a dictionary");
    section.trailer = std::move(*dict);
    section.key_skipped = parser.key_skipped;
    return section;
  }
}

}  // namespace

XrefTableParse parse_xref_table(BytesView buffer, std::uint64_t position,
                                std::uint64_t max_nesting_depth, std::uint64_t max_token_bytes) {
  syntax::Parser parser(buffer, max_nesting_depth, max_token_bytes);
  parser.lexer.position = position;
  XrefTableOutcome outcome = read_table(parser);
  return {std::move(outcome), parser.lexer.at_end || parser.hit_end};
}

std::optional<std::vector<std::int64_t>> integer_list(std::span<const Object> elements) {
  std::vector<std::int64_t> values;
  values.reserve(elements.size());
  for (const Object& element : elements) {
    const std::int64_t* value = element.as_integer();
    if (value == nullptr) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

std::expected<XrefStreamEntries, ReadError> parse_xref_stream(const Dictionary& dict,
                                                              BytesView data) {
  const Object* w_value = syntax::dict_get(dict, "W");
  const syntax::Array* w = w_value != nullptr ? w_value->as_array() : nullptr;
  if (w == nullptr) return std::unexpected(xref_error("missing /W"));
  if (w->empty()) return std::unexpected(xref_error("/W must have three entries"));
  for (const Object& element : *w) {
    const std::int64_t* width = element.as_integer();
    if (width == nullptr || *width < 0 || *width > 8) return std::unexpected(xref_error("bad /W"));
  }
  if (w->size() != 3) return std::unexpected(xref_error("/W must have three entries"));
  const std::size_t widths[3] = {static_cast<std::size_t>(*(*w)[0].as_integer()),
                                 static_cast<std::size_t>(*(*w)[1].as_integer()),
                                 static_cast<std::size_t>(*(*w)[2].as_integer())};
  const std::size_t row = widths[0] + widths[1] + widths[2];
  if (row == 0) return std::unexpected(xref_error("zero-width rows"));

  const std::int64_t size = syntax::dict_get_int(dict, "Size").value_or(0);

  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  const Object* index_value = syntax::dict_get(dict, "Index");
  if (const syntax::Array* index = index_value != nullptr ? index_value->as_array() : nullptr) {
    const auto values = integer_list(*index);
    if (!values) return std::unexpected(xref_error("bad /Index"));
    for (std::size_t i = 0; i + 1 < values->size(); i += 2)
      pairs.emplace_back((*values)[i], (*values)[i + 1]);
  } else {
    pairs.emplace_back(0, size);
  }

  XrefStreamEntries result;
  const std::size_t usable = data.size() - data.size() % row;
  std::size_t position = 0;
  for (const auto& [first_signed, count_signed] : pairs) {
    const auto first = static_cast<std::uint64_t>(first_signed);
    const auto count = static_cast<std::uint64_t>(count_signed);
    if (first > u32_max) return std::unexpected(xref_error("bad /Index start"));
    if (count > u32_max) return std::unexpected(xref_error("bad /Index count"));
    for (std::uint64_t k = 0; k < count; ++k) {
      if (usable - position < row) return result;
      if (first + k > u32_max) return result;
      const auto number = static_cast<std::uint32_t>(first + k);
      const BytesView bytes = data.substr(position, row);
      position += row;
      const std::uint64_t type = widths[0] == 0 ? 1 : big_endian(bytes.substr(0, widths[0]));
      const std::uint64_t field2 = big_endian(bytes.substr(widths[0], widths[1]));
      const std::uint64_t field3 = big_endian(bytes.substr(widths[0] + widths[1], widths[2]));
      XrefEntry entry = XrefFree{};
      if (type == 1) {
        entry = XrefInUse{field2, static_cast<std::uint16_t>(field3 > 0xFFFF ? 0xFFFF : field3)};
      } else if (type == 2) {
        if (field2 > u32_max) return std::unexpected(xref_error("object stream number overflow"));
        if (field3 > u32_max) return std::unexpected(xref_error("index overflow"));
        entry = XrefCompressed{static_cast<std::uint32_t>(field2),
                               static_cast<std::uint32_t>(field3)};
      } else if (number == 0 && type == 0) {
        result.free_head = field2 <= u32_max
                               ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(field2))
                               : std::nullopt;
      }
      result.entries.insert_or_assign(number, entry);
    }
  }
  return result;
}

}  // namespace osmirapdf::cos
