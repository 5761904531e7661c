#pragma once

// The error of the model jobs (layout and vision models run for a document).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/cos/read_error.hpp"

namespace osmirapdf {

class ModelError {
 public:
  // Copied, moved and destroyed out of line: the payload variant's members cost
  // seconds to compile in every unit that passes the error along.
  ModelError(const ModelError&);
  ModelError(ModelError&&) noexcept;
  ModelError& operator=(const ModelError&);
  ModelError& operator=(ModelError&&) noexcept;
  ~ModelError();

  enum class Kind : std::uint8_t {
    Read,
    Cancelled,
    JobFinished,
    PageIndexOutOfRange,
    ModelFailed,
    ModelNeedsHost,
    ModelResultUnexpected,
  };

  // A kind of the model jobs' own, with an optional message.
  explicit ModelError(Kind kind, std::string message = {});
  ModelError(cos::ReadError error);  // NOLINT: implicit, wrapping is the common case

  Kind kind() const { return kind_; }
  const std::string& message_text() const { return message_; }
  const cos::ReadError* read_error() const { return held_ ? &*held_ : nullptr; }

  std::string_view code() const;
  std::string message() const;

 private:
  Kind kind_;
  std::string message_;
  std::optional<cos::ReadError> held_;
};

inline std::string_view model_error_code(const ModelError& error) { return error.code(); }

}  // namespace osmirapdf
