#pragma once

// Findings shown to the user: a reader's `Warning`, or the finding record of one
// of four other families (font embedding, hidden text, conformance, the
// consequences of edits). Every kind has a kebab-case name that is also the text
// of its warning code.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/cos/warning.hpp"

namespace osmirapdf {

// Each family's kinds in their listed order; a family's variant below has its
// alternatives in the same order.
enum class FontEmbeddingKind : std::uint8_t { TounicodeConflict, WholeFontRebuilt };

enum class HiddenTextKind : std::uint8_t { CoveredText, RedactionNotApplied, TextInEarlierRevision };

enum class ConformanceKind : std::uint8_t {
  PdfaOneAuthor,
  PdfuaTitleMissing,
  PdfaInfoMismatch,
  DuplicateTagsIncomplete,
  ImportedTagsDropped,
  ImportedPdfaUnchecked,
  ImportedPdfuaUnchecked,
  AnnotWithoutContents,
  AnnotNotTagged,
  FieldLabelMissing,
  PdfaAnnotFlags,
  PdfaTransparency,
  PdfaFontNotEmbedded,
  FlattenUntagged,
  FigureWithoutAlt,
  ContentTagsBroken,
  PdfaAttachmentForbidden,
  PdfaAttachmentIncomplete,
  PdfaColorSpace,
  PdfaOptionalContent,
};

enum class EditConsequenceKind : std::uint8_t {
  RichTextSimplified,
  FlattenNoAppearance,
  AttachmentStillHeld,
  XfaRemoved,
  FieldNameStillUsed,
  FieldScriptReplaced,
};

inline constexpr std::size_t font_embedding_kind_count = 2;
inline constexpr std::size_t hidden_text_kind_count = 3;
inline constexpr std::size_t conformance_kind_count = 20;
inline constexpr std::size_t edit_consequence_kind_count = 6;

// The kind's kebab-case name, for example "covered-text".
std::string_view kind_name(FontEmbeddingKind kind);
std::string_view kind_name(HiddenTextKind kind);
std::string_view kind_name(ConformanceKind kind);
std::string_view kind_name(EditConsequenceKind kind);

// A metadata field that the Info dictionary and the XMP packet disagree on.
enum class MetadataField : std::uint8_t {
  Title,
  Authors,
  Subject,
  Keywords,
  Creator,
  Producer,
  Created,
  Modified,
};

// "title", "authors", ...
std::string_view metadata_field_name(MetadataField field);

namespace finding {

// Font embedding.

struct TounicodeConflict {
  static constexpr FontEmbeddingKind kind = FontEmbeddingKind::TounicodeConflict;
  std::string font;
  std::uint16_t gid = 0;
  std::string kept;     // the text the glyph keeps
  std::string dropped;  // the text it could not also map to
};

struct WholeFontRebuilt {
  static constexpr FontEmbeddingKind kind = FontEmbeddingKind::WholeFontRebuilt;
  std::string font;
};

// Hidden text.

struct CoveredText {
  static constexpr HiddenTextKind kind = HiddenTextKind::CoveredText;
  std::uint64_t chars = 0;    // covered characters
  std::uint64_t regions = 0;  // covering regions
};

struct RedactionNotApplied {
  static constexpr HiddenTextKind kind = HiddenTextKind::RedactionNotApplied;
  std::uint64_t annotations = 0;  // unapplied redaction marks
};

struct TextInEarlierRevision {
  static constexpr HiddenTextKind kind = HiddenTextKind::TextInEarlierRevision;
  std::uint64_t revision = 0;
  std::uint64_t words = 0;  // words found only in that revision
  std::vector<std::uint64_t> pages;
};

// Conformance. The lists hold the identifiers of what the finding names, in the
// finding's order.

template <ConformanceKind K>
struct ConformanceBare {
  static constexpr ConformanceKind kind = K;
};

template <ConformanceKind K>
struct ConformanceAnnotations {
  static constexpr ConformanceKind kind = K;
  std::vector<std::string> annotations;
};

template <ConformanceKind K>
struct ConformanceAnnotationsPages {
  static constexpr ConformanceKind kind = K;
  std::vector<std::string> annotations;
  std::vector<std::string> pages;
};

template <ConformanceKind K>
struct ConformancePages {
  static constexpr ConformanceKind kind = K;
  std::vector<std::string> pages;
};

template <ConformanceKind K>
struct ConformanceAttachments {
  static constexpr ConformanceKind kind = K;
  std::vector<std::string> attachments;
};

struct PdfaOneAuthor {
  static constexpr ConformanceKind kind = ConformanceKind::PdfaOneAuthor;
  std::uint64_t authors = 0;  // authors listed
};

struct PdfaInfoMismatch {
  static constexpr ConformanceKind kind = ConformanceKind::PdfaInfoMismatch;
  std::vector<MetadataField> keys;  // the fields that differ
};

struct FieldLabelMissing {
  static constexpr ConformanceKind kind = ConformanceKind::FieldLabelMissing;
  std::vector<std::string> fields;
};

using PdfuaTitleMissing = ConformanceBare<ConformanceKind::PdfuaTitleMissing>;
using DuplicateTagsIncomplete = ConformanceBare<ConformanceKind::DuplicateTagsIncomplete>;
using ImportedTagsDropped = ConformanceBare<ConformanceKind::ImportedTagsDropped>;
using ImportedPdfaUnchecked = ConformanceBare<ConformanceKind::ImportedPdfaUnchecked>;
using ImportedPdfuaUnchecked = ConformanceBare<ConformanceKind::ImportedPdfuaUnchecked>;
using AnnotWithoutContents = ConformanceAnnotations<ConformanceKind::AnnotWithoutContents>;
using AnnotNotTagged = ConformanceAnnotations<ConformanceKind::AnnotNotTagged>;
using PdfaAnnotFlags = ConformanceAnnotations<ConformanceKind::PdfaAnnotFlags>;
using PdfaTransparency = ConformanceAnnotationsPages<ConformanceKind::PdfaTransparency>;
using PdfaFontNotEmbedded = ConformanceAnnotationsPages<ConformanceKind::PdfaFontNotEmbedded>;
using FlattenUntagged = ConformanceAnnotations<ConformanceKind::FlattenUntagged>;
using FigureWithoutAlt = ConformancePages<ConformanceKind::FigureWithoutAlt>;
using ContentTagsBroken = ConformancePages<ConformanceKind::ContentTagsBroken>;
using PdfaAttachmentForbidden = ConformanceAttachments<ConformanceKind::PdfaAttachmentForbidden>;
using PdfaAttachmentIncomplete = ConformanceAttachments<ConformanceKind::PdfaAttachmentIncomplete>;
using PdfaColorSpace = ConformanceAnnotationsPages<ConformanceKind::PdfaColorSpace>;
using PdfaOptionalContent = ConformancePages<ConformanceKind::PdfaOptionalContent>;

// Consequences of edits.

template <EditConsequenceKind K>
struct EditAnnotations {
  static constexpr EditConsequenceKind kind = K;
  std::vector<std::string> annotations;
};

using RichTextSimplified = EditAnnotations<EditConsequenceKind::RichTextSimplified>;
using FlattenNoAppearance = EditAnnotations<EditConsequenceKind::FlattenNoAppearance>;

struct HeldAttachment {
  std::string attachment;
  std::string annotation;  // the file attachment annotation that holds it
};

struct AttachmentStillHeld {
  static constexpr EditConsequenceKind kind = EditConsequenceKind::AttachmentStillHeld;
  std::vector<HeldAttachment> attachments;
};

struct XfaRemoved {
  static constexpr EditConsequenceKind kind = EditConsequenceKind::XfaRemoved;
};

struct NameStillUsed {
  std::string name;
  std::string holder;  // what still names it
};

struct FieldNameStillUsed {
  static constexpr EditConsequenceKind kind = EditConsequenceKind::FieldNameStillUsed;
  std::vector<NameStillUsed> names;
};

struct ReplacedScript {
  std::string field;
  std::string trigger;
};

struct FieldScriptReplaced {
  static constexpr EditConsequenceKind kind = EditConsequenceKind::FieldScriptReplaced;
  std::vector<ReplacedScript> scripts;
};

}  // namespace finding

using FontEmbeddingFinding = std::variant<finding::TounicodeConflict, finding::WholeFontRebuilt>;

using HiddenTextFinding = std::variant<finding::CoveredText, finding::RedactionNotApplied,
                                       finding::TextInEarlierRevision>;

using ConformanceFinding = std::variant<
    finding::PdfaOneAuthor, finding::PdfuaTitleMissing, finding::PdfaInfoMismatch,
    finding::DuplicateTagsIncomplete, finding::ImportedTagsDropped,
    finding::ImportedPdfaUnchecked, finding::ImportedPdfuaUnchecked,
    finding::AnnotWithoutContents, finding::AnnotNotTagged, finding::FieldLabelMissing,
    finding::PdfaAnnotFlags, finding::PdfaTransparency, finding::PdfaFontNotEmbedded,
    finding::FlattenUntagged, finding::FigureWithoutAlt, finding::ContentTagsBroken,
    finding::PdfaAttachmentForbidden, finding::PdfaAttachmentIncomplete,
    finding::PdfaColorSpace, finding::PdfaOptionalContent>;

using EditConsequenceFinding =
    std::variant<finding::RichTextSimplified, finding::FlattenNoAppearance,
                 finding::AttachmentStillHeld, finding::XfaRemoved,
                 finding::FieldNameStillUsed, finding::FieldScriptReplaced>;

// One finding of any family. A payload converts to it directly, for example
// `Finding{finding::CoveredText{...}}` or `Finding{cos::Warning{...}}`.
using Finding = std::variant<cos::Warning, FontEmbeddingFinding, HiddenTextFinding,
                             ConformanceFinding, EditConsequenceFinding>;

// The name of the finding's kind.
std::string_view finding_name(const Finding& finding);

// The warning code a finding is shown under: the code whose text is the kind's
// name, or invalid-entry for a name the code list does not know.
cos::WarningCode finding_code(const Finding& finding);

}  // namespace osmirapdf
