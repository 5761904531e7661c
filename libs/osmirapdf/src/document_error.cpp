/*
 * Gathers failures from several error families into one variant, payload_, and answers with a code
 * and a message for whichever alternative is held. The converting constructors unwrap on the way
 * in: an error that merely carries a reader, font or operation error is stored as that inner
 * error, so the payload names the root cause. code() and message() then dispatch on the payload,
 * and error_code() turns the code text back into an ErrorCode.
 */
#include "osmirapdf/document_error.hpp"

#include <utility>

#include "family_message.hpp"

namespace osmirapdf {

DocumentError::DocumentError(cos::ReadError error) : payload_(std::move(error)) {}

// The test runs before either arm, and the move happens only in the arm that no longer looks
// inside the error, so nothing is read from a moved-from object. The inner reader error is copied
// out.
DocumentError::DocumentError(FontError error)
    : payload_(error.read_error() ? Payload(*error.read_error()) : Payload(std::move(error))) {}

// The font case goes through the FontError constructor instead of storing the font error directly,
// because that error may itself wrap a reader error. An OpError holding a FontError holding a
// ReadError thus ends as a plain ReadError payload. The temporary's payload_ is moved out, not
// copied.
DocumentError::DocumentError(OpError error)
    : payload_(error.read_error()   ? Payload(*error.read_error())
               : error.font_error() ? DocumentError(*error.font_error()).payload_
                                    : Payload(std::move(error))) {}

DocumentError::DocumentError(SaveError error)
    : payload_(error.read_error() ? Payload(*error.read_error())
               : error.op_error() ? DocumentError(*error.op_error()).payload_
                                  : Payload(std::move(error))) {}

DocumentError::DocumentError(BuildError error)
    : payload_(error.read_error() ? Payload(*error.read_error()) : Payload(std::move(error))) {}

DocumentError::DocumentError(ModelError error)
    : payload_(error.read_error() ? Payload(*error.read_error()) : Payload(std::move(error))) {}

DocumentError::DocumentError(InterchangeError error)
    : payload_(error.read_error() ? Payload(*error.read_error())
               : error.op_error() ? DocumentError(*error.op_error()).payload_
                                  : Payload(std::move(error))) {}

// The last lambda takes whatever alternative has no lambda of its own, since an exact non-template
// match wins over the generic one. A new alternative therefore needs either a lambda here or a
// code() member returning std::string_view, as std::visit requires one return type.
std::string_view DocumentError::code() const {
  return std::visit(
      detail::Overloaded{
          [](const PageIndexOutOfRange&) { return code_name(ErrorCode::PageIndexOutOfRange); },
          [](const Cancelled&) { return code_name(ErrorCode::Cancelled); },
          [](const JobFinished&) { return code_name(ErrorCode::JobFinished); },
          [](const DocumentChanged&) { return code_name(ErrorCode::DocumentChanged); },
          [](const RevisionIndexOutOfRange&) {
            return code_name(ErrorCode::RevisionIndexOutOfRange);
          },
          [](const NoBookmarks&) { return code_name(ErrorCode::NoBookmarks); },
          [](const SoundUnavailable&) { return code_name(ErrorCode::SoundUnavailable); },
          [](const auto& held) { return held.code(); },
      },
      payload_);
}

std::string DocumentError::message() const {
  return std::visit(
      detail::Overloaded{
          [](const PageIndexOutOfRange&) { return std::string("the page index is out of range"); },
          [](const Cancelled&) { return std::string("the request was cancelled"); },
          [](const JobFinished&) { return std::string("the job has already finished"); },
          [](const DocumentChanged&) {
            return std::string("the document changed while the request ran");
          },
          [](const RevisionIndexOutOfRange&) {
            return std::string("the revision index is out of range");
          },
          [](const NoBookmarks&) { return std::string("the document has no bookmarks"); },
          [](const SoundUnavailable&) { return std::string("the sound cannot be played"); },
          [](const auto& held) { return held.message(); },
      },
      payload_);
}

// The round trip through text covers families that keep no ErrorCode, such as SaveError with its
// literal names. A text that parse_error_code doesn't know becomes UnsetObject, so callers never
// receive no_error_code.
ErrorCode error_code(const DocumentError& error) {
  const ErrorCode code = parse_error_code(error.code());
  return code == no_error_code ? ErrorCode::UnsetObject : code;
}

DocumentError::DocumentError(const DocumentError&) = default;
DocumentError::DocumentError(DocumentError&&) noexcept = default;
DocumentError& DocumentError::operator=(const DocumentError&) = default;
DocumentError& DocumentError::operator=(DocumentError&&) noexcept = default;
DocumentError::~DocumentError() = default;

}  // namespace osmirapdf
