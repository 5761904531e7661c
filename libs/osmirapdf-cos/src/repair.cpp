/*
 * Rebuilds a reader by scanning the file's bytes instead of following its cross-reference data. A
 * first pass finds header and trailer keywords, a second parses what follows them, and the hits
 * become candidates, with one winner per object number. Encryption is settled next, through a
 * temporary reader, because object streams must be decrypted before their members can join the
 * candidates. Last come the merged trailer, the root and the final reader. File order matters
 * throughout, since later trailers and objects override earlier ones of equal standing.
 */
#include "osmirapdf/cos/repair.hpp"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>
#include <variant>

#include "osmirapdf/cos/decrypt.hpp"
#include "osmirapdf/cos/object_stream.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/lexer.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "source_reads.hpp"
#include "security_step.hpp"

namespace osmirapdf::cos {

namespace {

using detail::kChunk;
using syntax::BytesView;
using syntax::Dictionary;
using syntax::Object;

constexpr BytesView kObjKeyword = "obj";
constexpr BytesView kTrailerKeyword = "trailer";
// Bytes read after a chunk: the rest of a keyword that starts in it and the byte after.
constexpr std::uint64_t kChunkTail = 8;
// The first window of read_back_further, in bytes before the keyword; it doubles from here up to
// the read-window bound.
constexpr std::uint64_t kFirstBackRead = 64;

bool is_space(char c) { return syntax::is_white_space(static_cast<unsigned char>(c)); }
// White space or a delimiter: what may stand next to a keyword or a number.
bool is_separator(char c) { return syntax::is_delimiter(static_cast<unsigned char>(c)); }
using syntax::is_digit;

// The value of a run of digits when it is at most `most`.
std::optional<std::uint64_t> digits_value(BytesView digits, std::uint64_t most) {
  // A value above the limit also answers nothing: a generation of 70000 against 65535 makes
  // read_back reject the header.
  const auto value = syntax::read_digits(digits);
  if (!value || *value > most) return std::nullopt;
  return value;
}

struct HeaderNumbers {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  // Where the number's first digit stands, in the bytes read.
  std::size_t start = 0;
};

// NoHeader is final. NeedMore means that the bytes began too late to decide, and a longer look
// back may still find a header.
enum class BackwardKind : std::uint8_t { Header, NoHeader, NeedMore };

struct BackwardRead {
  BackwardKind kind = BackwardKind::NoHeader;
  HeaderNumbers numbers;
};

// Reads "n g " backwards from the keyword "obj" at `keyword`. `at_file_start` tells
// whether the bytes begin at the start of the file; otherwise reaching their start
// answers that more bytes before them are needed.
BackwardRead read_back(BytesView bytes, std::size_t keyword, bool at_file_start) {
  constexpr BackwardRead kNeedMore{BackwardKind::NeedMore, {}};
  // In "x 12 0 obj" the keyword is at 7. The position moves to 6, 5, 4 and 2, so the generation is
  // the byte at 5, the number is "12" and start is 2.
  std::size_t at = keyword;
  // Moves back over a run of bytes that pass the test; answers the run's length, or
  // nothing when the run reaches the start of bytes that are not the file's start.
  const auto back_over = [&](auto&& test) -> std::optional<std::size_t> {
    const std::size_t end = at;
    while (at > 0 && test(bytes[at - 1])) --at;
    // A run that touches the first byte might go on before it: "2 0 obj" may be the tail of "12 0
    // obj".
    if (at == 0 && !at_file_start) return std::nullopt;
    return end - at;
  };
  const auto space = back_over(is_space);
  if (!space) return kNeedMore;
  // The "obj" inside "endobj" ends here, because a letter stands before it and not white space.
  if (*space == 0) return {};
  const std::size_t generation_end = at;
  const auto generation_digits = back_over(is_digit);
  if (!generation_digits) return kNeedMore;
  if (*generation_digits == 0) return {};
  const std::size_t generation_start = at;
  const auto between = back_over(is_space);
  if (!between) return kNeedMore;
  if (*between == 0) return {};
  const std::size_t number_end = at;
  const auto number_digits = back_over(is_digit);
  if (!number_digits) return kNeedMore;
  if (*number_digits == 0) return {};
  // The number must begin a token, so "a12 0 obj" is not taken for object 12.
  if (at > 0 && !is_separator(bytes[at - 1])) return {};
  const auto number = digits_value(bytes.substr(at, number_end - at),
                                   std::numeric_limits<std::uint32_t>::max());
  const auto generation = digits_value(bytes.substr(generation_start, generation_end - generation_start),
                                       std::numeric_limits<std::uint16_t>::max());
  if (!number || !generation) return {};
  return {BackwardKind::Header,
          {static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation), at}};
}

// The state of a header whose object has not been read: number, generation and place are known,
// the rest keeps its defaults. describe and parse_header also use it to wipe a hit.
ScanHit unread_hit(std::uint32_t number, std::uint16_t generation, std::uint64_t offset) {
  ScanHit hit;
  hit.number = number;
  hit.generation = generation;
  hit.offset = offset;
  return hit;
}

// A header or trailer keyword found by the first pass.
struct Event {
  enum class Kind : std::uint8_t { Header, Trailer };
  Kind kind = Kind::Header;
  // The header's first digit, or the keyword "trailer".
  std::uint64_t start = 0;
  // Number and generation stay 0 for a trailer.
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
};

// source_ and limits_ are references, so both must outlive the scanner. A source held wholly in
// memory is read through whole_; otherwise the first pass reads overlapping chunks, and the second
// keeps one growing window in window_.
class Scanner {
 public:
  Scanner(const SharedSource& source, const Limits& limits)
      : source_(source),
        limits_(limits),
        bound_(read_window_bound(limits)),
        whole_(detail::whole_contents(source)),
        length_(whole_ ? whole_->size() : detail::source_length(source)) {
    parser_.max_nesting_depth = limits.max_nesting_depth;
    parser_.lenient_arrays = true;
  }

