#pragma once

// The building blocks of stripping metadata: references counted before anything
// goes, the visitor that takes the metadata keys out of every dictionary and notes
// what they pointed to, the test of whether an object that lost its references may
// go with them, and the closing check that no metadata stream is still held.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// By object number, how many references point at it.
using ReferenceCounts = std::map<std::uint32_t, std::uint64_t>;

// What kind of object a removed reference must have pointed at for the object to go.
enum class CandidateMode : std::uint8_t { PlainDictionary, MetadataStream, ImageStream };

struct MetadataEntryKey {
  std::string_view key;
  SanitiseItemKind kind;
};

// In the order the visitor takes them out.
inline constexpr std::array<MetadataEntryKey, 4> kMetadataEntryKeys{{
    {"Metadata", SanitiseItemKind::MetadataStream},
    {"PieceInfo", SanitiseItemKind::PieceInfo},
    {"Thumb", SanitiseItemKind::Thumbnail},
    {"LastModified", SanitiseItemKind::LastModified},
}};

inline constexpr std::array<std::string_view, 5> kXmpMarkers{"xmpmeta", "<?xpacket", "adobe:ns:meta", "rdf:RDF",
                                                             "22-rdf-syntax-ns"};

// What the metadata visitor gathered over one walk of every object.
struct MetadataRemoval {
  ReferenceCounts removed;                                         // references the removed entries held
  std::set<std::uint32_t> candidates;                              // metadata streams that lost a reference
  std::vector<std::pair<std::uint32_t, CandidateMode>> deletions;  // targets to test, in walk order
};

// Adds every reference the value holds to the counts; references are counted, never
// followed, so a structure that refers to itself ends.
[[nodiscard]] std::expected<void, OpError> count_references(const syntax::Object& value, std::size_t depth,
                                                            WorkBudget& budget, ReferenceCounts& counts);

// The visitor for walk_value_dicts: removes the metadata keys, reporting each into
// `items` with the walked object as holder.
DictVisitor strip_metadata_entries(MetadataRemoval& removal, std::vector<SanitiseItem>& items);

// Whether the object is of the kind the mode names, so that it may be deleted.
// Objects that cannot be read answer no; hard read failures are passed on.
[[nodiscard]] std::expected<bool, OpError> classify_candidate(const cos::ObjectStore& store, std::uint32_t number,
                                                              CandidateMode mode);

// Fails with sanitise-incomplete, carrying how many, when a candidate that something
// other than the removed entries still references is a metadata stream or holds XMP.
[[nodiscard]] std::expected<void, OpError> check_leftover_metadata(const cos::ObjectStore& store,
                                                                   const std::set<std::uint32_t>& candidates,
                                                                   const ReferenceCounts& counts,
                                                                   const ReferenceCounts& removed, WorkBudget& budget);

// The references to the number still standing: counted less removed, never below 0.
std::uint64_t remaining_references(const ReferenceCounts& counts, const ReferenceCounts& removed, std::uint32_t number);

// The bytes without their zero bytes, so that UTF-16 text reads as ASCII.
syntax::Bytes strip_nul_bytes(syntax::BytesView bytes);

// The sanitise-incomplete failure for what the closing checks still found.
OpError sanitise_incomplete(std::uint64_t count);

}  // namespace osmirapdf::ops
