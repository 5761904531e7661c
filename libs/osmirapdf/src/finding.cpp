/*
 * Gives findings their stable text names and warning codes. Each finding family has a table of
 * warning codes indexed by the numeric value of its kind, and the kind_name overloads look up
 * those tables through name_in. finding_name visits the outer variant, then the family's inner
 * variant, to reach a kind; finding_code maps the resulting text back to a code. Compile-time
 * checks tie table lengths and variant order to the kind counts.
 */
#include "osmirapdf/finding.hpp"

#include <array>
#include <type_traits>
#include <utility>

namespace osmirapdf {

namespace {

constexpr auto kFontEmbeddingCodes = std::to_array<cos::WarningCode>({
    cos::WarningCode::TounicodeConflict,
    cos::WarningCode::WholeFontRebuilt,
});
// This checks the length only. Two swapped rows would still compile and give each kind the other's
// name, so the rows must follow the enumeration's order.
static_assert(kFontEmbeddingCodes.size() == font_embedding_kind_count);

// Position is the key: a HiddenTextKind of value 1 reads the second row, RedactionNotApplied.
constexpr auto kHiddenTextCodes = std::to_array<cos::WarningCode>({
    cos::WarningCode::CoveredText,
    cos::WarningCode::RedactionNotApplied,
    cos::WarningCode::TextInEarlierRevision,
});
static_assert(kHiddenTextCodes.size() == hidden_text_kind_count);

constexpr auto kConformanceCodes = std::to_array<cos::WarningCode>({
    cos::WarningCode::PdfaOneAuthor,
    cos::WarningCode::PdfuaTitleMissing,
    cos::WarningCode::PdfaInfoMismatch,
    cos::WarningCode::DuplicateTagsIncomplete,
    cos::WarningCode::ImportedTagsDropped,
    cos::WarningCode::ImportedPdfaUnchecked,
    cos::WarningCode::ImportedPdfuaUnchecked,
    cos::WarningCode::AnnotWithoutContents,
    cos::WarningCode::AnnotNotTagged,
    cos::WarningCode::FieldLabelMissing,
    cos::WarningCode::PdfaAnnotFlags,
    cos::WarningCode::PdfaTransparency,
    cos::WarningCode::PdfaFontNotEmbedded,
    cos::WarningCode::FlattenUntagged,
    cos::WarningCode::FigureWithoutAlt,
    cos::WarningCode::ContentTagsBroken,
    cos::WarningCode::PdfaAttachmentForbidden,
    cos::WarningCode::PdfaAttachmentIncomplete,
    cos::WarningCode::PdfaColorSpace,
    cos::WarningCode::PdfaOptionalContent,
});
static_assert(kConformanceCodes.size() == conformance_kind_count);

constexpr auto kEditConsequenceCodes = std::to_array<cos::WarningCode>({
    cos::WarningCode::RichTextSimplified,
    cos::WarningCode::FlattenNoAppearance,
    cos::WarningCode::AttachmentStillHeld,
    cos::WarningCode::XfaRemoved,
    cos::WarningCode::FieldNameStillUsed,
    cos::WarningCode::FieldScriptReplaced,
});
static_assert(kEditConsequenceCodes.size() == edit_consequence_kind_count);

// Indexed by the value of MetadataField, so the order matters here too. The size is written by
// hand: a ninth name fails to compile, while a removed one leaves an empty name at the end.
constexpr std::array<std::string_view, 8> kMetadataFieldNames{
    "title", "authors", "subject", "keywords", "creator", "producer", "created", "modified",
};

// A value outside an enumeration has no name of its own; it is shown under
// invalid-entry, as any name the code list does not know.
template <std::size_t N, class Kind>
std::string_view name_in(const std::array<std::string_view, N>& names, Kind kind) {
  // The cast to an unsigned type lets one comparison cover both ends, since a negative value would
  // wrap to a very large index. With the eight metadata names, 7 gives "modified" and 8 gives an
  // empty view.
  const auto n = static_cast<std::size_t>(kind);
  return n < N ? names[n] : std::string_view();
}

// A finding family's kinds are warning codes of their own; their names are the codes' texts.
template <std::size_t N, class Kind>
std::string_view name_in(const std::array<cos::WarningCode, N>& codes, Kind kind) {
  const auto n = static_cast<std::size_t>(kind);
  return n < N ? cos::warning_code_text(codes[n]) : std::string_view();
}

// A family's variant lists its kinds in their declared order.
template <class Variant, std::size_t... I>
constexpr bool alternatives_in_kind_order(std::index_sequence<I...>) {
  // The fold compares each alternative's static kind with its position in the variant and stops at
  // the first mismatch.
  return ((static_cast<std::size_t>(std::variant_alternative_t<I, Variant>::kind) == I) && ...);
}

// Count must equal the number of alternatives. If it is smaller, the size comparison yields false;
// if it is larger, std::variant_alternative_t is asked for an index that doesn't exist and
// compilation fails there. Either way a mismatch can't be built.
template <class Variant, std::size_t Count>
constexpr bool in_kind_order() {
  return std::variant_size_v<Variant> == Count &&
         alternatives_in_kind_order<Variant>(std::make_index_sequence<Count>());
}

// Together with the table length checks, these prove that the kind of a held finding is a valid
// row number, so a lookup made through finding_name doesn't reach the out-of-range fallback.
static_assert(in_kind_order<FontEmbeddingFinding, font_embedding_kind_count>());
static_assert(in_kind_order<HiddenTextFinding, hidden_text_kind_count>());
static_assert(in_kind_order<ConformanceFinding, conformance_kind_count>());
static_assert(in_kind_order<EditConsequenceFinding, edit_consequence_kind_count>());

}  // namespace

std::string_view kind_name(FontEmbeddingKind kind) { return name_in(kFontEmbeddingCodes, kind); }
std::string_view kind_name(HiddenTextKind kind) { return name_in(kHiddenTextCodes, kind); }
std::string_view kind_name(ConformanceKind kind) { return name_in(kConformanceCodes, kind); }
std::string_view kind_name(EditConsequenceKind kind) {
  return name_in(kEditConsequenceCodes, kind);
}

std::string_view metadata_field_name(MetadataField field) {
  return name_in(kMetadataFieldNames, field);
}

std::string_view finding_name(const Finding& finding) {
  return std::visit(
      [](const auto& family) -> std::string_view {
        // The branch has to be chosen at compile time: a cos::Warning is not a variant to visit,
        // and a family variant has no code_text(), so an ordinary if would not compile.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(family)>, cos::Warning>) {
          return family.code_text();
        } else {
          // The type of f.kind selects the kind_name overload, and with it the family's table.
          return std::visit([](const auto& f) { return kind_name(f.kind); }, family);
        }
      },
      finding);
}

// A finding built from a family already has its code in a table, but going by the text gives plain
// warnings and families one path. The result is only as exact as the text is unique among warning
// codes.
cos::WarningCode finding_code(const Finding& finding) {
  return cos::warning_code_for_text(finding_name(finding));
}

}  // namespace osmirapdf