  // Hits and trailers are appended while the parsing goes on, so after an error the two vectors
  // may hold part of the file.
  std::expected<void, ReadError> run(std::vector<ScanHit>& hits,
                                     std::vector<TrailerCandidate>& trailers) {
    if (auto found = find_events(); !found) return found;
    // Trailers were found apart from headers: bring both into file order.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const Event& a, const Event& b) { return a.start < b.start; });
    for (std::size_t i = 0; i < events_.size(); ++i) {
      // A value is parsed no further than the next header or trailer: none can hold
      // one, and so no byte is parsed once for every candidate before it.
      std::uint64_t next = length_;
      for (std::size_t j = i + 1; j < events_.size(); ++j) {
        // With a header at 100 and a trailer at 180 the object is parsed up to 180 at most. An
        // event with the same start is passed over, as it would leave an empty range.
        if (events_[j].start > events_[i].start) {
          next = events_[j].start;
          break;
        }
      }
      const Event& event = events_[i];
      auto parsed = event.kind == Event::Kind::Header ? parse_header(event, next, hits)
                                                      : parse_trailer(event, next, trailers);
      if (!parsed) return parsed;
    }
    return {};
  }

 private:
  // The first pass: every header and trailer keyword of the file.
  std::expected<void, ReadError> find_events() {
    if (whole_) {
      // These bytes begin at file offset 0, so read_back can decide in them and does not ask for
      // more.
      search(*whole_, 0, 0, whole_->size(), true);
      return {};
    }
    for (std::uint64_t chunk_start = 0; chunk_start < length_; chunk_start += kChunk) {
      // The extra byte shows search what stands before a keyword at the chunk's very start.
      // Without it a "trailer" there would be missed, as preceded_well would have nothing to test.
      const std::uint64_t from = chunk_start == 0 ? 0 : chunk_start - 1;
      // A "trailer" that starts in the chunk's last byte needs 6 bytes beyond it and one more for
      // the separator, which the tail of 8 covers.
      const std::uint64_t end = std::min(length_, chunk_start + kChunk + kChunkTail);
      auto read = read_range(source_, from, end - from, true);
      if (!read) {
        // Missing data does not end the pass at once. Later chunks are still tried, so that the
        // caller learns of many gaps together, up to kMostPendingRanges.
        if (auto kept = keep_pending(std::move(read.error())); !kept) return kept;
        if (missing_.size() >= kMostPendingRanges) break;
        continue;
      }
      // With a gap noted the pass is bound to end in an error, so further chunks are read only to
      // find more gaps and are not searched.
      if (!missing_.empty()) continue;
      // A keyword in the tail belongs to the next chunk, which starts here; taking it now would
      // report it twice. Positions are counted from read->start(), since the bytes may begin
      // before the requested offset.
      const std::uint64_t range_end = std::min(length_, chunk_start + kChunk);
      search(read->bytes(), read->start(), chunk_start - read->start(),
             range_end - read->start(), read->reaches_end());
      // search has no result of its own, so a failed read inside it is handed over through
      // failure_.
      if (failure_) return std::unexpected(std::move(*failure_));
      if (missing_.size() >= kMostPendingRanges) break;
    }
    if (!missing_.empty())
      return std::unexpected(ReadError::data_pending(detail::join_ranges(std::move(missing_))));
    return {};
  }

  // Notes the ranges of a data-pending error and answers success; a different error is handed back
  // and ends the scan.
  std::expected<void, ReadError> keep_pending(ReadError error) {
    const auto* pending = detail::pending_ranges(error);
    if (pending == nullptr) return std::unexpected(std::move(error));
    missing_.insert(missing_.end(), pending->begin(), pending->end());
    return {};
  }

