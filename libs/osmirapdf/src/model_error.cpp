#include "osmirapdf/model_error.hpp"

#include <array>
#include <utility>

namespace osmirapdf {

namespace {

constexpr std::array<std::string_view, 7> kModelErrorCodes{
    "",  // the held reader error names itself
    "cancelled",
    "job-finished",
    "page-index-out-of-range",
    "model-failed",
    "model-needs-host",
    "model-result-unexpected",
};

}  // namespace

ModelError::ModelError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

ModelError::ModelError(cos::ReadError error) : kind_(Kind::Read), held_(std::move(error)) {}

std::string_view ModelError::code() const {
  if (held_) return held_->code();
  const auto n = static_cast<std::size_t>(kind_);
  const std::string_view own = n < kModelErrorCodes.size() ? kModelErrorCodes[n] : std::string_view();
  return own.empty() ? std::string_view("unset-object") : own;
}

std::string ModelError::message() const {
  if (held_) return held_->message();
  return message_.empty() ? std::string(code()) : message_;
}

}  // namespace osmirapdf
