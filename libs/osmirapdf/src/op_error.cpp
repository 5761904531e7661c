/*
 * Describes why an editing operation failed: a kind, a message and, in held_, an optional wrapped
 * error or detail such as an element, a blob or a number. Wrapped reader and font errors answer
 * for themselves. Other kinds take their code from a table indexed by the kind's value, and an
 * empty message falls back to the code text. The named factories keep the message and the held
 * detail in step.
 */
#include "osmirapdf/op_error.hpp"

#include <array>
#include <string>
#include <utility>

#include "osmirapdf/error_code.hpp"

namespace osmirapdf {

namespace {

// The row number is the numeric value of OpError::Kind, so a kind inserted in the middle of the
// enumeration needs its row at the same place. InvalidOpLog is row 6, for example, and the font
// wrapper is row 29.
constexpr auto kOpErrorCodes = std::to_array<ErrorCode>({
    no_error_code,  // 0: the held reader error names itself
    ErrorCode::NestedTransaction,
    ErrorCode::NoTransaction,
    ErrorCode::UnknownPage,
    ErrorCode::DirectPage,
    ErrorCode::UnsupportedVersion,
    ErrorCode::InvalidOpLog,
    ErrorCode::SavedNotRebased,
    ErrorCode::NoPendingSave,
    ErrorCode::MalformedXmp,
    ErrorCode::UnknownSource,
    ErrorCode::OpenActionNotDestination,
    ErrorCode::UnknownOutlineItem,
    ErrorCode::DirectOutlineItem,
    ErrorCode::OutlineNotASibling,
    ErrorCode::OutlineMoveIntoItself,
    ErrorCode::UnknownNamedDestination,
    ErrorCode::NamedDestinationExists,
    ErrorCode::EmptyDestinationName,
    ErrorCode::LinkUriRefused,
    ErrorCode::ViewNotFinite,
    ErrorCode::XmpClaimReadOnly,
    ErrorCode::InvalidXmpPacket,
    ErrorCode::InvalidXmpProperty,
    ErrorCode::NoPagesLeft,
    ErrorCode::InvalidOp,
    ErrorCode::InvalidLabelRanges,
    ErrorCode::ContentObjectStale,
    ErrorCode::ContentNotEditable,
    no_error_code,  // 29: the held font error names itself
    ErrorCode::UnknownAnnotation,
    ErrorCode::AnnotationLocked,
    ErrorCode::AnnotationNotEditable,
    ErrorCode::NotALink,
    ErrorCode::LinkNotTagged,
    ErrorCode::AppearanceUnavailable,
    ErrorCode::AppearanceNeedsText,
    ErrorCode::AnnotationGlyphMissing,
    ErrorCode::AnnotationFontInvalid,
    ErrorCode::StampImageInvalid,
    ErrorCode::UnknownBlob,
    ErrorCode::ImagesUnavailable,
    ErrorCode::UnknownAttachment,
    ErrorCode::AttachmentTooLarge,
    ErrorCode::FlattenWidget,
    ErrorCode::UnknownField,
    ErrorCode::FieldIsSignature,
    ErrorCode::SignFieldSigned,
    ErrorCode::SignCertifyNotFirst,
    ErrorCode::FieldValueInvalid,
    ErrorCode::FieldNameTaken,
    ErrorCode::FieldNameInvalid,
    ErrorCode::PdfaFieldActions,
    ErrorCode::TabOrderNeedsStructure,
    ErrorCode::TabOrderInvalid,
    ErrorCode::ContentIdInUse,
    ErrorCode::UnknownContentObject,
    ErrorCode::UnknownPageMark,
    ErrorCode::ContentObjectInvalid,
    ErrorCode::ContentNeedsAltText,
    ErrorCode::ContentGlyphMissing,
    ErrorCode::ContentFontInvalid,
    ErrorCode::ContentFontNotEmbeddable,
    ErrorCode::EncryptionNoPassword,
    ErrorCode::EncryptionPdfaConflict,
    ErrorCode::SecretMissing,
    ErrorCode::OwnerPasswordRequired,
    ErrorCode::NotEncrypted,
    ErrorCode::SanitiseIncomplete,
    ErrorCode::SanitiseLimit,
    ErrorCode::RedactionMarkMissing,
    ErrorCode::RedactionIncomplete,
});
// Only the number of rows is compared, so a change that reorders kinds without reordering rows
// still compiles and gives wrong names.
static_assert(kOpErrorCodes.size() == OpError::kind_count);

}  // namespace

OpError::OpError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

// The element is kept in held_ beside the message, so a caller can find what failed without
// parsing text. The message is used exactly as passed and doesn't gain the element's name.
OpError::OpError(Kind kind, std::string message, records::ElementId element)
    : kind_(kind), message_(std::move(message)), held_(std::move(element)) {}

OpError::OpError(Kind kind, std::string message, BlobId blob)
    : kind_(kind), message_(std::move(message)), held_(blob) {}

// For version 7 the message reads "operation log version 7 is not supported" and held_ carries the
// same 7 as VersionFound. The detail is set after construction because the constructor used here
// takes only a kind and a message.
OpError OpError::unsupported_version(std::uint64_t found) {
  OpError error(Kind::UnsupportedVersion, "operation log version " + std::to_string(found) + " is not supported");
  error.held_ = VersionFound{found};
  return error;
}

OpError OpError::stale_content_object(std::uint32_t ordinal) {
  OpError error(Kind::ContentObjectStale, "content object " + std::to_string(ordinal) + " is not the one named");
  error.held_ = StaleOrdinal{ordinal};
  return error;
}

// The reason is a byte, but std::to_string promotes it to int, so 3 is printed as the digit 3 and
// not as a control character.
OpError OpError::content_not_editable(std::uint8_t reason) {
  OpError error(Kind::ContentNotEditable,
                "the content object can't be edited this way (reason " + std::to_string(reason) + ")");
  error.held_ = NotEditable{reason};
  return error;
}

OpError OpError::invalid_op_log(std::string message) { return OpError(Kind::InvalidOpLog, std::move(message)); }

// message_ stays empty for wrapped errors, as message() asks the held error before it looks there.
OpError::OpError(cos::ReadError error) : kind_(Kind::Read), held_(std::move(error)) {}

OpError::OpError(FontError error) : kind_(Kind::Font), held_(std::move(error)) {}

// Answers for a kind alone, without an error object. Callers must expect an empty view for a value
// past the table, and the two wrapping kinds have only no_error_code to look up.
std::string_view op_kind_code(OpError::Kind kind) {
  const auto n = static_cast<std::size_t>(kind);
  return n < kOpErrorCodes.size() ? code_name(kOpErrorCodes[n]) : std::string_view();
}

std::string_view OpError::code() const {
  // Held errors come before the table because their rows carry no name. A font error that itself
  // wraps a reader error passes the question on once more, so the innermost code is returned.
  if (const auto* read = read_error()) return read->code();
  if (const auto* font = font_error()) return font->code();
  const std::string_view own = op_kind_code(kind_);
  // A wrapping kind made without its error has nothing to name it by; the list's
  // catch-all keeps the answer a valid code.
  return own.empty() ? code_name(ErrorCode::UnsetObject) : own;
}

std::string OpError::message() const {
  if (const auto* read = read_error()) return read->message();
  if (const auto* font = font_error()) return font->message();
  // The code text is copied into a string here, so the result doesn't depend on the lifetime of
  // the error.
  return message_.empty() ? std::string(code()) : message_;
}

OpError::OpError(const OpError&) = default;
OpError::OpError(OpError&&) noexcept = default;
OpError& OpError::operator=(const OpError&) = default;
OpError& OpError::operator=(OpError&&) noexcept = default;
OpError::~OpError() = default;

}  // namespace osmirapdf
