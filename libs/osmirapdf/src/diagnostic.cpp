/*
 * Converts a finding into a flat diagnostic record and writes that record as JSON.
 * finding_diagnostic looks up the fixed texts by warning code, then visits the finding's payload
 * to fill in the details. Reader warnings go through WarningDetails, which sets location and data,
 * and the other families go through FindingData, which sets data only. Both visitors write through
 * references into the record being built. The to_json functions then leave out whatever optional
 * part was not set.
 */
#include "osmirapdf/diagnostic.hpp"

#include <string_view>

#include "osmirapdf/error_code.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf {

namespace {

namespace w = cos::warning;
using cos::WarningCode;

// Texts reach the record from documents and fonts; the JSON writer refuses
// ill-formed UTF-8, so they are made well-formed here once.
std::string text(std::string_view bytes) { return syntax::utf8_decode_lossy(bytes); }

// Starts from an explicit array, so an empty list is still written as an array. Order and
// duplicates are kept.
DataValue texts(const std::vector<std::string>& items) {
  DataValue array = DataValue::array();
  for (const std::string& item : items) array.push_back(text(item));
  return array;
}

// Location and data of a reader's warning. The object number, where the kind has
// one, is already in the location.
struct WarningDetails {
  // References into the Diagnostic under construction, which must outlive the visitor. They also
  // let the const call operators write to it.
  DiagnosticLocation& location;
  DiagnosticData& data;

  // Payloads with nothing to add still need an overload, because std::visit must be callable for
  // each alternative. A new payload type that matches no overload fails to compile.
  template <WarningCode C>
  void operator()(const w::Bare<C>&) const {}

  template <WarningCode C>
  void operator()(const w::OfObject<C>& p) const {
    // Decided at compile time: of the codes with this payload, only XobjectCycle repeats the
    // object number in data. For the others it is left to the location.
    if constexpr (C == WarningCode::XobjectCycle) data["object"] = p.object;
  }

  template <WarningCode C>
  void operator()(const w::MaybeObject<C>&) const {}

  template <WarningCode C>
  void operator()(const w::MaybeObjectKey<C>& p) const {
    data["key"] = text(p.key);
  }

  template <WarningCode C>
  void operator()(const w::InContent<C>& p) const {
    // The object number is passed on only to decide whether the stream offset counts as a
    // location; finding_diagnostic has already stored the number itself.
    in_content(p.object, p.stream_offset);
  }

  template <WarningCode C>
  void operator()(const w::OnPage<C>& p) const {
    location.page_index = p.page_index;
  }

  template <WarningCode C>
  void operator()(const w::OnPageLimit<C>& p) const {
    location.page_index = p.page_index;
    data["limit"] = p.limit;
  }

  template <WarningCode C>
  void operator()(const w::OnPageReason<C>& p) const {
    location.page_index = p.page_index;
    data["reason"] = text(p.reason);
  }

  void operator()(const w::XrefstmIgnored& p) const {
    // This goes to location.offset, a different field from the stream_offset that in_content sets.
    location.offset = p.offset;
    data["offset"] = p.offset;
  }

  void operator()(const w::StaleGeneration& p) const { data["generation"] = p.generation; }

  void operator()(const w::PageCountMismatch& p) const {
    data["declared"] = p.declared;
    data["walked"] = p.walked;
  }

  void operator()(const w::InvalidBox& p) const {
    location.page_index = p.page_index;
    data["key"] = text(p.key);
  }

  void operator()(const w::InvalidRotate& p) const { location.page_index = p.page_index; }

  void operator()(const w::XmpInvalid& p) const {
    data["reason"] = text(p.reason);
    // Without a known offset the key is left out rather than written as null or zero. The location
    // is not touched in either case.
    if (p.offset) data["offset"] = *p.offset;
  }

  void operator()(const w::XmpRepaired& p) const { data["reason"] = text(p.reason); }