  // Finds the keywords that start in [from, to) of bytes that begin at file offset
  // `base`. `reaches_end`: the bytes end where the file does.
  void search(BytesView bytes, std::uint64_t base, std::size_t from, std::size_t to,
              bool reaches_end) {
    // "12 0 object" is refused because a letter follows the keyword, while "12 0 obj<<" passes. A
    // keyword that ends the file needs no byte after it.
    const auto followed_well = [&](std::size_t after) {
      return after < bytes.size() ? is_separator(bytes[after]) : reaches_end;
    };
    for (std::size_t at = bytes.find(kObjKeyword, from); at != BytesView::npos && at < to;
         at = bytes.find(kObjKeyword, at + kObjKeyword.size())) {
      if (!followed_well(at + kObjKeyword.size())) continue;
      const BackwardRead back = read_back(bytes, at, base == 0);
      if (back.kind == BackwardKind::Header) {
        events_.push_back({Event::Kind::Header, base + back.numbers.start, back.numbers.number,
                           back.numbers.generation});
      } else if (back.kind == BackwardKind::NeedMore) {
        // Undecided within these bytes, as when the object number began in the chunk before. The
        // wider read needs the keyword's file offset, not its index here.
        read_back_further(base + at);
        if (failure_) return;
      }
    }
    for (std::size_t at = bytes.find(kTrailerKeyword, from); at != BytesView::npos && at < to;
         at = bytes.find(kTrailerKeyword, at + 1)) {
      // When no byte precedes the keyword, only the start of the file will do as its left
      // neighbour; "xtrailer" is refused.
      const bool preceded_well = at > 0 ? is_separator(bytes[at - 1]) : base == 0;
      if (preceded_well && followed_well(at + kTrailerKeyword.size()))
        events_.push_back({Event::Kind::Trailer, base + at, 0, 0});
    }
  }

  // A header whose numbers reach back before the chunk: read the bytes before the
  // keyword in growing one-off windows.
  void read_back_further(std::uint64_t keyword) {
    for (std::uint64_t length = kFirstBackRead;;) {
      const std::uint64_t from = keyword > length ? keyword - length : 0;
      auto read = read_range(source_, from, keyword + kObjKeyword.size() - from, true);
      if (!read) {
        if (auto kept = keep_pending(std::move(read.error())); !kept)
          failure_ = std::move(kept.error());
        return;
      }
      const BackwardRead back = read_back(read->bytes(), keyword - read->start(), from == 0);
      if (back.kind == BackwardKind::Header) {
        events_.push_back({Event::Kind::Header, from + back.numbers.start, back.numbers.number,
                           back.numbers.generation});
        return;
      }
      // A run of white space or digits longer than the bound is given up without an error. A
      // window that reaches offset 0 also ends the loop, since read_back then no longer answers
      // NeedMore.
      if (back.kind == BackwardKind::NoHeader || length >= bound_) return;
      // Doubles without overflow and lands exactly on the bound: with a bound of 200 the lengths
      // are 64, 128 and 200.
      length = length > bound_ / 2 ? bound_ : length * 2;
    }
  }

  // Runs `parse(view, position)` over the bytes from `from` up to `stop`, in windows
  // that grow while the parse runs into their end (parse answers whether it did).
  // Answers false when the read-window limit stopped the growth.
  template <class Parse>
  std::expected<bool, ReadError> over_bytes(std::uint64_t from, std::uint64_t stop,
                                            Parse&& parse) {
    if (whole_) {
      // The view begins at file offset 0, so the position in it equals the file offset.
      parse(whole_->substr(0, stop), from);
      return true;
    }
    const std::uint64_t window_start = from - from % kChunk;
    // The window of the previous call is reused while it holds the wanted offset. Events come in
    // file order, so small neighbouring objects can share one read.
    if (!window_ || from < window_->start() ||
        from >= window_->start() + window_->bytes().size()) {
      auto read = read_range(source_, window_start, kChunk, true);
      if (!read) return std::unexpected(std::move(read.error()));
      window_ = std::move(*read);
    }
    for (;;) {
      const std::uint64_t end = std::min(stop, window_->start() + window_->bytes().size());
      const BytesView view = window_->bytes().substr(0, end - window_->start());
      // This may run several times over longer views, starting from the same file offset, so parse
      // must throw away what an earlier run stored.
      const bool ran_out = parse(view, from - window_->start());
      // Running out at stop is accepted, because the value may not pass the next event, and past
      // the end of the file there is nothing to read. Only a window that ends sooner is worth
      // growing.
      if (!ran_out || end == stop || window_->reaches_end()) return true;
      const std::uint64_t held = end - window_start;
      // The last parse saw a cut value, so on false the caller must discard its result.
      if (held >= bound_) return false;
      // The larger window is read again from window_start, at twice the bytes held or at the
      // bound, but never at less than one chunk.
      const std::uint64_t length =
          std::max(kChunk, held > bound_ / 2 ? bound_ : held * 2);
      auto read = read_range(source_, window_start, length, true);
      if (!read) return std::unexpected(std::move(read.error()));
      window_ = std::move(*read);
    }
  }

