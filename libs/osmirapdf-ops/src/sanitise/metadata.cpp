/*
 * Takes metadata entries out of dictionaries and then checks whether a stream they pointed to
 * still carries metadata. The visitor from strip_metadata_entries tallies each reference it
 * removes and notes the targets, while count_references tallies the references found in the values
 * it is given. check_leftover_metadata subtracts one tally from the other, so the counts have to
 * describe the document as it stood before the stripping. Candidates that are still referenced are
 * judged by their declared names, then by their shape, and last by decoding their start. Walks and
 * sniffs draw on the caller's WorkBudget.
 */
#include "osmirapdf/ops/sanitise/metadata.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

// How much of a stream is decoded and read when it is sniffed for a packet.
constexpr std::uint64_t kSniffDecodeCap = 65'537;
// One byte less than the decode cap, so the searched head never exceeds 65,536 bytes even when
// decoding yields 65,537.
constexpr std::size_t kSniffedBytes = 65'536;
// Bytes searched per unit of work: a full head costs 65,536 / 4,096 = 16 units.
constexpr std::size_t kSniffUnit = 4'096;
// The intermediate stages of a filter chain stop here; only the last is cut at the cap.
constexpr std::uint64_t kSniffStageCap = 64ULL << 20;
// Also scales the total decode budget in sniffs_as_packet: 16 filters times 64 MiB is 1 GiB.
constexpr std::uint64_t kSniffFilters = 16;

// Has the same kind as the exhausted work budget, so only the message tells the two limits apart.
OpError nesting_too_deep() {
  return OpError(OpError::Kind::SanitiseLimit, "the references are nested deeper than sanitising follows");
}

// A load for the tests below: none for an object that cannot be read or is gone.
std::expected<syntax::SharedObject, OpError> load_leniently(const cos::ObjectStore& store, std::uint32_t number) {
  auto loaded = store.load_base_object(number);
  if (!loaded) {
    // A hard failure must stop the operation, because treating the object as gone could let
    // metadata pass unnoticed. Other failures become a null pointer, which callers have to test
    // for.
    if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
    return syntax::SharedObject{};
  }
  return std::move(*loaded);
}

bool is_name(const std::optional<syntax::Bytes>& name, std::string_view expected) {
  return name.has_value() && *name == expected;
}

bool has(const syntax::Dictionary& dict, std::string_view key) { return syntax::dict_contains(dict, key); }

// Looks at a direct integer only. A Length1 held through a reference is not followed, so it does
// not make the stream a known shape.
bool has_positive_direct_length1(const syntax::Dictionary& dict) {
  const syntax::Object* length = syntax::dict_get(dict, "Length1");
  const std::int64_t* value = length != nullptr ? length->as_integer() : nullptr;
  return value != nullptr && *value > 0;
}

// Streams whose shape says what they hold: a packet could still hide inside, so they
// are sniffed rather than counted outright.
bool of_known_shape(const syntax::Dictionary& dict, const std::optional<syntax::Bytes>& type,
                    const std::optional<syntax::Bytes>& subtype) {
  // A type name alone is easily put on any stream, so here and for forms and images the entries
  // that go with it must be present too.
  if (is_name(type, "XRef") && has(dict, "W") && has(dict, "Size")) return true;
  if (is_name(type, "ObjStm") && has(dict, "N") && has(dict, "First")) return true;
  if (is_name(type, "EmbeddedFile")) return true;
  for (const std::string_view font : {"PS", "Type1C", "OpenType", "CIDFontType0C"}) {
    if (is_name(subtype, font)) return true;
  }
  if (is_name(subtype, "Form") && has(dict, "BBox")) return true;
  if (is_name(subtype, "Image") && has(dict, "Width") && has(dict, "Height")) return true;
  // Reached for streams whose names settled nothing; from here on, entries alone identify the
  // shape.
  if (has_positive_direct_length1(dict)) return true;
  if (has(dict, "PatternType") && has(dict, "BBox") && has(dict, "XStep") && has(dict, "YStep")) return true;
  if (has(dict, "FunctionType") && has(dict, "Domain")) return true;
  return has(dict, "ShadingType") && has(dict, "ColorSpace");
}

// Compares raw bytes, so a marker with zero bytes between its letters is missed unless the caller
// strips them first.
bool holds_marker(syntax::BytesView bytes) {
  return std::ranges::any_of(kXmpMarkers, [&](std::string_view marker) { return bytes.find(marker) != bytes.npos; });
}