  void operator()(const w::InvalidPageLabel& p) const {
    // A negative start names no page, and the cast would turn -1 into 18446744073709551615. The
    // page index is therefore left unset, while data keeps the signed value as it was found.
    if (p.start >= 0) location.page_index = static_cast<std::uint64_t>(p.start);
    data["start"] = p.start;
  }

  void operator()(const w::ContentResourceMissing& p) const {
    in_content(p.object, p.stream_offset);
    data["category"] = text(p.category);
  }

  void operator()(const w::ExtractUntaggedContent& p) const {
    location.page_index = p.page_index;
    data["chars"] = p.chars;
  }

  void operator()(const w::ExtractNeedsOcr& p) const {
    location.page_index = p.page_index;
    data["status"] = text(p.status);
  }

  // The stream offset locates the finding only within a stream that is an
  // object; content that is not one (an appearance string, say) has no location.
  void in_content(std::optional<std::uint32_t> object, std::uint64_t stream_offset) const {
    if (object) location.stream_offset = stream_offset;
    // Written in both cases, so the offset is not lost when there is no object. With no object and
    // an offset of 40, the location stays empty and data holds 40.
    data["offset"] = stream_offset;
  }
};

// Data of the other families' findings; their location is always empty.
struct FindingData {
  // Reference into the record being built. As with WarningDetails, each finding type needs a
  // matching overload, even an empty one, or the visit does not compile.
  DiagnosticData& data;

  void operator()(const finding::TounicodeConflict& f) const {
    data["font"] = text(f.font);
    data["gid"] = f.gid;
    data["kept"] = text(f.kept);
    data["dropped"] = text(f.dropped);
  }
  void operator()(const finding::WholeFontRebuilt& f) const { data["font"] = text(f.font); }

  void operator()(const finding::CoveredText& f) const {
    data["chars"] = f.chars;
    data["regions"] = f.regions;
  }
  void operator()(const finding::RedactionNotApplied& f) const {
    data["annotations"] = f.annotations;
  }
  void operator()(const finding::TextInEarlierRevision& f) const {
    data["revision"] = f.revision;
    data["words"] = f.words;
    data["pages"] = f.pages;
  }

  void operator()(const finding::PdfaOneAuthor& f) const { data["authors"] = f.authors; }
  void operator()(const finding::PdfaInfoMismatch& f) const {
    DataValue keys = DataValue::array();
    // The names come from metadata_field_name and not from the document, so they skip the text()
    // step that payload strings go through.
    for (MetadataField key : f.keys) keys.push_back(metadata_field_name(key));
    data["keys"] = std::move(keys);
  }
  void operator()(const finding::FieldLabelMissing& f) const { data["fields"] = texts(f.fields); }
  template <ConformanceKind K>
  void operator()(const finding::ConformanceBare<K>&) const {}
  template <ConformanceKind K>
  void operator()(const finding::ConformanceAnnotations<K>& f) const {
    data["annotations"] = texts(f.annotations);
  }
  template <ConformanceKind K>
  void operator()(const finding::ConformanceAnnotationsPages<K>& f) const {
    // Two separate arrays: the annotations are not paired with their pages here.
    data["annotations"] = texts(f.annotations);
    data["pages"] = texts(f.pages);
  }
  template <ConformanceKind K>
  void operator()(const finding::ConformancePages<K>& f) const {
    data["pages"] = texts(f.pages);
  }
  template <ConformanceKind K>
  void operator()(const finding::ConformanceAttachments<K>& f) const {
    data["attachments"] = texts(f.attachments);
  }

