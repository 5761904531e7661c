/*
 * Reads one cross-reference section at a given offset, either a table or a cross-reference stream.
 * read_xref_section tries the table first; only when the text there does not start with "xref"
 * does it read an object and decode it as a stream. Without the whole contents at hand, the table
 * is parsed in a window that grows until the parse no longer depends on where the window was cut.
 * Both forms collect rows in reading order and leave it to XrefEntries::from_rows to let a later
 * row win.
 */
#include "osmirapdf/cos/xref.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/lexer.hpp"
#include "osmirapdf/syntax/parser.hpp"

namespace osmirapdf::cos {

namespace {

using syntax::BytesView;
using syntax::Dictionary;
using syntax::Object;
using syntax::Stream;

constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

ReadError xref_error(const char* message) { return ReadError::invalid_structure("xref", message); }

// The first byte is the most significant: 01 02 gives 258. An empty view gives 0, which is how a
// zero-width field reads. Callers pass at most 8 bytes, so no bits are shifted out, and the cast
// keeps bytes from 0x80 up from sign-extending.
std::uint64_t big_endian(BytesView bytes) {
  std::uint64_t value = 0;
  for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

// The pointer leads into the token, so it is valid only until that token is overwritten or
// destroyed.
const std::int64_t* integer_token(const syntax::Token& token) {
  const auto* integer = std::get_if<syntax::token::Integer>(&token);
  return integer != nullptr ? &integer->value : nullptr;
}

const BytesView* keyword_token(const syntax::Token& token) {
  const auto* keyword = std::get_if<syntax::token::Keyword>(&token);
  return keyword != nullptr ? &keyword->bytes : nullptr;
}

using syntax::is_digit;

// The common 20-byte entry "oooooooooo ggggg n" and two white-space bytes, read
// without the lexer. It gives the same three tokens the lexer would, and is taken
// only where the lexer would not reach the end of the buffer either.
bool standard_entry(syntax::Lexer& lexer, std::int64_t& offset, std::int64_t& generation,
                    BytesView& type) {
  // On failure only leading white space has been consumed and the outputs are unchanged, so the
  // caller can read the same entry again token by token.
  lexer.skip_white_space();
  const BytesView input = lexer.input;
  const std::uint64_t at = lexer.position;
  // At least 21 bytes must be left. With exactly 20 the entry goes to the lexer, which can then
  // note that it reached the end.
  if (lexer.at_end || input.size() - at <= 20) return false;
  const char* p = input.data() + at;
  std::int64_t o = 0;
  for (int k = 0; k < 10; ++k) {
    if (!is_digit(p[k])) return false;
    o = o * 10 + (p[k] - '0');
  }
  if (p[10] != ' ') return false;
  std::int64_t g = 0;
  // Five digits allow values up to 99999, so the caller's 0xFFFF check is still needed.
  for (int k = 11; k < 16; ++k) {
    if (!is_digit(p[k])) return false;
    g = g * 10 + (p[k] - '0');
  }
  if (p[16] != ' ' || (p[17] != 'n' && p[17] != 'f')) return false;
  // Any other byte at 18 would lengthen the keyword, and at 19 it would begin the next token,
  // which the jump of 20 bytes would lose.
  if (!syntax::is_white_space(static_cast<unsigned char>(p[18])) ||
      !syntax::is_white_space(static_cast<unsigned char>(p[19])))
    return false;
  offset = o;
  generation = g;
  type = input.substr(at + 17, 1);
  lexer.position = at + 20;
  return true;
}

// Entries in the order read; they become the section's entries only for a result
// that is kept, so a parse over a window that must grow sorts nothing.
using EntryList = XrefEntries::Rows;

// Reads the keyword, the subsections and the trailer. NotATable is the answer only when the first
// token is something other than "xref"; any mismatch after that is an error. Rows go to `list`,
// and `section` is returned without entries, which parse_table fills in.
XrefTableOutcome read_table(syntax::Parser& parser, EntryList& list) {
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
      // Kept in its own variable because `first_signed` still points into `token`.
      auto count_token = lexer.next_token();
      if (!count_token) return ReadError::syntax(count_token.error());
      const std::int64_t* count_signed = integer_token(*count_token);
      if (count_signed == nullptr) return xref_error("bad subsection header");
      const auto first = static_cast<std::uint64_t>(*first_signed);
      const auto count = static_cast<std::uint64_t>(*count_signed);
      // A negative number becomes a huge one in the cast above, so this one comparison rejects
      // both negative and oversized values.
      if (first > u32_max) return xref_error("bad subsection start");
      if (count > u32_max) return xref_error("bad subsection count");
      // Nothing is reserved from `count`, which is only a claim of the input. A huge count over a
      // short table ends at the first entry that does not parse.
      for (std::uint64_t i = 0; i < count; ++i) {
        std::int64_t offset_value = 0;
        std::int64_t generation_value = 0;
        BytesView type_value;
        if (!standard_entry(lexer, offset_value, generation_value, type_value)) {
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
          offset_value = *offset;
          generation_value = *generation;
          type_value = *type;
        }
        const std::int64_t* offset = &offset_value;
        const std::int64_t* generation = &generation_value;
        const BytesView* type = &type_value;
        // Both terms fit 32 bits, so the sum cannot wrap. A start of 4294967295 with a count of 2
        // accepts the first entry and fails on the second.
        if (first + i > u32_max) return xref_error("object number overflow");
        const auto number = static_cast<std::uint32_t>(first + i);
        // Checked before the type, so free entries must pass too. It also rejects negative values
        // and makes the narrowing to 16 bits below lossless.
        if (static_cast<std::uint64_t>(*generation) > 0xFFFF) return xref_error("bad generation");
        if (*type == "f") {
          // In a free entry the first field names the next free object, so the one for object 0 is
          // the head of the free list. A value that does not fit an object number leaves the head
          // unset instead of failing the table.
          if (number == 0) {
            section.free_head =
                *offset >= 0 && static_cast<std::uint64_t>(*offset) <= u32_max
                    ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*offset))
                    : std::nullopt;
          }
          list.emplace_back(number, XrefFree{});
        } else if (*type == "n") {
          if (*offset < 0) return xref_error("bad offset");
          list.emplace_back(number, XrefInUse{static_cast<std::uint64_t>(*offset),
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

// The table at a position of the buffer; with keep_cut false, a parse that reached
// the end of the buffer answers its outcome without building the entries.
XrefTableParse parse_table(BytesView buffer, std::uint64_t position,
                           std::uint64_t max_nesting_depth, std::uint64_t max_token_bytes,
                           bool keep_cut) {
  syntax::Parser parser(buffer, max_nesting_depth, max_token_bytes);
  parser.lenient_arrays = true;
  parser.lexer.position = position;
  EntryList list;
  XrefTableOutcome outcome = read_table(parser, list);
  // When this is true the outcome may only reflect the cut, even if it is an error: a window
  // ending in "trai" fails as a bad keyword, though more bytes could complete "trailer".
  const bool reached_end = parser.lexer.at_end || parser.hit_end;
  // A section skipped here has no entries, so a caller passing `keep_cut` false must discard it.
  if (auto* section = std::get_if<XrefSection>(&outcome);
      section != nullptr && (keep_cut || !reached_end)) {
    // A number listed twice keeps the later row, as each row overwrote the one before.
    section->entries = XrefEntries::from_rows(std::move(list), XrefEntries::Keep::Last);
  }
  return {std::move(outcome), reached_end};
}

}  // namespace

XrefTableParse parse_xref_table(BytesView buffer, std::uint64_t position,
                                std::uint64_t max_nesting_depth, std::uint64_t max_token_bytes) {
  return parse_table(buffer, position, max_nesting_depth, max_token_bytes, true);
}

namespace {

// The table at the offset, parsed in place or through growing windows.
std::expected<std::optional<XrefSection>, ReadError> read_table_at(const SharedSource& source,
                                                                   std::uint64_t offset,
                                                                   const Limits& limits) {
  // Maps the three outcomes: a section becomes a value, an error stays an error, and NotATable
  // becomes an empty optional that sends the caller on to the stream form. Syntax errors count
  // positions from the start of the window, hence the shift.
  const auto finish =
      [](XrefTableOutcome outcome,
         std::uint64_t shift) -> std::expected<std::optional<XrefSection>, ReadError> {
    if (auto* section = std::get_if<XrefSection>(&outcome)) return std::move(*section);
    if (auto* error = std::get_if<ReadError>(&outcome)) {
      if (const auto* syntax_error = error->get_if<syntax::SyntaxError>())
        return std::unexpected(ReadError::syntax(syntax_error->shifted(shift)));
      return std::unexpected(std::move(*error));
    }
    return std::optional<XrefSection>();
  };
  if (const auto whole = source.source().whole_contents()) {
    // The offset is clamped, so one past the end parses an empty rest instead of starting outside
    // the buffer. Positions already count from the start of the source, so the shift is 0.
    auto parse = parse_xref_table(*whole, std::min<std::uint64_t>(offset, whole->size()),
                                  limits.max_nesting_depth, limits.max_token_bytes);
    return finish(std::move(parse.outcome), 0);
  }
  const std::uint64_t bound = read_window_bound(limits);
  // Rounds down to a chunk border: with chunks of 4096, offset 10000 starts the window at 8192.
  const std::uint64_t start = offset - offset % kSourceChunkSize;
  auto first = read_range(source, start, kSourceChunkSize, false);
  if (!first) return std::unexpected(std::move(first.error()));
  SourceBytes window = std::move(*first);
  syntax::Bytes grown;  // the window once it has grown past its first piece
  for (;;) {
    // Taken again on each pass, because appending to `grown` may move its storage.
    const BytesView bytes = grown.empty() ? window.bytes() : BytesView(grown);
    const std::uint64_t window_start = window.start();
    // A window that reaches the end of the source cannot grow, so its parse is final and must
    // build the entries even if it ran into the end.
    const bool last = window_start + bytes.size() >= source.source().length();
    auto parse = parse_table(bytes, std::min<std::uint64_t>(offset - window_start, bytes.size()),
                             limits.max_nesting_depth, limits.max_token_bytes, last);
    const std::uint64_t window_end = window_start + bytes.size();
    if (!parse.reached_end || window_end >= source.source().length())
      return finish(std::move(parse.outcome), window_start);
    const std::uint64_t length = bytes.size();
    // Tested only after the parse proved incomplete, so a table that ends within a window of the
    // full bound is still returned.
    if (length >= bound)
      return std::unexpected(ReadError::limit_exceeded(syntax::LimitKind::MaxReadWindow));
    // Doubles the window, which keeps the total cost of parsing again from the start in proportion
    // to its final size. With a bound of 10000 and 8192 bytes held, only 1808 are asked for. The 1
    // keeps an empty window from asking for nothing.
    const std::uint64_t piece = std::min(bound - length, std::max<std::uint64_t>(length, 1));
    auto more = read_range(source, window_end, piece, false);
    if (!more) return std::unexpected(std::move(more.error()));
    if (grown.empty()) grown.assign(window.bytes());
    const BytesView added = more->bytes();
    // Skips bytes the window already holds: if it ends at 8192 and the new piece starts at 8000,
    // the first 192 are dropped. Appending at most `piece` bytes keeps the window within the
    // bound.
    const std::uint64_t skip = window_end - std::min(window_end, more->start());
    if (skip < added.size()) grown.append(added.substr(skip, piece));
    // Without this exit the loop would parse the same bytes forever. The parse is repeated with
    // `keep_cut` true because the one above may have left out the entries.
    if (grown.size() == length) {
      // The source gave nothing more: the table is what the window holds.
      auto kept = parse_table(grown, std::min<std::uint64_t>(offset - window_start, grown.size()),
                              limits.max_nesting_depth, limits.max_token_bytes, true);
      return finish(std::move(kept.outcome), window_start);
    }
  }
}

}  // namespace

std::expected<XrefSection, ReadError> read_xref_section(const SharedSource& source,
                                                        std::uint64_t offset, const Limits& limits,
                                                        std::uint64_t& budget) {
  auto table = read_table_at(source, offset, limits);
  if (!table) return std::unexpected(std::move(table.error()));
  if (*table) return std::move(**table);

  // No resolver: no other object is reachable while a section is read.
  auto read = read_object_at(source, offset, limits);
  if (!read) return std::unexpected(std::move(read.error()));
  Stream* stream = read->object.as_stream();
  if (stream == nullptr) return std::unexpected(xref_error("startxref does not point at an xref"));
  const auto type = syntax::dict_get_name(stream->dict(), "Type");
  if (!type || *type != "XRef")
    return std::unexpected(xref_error("stream at startxref is not /Type /XRef"));
  // The dictionary goes to the filters as it stands, without the reference resolving that
  // decode_stream does first.
  auto decoded =
      syntax::decode_filters(stream->dict(), stream->data(), limits.max_decoded_stream_bytes,
                             limits.max_filters, budget);
  if (!decoded) {
    if (decoded.error().kind() == syntax::SyntaxError::Kind::LimitExceeded)
      return std::unexpected(ReadError::limit_exceeded(decoded.error().limit()));
    return std::unexpected(ReadError::syntax(std::move(decoded.error())));
  }
  auto parsed = parse_xref_stream(stream->dict(), decoded->bytes);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  XrefSection section;
  // A cross-reference stream's dictionary doubles as the trailer. It is moved out only here
  // because the filters and parse_xref_stream read it above.
  section.trailer = std::move(stream->dict());
  section.entries = std::move(parsed->entries);
  section.free_head = parsed->free_head;
  section.from_stream = true;
  section.key_skipped = read->key_skipped;
  section.filter_chars_skipped = decoded->characters_skipped;
  return section;
}

// One element that is not an integer rejects the whole list, while an empty list gives an empty
// vector.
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

// Cuts the data into fixed-width rows of three big-endian fields and numbers them by the /Index
// pairs. With /W [1 2 1] a row has 4 bytes, and 01 04 00 00 is an object in use at offset 1024
// with generation 0.
std::expected<XrefStreamEntries, ReadError> parse_xref_stream(const Dictionary& dict,
                                                              BytesView data) {
  const Object* w_value = syntax::dict_get(dict, "W");
  const syntax::Array* w = w_value != nullptr ? w_value->as_array() : nullptr;
  if (w == nullptr) return std::unexpected(xref_error("missing /W"));
  if (w->empty()) return std::unexpected(xref_error("/W must have three entries"));
  for (const Object& element : *w) {
    const std::int64_t* width = element.as_integer();
    // Eight bytes are the most that big_endian can hold in its result. Since every element is
    // checked here, the widths below can be dereferenced without a null test.
    if (width == nullptr || *width < 0 || *width > 8) return std::unexpected(xref_error("bad /W"));
  }
  if (w->size() != 3) return std::unexpected(xref_error("/W must have three entries"));
  const std::size_t widths[3] = {static_cast<std::size_t>(*(*w)[0].as_integer()),
                                 static_cast<std::size_t>(*(*w)[1].as_integer()),
                                 static_cast<std::size_t>(*(*w)[2].as_integer())};
  const std::size_t row = widths[0] + widths[1] + widths[2];
  // A row of no bytes would make the remainder below divide by zero.
  if (row == 0) return std::unexpected(xref_error("zero-width rows"));

  const std::int64_t size = syntax::dict_get_int(dict, "Size").value_or(0);

  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  const Object* index_value = syntax::dict_get(dict, "Index");
  if (const syntax::Array* index = index_value != nullptr ? index_value->as_array() : nullptr) {
    const auto values = integer_list(*index);
    if (!values) return std::unexpected(xref_error("bad /Index"));
    // An unpaired last number is ignored: [0 5 9] gives only the pair (0, 5).
    for (std::size_t i = 0; i + 1 < values->size(); i += 2)
      pairs.emplace_back((*values)[i], (*values)[i + 1]);
  } else {
    // Without an /Index array the rows are numbered from 0 up to /Size. If /Size is missing too,
    // the count is 0 and the result has no entries.
    pairs.emplace_back(0, size);
  }

  XrefStreamEntries result;
  // The rows in the order read; a number listed again keeps its later row.
  XrefEntries::Rows rows;
  // Moves out both the rows and the result, so it may run only once, as the last step of a return.
  const auto finish = [&] {
    result.entries = XrefEntries::from_rows(std::move(rows), XrefEntries::Keep::Last);
    return std::move(result);
  };
  // Drops an incomplete row at the end: 10 bytes in rows of 4 leave 8 usable.
  const std::size_t usable = data.size() - data.size() % row;
  std::uint64_t listed = 0;
  // Serves only to size the reservation, which is capped by the rows the data can hold. The mask
  // keeps a bad count from inflating the sum; the real check follows in the loop, when its pair is
  // reached.
  for (const auto& pair : pairs) listed += static_cast<std::uint64_t>(pair.second) & u32_max;
  rows.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(listed, usable / row)));
  std::size_t position = 0;
  for (const auto& [first_signed, count_signed] : pairs) {
    const auto first = static_cast<std::uint64_t>(first_signed);
    const auto count = static_cast<std::uint64_t>(count_signed);
    if (first > u32_max) return std::unexpected(xref_error("bad /Index start"));
    if (count > u32_max) return std::unexpected(xref_error("bad /Index count"));
    for (std::uint64_t k = 0; k < count; ++k) {
      // Data that ends early is not an error: the rows read so far are the result, and later
      // /Index pairs are not looked at. Both values are multiples of `row`, so the subtraction
      // cannot wrap.
      if (usable - position < row) return finish();
      if (first + k > u32_max) return finish();
      const auto number = static_cast<std::uint32_t>(first + k);
      const BytesView bytes = data.substr(position, row);
      position += row;
      // A type field of width zero means type 1, an object in use.
      const std::uint64_t type = widths[0] == 0 ? 1 : big_endian(bytes.substr(0, widths[0]));
      const std::uint64_t field2 = big_endian(bytes.substr(widths[0], widths[1]));
      const std::uint64_t field3 = big_endian(bytes.substr(widths[0] + widths[1], widths[2]));
      // Stays free for type 0 and also for types above 2, so an unknown type does not fail the
      // section.
      XrefEntry entry = XrefFree{};
      if (type == 1) {
        // An oversized generation is capped, so 70000 becomes 65535, whereas the table form
        // rejects it.
        entry = XrefInUse{field2, static_cast<std::uint16_t>(field3 > 0xFFFF ? 0xFFFF : field3)};
      } else if (type == 2) {
        // Cutting either number down to 32 bits would point at a different object, so an oversized
        // one fails the section.
        if (field2 > u32_max) return std::unexpected(xref_error("object stream number overflow"));
        if (field3 > u32_max) return std::unexpected(xref_error("index overflow"));
        entry =
            XrefCompressed{static_cast<std::uint32_t>(field2), static_cast<std::uint32_t>(field3)};
      } else if (number == 0 && type == 0) {
        result.free_head = field2 <= u32_max
                               ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(field2))
                               : std::nullopt;
      }
      rows.emplace_back(number, entry);
    }
  }
  return finish();
}

}  // namespace osmirapdf::cos