// The filter chain's entries with their references resolved, which the decoder needs.
std::expected<syntax::Dictionary, OpError> decodable_dictionary(const cos::ObjectStore& store,
                                                                const syntax::Dictionary& dict) {
  // Works on a copy, so the dictionary of the shared stored stream keeps its references.
  syntax::Dictionary resolved = dict;
  // Only the two entries themselves are resolved. A reference inside a filter array stays as it
  // is.
  for (const std::string_view key : {"Filter", "DecodeParms"}) {
    syntax::Object* value = syntax::dict_get(resolved, key);
    if (value == nullptr || !value->is_reference()) continue;
    auto target = cos::resolve_owned(store.reader(), *value);
    if (!target) return std::unexpected(OpError(std::move(target.error())));
    *value = *target ? syntax::Object(***target) : syntax::Object();
  }
  return resolved;
}

// Whether the stream's decoded start carries a packet, as bytes or as UTF-16.
std::expected<bool, OpError> sniffs_as_packet(const cos::ObjectStore& store, const syntax::Stream& stream,
                                              WorkBudget& budget) {
  // Charged before decoding, so even a stream with a tiny or undecodable body costs one unit.
  OSMIRA_TRY_VOID(budget.take());
  OSMIRA_TRY(const syntax::Dictionary dict, decodable_dictionary(store, stream.dict()));
  // Shared by all stages of the chain, on top of the cap that each stage has.
  std::uint64_t decode_budget = kSniffStageCap * kSniffFilters;
  syntax::FilterOutcome outcome;
  auto decoded = syntax::decode_filters(dict, stream.data(), kSniffStageCap, kSniffFilters, decode_budget,
                                        syntax::FilterInputs{kSniffDecodeCap}, outcome);
  if (!decoded) return true;  // what cannot be read cannot be shown to be clean
  const syntax::BytesView head = syntax::BytesView(decoded->bytes).substr(0, kSniffedBytes);
  // Rounds down: 10,000 bytes cost 2 units and 4,000 bytes none. The test for zero matters because
  // take(0) fails once the budget is exactly used up, which would turn a finished sniff into a
  // limit error.
  if (const std::size_t units = head.size() / kSniffUnit; units > 0) OSMIRA_TRY_VOID(budget.take(units));
  // The second search catches UTF-16 text, where each ASCII letter of a marker has a zero byte
  // beside it.
  return holds_marker(head) || holds_marker(strip_nul_bytes(head));
}

}  // namespace

// Adds up every reference inside one value, by object number. References are counted but not
// followed, so a total for the document needs a call for each object and for the trailer. Two
// references to object 7 in one array add 2.
std::expected<void, OpError> count_references(const syntax::Object& value, std::size_t depth, WorkBudget& budget,
                                              ReferenceCounts& counts) {
  if (const syntax::ObjectId* reference = value.as_reference()) {
    ++counts[reference->number];
    return {};
  }
  const syntax::Dictionary* dict = value.as_dictionary();
  if (const syntax::Stream* stream = value.as_stream()) dict = &stream->dict();
  const syntax::Array* array = value.as_array();
  if (dict == nullptr && array == nullptr) return {};
  // Only containers are charged; scalars and references have returned by now.
  OSMIRA_TRY_VOID(budget.take());
  // A container at exactly kMaxWalkDepth is still walked; the next level down fails. This bounds
  // the recursion.
  if (depth > kMaxWalkDepth) return std::unexpected(nesting_too_deep());
  if (dict != nullptr) {
    for (const syntax::DictEntry& entry : *dict)
      OSMIRA_TRY_VOID(count_references(entry.value, depth + 1, budget, counts));
  } else {
    for (const syntax::Object& item : *array) OSMIRA_TRY_VOID(count_references(item, depth + 1, budget, counts));
  }
  return {};
}

// Builds the visitor that walk_value_dicts calls for each dictionary. It holds references to
// removal and items, so both must outlive it.
DictVisitor strip_metadata_entries(MetadataRemoval& removal, std::vector<SanitiseItem>& items) {
  return [&removal, &items](std::uint32_t holder, syntax::Dictionary& dict) -> std::expected<bool, OpError> {
    bool changed = false;
    for (const MetadataEntryKey& entry : kMetadataEntryKeys) {
      const std::optional<syntax::Object> removed = syntax::dict_remove(dict, entry.key);
      if (!removed) continue;
      changed = true;
      std::optional<std::uint32_t> target;
      if (const syntax::ObjectId* reference = removed->as_reference()) {
        target = reference->number;
        // Counted once per removed entry, not per target: if two pages drop a reference to object
        // 9, its tally is 2 and balances the 2 in the reference counts.
        ++removal.removed[*target];
        // Thumbnails are proposed for deletion but are not candidates, so check_leftover_metadata
        // does not look at them on this account.
        if (entry.kind == SanitiseItemKind::Thumbnail)
          removal.deletions.emplace_back(*target, CandidateMode::ImageStream);
        if (entry.kind == SanitiseItemKind::MetadataStream) {
          removal.candidates.insert(*target);
          removal.deletions.emplace_back(*target, CandidateMode::MetadataStream);
        }
      }
      // Reported even when the value was direct; the target is then empty and the holder alone
      // locates it.
      items.push_back(SanitiseItem{entry.kind, target, holder, std::nullopt, std::nullopt, std::nullopt});
    }
    // Tells the walker whether the holder has to be written back.
    return changed;
  };
}

