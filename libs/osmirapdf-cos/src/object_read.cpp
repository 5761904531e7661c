/*
 * Reads one indirect object at a byte offset and returns it as a plain value or as a stream with
 * its data copied out. If the source can show its whole contents, the object is parsed in place;
 * otherwise it is parsed in a window that grows until the parse no longer touches the window's
 * end. Both paths take a stream's declared length only when endstream follows the data it gives.
 * Failing that, they search for the keyword and mark the result as recovered.
 */
#include "osmirapdf/cos/object_read.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/syntax/lexer.hpp"
#include "source_reads.hpp"

namespace osmirapdf::cos {

namespace {

using detail::kChunk;
using syntax::Bytes;
using syntax::BytesView;
using syntax::Dictionary;
using syntax::Object;

constexpr BytesView kEndstream = "endstream";

// The data [s, e) end before a line end that precedes endstream.
std::uint64_t strip_line_end(BytesView bytes, std::uint64_t start, std::uint64_t end) {
  // Newline goes before carriage return, so one whole line end is removed and no more: "ab\r\n"
  // shrinks from 4 to 2, while "ab\n\n" shrinks to 3 and keeps its first newline.
  if (end > start && bytes[end - 1] == '\n') --end;
  if (end > start && bytes[end - 1] == '\r') --end;
  return end;
}

ObjectRead plain_result(syntax::PlainObject plain) {
  return ObjectRead{plain.id, std::move(plain.value), false, plain.key_skipped};
}

ObjectRead stream_result(syntax::StreamHead head, Bytes data, bool recovered) {
  return ObjectRead{head.id, Object(syntax::Stream(std::move(head.dict), std::move(data))),
                    recovered, head.key_skipped};
}

// Writes end only when it returns true. A missing or negative length is refused, and so is a sum
// that would wrap; whether end lies within the file is left to the caller. With data_start 100 and
// length 50, end becomes 150.
bool usable_length(const syntax::StreamHead& head, std::uint64_t data_start, std::uint64_t& end) {
  if (!head.length || *head.length < 0) return false;
  const auto length = static_cast<std::uint64_t>(*head.length);
  if (data_start > UINT64_MAX - length) return false;
  end = data_start + length;
  return true;
}

// A parser over the input in the room given, which gets the room back when it goes.
class RoomedParser {
 public:
  RoomedParser(BytesView input, const Limits& limits, syntax::Parser::Frames* room)
      : parser(input, room != nullptr ? std::move(*room) : syntax::Parser::Frames{},
               limits.max_nesting_depth, limits.max_token_bytes),
        room_(room) {
    // Set on both read paths, since each builds its parser through this class.
    parser.lenient_arrays = true;
  }
  ~RoomedParser() {
    // The frames go back on every way out of a scope, so the window loop below reuses the same
    // room when it parses again.
    if (room_ != nullptr) *room_ = std::move(parser).release_frames();
  }
  // A copy would give the same room its frames back twice.
  RoomedParser(const RoomedParser&) = delete;
  RoomedParser& operator=(const RoomedParser&) = delete;

  syntax::Parser parser;

