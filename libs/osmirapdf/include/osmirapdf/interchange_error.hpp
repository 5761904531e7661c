#pragma once

// The error of form-data interchange (import and export of exchange files) and of
// form submission.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/op_error.hpp"

namespace osmirapdf {

class InterchangeError {
 public:
  // Copied, moved and destroyed out of line: the payload variant's members cost
  // seconds to compile in every unit that passes the error along.
  InterchangeError(const InterchangeError&);
  InterchangeError(InterchangeError&&) noexcept;
  InterchangeError& operator=(const InterchangeError&);
  InterchangeError& operator=(InterchangeError&&) noexcept;
  ~InterchangeError();

  enum class Kind : std::uint8_t {
    Read,
    Op,
    UnknownFormat,
    Malformed,
    Dtd,
    SubmitPdfRefused,
    SubmitUrlRefused,
    TooLarge,
  };

  // A kind of the interchange's own, with an optional message.
  explicit InterchangeError(Kind kind, std::string message = {});
  InterchangeError(cos::ReadError error);  // NOLINT: implicit, wrapping is the common case
  InterchangeError(OpError error);         // NOLINT

  Kind kind() const { return kind_; }
  const std::string& message_text() const { return message_; }
  const cos::ReadError* read_error() const { return std::get_if<cos::ReadError>(&held_); }
  const OpError* op_error() const { return std::get_if<OpError>(&held_); }

  std::string_view code() const;
  std::string message() const;

 private:
  Kind kind_;
  std::string message_;
  std::variant<std::monostate, cos::ReadError, OpError> held_;
};

inline std::string_view interchange_error_code(const InterchangeError& error) {
  return error.code();
}

}  // namespace osmirapdf
