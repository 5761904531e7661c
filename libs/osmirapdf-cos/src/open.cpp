/*
 * Opens a PDF by finding its version header and its last startxref, following the /Prev chain of
 * cross-reference sections from there, checking that in-use entries point at their objects, and
 * building a Reader on which security and the catalog are then tried. A step that fails on damaged
 * content usually hands the file to the repair scan, while errors the caller has to see are
 * returned. Sources held whole are searched in place; others are read through windows, and ranges
 * that are not there yet are gathered into one data_pending error where possible.
 */
#include "osmirapdf/cos/open.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/repair.hpp"
#include "security_step.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/cos/xref.hpp"
#include "osmirapdf/syntax/lexer.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "source_reads.hpp"

namespace osmirapdf::cos {

namespace {

using detail::kChunk;
using syntax::BytesView;
using syntax::Dictionary;
using syntax::Object;

// Size of the first read for a source that is not held whole; it covers the header search with
// room to spare.
constexpr std::uint64_t kHeaderRead = 65536;
// The "%PDF-" marker has to end within this many bytes, though the version after it may run past
// them.
constexpr std::size_t kHeaderSearch = 1024;
constexpr std::size_t kVersionChars = 8;
// Bytes read for one object header. The longest plain form, such as "4294967295 65535 obj", takes
// 20 of them.
constexpr std::uint64_t kVerifyWindow = 32;
// The widest gap, in bytes, across which two windows are still read as one range.
constexpr std::uint64_t kVerifyJoin = 256;
// A joined range is read in one piece; past this size the next window starts a new
// one, so that a file of densely packed objects is not read into one buffer whole.
constexpr std::uint64_t kVerifyMostRange = 1 << 20;
constexpr std::uint64_t kVerifyRetry = 64;

ReadError open_error(const char* message) { return ReadError::invalid_structure("xref", message); }

// The open goes on to repair unless the failure is one that always reaches the caller.
bool ends_open(const ReadError& error) { return error.always_reaches_caller(); }

// Once the reader is built, password and security handler failures end the open too, because
// scanning the file for objects would not change them.
bool ends_open_after_build(const ReadError& error) {
  using Kind = ReadError::Kind;
  const Kind kind = error.kind();
  return error.always_reaches_caller() || kind == Kind::PasswordRequired ||
         kind == Kind::WrongPassword || kind == Kind::UnsupportedSecurityHandler;
}

// A negative value reads like a missing entry, so "/Prev -1" simply ends the chain.
std::optional<std::uint64_t> direct_non_negative(const Dictionary& dict, BytesView key) {
  const auto value = syntax::dict_get_int(dict, key);
  if (!value || *value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

// What follows the startxref keyword: an integer, or something else (nothing). Read
// in place, or through windows that double while the token runs past them.
std::expected<std::optional<std::int64_t>, ReadError> integer_after(const SharedSource& source,
                                                                    std::uint64_t position,
                                                                    const Limits& limits) {
  // A lexer error and a token of another kind both become nothing; the caller does not tell them
  // apart.
  const auto classify = [](const std::expected<syntax::Token, syntax::SyntaxError>& token) {
    const auto* integer = token ? std::get_if<syntax::token::Integer>(&*token) : nullptr;
    return integer != nullptr ? std::optional<std::int64_t>(integer->value) : std::nullopt;
  };
  if (const auto whole = detail::whole_contents(source)) {
    syntax::Lexer lexer(*whole, limits.max_token_bytes);
    lexer.position = std::min<std::uint64_t>(position, whole->size());
    return classify(lexer.next_token());
  }
  const std::uint64_t bound = read_window_bound(limits);
  // The window begins at a multiple of kChunk, so the position has to be made relative to it
  // before lexing.
  const std::uint64_t start = position - position % kChunk;
  std::uint64_t length = kChunk;
  for (;;) {
    auto window = read_range(source, start, length, false);
    if (!window) return std::unexpected(std::move(window.error()));
    syntax::Lexer lexer(window->bytes(), limits.max_token_bytes);
    lexer.position = std::min<std::uint64_t>(position - std::min(position, window->start()),
                                             window->bytes().size());
    auto token = lexer.next_token();
    // A token that touches the end of the window may be cut: 123456 split after the fourth digit
    // would read as 1234. It is accepted only when the lexer stopped earlier or the file ends
    // there as well.
    if (!lexer.at_end || window->reaches_end()) return classify(token);
    if (length >= bound)
      return std::unexpected(ReadError::limit_exceeded(syntax::LimitKind::MaxReadWindow));
    // Doubles the window without overflowing or passing the bound. With a bound of 100 and a
    // length of 60, 60 is more than the remaining 40, so the next length is 100.
    length = std::min(bound, length > bound - length ? bound : 2 * length);
  }
}

std::expected<std::uint64_t, ReadError> startxref_offset(const SharedSource& source,
                                                         std::uint64_t keyword,
                                                         const Limits& limits) {
  // 9 is the length of the word startxref, so the reading begins just after it.
  auto integer = integer_after(source, detail::saturating_add(keyword, 9), limits);
  // Other read failures fall through and are reported like a missing number, which open_reader
  // answers with a repair.
  if (!integer && ends_open(integer.error())) return std::unexpected(std::move(integer.error()));
  if (!integer || !*integer)
    return std::unexpected(open_error("startxref is not followed by an offset"));
  if (**integer < 0) return std::unexpected(open_error("negative startxref"));
  return static_cast<std::uint64_t>(**integer);
}

// Whether the regular token is the number written plainly.
bool spells(std::optional<BytesView> token, std::uint64_t value) {
  // The comparison is on text, so "007" does not spell 7 here; header_matches then leaves such a
  // form to the parser.
  return token && *token == syntax::write_uint64(value);
}

// Whether the object header "n g obj" at the position names that object. The common
// form, both numbers written plainly, is checked on the raw tokens; anything else is
// parsed in full. `reached_end` tells whether the reading met the end of the input.
bool header_matches(BytesView input, std::uint64_t position, std::uint32_t number,
                    std::uint16_t generation, const Limits& limits, bool& reached_end) {
  syntax::Lexer lexer(input, limits.max_token_bytes);
  lexer.position = std::min<std::uint64_t>(position, input.size());
  if (spells(lexer.next_regular_token(), number) &&
      spells(lexer.next_regular_token(), generation)) {
    const auto keyword = lexer.next_regular_token();
    if (keyword && *keyword == "obj") {
      reached_end = lexer.at_end;
      return true;
    }
  }
  // The lexer above has already consumed tokens, so the parser starts over from the same position.
  syntax::Parser parser(input, limits.max_nesting_depth, limits.max_token_bytes);
  parser.lexer.position = std::min<std::uint64_t>(position, input.size());
  auto id = parser.parse_object_header();
  reached_end = parser.lexer.at_end;
  return id && id->number == number && id->generation == generation;
}

// An in-use entry to be checked: the object header expected at a file offset.
struct Candidate {
  std::uint64_t offset;
  std::uint32_t number;
  std::uint16_t generation;
};

std::expected<bool, ReadError> verify_through_windows(const SharedSource& source,
                                                      std::vector<Candidate> candidates,
                                                      const Limits& limits) {
  const std::uint64_t length = detail::source_length(source);
  // Sorting by offset makes headers that lie close together neighbours, so that one read can serve
  // many of them. It is also what keeps the subtraction of range starts below from going negative.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.offset < b.offset; });
  // Windows of 32 bytes, merged into read ranges when close.
  struct Range {
    std::uint64_t start, end;
    std::size_t first, last;  // candidates [first, last)
  };
  std::vector<Range> ranges;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // An offset past the end of the file gives an empty window at the end, where no header can
    // match, so the entry fails instead of causing a read outside the file.
    const std::uint64_t start = std::min(candidates[i].offset, length);
    const std::uint64_t end = std::min(detail::saturating_add(start, kVerifyWindow), length);
    // Offsets 100 and 300 give windows 100 to 132 and 300 to 332. As 300 is not above 132 + 256,
    // they become one range from 100 to 332. A next offset of 1000 is above 332 + 256 and starts a
    // new range.
    if (!ranges.empty() && start <= detail::saturating_add(ranges.back().end, kVerifyJoin) &&
        end - ranges.back().start <= kVerifyMostRange) {
      ranges.back().end = std::max(ranges.back().end, end);
      ranges.back().last = i + 1;
    } else {
      ranges.push_back({start, end, i, i + 1});
    }
  }
  std::vector<ByteRange> windows;
  windows.reserve(ranges.size());
  for (const Range& range : ranges) windows.push_back({range.start, range.end - range.start});
  // The source is told of all the ranges before the first one is read.
  source.source().expect_reads(windows);
  std::vector<ByteRange> missing;
  for (const Range& range : ranges) {
    bool mismatch = false;
    auto read = read_range(source, range.start, range.end - range.start, true);
    if (!read) {
      // Missing bytes do not stop the loop: later ranges are still asked for, so that one
      // data_pending error can name many of them, up to about kMostPendingRanges. Any other
      // failure is returned at once.
      const auto* pending = detail::pending_ranges(read.error());
      if (pending == nullptr) return std::unexpected(std::move(read.error()));
      missing.insert(missing.end(), pending->begin(), pending->end());
      if (missing.size() >= kMostPendingRanges) break;
      continue;
    }
    // With bytes missing from an earlier range there can be no final answer, so the remaining
    // ranges are only probed for availability and not checked.
    if (!missing.empty()) continue;
    for (std::size_t i = range.first; i < range.last && !mismatch; ++i) {
      const Candidate& c = candidates[i];
      bool reached_end = false;
      // The position is taken relative to the bytes actually read; the inner minimum keeps the
      // unsigned subtraction from wrapping.
      bool matches = header_matches(read->bytes(), c.offset - std::min(c.offset, read->start()),
                                    c.number, c.generation, limits, reached_end);
      // Neither answer counts when the reading met the end of the range, since "obj" there could
      // be the start of a longer word. At the end of the file nothing can follow, so the answer
      // stands.
      if (reached_end && !read->reaches_end()) {
        // The header runs past its range: read it again on its own.
        const std::uint64_t retry =
            std::min<std::uint64_t>(read_window_bound(limits), kVerifyRetry);
        auto again = read_range(source, c.offset, retry, true);
        if (!again) {
          const auto* pending = detail::pending_ranges(again.error());
          if (pending == nullptr) return std::unexpected(std::move(again.error()));
          missing.insert(missing.end(), pending->begin(), pending->end());
          break;
        }
        // The second reading is final: a header that does not fit in the retry either counts as a
        // mismatch.
        matches = header_matches(again->bytes(), c.offset - std::min(c.offset, again->start()),
                                 c.number, c.generation, limits, reached_end);
      }
      if (!matches) mismatch = true;
    }
    // A header that does not check out settles the answer, unless bytes before it
    // are still missing.
    if (mismatch && missing.empty()) return false;
    if (missing.size() >= kMostPendingRanges) break;
  }
  if (!missing.empty())
    return std::unexpected(ReadError::data_pending(detail::join_ranges(std::move(missing))));
  return true;
}

// Records "xref-repaired" in the open's own sink (warnings of a discarded reader are
// dropped with it) and hands the file over to the repair scan.
std::expected<Reader, ReadError> go_to_repair(const std::shared_ptr<SharedSource>& source,
                                              const OpenOptions& options,
                                              const std::optional<std::string>& header_version,
                                              WarningSink& sink, const SecurityHandler* previous,
                                              const XrefEntries* stored) {
  // Under strict options the push can fail, and the open then ends before any scan is made.
  if (auto pushed =
          push_warning(sink, warning::XrefRepaired{}, options.limits.max_warnings, options.strict);
      !pushed)
    return std::unexpected(std::move(pushed.error()));
  return repair(source, options, header_version, std::move(sink), previous, stored);
}

// A hybrid file's section with the rows of its /XRefStm stream: the table's row of a
// number stays unless it says free, where the stream's is taken.
XrefEntries with_hybrid_stream(XrefEntries table, XrefEntries stream) {
  // Merges the two lists in step, which relies on both running in rising object number. With 3
  // free and 4 in use in the table, and both compressed in the stream, row 3 comes from the stream
  // and row 4 from the table.
  XrefEntries::Rows rows;
  rows.reserve(table.size() + stream.size());
  auto t = table.begin();
  auto s = stream.begin();
  while (t != table.end() || s != stream.end()) {
    if (s == stream.end() || (t != table.end() && t->first < s->first)) {
      rows.push_back(*t++);
    } else if (t == table.end() || s->first < t->first) {
      rows.push_back(*s++);
    } else {
      rows.push_back(std::holds_alternative<XrefFree>(t->second) ? *s : *t);
      ++t;
      ++s;
    }
  }
  return XrefEntries::from_rows(std::move(rows), XrefEntries::Keep::First);
}

// Only skipped keys that the warning ties to an object count; one without an object does not send
// the file to repair.
bool object_key_skipped(const Reader& reader) {
  for (const Warning& warning : reader.warnings.warnings()) {
    if (const auto* skipped = warning.get_if<warning::DictionaryKeySkipped>();
        skipped != nullptr && skipped->object)
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> find_header(BytesView bytes) {
  const std::size_t limit = std::min(bytes.size(), kHeaderSearch);
  // The sum is compared instead of subtracting 5 from the limit, which would wrap for input
  // shorter than the marker.
  for (std::size_t i = 0; i + 5 <= limit; ++i) {
    if (bytes.substr(i, 5) != "%PDF-") continue;
    std::string version;
    // "%PDF-1.7" followed by a line break gives "1.7": the copy stops at the first character that
    // is neither a digit nor a point, or at eight characters.
    for (std::size_t j = i + 5; j < bytes.size() && version.size() < kVersionChars; ++j) {
      const char c = bytes[j];
      if ((c < '0' || c > '9') && c != '.') break;
      version.push_back(c);
    }
    // A marker without a version settles the search; a later marker is not looked for.
    if (version.empty()) return std::nullopt;
    return version;
  }
  return std::nullopt;
}

std::expected<std::optional<std::uint64_t>, ReadError> find_last_keyword(const SharedSource& source,
                                                                         BytesView keyword) {
  if (const auto whole = detail::whole_contents(source)) {
    const std::size_t found = whole->rfind(keyword);
    if (found == BytesView::npos) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(found);
  }
  const std::uint64_t length = detail::source_length(source);
  if (length == 0) return std::optional<std::uint64_t>();
  std::vector<ByteRange> missing;
  std::uint64_t searched = 0;
  std::uint64_t pending_chunks = 0;
  // Goes through the chunks from the last to the first, so the first hit is the last occurrence.
  // Each read reaches a little into the following chunk, so that a keyword lying across the border
  // is found from the chunk where it begins.
  for (std::uint64_t k = (length - 1) / kChunk + 1; k-- > 0;) {
    auto read = read_range(source, k * kChunk, kChunk + detail::kKeywordOverlap, false);
    if (!read) {
      const auto* pending = detail::pending_ranges(read.error());
      if (pending == nullptr) return std::unexpected(std::move(read.error()));
      // From here on a hit in an earlier chunk would prove nothing, because the missing bytes may
      // hold a later one. Chunks that are present are therefore no longer searched.
      missing.insert(missing.end(), pending->begin(), pending->end());
    } else if (missing.empty()) {
      const std::size_t found = read->bytes().rfind(keyword);
      if (found != BytesView::npos) return std::optional<std::uint64_t>(read->start() + found);
      ++searched;
      continue;
    }
    ++pending_chunks;
    // The look-ahead grows with the part already searched. After four chunks without a hit, up to
    // four more are probed before the missing ones are reported together, so a long search needs
    // few rounds; with nothing searched yet, only one chunk is asked for.
    if (pending_chunks >= std::max<std::uint64_t>(searched, 1) ||
        missing.size() >= kMostPendingRanges)
      break;
  }
  if (!missing.empty())
    return std::unexpected(ReadError::data_pending(detail::join_ranges(std::move(missing))));
  return std::optional<std::uint64_t>();
}

std::expected<XrefChain, ReadError> read_section_chain(const SharedSource& source,
                                                       std::uint64_t startxref,
                                                       const Limits& limits,
                                                       std::uint64_t& budget) {
  XrefChain chain;
  // Every section's rows, newest section first, merged once the chain ends.
  XrefEntries::Rows merged;
  // A /Prev that leads back to a section already read would never end, so a repeated offset is
  // refused.
  std::set<std::uint64_t> visited;
  std::uint64_t offset = startxref;
  for (;;) {
    if (!visited.insert(offset).second) return std::unexpected(open_error("/Prev chain loops"));
    // Checked before the read, so the section beyond the limit costs nothing.
    if (chain.section_count >= limits.max_xref_sections)
      return std::unexpected(open_error("more /Prev sections than Limits::max_xref_sections"));
    auto read = read_xref_section(source, offset, limits, budget);
    if (!read) return std::unexpected(std::move(read.error()));
    XrefSection& section = *read;

    if (const auto stream_offset = direct_non_negative(section.trailer, "XRefStm")) {
      auto stream = read_xref_section(source, *stream_offset, limits, budget);
      if (!stream) {
        // A broken /XRefStm costs only its own rows: its offset is noted and the table is used
        // alone, unless the error has to reach the caller.
        if (ends_open(stream.error())) return std::unexpected(std::move(stream.error()));
        chain.ignored_xrefstm.push_back(*stream_offset);
      } else {
        section.entries = with_hybrid_stream(std::move(section.entries), std::move(stream->entries));
        section.key_skipped = section.key_skipped || stream->key_skipped;
        section.filter_chars_skipped = section.filter_chars_skipped || stream->filter_chars_skipped;
      }
    }

    XrefChain::SectionNumbers numbers;
    const bool first = chain.section_count == 0;
    for (const auto& [number, entry] : section.entries) {
      // Numbers above the limit are noted in out_of_range and appear neither as used nor as freed,
      // nor in the merged rows.
      if (number > limits.max_object_number) {
        chain.out_of_range.insert(number);
        continue;
      }
      if (std::holds_alternative<XrefFree>(entry)) {
        // Object 0 is the head of the free list, so its being free does not mean that an object
        // was deleted.
        if (number != 0) numbers.freed.push_back(number);
      } else {
        numbers.used.push_back(number);
      }
    }
    // The newest section's rows can be moved over whole when its highest number is within the
    // limit. This relies on the entries being sorted, so that the last row has the highest number.
    if (first &&
        (section.entries.empty() || section.entries.rbegin()->first <= limits.max_object_number)) {
      merged = std::move(section.entries).take_rows();
    } else {
      for (auto& row : section.entries) {
        if (row.first <= limits.max_object_number) merged.push_back(row);
      }
    }
    chain.section_numbers.push_back(std::move(numbers));
    chain.key_skipped = chain.key_skipped || section.key_skipped;
    chain.filter_chars_skipped = chain.filter_chars_skipped || section.filter_chars_skipped;
    chain.any_stream = chain.any_stream || section.from_stream;
    if (first) chain.newest_stream = section.from_stream;
    // The newest section that has a free head provides it; older ones do not replace it.
    if (!chain.free_head) chain.free_head = section.free_head;
    ++chain.section_count;
    chain.section_offsets.push_back(offset);
    const auto prev = direct_non_negative(section.trailer, "Prev");
    // The trailer is moved out only after /XRefStm and /Prev have been read from it. The chain
    // keeps the newest trailer, not a mixture.
    if (first) chain.trailer = std::move(section.trailer);
    if (!prev) {
      // Newest section first: its row of a number stays.
      chain.entries = XrefEntries::from_rows(std::move(merged), XrefEntries::Keep::First);
      return chain;
    }
    offset = *prev;
  }
}

std::expected<bool, ReadError> verify_entries(const SharedSource& source, const XrefChain& chain,
                                              const Limits& limits) {
  std::vector<Candidate> candidates;
  // Free and compressed entries have no object header at a file offset, so only in-use ones are
  // checked. A chain without any passes.
  for (const auto& [number, entry] : chain.entries) {
    if (const auto* in_use = std::get_if<XrefInUse>(&entry))
      candidates.push_back({in_use->offset, number, in_use->generation});
  }
  if (const auto whole = detail::whole_contents(source)) {
    for (const Candidate& c : candidates) {
      bool reached_end = false;
      if (c.offset > whole->size() ||
          !header_matches(*whole, c.offset, c.number, c.generation, limits, reached_end))
        return false;
    }
    return true;
  }
  return verify_through_windows(source, std::move(candidates), limits);
}

std::expected<Reader, ReadError> open_reader(std::shared_ptr<SharedSource> source,
                                             const OpenOptions& options,
                                             const SecurityHandler* previous) {
  const Limits& limits = options.limits;
  const SharedSource& shared = *source;
  WarningSink sink;
  const auto whole = detail::whole_contents(shared);
  const std::uint64_t length = whole ? whole->size() : detail::source_length(shared);
  if (length == 0) return std::unexpected(ReadError::not_pdf("empty input"));

  std::optional<std::string> header_version;
  if (whole) {
    header_version = find_header(*whole);
  } else {
    auto first = read_range(shared, 0, kHeaderRead, false);
    if (!first) return std::unexpected(std::move(first.error()));
    header_version = find_header(first->bytes());
  }
  // A missing header is no reason to stop: it becomes a warning, and the version stays empty.
  if (!header_version) {
    if (auto pushed =
            push_warning(sink, warning::MissingHeader{}, limits.max_warnings, options.strict);
        !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  // The stored entries, once read, tell the repair which generation each object has.
  const auto repair = [&](const XrefEntries* stored = nullptr) {
    return go_to_repair(source, options, header_version, sink, previous, stored);
  };

  auto keyword = find_last_keyword(shared, "startxref");
  if (!keyword) {
    if (ends_open(keyword.error())) return std::unexpected(std::move(keyword.error()));
    return repair();
  }
  if (!*keyword) return repair();
  auto startxref = startxref_offset(shared, **keyword, limits);
  if (!startxref) {
    if (ends_open(startxref.error())) return std::unexpected(std::move(startxref.error()));
    return repair();
  }
  // One budget is shared by all the sections of the chain and lowered as they are read, so many
  // small sections cannot together go past it.
  std::uint64_t budget = limits.decode_budget;
  auto chain = read_section_chain(shared, *startxref, limits, budget);
  if (!chain) {
    if (ends_open(chain.error())) return std::unexpected(std::move(chain.error()));
    return repair();
  }
  // Without /Root there is no way to the catalog, but the entries were read and still go to the
  // repair.
  if (!syntax::dict_contains(chain->trailer, "Root")) return repair(&chain->entries);
  auto verified = verify_entries(shared, *chain, limits);
  // An error here means that the bytes could not be read, not that an entry is wrong, so it is
  // returned instead of being repaired.
  if (!verified) return std::unexpected(std::move(verified.error()));
  // A single entry that does not match is enough to distrust the table as a whole.
  if (!*verified) return repair(&chain->entries);

  // The chain moves into the reader, so the repairs from here on are called without stored
  // entries.
  auto built = new_reader(OpeningContext{header_version, source, limits, options.strict},
                          std::move(*chain), *startxref, sink);
  if (!built) return std::unexpected(std::move(built.error()));
  Reader& reader = *built;

  // Security comes before the catalog, because in an encrypted file the catalog may lie in an
  // object stream that has to be decrypted first.
  auto security = read_security(reader, options, previous);
  if (!security) {
    if (ends_open_after_build(security.error()))
      return std::unexpected(std::move(security.error()));
    return repair();
  }
  if (*security) {
    // Read before the next line moves the security state away.
    const bool perms_mismatch = (*security)->perms_check == PermsCheck::Mismatch;
    reader.install_security(std::move(**security));
    if (perms_mismatch) {
      if (auto pushed = warn(reader, warning::PermsMismatch{}); !pushed)
        return std::unexpected(std::move(pushed.error()));
    }
  }
  if (auto root = catalog(reader); !root) {
    if (ends_open_after_build(root.error())) return std::unexpected(std::move(root.error()));
    return repair();
  }
  // Looked at last, so that keys skipped while security and the catalog were read count as well.
  if (object_key_skipped(reader)) return repair();
  if (options.password) reader.remember_password(*options.password);
  return std::move(*built);
}

}  // namespace osmirapdf::cos
