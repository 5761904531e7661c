/*
 * Turns a failed build into a value with a code string and a readable message. An error has one of
 * two forms: its own kind with a message and optional texts, or a held store error. code() and
 * message() look for the held error first and pass the question on to it. Otherwise the kind is
 * looked up in a table of codes, and that code also stands in for an empty message.
 */
#include "osmirapdf/build_error.hpp"

#include <array>
#include <utility>

#include "osmirapdf/error_code.hpp"


namespace osmirapdf {

namespace {

// The position in this table is the numeric value of the Kind, so the entries must follow the
// order of the enumerators.
constexpr auto kBuildErrorCodes = std::to_array<ErrorCode>({
    ErrorCode::InvalidImage,
    ErrorCode::UnsupportedImage,
    ErrorCode::ImageTooLarge,
    ErrorCode::ImageDataLength,
    ErrorCode::InvalidIccProfile,
    ErrorCode::ColorComponents,
    ErrorCode::InvalidColor,
    ErrorCode::InvalidGeometry,
    ErrorCode::TextOverflow,
    ErrorCode::PageIndexOutOfRange,
    ErrorCode::UnknownDestination,
    ErrorCode::InvalidPageLabels,
    ErrorCode::TagElementNotOpen,
    ErrorCode::TagElementUnclosed,
    ErrorCode::ProfileVersionConflict,
    ErrorCode::MissingTitle,
    ErrorCode::MissingLang,
    ErrorCode::MissingAltText,
    ErrorCode::UntaggedContent,
    ErrorCode::HeadingLevelSkipped,
    ErrorCode::UnnumberedHeadingMisused,
    ErrorCode::InvalidStructureNesting,
    ErrorCode::LinkWithoutStructure,
    ErrorCode::LinkWithoutContents,
    ErrorCode::FontNotEmbedded,
    ErrorCode::GlyphWithoutUnicode,
    ErrorCode::DeviceColorWithoutOutputIntent,
    ErrorCode::EmbeddedFileForbidden,
    ErrorCode::EmbeddedFileWithoutMimeType,
    ErrorCode::FlowContentTooLarge,
    ErrorCode::FlowLayoutUnstable,
    ErrorCode::InvalidDocument,
    ErrorCode::TemplateDataMissing,
    ErrorCode::TemplateDataType,
    ErrorCode::TemplateTooLarge,
    no_error_code,  // the held store error names itself
});
// Catches a kind added without an entry, but not two entries in the wrong order.
static_assert(kBuildErrorCodes.size() == BuildError::kind_count);

}  // namespace

BuildError::BuildError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

BuildError::BuildError(cos::ReadError error) : kind_(Kind::Store), held_(std::move(error)) {}

BuildError BuildError::invalid_document(std::string message, std::vector<std::string> texts) {
  BuildError e(Kind::InvalidDocument, std::move(message));
  e.texts_ = std::move(texts);
  return e;
}

// A kind outside the table gives an empty view instead of a read past the end.
std::string_view build_kind_code(BuildError::Kind kind) {
  const auto n = static_cast<std::size_t>(kind);
  return n < kBuildErrorCodes.size() ? code_name(kBuildErrorCodes[n]) : std::string_view();
}

std::string_view BuildError::code() const {
  if (held_) return held_->code();
  // The fallback keeps the code from being empty when the kind has no name of its own.
  const std::string_view own = build_kind_code(kind_);
  return own.empty() ? code_name(ErrorCode::UnsetObject) : own;
}

std::string BuildError::message() const {
  if (held_) return held_->message();
  std::string m = message_.empty() ? std::string(code()) : message_;
  // The first text follows a colon and later ones a semicolon: message "bad" with texts "a" and
  // "b" gives "bad: a; b". The address comparison finds the first element, so the loop has to run
  // by reference.
  for (const auto& text : texts_) m += (&text == &texts_.front() ? ": " : "; ") + text;
  return m;
}

BuildError::BuildError(const BuildError&) = default;
BuildError::BuildError(BuildError&&) noexcept = default;
BuildError& BuildError::operator=(const BuildError&) = default;
BuildError& BuildError::operator=(BuildError&&) noexcept = default;
BuildError::~BuildError() = default;

}  // namespace osmirapdf
