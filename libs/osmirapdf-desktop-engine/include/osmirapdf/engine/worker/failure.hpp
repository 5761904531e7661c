#pragma once

// What the engine answers a failed request with, kept typed until the Error frame is
// written: an engine error code, or one of the few failures of the engine's own that
// no code names. The codes' numbers are a format shared with peers, so the engine's
// own failures stay beside them rather than growing the list.

#include <cstdint>
#include <string_view>
#include <variant>

#include "osmirapdf/error_code.hpp"
#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::engine {

enum class OwnFailure : std::uint8_t {
  Internal,       // "internal": a job whose family the worker cannot serve
  EditForbidden,  // "edit-forbidden": the log needs a category the document forbids
  NothingToRedo,  // "nothing-to-redo": no protection change was cancelled
  Diverged,       // "diverged": the document no longer matches its edit history
  NoChange,       // "no-change": a copy's edits change nothing
  ProtectionPending,  // "protection-pending": a copy's protection edit while one waits
};

using EngineFailure = std::variant<ErrorCode, OwnFailure>;

// The Error event's message: the kebab-case name.
[[nodiscard]] std::string_view failure_name(OwnFailure failure);
[[nodiscard]] std::string_view failure_name(const EngineFailure& failure);

// The wire kind of an error code: "source" and "data-pending" are Io, the password
// codes WrongPassword, ... and every code without a kind of its own Invalid.
[[nodiscard]] protocol::ErrorKind error_kind_of_code(ErrorCode code);

// A code's kind as above; Internal is Invalid, Diverged EditDiverged, the two
// refusals of an edit EditRefused and the two of a copy SaveRefused.
[[nodiscard]] protocol::ErrorKind error_kind_of(const EngineFailure& failure);

}  // namespace osmirapdf::engine
