/*
 * Reports failures of model work by kind, or passes on a wrapped reader error. When held_ is set
 * it answers for both code and message, and kind_ and message_ are not consulted.
 */
#include "osmirapdf/model_error.hpp"

#include <array>
#include <utility>

#include "osmirapdf/error_code.hpp"

namespace osmirapdf {

namespace {

// Cancelled, JobFinished and PageIndexOutOfRange share their codes with DocumentError's own
// alternatives. Callers that compare codes see no difference, though a DocumentError built from
// this one still holds a ModelError.
constexpr auto kModelErrorCodes = std::to_array<ErrorCode>({
    no_error_code,  // the held reader error names itself
    ErrorCode::Cancelled,
    ErrorCode::JobFinished,
    ErrorCode::PageIndexOutOfRange,
    ErrorCode::ModelFailed,
    ErrorCode::ModelNeedsHost,
    ErrorCode::ModelResultUnexpected,
});
static_assert(kModelErrorCodes.size() == static_cast<std::size_t>(ModelError::Kind::ModelResultUnexpected) + 1);

}  // namespace

ModelError::ModelError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

ModelError::ModelError(cos::ReadError error) : kind_(Kind::Read), held_(std::move(error)) {}

std::string_view ModelError::code() const {
  if (held_) return held_->code();
  const auto n = static_cast<std::size_t>(kind_);
  // A kind of Read made through the other constructor holds no error, and its row is
  // no_error_code; the fallback below covers that case as well as a value past the table.
  const std::string_view own = n < kModelErrorCodes.size() ? code_name(kModelErrorCodes[n]) : std::string_view();
  return own.empty() ? code_name(ErrorCode::UnsetObject) : own;
}

std::string ModelError::message() const {
  if (held_) return held_->message();
  return message_.empty() ? std::string(code()) : message_;
}

ModelError::ModelError(const ModelError&) = default;
ModelError::ModelError(ModelError&&) noexcept = default;
ModelError& ModelError::operator=(const ModelError&) = default;
ModelError& ModelError::operator=(ModelError&&) noexcept = default;
ModelError::~ModelError() = default;

}  // namespace osmirapdf
