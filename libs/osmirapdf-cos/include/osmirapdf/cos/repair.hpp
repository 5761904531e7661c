#pragma once

// Rebuilding the cross-reference map of a damaged file. The whole file is searched for
// object headers "n g obj" and for the keyword "trailer"; every object found becomes an
// entry, the members of the object streams found are added, and the trailer is merged
// from the trailer dictionaries and cross-reference-stream dictionaries met. The
// reader built from the result is flagged repaired.
//
// The search is linear in the file's size: each header or trailer is parsed at most
// up to the next header or trailer keyword, so no byte is parsed again for every later
// candidate however the file is built.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/cos/warning_sink.hpp"
#include "osmirapdf/cos/xref.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::cos {

// What followed a header found by the scan.
enum class HitState : std::uint8_t {
  // The number is above max_object_number, or the object failed to parse.
  Unread,
  // A parsed object that is not a stream.
  Plain,
  // A dictionary followed by the keyword stream; its data are not read.
  Stream,
};

// One object header found, in file order.
struct ScanHit {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  // Where the first digit of "n g obj" stands.
  std::uint64_t offset = 0;
  HitState state = HitState::Unread;
  // For a stream: where its data begin, and where the next header or trailer keyword
  // (or the end of the file) stands, before which they must end.
  std::uint64_t data_start = 0;
  std::uint64_t data_limit = 0;
  // Kept only for an object whose /Type is /ObjStm or /XRef.
  std::optional<syntax::Dictionary> dictionary;
  // The value is a dictionary (a stream is not), so it may serve as the catalog.
  bool is_dictionary = false;
  bool is_catalog = false;
  // A dictionary whose /Type is /Page: what the pages are read from when the page tree
  // is lost.
  bool is_page = false;
  // The parse skipped nothing where a dictionary key belongs.
  bool clean = false;
};

// A dictionary after a "trailer" keyword (at the keyword's offset), or the dictionary
// of a cross-reference stream found by the scan (at its header's offset).
struct TrailerCandidate {
  std::uint64_t offset = 0;
  syntax::Dictionary dictionary;
};

// What the rebuilt map holds for one number before it becomes an entry. Of two
// candidates the greater (rank, position, index) stays; on a tie the earlier one.
struct RepairCandidate {
  // InUse for an object found by the scan, Compressed for an object-stream member.
  XrefEntry entry;
  // 0 when unread, else 1, plus 1 when parsed without a skipped key.
  std::uint8_t rank = 0;
  // The header's offset; for a member, its object stream's header offset.
  std::uint64_t position = 0;
  // 0 for an object found by the scan; a member's place in its object stream.
  std::uint32_t index = 0;
  bool is_dictionary = false;
  bool is_catalog = false;
  bool is_page = false;
  bool clean = false;
};

using RepairCandidates = std::map<std::uint32_t, RepairCandidate>;

// Keeps the better of the present candidate of a number and a new one; answers whether
// the new one was taken.
bool merge_candidate(RepairCandidates& candidates, std::uint32_t number,
                     const RepairCandidate& candidate);

// Searches the whole source for object headers and trailers, appending them in file
// order. A file held in memory is searched in place; otherwise in 64 KiB chunks, whose
// missing bytes are collected over the whole search and answered as one data-pending
// failure (at most 1,024 ranges). A source failure ends the search.
[[nodiscard]] std::expected<void, ReadError> repair_scan(const SharedSource& source, const Limits& limits,
                                           std::vector<ScanHit>& hits,
                                           std::vector<TrailerCandidate>& trailers);

// An object stream to expand: the scan's hit that is the candidate of its number.
struct ObjectStreamHit {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  std::uint64_t offset = 0;
  syntax::Dictionary dictionary;
  std::uint64_t data_start = 0;
  std::uint64_t data_limit = 0;
};

struct ExpandedXref {
  XrefChain chain;
  // Object streams whose decryption met bad AES data.
  std::vector<std::uint32_t> bad_aes;
};

// Adds the members of the object streams (in file order) to the candidates, merges the
// trailer candidates (sorted by offset), chooses /Root and /Size, and answers the
// cross-reference data of the repaired file. A stream's data end at its direct /Length
// when endstream follows there, else at the first endstream after them; either way
// before its data limit, so that no byte is read for more than one object stream. A
// damaged, undecodable or too large object stream is skipped. Fails with missing-root when no trailer's /Root names a
// dictionary found and no catalog was found; a data-pending, source or strict failure
// while loading an object stream ends the expansion with it.
[[nodiscard]] std::expected<ExpandedXref, ReadError> expand_object_streams(
    RepairCandidates candidates, const std::vector<TrailerCandidate>& trailers,
    const std::vector<ObjectStreamHit>& object_streams, std::set<std::uint32_t> out_of_range,
    const SharedSource& source, const Limits& limits, std::uint64_t& budget,
    const SecurityHandler* security);

// The trailer candidates' keys in offset order, a later key replacing an earlier
// (keeping its place), without the keys that only describe a cross-reference section.
syntax::Dictionary merge_trailers(const std::vector<TrailerCandidate>& sorted_trailers);

// The fallback of the opener: scans the file and builds a reader flagged repaired,
// whose warnings continue the open's sink (which already holds "xref-repaired").
// `stored` is the cross-reference data the file holds, when they could be read: an
// object found at the very offset its stored entry gives keeps the stored generation
// whatever its header says, since one damaged header should not outvote the table
// and the references, which were written together.
[[nodiscard]] std::expected<Reader, ReadError> repair(std::shared_ptr<SharedSource> source,
                                        const OpenOptions& options,
                                        std::optional<std::string> header_version,
                                        WarningSink sink,
                                        const SecurityHandler* previous = nullptr,
                                        const XrefEntries* stored = nullptr);

}  // namespace osmirapdf::cos