// Checks that an object really is what the mode expects, since the entry that pointed to it may
// have been wrong. An object that is gone or softly unreadable yields false.
std::expected<bool, OpError> classify_candidate(const cos::ObjectStore& store, std::uint32_t number,
                                                CandidateMode mode) {
  OSMIRA_TRY(const syntax::SharedObject object, load_leniently(store, number));
  if (object == nullptr) return false;
  // A dictionary that names any Type is refused, because it may serve another purpose.
  if (mode == CandidateMode::PlainDictionary) {
    const syntax::Dictionary* dict = object->as_dictionary();
    return dict != nullptr && !has(*dict, "Type");
  }
  const syntax::Stream* stream = object->as_stream();
  if (stream == nullptr) return false;
  OSMIRA_TRY(const auto type, dict_resolved_name(store, stream->dict(), "Type"));
  OSMIRA_TRY(const auto subtype, dict_resolved_name(store, stream->dict(), "Subtype"));
  // Either name is enough, so a stream with Subtype XML but no Type still counts as metadata.
  if (mode == CandidateMode::MetadataStream) return is_name(type, "Metadata") || is_name(subtype, "XML");
  // Presence is tested apart from the name: a missing Type is accepted, but one that is there and
  // does not resolve to XObject is not. Subtype follows the same pattern, so a stream with neither
  // entry passes.
  if (has(stream->dict(), "Type") && !is_name(type, "XObject")) return false;
  return !has(stream->dict(), "Subtype") || is_name(subtype, "Image");
}

// With 3 references counted and 1 removed, 2 remain. A number missing from a tally counts as 0,
// and removing more than was counted gives 0 instead of wrapping round to a huge unsigned value.
std::uint64_t remaining_references(const ReferenceCounts& counts, const ReferenceCounts& removed,
                                   std::uint32_t number) {
  const auto counted = counts.find(number);
  const auto taken = removed.find(number);
  const std::uint64_t total = counted != counts.end() ? counted->second : 0;
  const std::uint64_t gone = taken != removed.end() ? taken->second : 0;
  return total > gone ? total - gone : 0;
}

// Fails with the number of leftovers if any candidate still referenced is, or may be, metadata.
// The tests run from cheap to costly, so streams are decoded only when names and shape leave the
// question open.
std::expected<void, OpError> check_leftover_metadata(const cos::ObjectStore& store,
                                                     const std::set<std::uint32_t>& candidates,
                                                     const ReferenceCounts& counts, const ReferenceCounts& removed,
                                                     WorkBudget& budget) {
  std::uint64_t leftovers = 0;
  for (const std::uint32_t candidate : candidates) {
    // Nothing points to this object any more, so it does not count as a leftover.
    if (remaining_references(counts, removed, candidate) == 0) continue;
    OSMIRA_TRY(const bool exists, object_exists(store, candidate));
    if (!exists) continue;
    OSMIRA_TRY(const syntax::SharedObject object, load_leniently(store, candidate));
    const syntax::Stream* stream = object != nullptr ? object->as_stream() : nullptr;
    if (stream == nullptr) continue;
    OSMIRA_TRY(const bool metadata, classify_candidate(store, candidate, CandidateMode::MetadataStream));
    if (metadata) {
      ++leftovers;
      continue;
    }
    OSMIRA_TRY(const auto type, dict_resolved_name(store, stream->dict(), "Type"));
    OSMIRA_TRY(const auto subtype, dict_resolved_name(store, stream->dict(), "Subtype"));
    // A stream that neither calls itself metadata nor has a recognised shape is counted without
    // being read: a doubtful case is reported, not passed over.
    if (!of_known_shape(stream->dict(), type, subtype)) {
      ++leftovers;
      continue;
    }
    OSMIRA_TRY(const bool packet, sniffs_as_packet(store, *stream, budget));
    if (packet) ++leftovers;
  }
  if (leftovers == 0) return {};
  return std::unexpected(sanitise_incomplete(leftovers));
}

// Turns the bytes 00 3C 00 78 into 3C 78, and does the same for the opposite byte order, so the
// caller need not know which one was used.
syntax::Bytes strip_nul_bytes(syntax::BytesView bytes) {
  syntax::Bytes kept;
  kept.reserve(bytes.size());
  for (const char byte : bytes) {
    if (byte != '\0') kept.push_back(byte);
  }
  return kept;
}

// The count picks the wording: 1 gives "1 item is", 2 gives "2 items are".
OpError sanitise_incomplete(std::uint64_t count) {
  return OpError(OpError::Kind::SanitiseIncomplete, fmt::format("{} {} of the removed categories still in the document",
                                                                count, count == 1 ? "item is" : "items are"));
}

}  // namespace osmirapdf::ops