  // The one parser of the scan, set to read the bytes from the position: it keeps the
  // storage of its containers from one object to the next.
  syntax::Parser& parser_over(BytesView view, std::uint64_t position) {
    parser_.lexer = syntax::Lexer(view, limits_.max_token_bytes);
    parser_.lexer.position = position;
    // The flags describe a single parse. A key_skipped left over from the previous object would
    // make the next one count as unclean.
    parser_.hit_end = false;
    parser_.key_skipped = false;
    return parser_;
  }

  std::expected<void, ReadError> parse_header(const Event& event, std::uint64_t next,
                                              std::vector<ScanHit>& hits) {
    ScanHit hit = unread_hit(event.number, event.generation, event.start);
    // Kept as an unread hit, so that repair can list the number as out of range, but its object is
    // not parsed.
    if (event.number > limits_.max_object_number) {
      hits.push_back(std::move(hit));
      return {};
    }
    auto done = over_bytes(event.start, next, [&](BytesView view, std::uint64_t position) {
      syntax::Parser& parser = parser_over(view, position);
      auto read = parser.parse_indirect_object();
      // The difference is the file offset of the view's first byte: a start of 5000 at position
      // 904 gives 4096, and a data_start of 950 then becomes 5046.
      describe(hit, read, event.start - position);
      return parser.lexer.at_end || parser.hit_end;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    // The window limit cut the object short, so what describe filled in is dropped and only the
    // header remains.
    if (!*done) hit = unread_hit(hit.number, hit.generation, hit.offset);
    // Set after the possible reset, which would wipe it. container_data does not look for stream
    // data past this offset.
    hit.data_limit = next;
    hits.push_back(std::move(hit));
    return {};
  }

  // Fills the hit from the parse of its object; `base` is the file offset of the
  // parsed bytes.
  static void describe(ScanHit& hit,
                       const std::expected<syntax::IndirectObjectRead, syntax::SyntaxError>& read,
                       std::uint64_t base) {
    // Starts afresh because over_bytes may repeat the parse; when the parse failed, the hit stays
    // unread.
    hit = unread_hit(hit.number, hit.generation, hit.offset);
    if (!read) return;
    // Only dictionaries of these two types are needed after the scan. The others are not copied,
    // which keeps the list of hits small for a file with many objects.
    const auto keep_typed = [&](const Dictionary& dict) {
      const auto type = syntax::dict_get_name(dict, "Type");
      if (type && (*type == "ObjStm" || *type == "XRef")) hit.dictionary = dict;
      return type;
    };
    if (const auto* plain = std::get_if<syntax::PlainObject>(&*read)) {
      hit.state = HitState::Plain;
      hit.clean = !plain->key_skipped;
      if (const Dictionary* dict = plain->value.as_dictionary()) {
        hit.is_dictionary = true;
        const auto type = keep_typed(*dict);
        hit.is_catalog = type && *type == "Catalog";
        hit.is_page = type && *type == "Page";
      }
      return;
    }
    const auto& head = std::get<syntax::StreamHead>(*read);
    // is_dictionary is not set for a stream, so a trailer's /Root that names one is not accepted
    // later.
    hit.state = HitState::Stream;
    hit.clean = !head.key_skipped;
    hit.data_start = base + head.data_start;
    keep_typed(head.dict);
  }

  std::expected<void, ReadError> parse_trailer(const Event& event, std::uint64_t next,
                                               std::vector<TrailerCandidate>& trailers) {
    std::optional<Dictionary> dict;
    auto done = over_bytes(event.start, next, [&](BytesView view, std::uint64_t position) {
      // The view may end inside the keyword. The position is then held at the view's end, so that
      // the lexer does not start beyond its bytes.
      syntax::Parser& parser =
          parser_over(view, std::min<std::uint64_t>(position + kTrailerKeyword.size(), view.size()));
      auto value = parser.parse_value_at();
      // A shorter view may already have yielded a dictionary; only the last run counts.
      dict.reset();
      if (value && value->is_dictionary()) dict = std::move(*value->as_dictionary());
      return parser.lexer.at_end;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    // A value that is no dictionary, or one cut by the window limit, adds no trailer and is not an
    // error.
    if (*done && dict) trailers.push_back({event.start, std::move(*dict)});
    return {};
  }

  const SharedSource& source_;
  const Limits& limits_;
  const std::uint64_t bound_;
  // length_ is computed from whole_ and must stay declared after it, since members are initialised
  // in this order.
  const std::optional<BytesView> whole_;
  const std::uint64_t length_;
  std::vector<Event> events_;
  std::vector<ByteRange> missing_;
  std::optional<ReadError> failure_;
  std::optional<SourceBytes> window_;
  syntax::Parser parser_;
};

bool has_type(const Dictionary& dict, BytesView type) {
  const auto name = syntax::dict_get_name(dict, "Type");
  return name && *name == type;
}

// Looks a stream's filters up without following references: nothing inside an object
// stream's dictionary is followed while the file is being repaired.
Dictionary direct_filter_entries(const Dictionary& dict, bool encrypted) {
  Dictionary entries;
  for (const BytesView key : {BytesView("Filter"), BytesView("DecodeParms")}) {
    if (const Object* value = syntax::dict_get(dict, key))
      syntax::dict_set_object(entries, key, *value);
  }
  // The stream has been through decrypt_object by the time this is called, so decode_filters must
  // not be asked to undo encryption again.
  if (encrypted) strip_crypt_filter(entries);
  return entries;
}

// Candidates are keyed by object number, so the rows come out in ascending order without
// duplicates, and Keep::First has nothing to decide.
XrefEntries entries_of(const RepairCandidates& candidates) {
  XrefEntries::Rows rows;
  rows.reserve(candidates.size());
  for (const auto& [number, candidate] : candidates) rows.emplace_back(number, candidate.entry);
  return XrefEntries::from_rows(std::move(rows), XrefEntries::Keep::First);
}

// A file with no trailer at all still counts as one section.
std::uint64_t section_count_of(const std::vector<TrailerCandidate>& trailers) {
  return std::max<std::uint64_t>(1, trailers.size());
}

bool any_xref_stream(const std::vector<TrailerCandidate>& trailers) {
  return std::any_of(trailers.begin(), trailers.end(), [](const TrailerCandidate& t) {
    return has_type(t.dictionary, "XRef");
  });
}

// The trailer's /Root, when it names a dictionary the repair found under that
// generation.
bool names_found_dictionary(const RepairCandidates& candidates, const syntax::ObjectId& root) {
  const auto found = candidates.find(root.number);
  // Being a dictionary is enough here; its /Type is not looked at.
  if (found == candidates.end() || !found->second.is_dictionary) return false;
  if (const auto* in_use = std::get_if<XrefInUse>(&found->second.entry))
    return in_use->generation == root.generation;
  // An object inside an object stream has no generation of its own and counts as 0.
  return std::holds_alternative<XrefCompressed>(found->second.entry) && root.generation == 0;
}

// The last trailer whose /Root is usable wins. Failing that, the catalog found last is taken: of
// two at offsets 300 and 900 the one at 900, and within one object stream the one with the higher
// index.
std::optional<syntax::ObjectId> choose_root(const RepairCandidates& candidates,
                                            const std::vector<TrailerCandidate>& trailers) {
  for (auto t = trailers.rbegin(); t != trailers.rend(); ++t) {
    const Object* root = syntax::dict_get(t->dictionary, "Root");
    const syntax::ObjectId* id = root != nullptr ? root->as_reference() : nullptr;
    if (id != nullptr && names_found_dictionary(candidates, *id)) return *id;
  }
  const std::pair<const std::uint32_t, RepairCandidate>* best = nullptr;
  for (const auto& slot : candidates) {
    const RepairCandidate& c = slot.second;
    if (!c.is_catalog || c.rank == 0) continue;
    if (best == nullptr || std::tie(c.position, c.index) >
                               std::tie(best->second.position, best->second.index))
      best = &slot;
  }
  if (best == nullptr) return std::nullopt;
  const auto* in_use = std::get_if<XrefInUse>(&best->second.entry);
  return syntax::ObjectId{best->first, in_use != nullptr ? in_use->generation : std::uint16_t{0}};
}

// The data of an object stream found by the scan: up to its direct /Length when
// endstream follows there, else up to the first endstream. Nothing when they do not
// end before the data limit (or, for a file not in memory, within the read window).
std::expected<std::optional<syntax::Bytes>, ReadError> container_data(
    const SharedSource& source, const ObjectStreamHit& container, const Limits& limits) {
  // The result has two layers: a failed read is an error, while data whose end cannot be found is
  // an empty optional, which makes the caller pass over the container.
  const std::uint64_t start = container.data_start;
  std::uint64_t stop = std::min(container.data_limit, detail::source_length(source));
  if (start >= stop) return std::optional<syntax::Bytes>();
  BytesView view;
  SourceBytes read;
  if (const auto whole = detail::whole_contents(source)) {
    view = whole->substr(start, stop - start);
  } else {
    // Room for the white space and the keyword after the largest window.
    stop = std::min(stop, detail::saturating_add(start, read_window_bound(limits) + 64));
    auto bytes = read_range(source, start, stop - start, true);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    read = std::move(*bytes);
    // A source that lends its blocks answers the whole block around the data.
    view = read.within(start, stop - start);
  }
  // /Length is believed only when endstream stands behind that many bytes; a wrong one falls
  // through to the search below.
  if (const auto length = syntax::dict_get_int(container.dictionary, "Length");
      length && *length >= 0 && static_cast<std::uint64_t>(*length) <= view.size()) {
    bool hit_end = false;
    const auto end = static_cast<std::size_t>(*length);
    if (syntax::endstream_follows(view, end, hit_end))
      return std::optional<syntax::Bytes>(syntax::Bytes(view.substr(0, end)));
  }
  const std::size_t found = view.find("endstream");
  if (found == BytesView::npos) return std::optional<syntax::Bytes>();
  std::size_t end = found;
  // One line end before the keyword is not data: in "abc\r\nendstream" the end moves from 5 to 3.
  // A lone \n or \r is dropped as well.
  if (end > 0 && view[end - 1] == '\n') --end;
  if (end > 0 && view[end - 1] == '\r') --end;
  return std::optional<syntax::Bytes>(syntax::Bytes(view.substr(0, end)));
}

// The generation an object found by the scan is entered under: the stored entry's when
// that entry points at this very header, else the header's own.
std::uint16_t stored_generation(const XrefEntries* stored, const ScanHit& hit) {
  if (stored == nullptr) return hit.generation;
  const auto entry = stored->find(hit.number);
  if (entry == stored->end()) return hit.generation;
  const auto* in_use = std::get_if<XrefInUse>(&entry->second);
  // With object 7 stored at offset 120 under generation 0, a header "7 1 obj" at 120 is entered as
  // 0; the same header at 300 keeps its 1.
  return in_use != nullptr && in_use->offset == hit.offset ? in_use->generation : hit.generation;
}

}  // namespace

bool merge_candidate(RepairCandidates& candidates, std::uint32_t number,
                     const RepairCandidate& candidate) {
  // Number 0 heads the free list in every cross-reference section: an object found under
  // it could never be referred to by a file that reopens.
  if (number == 0) return false;
  const auto [it, inserted] = candidates.try_emplace(number, candidate);
  if (inserted) return true;
  const RepairCandidate& present = it->second;
  // Rank outweighs place: an object of rank 2 at 100 beats one of rank 1 at 900, and between equal
  // ranks the later in the file wins. On a full tie the present one stays.
  if (std::tie(candidate.rank, candidate.position, candidate.index) >
      std::tie(present.rank, present.position, present.index)) {
    it->second = candidate;
    return true;
  }
  return false;
}

std::expected<void, ReadError> repair_scan(const SharedSource& source, const Limits& limits,
                                           std::vector<ScanHit>& hits,
                                           std::vector<TrailerCandidate>& trailers) {
  Scanner scanner(source, limits);
  return scanner.run(hits, trailers);
}

// Needs the trailers in file order. A later value replaces an earlier one under the same key,
// while a key found only in an older trailer survives, such as an early /Info beside the last
// /Root.
Dictionary merge_trailers(const std::vector<TrailerCandidate>& sorted_trailers) {
  Dictionary merged;
  for (const TrailerCandidate& trailer : sorted_trailers) {
    for (const auto& entry : trailer.dictionary)
      syntax::dict_set_object(merged, entry.key.bytes(), entry.value);
  }
  // These keys belong to a single cross-reference section or to the stream that carried it, and
  // would be false for the merged trailer. /Prev, for one, would lead back to an old section.
  for (const BytesView key :
       {"Prev", "Type", "W", "Index", "Filter", "DecodeParms", "Length", "XRefStm", "F",
        "FFilter", "FDecodeParms", "DL"})
    syntax::dict_remove(merged, key);
  return merged;
}

// Adds the members of object streams to the candidates, then derives the chain from the completed
// set. A container that cannot be delimited, decoded or parsed is passed over, and its members are
// then missing. The containers draw on one budget, so a costly one leaves less for those after it.
std::expected<ExpandedXref, ReadError> expand_object_streams(
    RepairCandidates candidates, const std::vector<TrailerCandidate>& trailers,
    const std::vector<ObjectStreamHit>& object_streams, std::set<std::uint32_t> out_of_range,
    const SharedSource& source, const Limits& limits, std::uint64_t& budget,
    const SecurityHandler* security) {
  ExpandedXref result;
  // References are not followed while the file is being repaired.
  const CryptValueResolver resolve_nothing = [](const Object& value) -> std::optional<Object> {
    if (value.is_reference()) return std::nullopt;
    return value;
  };
  for (const ObjectStreamHit& container : object_streams) {
    auto data = container_data(source, container, limits);
    if (!data) {
      // Only errors marked to reach the caller end the repair; after others the next container is
      // still tried.
      if (data.error().always_reaches_caller()) return std::unexpected(std::move(data.error()));
      continue;
    }
    if (!*data) continue;
    Object object(syntax::Stream(container.dictionary, std::move(**data)));
    // A failed decryption is noted for a later warning but does not end the work: decoding is
    // still tried on what the stream now holds.
    if (security != nullptr &&
        !decrypt_object(*security, object, {container.number, container.generation},
                        resolve_nothing))
      result.bad_aes.push_back(container.number);
    const syntax::Stream& stream = *object.as_stream();
    auto decoded = syntax::decode_filters(direct_filter_entries(stream.dict(), security != nullptr),
                                          stream.data(), limits.max_decoded_stream_bytes,
                                          limits.max_filters, budget);
    if (!decoded) continue;
    auto members = parse_object_stream(stream.dict(), decoded->bytes, limits.max_nesting_depth,
                                       limits.max_token_bytes, true);
    if (!members) continue;
    for (std::size_t i = 0; i < members->size(); ++i) {
      const ObjectStreamEntry& member = (*members)[i];
      if (member.number > limits.max_object_number) {
        out_of_range.insert(member.number);
        continue;
      }
      RepairCandidate candidate;
      // The index is the member's place in the stream, counting members that were skipped as out
      // of range, because a compressed entry refers to its object by that place.
      candidate.entry = XrefCompressed{container.number, static_cast<std::uint32_t>(i)};
      // A member stands where its container does: one in a stream at 500 loses to a plain object
      // of the same number and rank at 800.
      candidate.position = container.offset;
      candidate.index = static_cast<std::uint32_t>(i);
      // A member without a value keeps the default rank and still takes its number when no other
      // candidate claims it.
      if (const auto* value = std::get_if<syntax::SharedObject>(&member.value)) {
        candidate.clean = !member.key_skipped;
        candidate.rank = candidate.clean ? 2 : 1;
        if (const Dictionary* dict = (*value)->as_dictionary()) {
          candidate.is_dictionary = true;
          candidate.is_catalog = has_type(*dict, "Catalog");
          candidate.is_page = has_type(*dict, "Page");
        }
      }
      merge_candidate(candidates, member.number, candidate);
    }
  }

  Dictionary trailer = merge_trailers(trailers);
  // Chosen only after the members have been merged, since the catalog may itself lie in an object
  // stream.
  const auto root = choose_root(candidates, trailers);
  if (!root) return std::unexpected(ReadError::missing_root());
  // Replaces the merged /Root, which may name an object that was not found.
  syntax::dict_set_ref(trailer, "Root", root->number, root->generation);
  // One more than the highest object number: with 41 as the highest, /Size is 42.
  const std::int64_t size =
      candidates.empty() ? 1 : static_cast<std::int64_t>(candidates.rbegin()->first) + 1;
  syntax::dict_set_int(trailer, "Size", size);

  XrefChain& chain = result.chain;
  chain.trailer = std::move(trailer);
  chain.entries = entries_of(candidates);
  chain.section_count = section_count_of(trailers);
  chain.out_of_range = std::move(out_of_range);
  chain.any_stream = any_xref_stream(trailers);
  // The pages are listed by ascending object number, which need not be their order in the
  // document.
  for (const auto& [number, candidate] : candidates) {
    if (!candidate.is_page || candidate.rank == 0) continue;
    const auto* in_use = std::get_if<XrefInUse>(&candidate.entry);
    chain.found_pages.push_back({number, in_use != nullptr ? in_use->generation : std::uint16_t{0}});
  }
  return result;
}

// The sink gathers warnings here and then moves into the final reader, where warn goes on filling
// it. When stored is null, the generations come from the headers alone.
std::expected<Reader, ReadError> repair(std::shared_ptr<SharedSource> source,
                                        const OpenOptions& options,
                                        std::optional<std::string> header_version,
                                        WarningSink sink, const SecurityHandler* previous,
                                        const XrefEntries* stored) {
  const Limits& limits = options.limits;
  std::vector<ScanHit> hits;
  std::vector<TrailerCandidate> trailers;
  if (auto scanned = repair_scan(*source, limits, hits, trailers); !scanned)
    return std::unexpected(std::move(scanned.error()));
  if (hits.empty()) return std::unexpected(ReadError::not_pdf("no objects found"));

  RepairCandidates candidates;
  std::set<std::uint32_t> out_of_range;
  for (const ScanHit& hit : hits) {
    if (hit.number > limits.max_object_number) {
      out_of_range.insert(hit.number);
      continue;
    }
    RepairCandidate candidate;
    candidate.entry = XrefInUse{hit.offset, stored_generation(stored, hit)};
    candidate.position = hit.offset;
    // A clean parse ranks 2 and one with a skipped key 1; a header whose object could not be read
    // keeps the default.
    if (hit.state != HitState::Unread) candidate.rank = hit.clean ? 2 : 1;
    candidate.is_dictionary = hit.is_dictionary;
    candidate.is_catalog = hit.is_catalog;
    candidate.is_page = hit.is_page;
    candidate.clean = hit.clean;
    merge_candidate(candidates, hit.number, candidate);
  }

  // Cross-reference streams and object streams count only as the object their number
  // ended up with.
  std::vector<ObjectStreamHit> object_streams;
  for (const ScanHit& hit : hits) {
    if (!hit.dictionary || hit.state != HitState::Stream) continue;
    const auto found = candidates.find(hit.number);
    // A number may occur several times in the file. Only the hit whose offset won in
    // merge_candidate passes, so a superseded stream adds neither a trailer nor members.
    if (found == candidates.end() || found->second.position != hit.offset ||
        !std::holds_alternative<XrefInUse>(found->second.entry))
      continue;
    // The dictionary of a cross-reference stream serves as a trailer too, which is how its /Root
    // and /Encrypt get into the merge.
    if (has_type(*hit.dictionary, "XRef")) {
      trailers.push_back({hit.offset, *hit.dictionary});
    } else if (has_type(*hit.dictionary, "ObjStm")) {
      object_streams.push_back({hit.number, stored_generation(stored, hit), hit.offset,
                                *hit.dictionary, hit.data_start, hit.data_limit});
    }
  }
  // What is needed later has been copied out, so the memory can go before any stream is decoded.
  hits.clear();
  hits.shrink_to_fit();
  // The stream dictionaries were appended behind the keyword trailers, while merge_trailers and
  // choose_root rely on file order.
  std::stable_sort(trailers.begin(), trailers.end(),
                   [](const TrailerCandidate& a, const TrailerCandidate& b) {
                     return a.offset < b.offset;
                   });

  const OpeningContext context{header_version, source, limits, options.strict};
  std::optional<SecurityHandler> security;
  Dictionary first_trailer = merge_trailers(trailers);
  // read_security works through a reader, yet the final one cannot be built before the object
  // streams are decrypted. A temporary reader over the objects found so far bridges that gap.
  if (syntax::dict_contains(first_trailer, "Encrypt")) {
    XrefChain first;
    first.trailer = std::move(first_trailer);
    first.entries = entries_of(candidates);
    first.section_count = section_count_of(trailers);
    first.out_of_range = out_of_range;
    first.any_stream = any_xref_stream(trailers);
    // This reader gets a sink of its own. Its warnings are copied into the real one below, where
    // they count towards the same cap.
    auto reader = new_reader(context, std::move(first), std::nullopt, WarningSink());
    if (!reader) return std::unexpected(std::move(reader.error()));
    auto handler = read_security(*reader, options, previous);
    if (!handler) return std::unexpected(std::move(handler.error()));
    security = std::move(*handler);
    for (const Warning& warning : reader->warnings.warnings()) {
      if (auto pushed = push_warning(sink, warning, limits.max_warnings, options.strict); !pushed)
        return std::unexpected(std::move(pushed.error()));
    }
  } else {
    // What building a first reader would have recorded: its pending warnings only.
    for (const std::uint32_t number : out_of_range) {
      if (auto pushed = push_warning(sink, warning::ObjectNumberOutOfRange{number},
                                     limits.max_warnings, options.strict);
          !pushed)
        return std::unexpected(std::move(pushed.error()));
    }
  }

  // One allowance for expanding the object streams together, counted down as they are decoded.
  std::uint64_t budget = limits.decode_budget;
  // candidates and out_of_range are given away here. They come back inside the chain, completed
  // with what the object streams held.
  auto expanded = expand_object_streams(std::move(candidates), trailers, object_streams,
                                        std::move(out_of_range), *source, limits, budget,
                                        security ? &*security : nullptr);
  if (!expanded) return std::unexpected(std::move(expanded.error()));

  expanded->chain.repaired = true;
  auto built = new_reader(context, std::move(expanded->chain), std::nullopt, std::move(sink));
  if (!built) return std::unexpected(std::move(built.error()));
  Reader& reader = *built;
  if (options.password) reader.remember_password(*options.password);
  if (security) {
    // Read before the handler is moved into the reader, after which the local one must not be
    // consulted.
    const bool perms_mismatch = security->perms_check == PermsCheck::Mismatch;
    reader.install_security(std::move(*security));
    if (perms_mismatch) {
      if (auto pushed = warn(reader, warning::PermsMismatch{}); !pushed)
        return std::unexpected(std::move(pushed.error()));
    }
  }
  // Only the chain was moved out of the expansion result, so this list is still whole. A refused
  // warning discards the finished reader.
  for (const std::uint32_t number : expanded->bad_aes) {
    if (auto pushed = warn(reader, warning::AesPaddingInvalid{number}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  return std::move(*built);
}

}  // namespace osmirapdf::cos