  template <EditConsequenceKind K>
  void operator()(const finding::EditAnnotations<K>& f) const {
    data["annotations"] = texts(f.annotations);
  }
  void operator()(const finding::AttachmentStillHeld& f) const {
    DataValue items = DataValue::array();
    for (const auto& held : f.attachments) {
      // One object per entry keeps an attachment together with the annotation that goes with it,
      // which two parallel arrays would not. The names and scripts below are built the same way.
      items.push_back({{"attachment", text(held.attachment)}, {"annotation", text(held.annotation)}});
    }
    data["attachments"] = std::move(items);
  }
  void operator()(const finding::XfaRemoved&) const {}
  void operator()(const finding::FieldNameStillUsed& f) const {
    DataValue items = DataValue::array();
    for (const auto& used : f.names) {
      items.push_back({{"name", text(used.name)}, {"holder", text(used.holder)}});
    }
    data["names"] = std::move(items);
  }
  void operator()(const finding::FieldScriptReplaced& f) const {
    DataValue items = DataValue::array();
    for (const auto& script : f.scripts) {
      items.push_back({{"field", text(script.field)}, {"trigger", text(script.trigger)}});
    }
    data["scripts"] = std::move(items);
  }
};

}  // namespace

// The warning code alone decides name, kind, message, hint and documentation address. The payload
// adds only location and data, so two findings with the same code differ only in those two.
Diagnostic finding_diagnostic(const Finding& finding) {
  const WarningCode code = finding_code(finding);
  const std::string_view name = cos::warning_code_text(code);
  const std::string_view hint = cos::warning_hint(code);

  Diagnostic d;
  d.code = std::string(name);
  d.kind = std::string(cos::finding_kind_name(cos::warning_kind(code)));
  d.message = std::string(cos::warning_message(code));
  // A hint with a placeholder needs values this record does not carry.
  if (hint.find('{') == std::string_view::npos) d.hint = std::string(hint);
  d.docs_url = documentation_address(name);

  if (const auto* warning = std::get_if<cos::Warning>(&finding)) {
    // Set before the visit for all reader warnings alike. The WarningDetails overloads rely on
    // this and never set location.object themselves.
    d.location.object = cos::warning_object(*warning);
    std::visit(WarningDetails{d.location, d.data}, warning->payload());
    return d;
  }
  // Two visits: the outer one picks the family, the inner one the finding within it. The lambda is
  // also instantiated for cos::Warning, although that case has returned above, so the if constexpr
  // is needed to keep FindingData from being compiled against warning payloads.
  std::visit(
      [&d](const auto& family) {
        if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(family)>, cos::Warning>) {
          std::visit(FindingData{d.data}, family);
        }
      },
      finding);
  return d;
}

void to_json(nlohmann::json& out, const DiagnosticLocation& location) {
  // Begins as an empty object, so a location with nothing set becomes {} and not null. The tests
  // below ask whether a value is present, so page index 0 or offset 0 is still written.
  out = nlohmann::json::object();
  if (location.id) out["id"] = *location.id;
  if (location.object) out["object"] = *location.object;
  if (location.offset) out["offset"] = *location.offset;
  if (location.page_index) out["pageIndex"] = *location.page_index;
  if (location.stream_offset) out["streamOffset"] = *location.stream_offset;
}

// code, kind, message and docsUrl are written each time. A reader of the JSON must expect hint,
// didYouMean, location and data to be absent, since they appear only when they hold something.
void to_json(nlohmann::json& out, const Diagnostic& diagnostic) {
  out = nlohmann::json::object();
  out["code"] = diagnostic.code;
  out["kind"] = diagnostic.kind;
  out["message"] = diagnostic.message;
  if (diagnostic.hint) out["hint"] = *diagnostic.hint;
  if (!diagnostic.did_you_mean.empty()) out["didYouMean"] = diagnostic.did_you_mean;
  // The assignment uses the to_json overload for DiagnosticLocation above, found through its
  // namespace.
  if (!diagnostic.location.empty()) out["location"] = diagnostic.location;
  if (!diagnostic.data.empty()) out["data"] = diagnostic.data;
  out["docsUrl"] = diagnostic.docs_url;
}

}  // namespace osmirapdf
