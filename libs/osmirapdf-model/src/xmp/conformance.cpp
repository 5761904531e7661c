/*
 * Sets the Info dictionary against the XMP packet and reports the merged metadata, the keys on
 * which they differ, and the PDF/A and PDF/UA claims. read_conformance_claims reads both sources
 * into SharedMetadata, whose common indexing lets them be compared field by field, then picks one
 * as primary. read_conformance_context builds on those claims and on the output intent to choose a
 * colour target for content. The claims are what the document says of itself; the content is not
 * checked against them. OSMIRA_TRY hands errors on to the caller.
 */
#include "osmirapdf/model/conformance.hpp"

#include <array>
#include <utility>

#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/date_entries.hpp"
#include "osmirapdf/model/pdfa_claim.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

// Positions in kSharedMetadataKeys. The asserts below stop the build if that list is reordered
// without changing these.
constexpr std::size_t kCreationDateIndex = 6;
constexpr std::size_t kModDateIndex = 7;
static_assert(kSharedMetadataKeys[kCreationDateIndex] == MetadataKey::CreationDate);
static_assert(kSharedMetadataKeys[kModDateIndex] == MetadataKey::ModDate);

bool is_date_index(std::size_t index) {
  return index == kCreationDateIndex || index == kModDateIndex;
}

// The pointer leads into the argument, so it must not outlive it. Null stands both for a missing
// value and for one that is not a date.
const syntax::PdfDate* date_of(const std::optional<MetadataValue>& value) {
  return value ? std::get_if<syntax::PdfDate>(&value->value) : nullptr;
}

// Whether XMP is the primary source of a parsed packet that neither a PDF/A claim
// nor PDF 2.0 settles: only when it was modified strictly later than Info was.
bool xmp_modified_later(const SharedMetadata& info, const SharedMetadata& xmp) {
  const syntax::PdfDate* xmp_date = date_of(xmp.mod_date);
  // Without a modification date XMP cannot claim to be newer, so Info stays primary, even if Info
  // has no date either.
  if (xmp_date == nullptr) return false;
  const syntax::PdfDate* info_date = date_of(info.mod_date);
  // With a date in XMP alone, XMP wins. Equal instants leave Info as primary.
  return info_date == nullptr || syntax::date_instant(*xmp_date) > syntax::date_instant(*info_date);
}

std::optional<std::string> text_of(const std::optional<MetadataValue>& value) {
  if (!value) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&value->value)) return *text;
  return std::nullopt;
}

// Any reading that is neither a parsed packet nor an unreadable one counts as absent.
XmpState state_of(const XmpReading& reading) {
  if (std::holds_alternative<ParsedPacket>(reading)) return XmpState::Parsed;
  if (std::holds_alternative<XmpUnreadable>(reading)) return XmpState::Malformed;
  return XmpState::Absent;
}

// Signatures are four bytes padded with spaces, hence "RGB " and "Lab ". Lab and XYZ are grouped
// with Gray, which sets no colour target in read_conformance_context.
IntentColour colour_of_signature(syntax::BytesView signature) {
  if (signature == "GRAY" || signature == "Lab " || signature == "XYZ ") return IntentColour::Gray;
  if (signature == "RGB ") return IntentColour::Rgb;
  if (signature == "CMYK") return IntentColour::Cmyk;
  return IntentColour::Unknown;
}

IntentColour colour_of_component_count(const syntax::Dictionary& profile) {
  // A missing /N becomes 0 and ends in the default case.
  switch (syntax::dict_get_int(profile, "N").value_or(0)) {
    case 1:
      return IntentColour::Gray;
    case 3:
      return IntentColour::Rgb;
    case 4:
      return IntentColour::Cmyk;
    default:
      return IntentColour::Unknown;
  }
}

std::optional<std::uint32_t> reference_number_of(const syntax::Object& value) {
  if (const syntax::ObjectId* id = value.as_reference()) return id->number;
  return std::nullopt;
}

// The colour family of an output intent's /DestOutputProfile.
std::expected<IntentColour, cos::ReadError> profile_colour(const cos::Reader& reader,
                                                            const syntax::Dictionary& intent) {
  const syntax::Object* entry = syntax::dict_get(intent, "DestOutputProfile");
  // Unknown and not None, because an intent does exist and only its colour cannot be told.
  if (entry == nullptr) return IntentColour::Unknown;
  OSMIRA_TRY(const auto profile, resolve_container(reader, *entry));
  const syntax::Stream* stream = profile ? (*profile)->as_stream() : nullptr;
  if (stream == nullptr) return IntentColour::Unknown;
  auto data = cos::decode_stream(reader, *stream, reference_number_of(*entry));
  // Only errors that must reach the caller end the reading here. After any other decoding failure
  // the colour is taken from /N below.
  if (!data && data.error().always_reaches_caller()) return std::unexpected(std::move(data.error()));
  // The ICC header's data colour space signature sits at bytes 16 to 19.
  if (data && data->size() >= 20) return colour_of_signature(syntax::BytesView(*data).substr(16, 4));
  // Reached when the profile did not decode or is shorter than 20 bytes. A full header with an
  // unlisted signature has already given Unknown and does not fall back to /N.
  return colour_of_component_count(stream->dict());
}

}  // namespace

