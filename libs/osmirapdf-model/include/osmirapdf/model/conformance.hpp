#pragma once

// What a document claims: its descriptive metadata merged from Info and XMP (which
// source wins, which keys they disagree on), its PDF/A and PDF/UA claims, and the
// colour family its PDF/A output intent names, from which content builders take the
// colour space they must paint in.
//
// Bad metadata never fails these readers: it reads as absent, or as no claim. Their
// only errors are the object layer's strict, data-pending and source failures (and a
// catalog that cannot be read).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/metadata_keys.hpp"
#include "osmirapdf/model/xmp_packet.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// The XmpReading in three words: no packet, a parsed one, one that was refused.
enum class XmpState : std::uint8_t { Absent, Parsed, Malformed };

// "absent", "parsed", "malformed".
std::string_view xmp_state_name(XmpState state);

struct MetadataClaims {
  std::optional<std::string> title;
  std::optional<std::vector<std::string>> author;
  std::optional<std::string> subject;
  std::optional<std::string> keywords;
  std::optional<std::string> creator;
  std::optional<std::string> producer;
  std::optional<syntax::PdfDate> created;
  std::optional<syntax::PdfDate> modified;
  // Indices into kSharedMetadataKeys, ascending; empty unless the packet parsed.
  std::vector<std::uint8_t> disagreements;
  // Of Title to Producer (indices 0 to 5), those the Info dictionary still carries in
  // a PDF 2.0 document; empty for earlier versions.
  std::vector<std::uint8_t> kept_info_keys;
  std::optional<std::string> pdfa;  // pdfa_claim_text
  std::optional<std::uint8_t> pdfua;
  bool xmp_preferred = false;
  XmpState xmp = XmpState::Absent;
  friend bool operator==(const MetadataClaims&, const MetadataClaims&) = default;
};

// The colour family of the PDF/A output intent; None without one.
enum class IntentColour : std::uint8_t { None, Gray, Rgb, Cmyk, Unknown };

// The colour space content must be made in.
enum class ContentColourTarget : std::uint8_t { Rgb, Cmyk, Unconstrained };

// Author split at every ";", each name trimmed of white space, empty ones dropped.
std::vector<std::string> split_author_names(std::string_view text);

// The eight shared keys as Info holds them: Author as its names (absent when there are
// none), the dates parsed (one that does not parse warns invalid-date and is absent),
// the others as text. Entries of another type, and no Info at all, read as absent.
[[nodiscard]] std::expected<SharedMetadata, cos::ReadError> read_info_metadata(
    const cos::Reader& reader, const std::optional<InfoDict>& info);

// The eight shared keys as the packet holds them once its pending key edits apply.
SharedMetadata read_xmp_shared_metadata(const ParsedPacket& packet);

// Info and XMP merged. XMP is primary for a PDF/A or PDF 2.0 document, else whichever
// source was modified later (Info on a tie or without dates); each field comes from
// the primary source when it has it, else from the other.
[[nodiscard]] std::expected<MetadataClaims, cos::ReadError> read_conformance_claims(
    const cos::Reader& reader);

// The value resolved leniently; a broken reference, any soft failure and null read
// as none.
[[nodiscard]] std::expected<std::optional<cos::Resolved>, cos::ReadError> resolve_container(
    const cos::Reader& reader, const syntax::Object& value);

// The first GTS_PDFA1 output intent's profile: the ICC header's colour space when the
// profile has one, else its /N.
[[nodiscard]] std::expected<IntentColour, cos::ReadError> read_output_intent(const cos::Reader& reader);

// A PDF/A document's output intent colour when it is RGB or CMYK; unconstrained for
// everything else, and for every document without a PDF/A claim.
[[nodiscard]] std::expected<ContentColourTarget, cos::ReadError> read_conformance_context(
    const cos::Reader& reader);

// Whether the document's parsed packet claims PDF/UA-1.
[[nodiscard]] std::expected<bool, cos::ReadError> document_conformance(const cos::Reader& reader);

}  // namespace osmirapdf::model
