/*
 * Reports failures of data interchange, either as a kind with its own message or as a wrapper
 * around a reader or operation error. The held error, if there is one, answers for both code() and
 * message(); otherwise the kind selects a row of the code table.
 */
#include "osmirapdf/interchange_error.hpp"

#include <array>
#include <utility>

#include "osmirapdf/error_code.hpp"

namespace osmirapdf {

namespace {

constexpr auto kInterchangeErrorCodes = std::to_array<ErrorCode>({
    no_error_code,  // the held reader error names itself
    no_error_code,  // the held operation error names itself
    ErrorCode::InterchangeUnknownFormat,
    ErrorCode::InterchangeMalformed,
    ErrorCode::InterchangeDtd,
    ErrorCode::SubmitPdfRefused,
    ErrorCode::SubmitUrlRefused,
    ErrorCode::InterchangeTooLarge,
});
// TooLarge must stay the last kind for this check to cover the whole enumeration. A kind added
// after it needs a row and must take its place here; with neither, code() would answer UnsetObject
// for it.
static_assert(kInterchangeErrorCodes.size() == static_cast<std::size_t>(InterchangeError::Kind::TooLarge) + 1);

}  // namespace

InterchangeError::InterchangeError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)) {}

InterchangeError::InterchangeError(cos::ReadError error)
    : kind_(Kind::Read), held_(std::move(error)) {}

InterchangeError::InterchangeError(OpError error) : kind_(Kind::Op), held_(std::move(error)) {}

// An operation error may in turn wrap a font or reader error, and its own code() follows that
// chain. The bounds check and the UnsetObject fallback make sure a kind without a name still
// yields a code.
std::string_view InterchangeError::code() const {
  if (const auto* read = read_error()) return read->code();
  if (const auto* op = op_error()) return op->code();
  const auto n = static_cast<std::size_t>(kind_);
  const std::string_view own = n < kInterchangeErrorCodes.size() ? code_name(kInterchangeErrorCodes[n]) : std::string_view();
  return own.empty() ? code_name(ErrorCode::UnsetObject) : own;
}

std::string InterchangeError::message() const {
  if (const auto* read = read_error()) return read->message();
  if (const auto* op = op_error()) return op->message();
  // An error made with an empty message shows its code text, so the result isn't blank merely
  // because no message was given.
  return message_.empty() ? std::string(code()) : message_;
}

InterchangeError::InterchangeError(const InterchangeError&) = default;
InterchangeError::InterchangeError(InterchangeError&&) noexcept = default;
InterchangeError& InterchangeError::operator=(const InterchangeError&) = default;
InterchangeError& InterchangeError::operator=(InterchangeError&&) noexcept = default;
InterchangeError::~InterchangeError() = default;

}  // namespace osmirapdf
