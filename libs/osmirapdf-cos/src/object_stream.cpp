/*
 * Reads the objects packed in one object stream, whose data begin with pairs of object number and
 * offset and go on with the objects themselves. read_object_stream_header turns the pairs into
 * absolute start positions, parse_object_stream parses a value at each of them, and
 * parse_object_stream_member parses one value at a start the caller already has. When /N or /First
 * is unusable, index_from_data decides whether the header is refused or rebuilt from the data. The
 * cache maps a container number to its shared stream and bounds how many partly read streams keep
 * their state.
 */
#include "osmirapdf/cos/object_stream.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "osmirapdf/syntax/lexer.hpp"
#include "osmirapdf/syntax/parser.hpp"

namespace osmirapdf::cos {

namespace {

ReadError stream_error(const char* message) {
  return ReadError::invalid_structure("object stream", message);
}

using HeaderPairs = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// The next pair of the header, when both tokens are integers that can be an object
// number and an offset.
std::optional<std::pair<std::uint32_t, std::uint64_t>> next_pair(syntax::Lexer& header) {
  auto number = header.next_token();
  if (!number) return std::nullopt;
  auto offset = header.next_token();
  if (!offset) return std::nullopt;
  const auto* number_int = std::get_if<syntax::token::Integer>(&*number);
  const auto* offset_int = std::get_if<syntax::token::Integer>(&*offset);
  if (number_int == nullptr || offset_int == nullptr) return std::nullopt;
  // The ranges are checked before the casts: 4294967295 still passes as an object number, while
  // 4294967296 would wrap to 0.
  if (number_int->value < 0 ||
      number_int->value > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()) ||
      offset_int->value < 0)
    return std::nullopt;
  return std::pair(static_cast<std::uint32_t>(number_int->value),
                   static_cast<std::uint64_t>(offset_int->value));
}

// A damaged dictionary that lost /N or /First: the header is read from the data
// themselves, pair after pair while the offsets rise, and the first object starts at
// the token after the last pair. A pair whose object would start past the data ends
// the header, and so does the count /N when it survived.
std::optional<std::uint64_t> header_from_data(syntax::BytesView data, std::optional<std::int64_t> n,
                                              std::optional<std::uint64_t> first,
                                              std::uint64_t max_token_bytes, HeaderPairs& pairs) {
  // With /First known the lexer ends there and cannot run into the objects. Otherwise it sees all
  // the data, and the checks in the loop have to find where the pairs stop.
  syntax::Lexer header(first ? data.substr(0, *first) : data, max_token_bytes);
  std::uint64_t end_of_pairs = 0;
  while (!n || static_cast<std::int64_t>(pairs.size()) < *n) {
    const auto pair = next_pair(header);
    // In "7 0 8 3 42 1" the third pair (42, 1) breaks the rise, since 1 is not above 3, so 42 and
    // 1 are read as the objects. An equal offset ends the header too.
    if (!pair || (!pairs.empty() && pair->second <= pairs.back().second)) break;
    if (!first) {
      // A copy of the lexer looks for the place where the objects would begin if this pair were
      // the last, so that the header's own position does not move.
      syntax::Lexer after = header;
      after.skip_white_space();
      if (after.position + pair->second >= data.size()) break;
    }
    pairs.push_back(*pair);
    end_of_pairs = header.position;
  }
  if (first) return first;
  if (pairs.empty()) return std::nullopt;
  // The loop may have stopped with tokens of the first object already consumed. Going back to the
  // end of the last accepted pair gives 8 as the first offset in the example above.
  header.position = end_of_pairs;
  header.skip_white_space();
  return header.position;
}

}  // namespace