std::string_view xmp_state_name(XmpState state) {
  static constexpr std::array<std::string_view, 3> kNames = {"absent", "parsed", "malformed"};
  // The enumerator's value is the index, so the names must stand in the order of XmpState.
  return kNames[static_cast<std::size_t>(state)];
}

// Splits at semicolons, trims each part and drops the empty ones: "A; ;B;" gives A and B. Blank
// text gives an empty list.
std::vector<std::string> split_author_names(std::string_view text) {
  std::vector<std::string> names;
  while (true) {
    const std::size_t semicolon = text.find(';');
    // On the last part `semicolon` is npos, and substr then takes all that is left.
    const std::string_view name = syntax::trim_unicode_white_space(text.substr(0, semicolon));
    if (!name.empty()) names.emplace_back(name);
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  return names;
}

std::expected<SharedMetadata, cos::ReadError> read_info_metadata(const cos::Reader& reader,
                                                                 const std::optional<InfoDict>& info) {
  SharedMetadata metadata;
  if (!info || !info->dict) return metadata;
  const syntax::Dictionary& dict = *info->dict;
  for (std::size_t i = 0; i < kSharedMetadataKeys.size(); ++i) {
    const MetadataKey key = kSharedMetadataKeys[i];
    // Dereferenced without a check, so each key in kSharedMetadataKeys needs an Info name.
    // MetadataDate, DocumentID and InstanceID have none and cannot join that list.
    const syntax::BytesView name = *metadata_key_info(key).info_key;
    std::optional<MetadataValue>& field = metadata.at(i);
    if (is_date_index(i)) {
      OSMIRA_TRY(const auto entry, read_date_entry(reader, dict, info->number, name));
      // A date entry that yields no date leaves the field empty, as if the key were missing.
      if (entry && entry->date) field = MetadataValue{*entry->date};
      continue;
    }
    OSMIRA_TRY(auto text, entry_text(reader, dict, name));
    if (!text) continue;
    if (key == MetadataKey::Author) {
      // Stored as a list so that it can be compared with the ordered list dc:creator holds. Text
      // made of separators alone counts as no author.
      auto names = split_author_names(*text);
      if (!names.empty()) field = MetadataValue{MetadataValue::List{std::move(names)}};
    } else {
      field = MetadataValue{std::move(*text)};
    }
  }
  return metadata;
}

SharedMetadata read_xmp_shared_metadata(const ParsedPacket& packet) {
  SharedMetadata metadata;
  // Filled by the same index as read_info_metadata uses, so at(i) means the same key on both
  // sides.
  for (std::size_t i = 0; i < kSharedMetadataKeys.size(); ++i)
    metadata.at(i) = key_value_from_packet(packet, kSharedMetadataKeys[i]);
  return metadata;
}

// Reads everything first, then decides which source leads, then compares, then merges. The
// comparison does not depend on which source leads.
std::expected<MetadataClaims, cos::ReadError> read_conformance_claims(const cos::Reader& reader) {
  OSMIRA_TRY(const auto info_dict, read_info_dict(reader));
  OSMIRA_TRY(const SharedMetadata info, read_info_metadata(reader, info_dict));
  OSMIRA_TRY(const XmpReading reading, read_xmp_metadata(reader));
  OSMIRA_TRY(const bool pdf2, is_pdf2(reader));

  MetadataClaims claims;
  claims.xmp = state_of(reading);
  const ParsedPacket* packet = std::get_if<ParsedPacket>(&reading);
  // Without a packet the XMP side is simply empty, so the merge below needs no special case.
  const SharedMetadata xmp = packet ? read_xmp_shared_metadata(*packet) : SharedMetadata{};
  const std::optional<std::uint8_t> pdfa_part =
      packet ? read_pdfa_part(packet->properties) : std::nullopt;

  // XMP leads only if a packet was parsed and one of three things holds: it names a PDF/A part,
  // the file is PDF 2.0, or XMP was modified later than Info.
  claims.xmp_preferred = packet != nullptr && (pdfa_part || pdf2 || xmp_modified_later(info, xmp));
  const SharedMetadata& primary = claims.xmp_preferred ? xmp : info;
  const SharedMetadata& fallback = claims.xmp_preferred ? info : xmp;

  for (std::size_t i = 0; i < kSharedMetadataKeys.size(); ++i) {
    const auto index = static_cast<std::uint8_t>(i);
    const std::optional<MetadataValue>& in_info = info.at(i);
    const std::optional<MetadataValue>& in_xmp = xmp.at(i);
    // PDF 2.0 deprecates the Info dictionary apart from its dates: what it still holds
    // is reported, and XMP alone holding a key is as it should be.
    if (pdf2 && !is_date_index(i) && in_info) claims.kept_info_keys.push_back(index);
    // With no packet there is nothing to disagree with. The test stands after the line above so
    // that kept Info keys are still reported.
    if (packet == nullptr) continue;
    // Before PDF 2.0 a key held by just one side is a disagreement. In PDF 2.0 a title in XMP
    // alone is not, a creation date in XMP alone is, and a title in Info alone is listed both here
    // and among the kept keys.
    const bool disagree = (in_info && !in_xmp) || (!in_info && in_xmp && (!pdf2 || is_date_index(i))) ||
                          (in_info && in_xmp && !metadata_values_equal(*in_info, *in_xmp));
    if (disagree) claims.disagreements.push_back(index);
  }

  // Chooses per field, not per source: if XMP leads but has no title, Info's title is used. The
  // spelled-out return type keeps this a reference into `info` or `xmp` instead of a copy.
  auto merged = [&](std::size_t index) -> const std::optional<MetadataValue>& {
    return primary.at(index) ? primary.at(index) : fallback.at(index);
  };
  // The literal indexes 0 to 5 follow the order of kSharedFields: title, author, subject,
  // keywords, creator, producer. Reordering that table would mix up these fields without a build
  // error.
  claims.title = text_of(merged(0));
  if (const auto& author = merged(1))
    if (const auto* list = std::get_if<MetadataValue::List>(&author->value)) claims.author = list->items;
  claims.subject = text_of(merged(2));
  claims.keywords = text_of(merged(3));
  claims.creator = text_of(merged(4));
  claims.producer = text_of(merged(5));
  if (const syntax::PdfDate* date = date_of(merged(kCreationDateIndex))) claims.created = *date;
  if (const syntax::PdfDate* date = date_of(merged(kModDateIndex))) claims.modified = *date;

  // Conformance claims come from the packet whichever source leads; Info has no part in them.
  if (packet != nullptr) {
    if (const auto claim = read_pdfa_claim(packet->properties)) claims.pdfa = pdfa_claim_text(*claim);
    claims.pdfua = read_pdfua_part(packet->properties);
  }
  return claims;
}

// Folds a null object into the empty optional, so callers have one test for "nothing there".
std::expected<std::optional<cos::Resolved>, cos::ReadError> resolve_container(
    const cos::Reader& reader, const syntax::Object& value) {
  OSMIRA_TRY(auto resolved, resolve_lenient(reader, value));
  if (!resolved || (*resolved)->is_null()) return std::nullopt;
  return resolved;
}

// The first intent of subtype GTS_PDFA1 decides, and later ones are not looked at. None means
// there is no such intent, Unknown that its colour could not be told.
std::expected<IntentColour, cos::ReadError> read_output_intent(const cos::Reader& reader) {
  OSMIRA_TRY(const auto root, cos::catalog(reader));
  const syntax::Object* entry = syntax::dict_get(*root, "OutputIntents");
  if (entry == nullptr) return IntentColour::None;
  OSMIRA_TRY(const auto intents, resolve_container(reader, *entry));
  const syntax::Array* array = intents ? (*intents)->as_array() : nullptr;
  if (array == nullptr) return IntentColour::None;
  for (const syntax::Object& element : *array) {
    OSMIRA_TRY(const auto intent, resolve_container(reader, element));
    const syntax::Dictionary* dict = intent ? dict_of(**intent) : nullptr;
    if (dict != nullptr && syntax::dict_get_name(*dict, "S") == "GTS_PDFA1")
      return profile_colour(reader, *dict);
  }
  return IntentColour::None;
}

std::expected<ContentColourTarget, cos::ReadError> read_conformance_context(const cos::Reader& reader) {
  OSMIRA_TRY(const MetadataClaims claims, read_conformance_claims(reader));
  // Without a PDF/A claim the output intent has no say, so it is not even read.
  if (!claims.pdfa) return ContentColourTarget::Unconstrained;
  OSMIRA_TRY(const IntentColour colour, read_output_intent(reader));
  switch (colour) {
    case IntentColour::Rgb:
      return ContentColourTarget::Rgb;
    case IntentColour::Cmyk:
      return ContentColourTarget::Cmyk;
    // Covers Gray, Unknown and None.
    default:
      return ContentColourTarget::Unconstrained;
  }
}

// True only if a parsed packet declares PDF/UA part 1. Another part, no packet or an unreadable
// one gives false without an error.
std::expected<bool, cos::ReadError> document_conformance(const cos::Reader& reader) {
  OSMIRA_TRY(const XmpReading reading, read_xmp_metadata(reader));
  const ParsedPacket* packet = std::get_if<ParsedPacket>(&reading);
  return packet != nullptr && read_pdfua_part(packet->properties) == 1;
}

}  // namespace osmirapdf::model
