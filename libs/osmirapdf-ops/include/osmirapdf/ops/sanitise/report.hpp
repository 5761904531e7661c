#pragma once

// What one strip or sanitise operation removed, by category, what hidden content it
// had to leave and what the user must be told. The desktop program reads it as JSON,
// so the key order of each record is the order of its table, and an absent member is
// left out rather than written as null.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/ops/sanitise/category.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

inline constexpr std::string_view kSanitiseSchema = "osmirapdf.sanitise/1";

// Every category, in the order that is also the report's sort order.
inline constexpr std::array kEveryCategory{SanitiseCategory::History,     SanitiseCategory::Metadata,
                                           SanitiseCategory::Attachments, SanitiseCategory::ActiveContent,
                                           SanitiseCategory::Annotations, SanitiseCategory::HiddenContent};

enum class SanitiseItemKind : std::uint8_t {
  Info,
  Xmp,
  MetadataStream,
  PieceInfo,
  Thumbnail,
  LastModified,
  Annotation,
  EmbeddedFile,
  AssociatedFiles,
  Collection,
  Action,
  Trigger,
  Script,
  ExternalReference,
  Xfa,
  XfaPacket,
  Revision,
  UnreferencedObject,
  TrailerEntry,
  LayerContent,
  OffPageContent,
  HiddenText,
  OptionalContentGroup,
  AlternateText,
};

constexpr auto json_enum(json::Tag<SanitiseItemKind>) {
  using enum SanitiseItemKind;
  return json::plain_enum<SanitiseItemKind>({
      {"info", Info},
      {"xmp", Xmp},
      {"metadata-stream", MetadataStream},
      {"piece-info", PieceInfo},
      {"thumbnail", Thumbnail},
      {"last-modified", LastModified},
      {"annotation", Annotation},
      {"embedded-file", EmbeddedFile},
      {"associated-files", AssociatedFiles},
      {"collection", Collection},
      {"action", Action},
      {"trigger", Trigger},
      {"script", Script},
      {"external-reference", ExternalReference},
      {"xfa", Xfa},
      {"xfa-packet", XfaPacket},
      {"revision", Revision},
      {"unreferenced-object", UnreferencedObject},
      {"trailer-entry", TrailerEntry},
      {"layer-content", LayerContent},
      {"off-page-content", OffPageContent},
      {"hidden-text", HiddenText},
      {"optional-content-group", OptionalContentGroup},
      {"alternate-text", AlternateText},
  });
}

// One removed thing. `object` is its own number when it was an indirect object,
// `holder` the dictionary that held it, `index` a page or revision position.
struct SanitiseItem {
  SanitiseItemKind kind = SanitiseItemKind::Info;
  std::optional<std::uint32_t> object;
  std::optional<std::uint32_t> holder;
  std::optional<std::uint32_t> index;
  std::optional<std::string> subtype;
  std::optional<std::string> trigger;
  friend bool operator==(const SanitiseItem&, const SanitiseItem&) = default;
};

constexpr auto json_record(json::Tag<SanitiseItem>) {
  return json::record<SanitiseItem>(
      "SanitiseItem", {}, json::required("kind", &SanitiseItem::kind), json::omittable("object", &SanitiseItem::object),
      json::omittable("holder", &SanitiseItem::holder), json::omittable("index", &SanitiseItem::index),
      json::omittable("subtype", &SanitiseItem::subtype), json::omittable("trigger", &SanitiseItem::trigger));
}

enum class HiddenKeptKind : std::uint8_t {
  InvisibleText,
  ClippedText,
  RedactionMark,
  HiddenTextInForm,
  UndecidedLayer,
  LayerInUse,
  NotRemovable,
  UnreadableContent,
  FormField,
  CoveredByAnnotation,
  NearPageEdge,
  BlendedText,
  AlternateTextKept,
};

constexpr auto json_enum(json::Tag<HiddenKeptKind>) {
  using enum HiddenKeptKind;
  return json::plain_enum<HiddenKeptKind>({
      {"invisible-text", InvisibleText},
      {"clipped-text", ClippedText},
      {"redaction-mark", RedactionMark},
      {"hidden-text-in-form", HiddenTextInForm},
      {"undecided-layer", UndecidedLayer},
      {"layer-in-use", LayerInUse},
      {"not-removable", NotRemovable},
      {"unreadable-content", UnreadableContent},
      {"form-field", FormField},
      {"covered-by-annotation", CoveredByAnnotation},
      {"near-page-edge", NearPageEdge},
      {"blended-text", BlendedText},
      {"alternate-text-kept", AlternateTextKept},
  });
}

// One kind of hidden content that stayed, on one page or in one object.
struct HiddenKept {
  HiddenKeptKind kind = HiddenKeptKind::InvisibleText;
  std::optional<std::uint32_t> object;
  std::optional<std::uint32_t> index;
  std::uint32_t count = 0;
  friend bool operator==(const HiddenKept&, const HiddenKept&) = default;
};

constexpr auto json_record(json::Tag<HiddenKept>) {
  return json::record<HiddenKept>(
      "HiddenKept", {}, json::required("kind", &HiddenKept::kind), json::omittable("object", &HiddenKept::object),
      json::omittable("index", &HiddenKept::index), json::required("count", &HiddenKept::count));
}

struct XfaOnlyContentRemoved : json::UnitVariant {};