std::expected<std::vector<ObjectStreamMember>, ReadError> read_object_stream_header(
    const syntax::Dictionary& dict, syntax::BytesView data, std::uint64_t max_token_bytes,
    bool index_from_data, bool data_whole) {
  const syntax::Object* n_value = syntax::dict_get(dict, "N");
  const std::int64_t* n = n_value != nullptr ? n_value->as_integer() : nullptr;
  const syntax::Object* first_value = syntax::dict_get(dict, "First");
  const std::int64_t* first = first_value != nullptr ? first_value->as_integer() : nullptr;
  const bool n_usable = n != nullptr && *n >= 0;
  const bool first_usable = first != nullptr && *first >= 0;
  HeaderPairs pairs;
  std::uint64_t first_offset = 0;
  std::vector<ObjectStreamMember> members;
  // A dictionary with both entries usable takes the other branch even when index_from_data is set.
  if (index_from_data && (!n_usable || !first_usable)) {
    if (n_usable && *n == 0) return members;
    // A /First beyond the data counts as lost here, and the header is then searched for in all the
    // data.
    const std::optional<std::uint64_t> declared_first =
        first_usable && static_cast<std::uint64_t>(*first) <= data.size()
            ? std::optional(static_cast<std::uint64_t>(*first))
            : std::nullopt;
    const auto found = header_from_data(data, n_usable ? std::optional(*n) : std::nullopt,
                                        declared_first, max_token_bytes, pairs);
    if (!found) return std::unexpected(stream_error("empty header"));
    first_offset = *found;
  } else {
    if (!n_usable) return std::unexpected(stream_error("bad /N"));
    if (!first_usable) return std::unexpected(stream_error("bad /First"));
    first_offset = static_cast<std::uint64_t>(*first);
    if (data_whole && first_offset > data.size())
      return std::unexpected(stream_error("/First is past the end of the data"));
    if (*n == 0) return members;

    // The header is read from the bytes before /First only.
    syntax::Lexer header(data.substr(0, first_offset), max_token_bytes);
    // /N is the writer's claim: the header's own bytes bound what is reserved.
    pairs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(*n), first_offset / 4 + 1)));
    for (std::int64_t k = 0; k < *n; ++k) {
      const auto pair = next_pair(header);
      // A header with fewer pairs than /N is accepted with the pairs it has; only one without a
      // single pair is refused.
      if (!pair) break;
      pairs.push_back(*pair);
    }
  }
  if (pairs.empty()) return std::unexpected(stream_error("empty header"));

  members.reserve(pairs.size());
  for (const auto& [number, offset] : pairs) {
    // The sum saturates instead of wrapping, so a huge offset cannot turn into a position inside
    // the data. With whole data it is then cut to the end, and the member keeps its place in the
    // list.
    const std::uint64_t start = offset > std::numeric_limits<std::uint64_t>::max() - first_offset
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : first_offset + offset;
    members.push_back({number, data_whole && start > data.size() ? data.size() : start});
  }
  return members;
}

std::expected<std::vector<ObjectStreamEntry>, ReadError> parse_object_stream(
    const syntax::Dictionary& dict, syntax::BytesView data, std::uint64_t max_nesting_depth,
    std::uint64_t max_token_bytes, bool index_from_data) {
  auto members = read_object_stream_header(dict, data, max_token_bytes, index_from_data);
  if (!members) return std::unexpected(std::move(members.error()));
  std::vector<ObjectStreamEntry> entries;
  entries.reserve(members->size());
  // One parser for every member, so that the room its containers grew in serves the
  // next member instead of being grown again from nothing.
  syntax::Parser parser(data, max_nesting_depth, max_token_bytes);
  parser.lenient_arrays = true;
  // A member that does not parse leaves its error in its own entry, and the others are still read.
  // The result has one entry per header pair, in header order.
  for (const ObjectStreamMember& member : *members) {
    ObjectStreamEntry entry;
    entry.number = member.number;
    entry.start = member.start;
    // The parser is shared, so without this reset a key skipped in one member would be reported
    // for the members after it.
    parser.key_skipped = false;
    parser.lexer.position = member.start;
    if (auto value = parser.parse_value_at()) {
      entry.value = std::make_shared<const syntax::Object>(std::move(*value));
    } else {
      entry.value = std::move(value.error());
    }
    entry.key_skipped = parser.key_skipped;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::expected<MemberValue, syntax::SyntaxError> parse_object_stream_member(
    syntax::BytesView data, std::uint64_t start, std::uint64_t max_nesting_depth,
    std::uint64_t max_token_bytes, bool* reached_end) {
  syntax::Parser parser(data, max_nesting_depth, max_token_bytes);
  parser.lenient_arrays = true;
  parser.lexer.position = start;
  auto value = parser.parse_value_at();
  // Stored before the error return, so that the caller learns it for a failed parse as well.
  if (reached_end != nullptr) *reached_end = parser.lexer.at_end || parser.hit_end;
  if (!value) return std::unexpected(std::move(value.error()));
  return MemberValue{std::move(*value), parser.key_skipped};
}

SharedObjectStream ObjectStreamCache::find(std::uint32_t container) const {
  const auto found = streams_.find(container);
  return found != streams_.end() ? found->second : nullptr;
}

void ObjectStreamCache::insert(std::uint32_t container, SharedObjectStream stream) {
  streams_.insert_or_assign(container, std::move(stream));
}

// Keeps held_ ordered from the stream reported longest ago to the newest; taking a stream out and
// appending it again moves it to the end without a duplicate.
void ObjectStreamCache::holds_state(const SharedObjectStream& stream) {
  std::erase(held_, stream);
  held_.push_back(stream);
  // A text made whole, or let go since, holds nothing.
  std::erase_if(held_, [](const SharedObjectStream& held) {
    return !held->partial || !held->partial->holds_state();
  });
  // A call adds at most one stream, so dropping one restores the limit. The front surely has a
  // partial, since streams without one were just removed. The stream itself stays in streams_ and
  // only loses its state.
  if (held_.size() <= kHeldStates) return;
  held_.front()->partial->drop_state();
  held_.front()->state_dropped = true;
  held_.erase(held_.begin());
}

void ObjectStreamCache::clear() {
  streams_.clear();
  held_.clear();
}

}  // namespace osmirapdf::cos
