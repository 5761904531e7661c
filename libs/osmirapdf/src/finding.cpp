#include "osmirapdf/finding.hpp"

#include <array>
#include <type_traits>
#include <utility>

namespace osmirapdf {

namespace {

constexpr std::array<std::string_view, font_embedding_kind_count> kFontEmbeddingNames{
    "tounicode-conflict",
    "whole-font-rebuilt",
};

constexpr std::array<std::string_view, hidden_text_kind_count> kHiddenTextNames{
    "covered-text",
    "redaction-not-applied",
    "text-in-earlier-revision",
};

constexpr std::array<std::string_view, conformance_kind_count> kConformanceNames{
    "pdfa-one-author",
    "pdfua-title-missing",
    "pdfa-info-mismatch",
    "duplicate-tags-incomplete",
    "imported-tags-dropped",
    "imported-pdfa-unchecked",
    "imported-pdfua-unchecked",
    "annot-without-contents",
    "annot-not-tagged",
    "field-label-missing",
    "pdfa-annot-flags",
    "pdfa-transparency",
    "pdfa-font-not-embedded",
    "flatten-untagged",
    "figure-without-alt",
    "content-tags-broken",
    "pdfa-attachment-forbidden",
    "pdfa-attachment-incomplete",
    "pdfa-color-space",
    "pdfa-optional-content",
};

constexpr std::array<std::string_view, edit_consequence_kind_count> kEditConsequenceNames{
    "rich-text-simplified",
    "flatten-no-appearance",
    "attachment-still-held",
    "xfa-removed",
    "field-name-still-used",
    "field-script-replaced",
};

constexpr std::array<std::string_view, 8> kMetadataFieldNames{
    "title", "authors", "subject", "keywords", "creator", "producer", "created", "modified",
};

// A value outside an enumeration has no name of its own; it is shown under
// invalid-entry, as any name the code list does not know.
template <std::size_t N, class Kind>
std::string_view name_in(const std::array<std::string_view, N>& names, Kind kind) {
  const auto n = static_cast<std::size_t>(kind);
  return n < N ? names[n] : std::string_view();
}

// A family's variant lists its kinds in their declared order.
template <class Variant, std::size_t... I>
constexpr bool alternatives_in_kind_order(std::index_sequence<I...>) {
  return ((static_cast<std::size_t>(std::variant_alternative_t<I, Variant>::kind) == I) && ...);
}

template <class Variant, std::size_t Count>
constexpr bool in_kind_order() {
  return std::variant_size_v<Variant> == Count &&
         alternatives_in_kind_order<Variant>(std::make_index_sequence<Count>());
}

static_assert(in_kind_order<FontEmbeddingFinding, font_embedding_kind_count>());
static_assert(in_kind_order<HiddenTextFinding, hidden_text_kind_count>());
static_assert(in_kind_order<ConformanceFinding, conformance_kind_count>());
static_assert(in_kind_order<EditConsequenceFinding, edit_consequence_kind_count>());

}  // namespace

std::string_view kind_name(FontEmbeddingKind kind) { return name_in(kFontEmbeddingNames, kind); }
std::string_view kind_name(HiddenTextKind kind) { return name_in(kHiddenTextNames, kind); }
std::string_view kind_name(ConformanceKind kind) { return name_in(kConformanceNames, kind); }
std::string_view kind_name(EditConsequenceKind kind) {
  return name_in(kEditConsequenceNames, kind);
}

std::string_view metadata_field_name(MetadataField field) {
  return name_in(kMetadataFieldNames, field);
}

std::string_view finding_name(const Finding& finding) {
  return std::visit(
      [](const auto& family) -> std::string_view {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(family)>, cos::Warning>) {
          return family.code_text();
        } else {
          return std::visit([](const auto& f) { return kind_name(f.kind); }, family);
        }
      },
      finding);
}

cos::WarningCode finding_code(const Finding& finding) {
  return cos::warning_code_for_text(finding_name(finding));
}

}  // namespace osmirapdf