// The form fields and widgets that lost their format and keystroke scripts.
struct FieldFormattingRemoved {
  std::vector<std::uint32_t> fields;
  friend bool operator==(const FieldFormattingRemoved&, const FieldFormattingRemoved&) = default;
};
constexpr auto json_record(json::Tag<FieldFormattingRemoved>) {
  return json::record<FieldFormattingRemoved>("SanitiseWarning::FieldFormattingRemoved", {.variant = true},
                                              json::required("fields", &FieldFormattingRemoved::fields));
}

// The redaction marks that stayed, which were never applied.
struct RedactionMarksKept {
  std::vector<std::uint32_t> annotations;
  friend bool operator==(const RedactionMarksKept&, const RedactionMarksKept&) = default;
};
constexpr auto json_record(json::Tag<RedactionMarksKept>) {
  return json::record<RedactionMarksKept>("SanitiseWarning::RedactionMarksKept", {.variant = true},
                                          json::required("annotations", &RedactionMarksKept::annotations));
}

// Kept for readers of the format; nothing raises it, since page content can be edited.
struct HiddenContentKept : json::UnitVariant {};

// The packet that carried a conformance claim went; each part only where claimed.
struct ConformanceClaimRemoved {
  std::optional<std::uint8_t> pdfa;
  std::optional<std::uint8_t> pdfua;
  friend bool operator==(const ConformanceClaimRemoved&, const ConformanceClaimRemoved&) = default;
};
constexpr auto json_record(json::Tag<ConformanceClaimRemoved>) {
  return json::record<ConformanceClaimRemoved>("SanitiseWarning::ConformanceClaimRemoved", {.variant = true},
                                               json::omittable("pdfa", &ConformanceClaimRemoved::pdfa),
                                               json::omittable("pdfua", &ConformanceClaimRemoved::pdfua));
}

// Equal warnings are the same code with the same data, which is what the merge of a
// batch's reports skips.
using SanitiseWarning = std::variant<XfaOnlyContentRemoved, FieldFormattingRemoved, RedactionMarksKept,
                                     HiddenContentKept, ConformanceClaimRemoved>;
constexpr auto json_enum(json::Tag<SanitiseWarning>) {
  return json::internally_tagged<SanitiseWarning>(
      "SanitiseWarning", "code",
      {"xfa-only-content-removed", "field-formatting-removed", "redaction-marks-kept", "hidden-content-kept",
       "conformance-claim-removed"});
}

struct SanitiseReport {
  std::string schema{kSanitiseSchema};
  std::vector<SanitiseCategory> categories;  // ascending, once each, history always
  std::vector<SanitiseCategory> kept;        // the complement, ascending
  std::vector<SanitiseItem> metadata;
  std::vector<SanitiseItem> annotations;
  std::vector<SanitiseItem> attachments;
  std::vector<SanitiseItem> active_content;
  std::vector<SanitiseItem> hidden_content;
  std::vector<HiddenKept> hidden_kept;
  std::vector<SanitiseItem> history;
  std::vector<SanitiseWarning> warnings;
  friend bool operator==(const SanitiseReport&, const SanitiseReport&) = default;
};

constexpr auto json_record(json::Tag<SanitiseReport>) {
  return json::record<SanitiseReport>(
      "SanitiseReport", {}, json::required("schema", &SanitiseReport::schema),
      json::required("categories", &SanitiseReport::categories), json::required("kept", &SanitiseReport::kept),
      json::required("metadata", &SanitiseReport::metadata),
      json::required("annotations", &SanitiseReport::annotations),
      json::required("attachments", &SanitiseReport::attachments),
      json::required("activeContent", &SanitiseReport::active_content),
      json::required("hiddenContent", &SanitiseReport::hidden_content),
      json::required("hiddenKept", &SanitiseReport::hidden_kept), json::required("history", &SanitiseReport::history),
      json::required("warnings", &SanitiseReport::warnings));
}

// The empty report of an operation over these categories: history added, repeats
// dropped, both lists ascending. The session's sanitise preview makes its empty
// report with this too.
SanitiseReport new_sanitise_report(std::span<const SanitiseCategory> categories);

// Whether the report's categories hold this one.
bool covers(const SanitiseReport& report, SanitiseCategory category);

// The trailer keys every strip keeps: the file's own structure, compared as exact
// bytes.
inline constexpr std::array<std::string_view, 13> kTrailerKeysKept{"Root",   "Info",        "Encrypt", "ID", "Size",
                                                                   "Prev",   "XRefStm",     "Type",    "W",  "Index",
                                                                   "Filter", "DecodeParms", "Length"};

// The trailer's other entries, in dictionary order.
std::vector<const syntax::DictEntry*> removable_trailer_entries(const syntax::Dictionary& trailer);

// Folds the entries appended from `mark` on into those before it: an entry whose
// kind, object and index stand already raises that one's count to the larger of the
// two, and the earlier entries keep their order.
void merge_hidden_kept(std::vector<HiddenKept>& list, std::size_t mark);

// One "alternate-text-kept" entry for each object, in order.
void push_alternate_text_kept(std::vector<HiddenKept>& list, std::span<const std::uint32_t> objects);

// A batch's later report merged into the earlier one: categories united, the removal
// lists appended, the hidden content kept replaced by a later hidden-content pass,
// and history items and warnings added unless an equal one stands.
void merge_sanitise_report(SanitiseReport& into, const SanitiseReport& from);

// The report as the JSON text the edit answer carries.
std::string write_sanitise_report_json(const SanitiseReport& report);

// The key and a list of removed items, into an object the writer has open.
void write_findings_json(json::Writer& writer, std::string_view key, const std::vector<SanitiseItem>& items);

}  // namespace osmirapdf::ops