 private:
  syntax::Parser::Frames* room_;
};

std::expected<ObjectRead, ReadError> read_in_place(BytesView input, std::uint64_t offset,
                                                   const Limits& limits,
                                                   syntax::LengthResolver resolve_length,
                                                   syntax::Parser::Frames* room) {
  RoomedParser roomed(input, limits, room);
  syntax::Parser& parser = roomed.parser;
  // An offset past the input is moved to its end, so the parser starts within the view.
  parser.lexer.position = std::min<std::uint64_t>(offset, input.size());
  auto read = parser.parse_indirect_object(resolve_length);
  if (!read) return std::unexpected(ReadError::syntax(std::move(read.error())));
  if (auto* plain = std::get_if<syntax::PlainObject>(&*read))
    return plain_result(std::move(*plain));
  auto& head = std::get<syntax::StreamHead>(*read);
  const std::uint64_t s = head.data_start;
  std::uint64_t end = 0;
  if (usable_length(head, s, end) && end <= input.size()) {
    // The input is the whole file here, so touching its end calls for no further reading and the
    // flag is not looked at.
    bool hit_end = false;
    if (syntax::endstream_follows(input, end, hit_end))
      return stream_result(std::move(head), Bytes(input.substr(s, end - s)), false);
  }
  // The bounds test covers a data start beyond the input. The first keyword after the data start
  // wins, even if those letters are part of the stream's own data.
  const std::size_t found = s <= input.size() ? input.find(kEndstream, s) : BytesView::npos;
  if (found == BytesView::npos)
    return std::unexpected(ReadError::syntax(syntax::SyntaxError::unexpected_eof(input.size())));
  // Only a searched end needs this: the line end before the keyword is not data, whereas a
  // declared length already gives the exact end.
  const std::uint64_t e = strip_line_end(input, s, found);
  return stream_result(std::move(head), Bytes(input.substr(s, e - s)), true);
}

// The next window length, or the read-window limit failure.
std::expected<std::uint64_t, ReadError> grown(std::uint64_t length, std::uint64_t bound) {
  // Doubles the length up to the bound, comparing with what is left so the product cannot
  // overflow. With a bound of 100, a length of 40 goes to 80, then to 100, and the next call
  // fails.
  if (length >= bound)
    return std::unexpected(ReadError::limit_exceeded(syntax::LimitKind::MaxReadWindow));
  return std::min(bound, length > bound - length ? bound : length * 2);
}

// Bytes [offset, offset + length) of the file, from the window when it holds them.
std::expected<Bytes, ReadError> copy_range(const SharedSource& source, const SourceBytes& window,
                                           std::uint64_t offset, std::uint64_t length) {
  // Differences are compared rather than sums, which could wrap. In a window of 1000 bytes
  // starting at 0, offset 900 with length 100 is copied from the window, but length 101 needs a
  // fresh read.
  if (offset >= window.start() && offset - window.start() <= window.bytes().size() &&
      length <= window.bytes().size() - (offset - window.start()))
    return Bytes(window.bytes().substr(offset - window.start(), length));
  auto read = read_range(source, offset, length, true);
  if (!read) return std::unexpected(std::move(read.error()));
  // A source that lends its blocks answers the whole block around the range.
  return Bytes(read->within(offset, length));
}

// Whether endstream follows the offset after white space, reading 32 bytes at first
// and more while the white space runs to the end of what was read.
std::expected<bool, ReadError> endstream_at(const SharedSource& source, std::uint64_t offset,
                                            std::uint64_t bound) {
  std::uint64_t length = std::min<std::uint64_t>(32, bound);
  for (;;) {
    auto read = read_range(source, offset, length, true);
    if (!read) return std::unexpected(std::move(read.error()));
    // The answer may begin before the offset, so the bytes in front are skipped: for offset 1010
    // and an answer starting at 1000, 10 bytes go. The outer minimum keeps the skip within the
    // view.
    BytesView bytes = read->bytes().substr(
        std::min<std::uint64_t>(offset - std::min(offset, read->start()), read->bytes().size()));
    std::size_t i = 0;
    while (i < bytes.size() && syntax::is_white_space(static_cast<unsigned char>(bytes[i]))) ++i;
    if (bytes.size() - i >= kEndstream.size())
      return bytes.substr(i, kEndstream.size()) == kEndstream;
    if (read->reaches_end() || i < bytes.size()) return false;
    auto next = grown(length, bound);
    if (!next) return std::unexpected(std::move(next.error()));
    length = *next;
  }
}

// The first endstream at or after s, searched chunk by chunk up to the read-window
// limit. Missing chunks are gathered so that one answer asks for a growing batch.
std::expected<std::uint64_t, ReadError> find_endstream(const SharedSource& source, std::uint64_t s,
                                                       std::uint64_t bound) {
  const std::uint64_t length = detail::source_length(source);
  if (s >= length)
    return std::unexpected(ReadError::syntax(syntax::SyntaxError::unexpected_eof(length)));
  // The last byte offset to search. Subtracting 1 cannot wrap, because s < length was checked
  // above.
  const std::uint64_t stop =
      std::min(detail::saturating_add(s, detail::saturating_add(bound, 9)), length - 1);
  std::vector<ByteRange> missing;
  std::uint64_t searched = 0;
  std::uint64_t missing_chunks = 0;
  for (std::uint64_t k = s / kChunk; k <= stop / kChunk; ++k) {
    // The read runs past the end of its chunk by the overlap, so that a keyword lying across the
    // border can be matched.
    auto read = read_range(source, k * kChunk, kChunk + detail::kKeywordOverlap, false);
    if (!read) {
      const auto* ranges = detail::pending_ranges(read.error());
      if (ranges == nullptr) return std::unexpected(std::move(read.error()));
      missing.insert(missing.end(), ranges->begin(), ranges->end());
      ++missing_chunks;
      // The batch closes once as many chunks are missing as were searched. If each request is
      // filled before the next call, the batches hold 1, 1, 2, then 4 chunks, unless the range cap
      // ends one sooner.
      if (missing_chunks >= std::max<std::uint64_t>(searched, 1) ||
          missing.size() >= kMostPendingRanges)
        break;
      continue;
    }
    // Once a chunk is missing, later ones are not searched, as an earlier endstream may lie in the
    // gap. The loop goes on just to gather more missing ranges.
    if (!missing.empty()) continue;
    ++searched;
    // The first chunk usually starts before s, and a match there would belong to something ahead
    // of the data.
    const std::uint64_t from = std::max(s, read->start()) - read->start();
    if (from >= read->bytes().size()) continue;
    const std::size_t found = read->bytes().find(kEndstream, from);
    if (found != BytesView::npos) return read->start() + found;
  }
  if (!missing.empty())
    return std::unexpected(ReadError::data_pending(detail::join_ranges(std::move(missing))));
  return std::unexpected(ReadError::syntax(syntax::SyntaxError::unexpected_eof(length)));
}

std::expected<ObjectRead, ReadError> read_through_windows(const SharedSource& source,
                                                          std::uint64_t offset,
                                                          const Limits& limits,
                                                          syntax::LengthResolver resolve_length,
                                                          syntax::Parser::Frames* room) {
  const std::uint64_t bound = read_window_bound(limits);
  // Windows begin on a chunk border, so the object's place in the window is its offset less the
  // window's start.
  const std::uint64_t start = offset - offset % kChunk;
  std::uint64_t length = kChunk;
  for (;;) {
    auto window = read_range(source, start, length, false);
    if (!window) return std::unexpected(std::move(window.error()));
    RoomedParser roomed(window->bytes(), limits, room);
    syntax::Parser& parser = roomed.parser;
    parser.lexer.position =
        std::min<std::uint64_t>(offset - window->start(), window->bytes().size());
    auto read = parser.parse_indirect_object(resolve_length);
    // Tested before the result is used, because both a success and an error may come from the cut:
    // a number split by the window's end could read as a shorter one. At the end of the file there
    // is nothing to add, so the result stands.
    if ((parser.lexer.at_end || parser.hit_end) && !window->reaches_end()) {
      auto next = grown(length, bound);
      if (!next) return std::unexpected(std::move(next.error()));
      length = *next;
      continue;
    }
    // The parser counts from the window's start; errors, like the data start below, are turned
    // into file offsets.
    if (!read) return std::unexpected(ReadError::syntax(read.error().shifted(window->start())));
    if (auto* plain = std::get_if<syntax::PlainObject>(&*read))
      return plain_result(std::move(*plain));
    auto& head = std::get<syntax::StreamHead>(*read);
    const std::uint64_t s = window->start() + head.data_start;
    std::uint64_t end = 0;
    if (usable_length(head, s, end) && end <= detail::source_length(source)) {
      auto follows = endstream_at(source, end, bound);
      if (!follows) return std::unexpected(std::move(follows.error()));
      if (*follows) {
        auto data = copy_range(source, *window, s, end - s);
        if (!data) return std::unexpected(std::move(data.error()));
        return stream_result(std::move(head), std::move(*data), false);
      }
    }
    auto found = find_endstream(source, s, bound);
    if (!found) return std::unexpected(std::move(found.error()));
    auto data = copy_range(source, *window, s, *found - s);
    if (!data) return std::unexpected(std::move(data.error()));
    // The copy begins at the stream's data, hence start 0 here where the in-place path passes s.
    data->resize(strip_line_end(*data, 0, data->size()));
    return stream_result(std::move(head), std::move(*data), true);
  }
}

}  // namespace

std::expected<ObjectRead, ReadError> read_object_at(const SharedSource& source,
                                                    std::uint64_t offset, const Limits& limits,
                                                    syntax::LengthResolver resolve_length,
                                                    syntax::Parser::Frames* room) {
  // Whole contents need no windows, so the read-window limit does not come into play on this path.
  if (const auto whole = detail::whole_contents(source))
    return read_in_place(*whole, offset, limits, resolve_length, room);
  return read_through_windows(source, offset, limits, resolve_length, room);
}

}  // namespace osmirapdf::cos
