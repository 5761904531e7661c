#include "osmirapdf/interchange_error.hpp"

#include <array>
#include <utility>

namespace osmirapdf {

namespace {

constexpr std::array<std::string_view, 8> kInterchangeErrorCodes{
    "",  // the held reader error names itself
    "",  // the held operation error names itself
    "interchange-unknown-format",
    "interchange-malformed",
    "interchange-dtd",
    "submit-pdf-refused",
    "submit-url-refused",
    "interchange-too-large",
};

}  // namespace

InterchangeError::InterchangeError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)) {}

InterchangeError::InterchangeError(cos::ReadError error)
    : kind_(Kind::Read), held_(std::move(error)) {}

InterchangeError::InterchangeError(OpError error) : kind_(Kind::Op), held_(std::move(error)) {}

std::string_view InterchangeError::code() const {
  if (const auto* read = read_error()) return read->code();
  if (const auto* op = op_error()) return op->code();
  const auto n = static_cast<std::size_t>(kind_);
  const std::string_view own = n < kInterchangeErrorCodes.size() ? kInterchangeErrorCodes[n] : std::string_view();
  return own.empty() ? std::string_view("unset-object") : own;
}

std::string InterchangeError::message() const {
  if (const auto* read = read_error()) return read->message();
  if (const auto* op = op_error()) return op->message();
  return message_.empty() ? std::string(code()) : message_;
}

}  // namespace osmirapdf
