/*
 * Gathers what is told about an open document, in two separate answers. The first fills one record
 * from the Info dictionary, the XMP packet, a scan of the document, its fonts, its encryption and
 * the save analysis. The second writes a JSON object with the metadata claims, the XMP status and
 * any page labels. Both stop at the first source that fails and return its error code, so no
 * partial answer gets out.
 */
#include "session/describe_side.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/queries/json_answers.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/date_entries.hpp"
#include "osmirapdf/model/document_scan.hpp"
#include "osmirapdf/model/fonts.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/save/document_view.hpp"
#include "osmirapdf/save/save_analysis.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/syntax/date.hpp"

namespace osmirapdf::engine::session {

namespace {

std::unexpected<ErrorCode> failed_with(const DocumentError& error) { return std::unexpected(error_code(error)); }

// Narrows a count without wrapping: 5,000,000,000 becomes 4,294,967,295, not a small wrong number.
// The comparison is made in 64 bits.
template <class Count>
std::uint32_t saturated_count(Count count) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// None when the document has no security handler.
std::optional<DocumentEncryption> encryption_of(const cos::Reader& reader) {
  const auto& security = reader.security();
  if (!security) return std::nullopt;
  DocumentEncryption encryption;
  encryption.revision = security->r;
  encryption.key_bits = security->key_bits;
  // The streams' method: what the content is kept under.
  encryption.cipher = cipher_name(security->stream_method);
  // The revision is passed along with the permission bits, since the granted permissions are
  // worked out from both.
  encryption.permissions = records::permissions_granted(security->p, security->r);
  return encryption;
}

// The Info dictionary's texts and dates; each absent without the dictionary or the
// entry.
Coded<void> read_info_entries(const cos::Reader& reader, DocumentInfo& info) {
  // Three outcomes: an error, no dictionary, or a dictionary. A missing one is a success that
  // leaves the fields unset.
  auto found = model::read_info_dict(reader);
  if (!found) return failed_with(found.error());
  if (!*found) return {};
  const syntax::Dictionary& dict = *(*found)->dict;
  // Pairs each key with the record member it fills, so that one loop serves them all; a further
  // text entry needs just another row.
  static constexpr std::pair<std::string_view, std::optional<std::string> DocumentInfo::*> kTexts[] = {
      {"Title", &DocumentInfo::title},       {"Author", &DocumentInfo::author},
      {"Subject", &DocumentInfo::subject},   {"Keywords", &DocumentInfo::keywords},
      {"Creator", &DocumentInfo::creator},   {"Producer", &DocumentInfo::producer},
  };
  for (const auto& [key, member] : kTexts) {
    auto text = model::entry_text(reader, dict, key);
    if (!text) return failed_with(text.error());
    // An absent entry comes back as an empty optional and is stored as such. If a later entry
    // fails, the record stays half filled, and the caller drops it.
    info.*member = std::move(*text);
  }
  static constexpr std::pair<std::string_view, std::optional<std::string> DocumentInfo::*> kDates[] = {
      {"CreationDate", &DocumentInfo::created},
      {"ModDate", &DocumentInfo::modified},
  };
  for (const auto& [key, member] : kDates) {
    // The dictionary's object number goes along with the key.
    auto entry = model::read_date_entry(reader, dict, (*found)->number, key);
    if (!entry) return failed_with(entry.error());
    // Without a date entry the member keeps its unset state.
    if (*entry) info.*member = date_text((*entry)->date);
  }
  return {};
}

// An action's kind is a variant; when it holds something other than a standard action the pointer
// is null and the answer is no.
bool runs_javascript(const model::ActionFinding& action) {
  const auto* standard = std::get_if<model::StandardAction>(&action.kind);
  return standard != nullptr && *standard == model::StandardAction::JavaScript;
}

// An absent text leaves its key out altogether; no null or empty string is written.
void write_text_if_any(json::Writer& out, std::string_view key, const std::optional<std::string>& text) {
  if (text) write_json_str_field(out, key, *text);
}

void write_date_if_any(json::Writer& out, std::string_view key, const std::optional<syntax::PdfDate>& date) {
  if (date) write_json_str_field(out, key, syntax::fmt_pdf_date(*date));
}

// The indices are cast straight to InfoKey with no range check, so the model's numbering of the
// keys must stay in step with that enumeration.
void write_key_list(json::Writer& out, std::string_view key, const std::vector<std::uint8_t>& indices) {
  std::vector<InfoKey> fields;
  fields.reserve(indices.size());
  for (const std::uint8_t index : indices) fields.push_back(static_cast<InfoKey>(index));
  write_info_key_list_field(out, key, fields);
}

// Writes the "metadata" member into an object the caller has already begun. Most absent values are
// left out, but "authors", "source", "packet" and the two key lists are always written.
void write_metadata(json::Writer& out, const model::MetadataClaims& claims) {
  begin_json_key(out, "metadata");
  out.begin_object();
  write_text_if_any(out, "title", claims.title);
  begin_json_key(out, "authors");
  // No author claim gives an empty list, so a reader of the answer finds "authors" in either case.
  write_json_str_list(out, claims.author ? std::span<const std::string>(*claims.author)
                                         : std::span<const std::string>());
  write_text_if_any(out, "subject", claims.subject);
  write_text_if_any(out, "keywords", claims.keywords);
  write_text_if_any(out, "creator", claims.creator);
  write_text_if_any(out, "producer", claims.producer);
  write_date_if_any(out, "created", claims.created);
  write_date_if_any(out, "modified", claims.modified);
  write_json_str_field(out, "source", claims.xmp_preferred ? "xmp" : "info");
  write_key_list(out, "disagreements", claims.disagreements);
  // Another cast by value: the two status enumerations must number their states alike.
  write_metadata_status_field(out, "packet", static_cast<MetadataStatus>(claims.xmp));
  write_text_if_any(out, "pdfa", claims.pdfa);
  if (claims.pdfua) {
    begin_json_key(out, "pdfua");
    out.number(std::uint64_t{*claims.pdfua});
  }
  write_key_list(out, "keptInfoKeys", claims.kept_info_keys);
  out.end_object();
}

// A page without a label shows its number, counted from 1.
void write_labels(json::Writer& out, const model::PageSummaryList& pages) {
  // One label anywhere is enough to write the whole list, with an entry for every page so that
  // positions match page order. Three pages with only the first labelled "i" give "i", "2", "3";
  // with no label at all the member is left out.
  const bool labelled = std::ranges::any_of(pages.pages, [](const auto& page) { return page.label.has_value(); });
  if (!labelled) return;
  begin_json_key(out, "labels");
  out.begin_array();
  for (std::size_t i = 0; i < pages.pages.size(); ++i) {
    const auto& label = pages.pages[i].label;
    out.string(label ? *label : std::to_string(i + 1));
  }
  out.end_array();
}

}  // namespace

// Reads its sources one after another, and the record is returned only once all have succeeded.
// The code returned is therefore that of the first failing source in this order.
Coded<DocumentInfo> document_info(const Document& document) {
  const cos::Reader& reader = document.reader();
  DocumentInfo info;
  if (auto read = read_info_entries(reader, info); !read) return std::unexpected(read.error());

  auto xmp = read_xmp_status(document);
  if (!xmp) return failed_with(xmp.error());
  info.xmp = std::move(xmp->text);
  auto version = document_version(document);
  if (!version) return failed_with(version.error());
  info.version = std::move(*version);
  auto pages = document.page_count();
  if (!pages) return failed_with(pages.error());
  info.page_count = *pages;
  // The length of the source the reader works on, which need not include edits not yet saved.
  info.file_size = reader.source()->source().length();

  // One scan answers four questions: linearisation, JavaScript, attachments and form fields.
  auto scan = model::scan_document(reader);
  if (!scan) return failed_with(scan.error());
  info.linearized = scan->linearization.has_value();
  // One JavaScript action among those found is enough.
  info.contains.javascript = std::ranges::any_of(scan->actions, runs_javascript);
  info.contains.attachments = saturated_count(scan->embedded_files.size());
  info.contains.forms = !scan->fields.empty();

  auto tagged = model::read_mark_info(reader);
  if (!tagged) return failed_with(tagged.error());
  info.tagged = *tagged;
  info.encryption = encryption_of(reader);

  auto fonts = model::shown_fonts(reader);
  if (!fonts) return failed_with(fonts.error());
  info.fonts.reserve(fonts->size());
  // The font list is local and not used again, so its strings are moved out instead of copied.
  for (model::FontRecord& font : *fonts) {
    info.fonts.push_back(DocumentFont{std::move(font.name), std::move(font.subtype), font.embedded, font.subset});
  }

  // Signatures are counted from the analysis a save would start from; no save is made here.
  auto analysis = save::analyse_save(save::view_of(document), save::analysis_input_for(document));
  if (!analysis) return failed_with(analysis.error());
  info.signatures = saturated_count(analysis->signatures.size());
  return info;
}

// All reads that can fail come before the writer is created, so an error never leaves a
// half-written object behind.
Coded<std::string> description_members(const Document& document) {
  auto claims = model::read_conformance_claims(document.reader());
  if (!claims) return failed_with(claims.error());
  auto xmp = read_xmp_status(document);
  if (!xmp) return failed_with(xmp.error());
  auto listing = document.pages();
  if (!listing) return failed_with(listing.error());

  json::Writer out;
  out.begin_object();
  write_metadata(out, *claims);
  begin_json_key(out, "xmp");
  write_xmp_status_json(out, *xmp);
  // The page listing may offer no summaries; the labels are then left out, just as when no page
  // has one.
  if (const model::PageSummaryList* pages = model::page_summaries(*listing)) write_labels(out, *pages);
  out.end_object();
  return std::move(out).take();
}

}  // namespace osmirapdf::engine::session
