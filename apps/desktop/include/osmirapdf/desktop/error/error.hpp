#pragma once

// DesktopError: every failure of a desktop command or of a service acting for a
// window. It has three faces: a kebab-case code that programs test, a lower-case
// text without a final full stop that people read, and the JSON object
// {"kind": code, "message": text} that carries both to the front end.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "osmirapdf/desktop/error/system_error.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {

// A failure of the application shell (building the application, a window, the web
// view, an event, state or plugin); its text comes from the shell.
struct ShellError {
  std::string message;
  friend bool operator==(const ShellError&, const ShellError&) = default;
};

namespace desktop_error {
struct Shell {
  ShellError cause;
  friend bool operator==(const Shell&, const Shell&) = default;
};
// The engine's own failures and those of its process: `kind` is the code, one of a
// fixed set, so it is a static text.
struct Engine {
  std::string_view kind;
  std::string message;
  friend bool operator==(const Engine&, const Engine&) = default;
};
struct Io {
  SystemError cause;
  friend bool operator==(const Io&, const Io&) = default;
};
struct UnknownDocument {
  friend bool operator==(UnknownDocument, UnknownDocument) = default;
};
struct UnknownWindow {
  friend bool operator==(UnknownWindow, UnknownWindow) = default;
};
struct AlreadyOpen {
  friend bool operator==(AlreadyOpen, AlreadyOpen) = default;
};
struct UpdatesManaged {
  friend bool operator==(UpdatesManaged, UpdatesManaged) = default;
};
struct ChannelUnavailable {
  friend bool operator==(ChannelUnavailable, ChannelUnavailable) = default;
};
struct UpdateNotReady {
  friend bool operator==(UpdateNotReady, UpdateNotReady) = default;
};
struct AlreadyPrinting {
  friend bool operator==(AlreadyPrinting, AlreadyPrinting) = default;
};
struct FileChanged {
  friend bool operator==(FileChanged, FileChanged) = default;
};
// The file was changed by another application; its code is "base-changed".
struct BaseGone {
  friend bool operator==(BaseGone, BaseGone) = default;
};
struct SavedReopened {
  friend bool operator==(SavedReopened, SavedReopened) = default;
};
struct Write {
  SystemError cause;
  friend bool operator==(const Write&, const Write&) = default;
};
struct Internal {
  std::string text;
  friend bool operator==(const Internal&, const Internal&) = default;
};
}  // namespace desktop_error

using DesktopErrorVariant =
    std::variant<desktop_error::Shell, desktop_error::Engine, desktop_error::Io,
                 desktop_error::UnknownDocument, desktop_error::UnknownWindow,
                 desktop_error::AlreadyOpen, desktop_error::UpdatesManaged,
                 desktop_error::ChannelUnavailable, desktop_error::UpdateNotReady,
                 desktop_error::AlreadyPrinting, desktop_error::FileChanged,
                 desktop_error::BaseGone, desktop_error::SavedReopened, desktop_error::Write,
                 desktop_error::Internal>;

// A variant of its own class so that its copies, moves, comparison and destruction are
// compiled once, out of line: inline, every unit that passes an error along instantiated
// and optimised the whole variant again. It is visited, tested and read as the variant.
class DesktopError : public DesktopErrorVariant {
 public:
  using DesktopErrorVariant::DesktopErrorVariant;
  DesktopError(const DesktopError&);
  DesktopError(DesktopError&&) noexcept;
  DesktopError& operator=(const DesktopError&);
  DesktopError& operator=(DesktopError&&) noexcept;
  ~DesktopError();
  friend bool operator==(const DesktopError&, const DesktopError&);
};

// The code of the application shell's failures.
inline constexpr std::string_view kShellErrorCode = "shell";

// The kebab-case code; no allocation.
std::string_view command_error_kind(const DesktopError& error);

// Appends the text people read.
void app_error_text(const DesktopError& error, std::string& sink);
std::string app_error_text(const DesktopError& error);

// {"kind": code, "message": text}, the two members in this order, into the writer.
void command_error_json(const DesktopError& error, json::Writer& writer);

// The same object as a value: the rejection of a failed front-end command.
json::Value command_error_value(const DesktopError& error);

// The form for logs: the variant's name, the fields of Engine, the causes of the
// variants that carry one.
std::string debug_text(const DesktopError& error);

// The cause of Shell and Io, for logging chains; the others expose none.
std::optional<std::string> underlying_cause(const DesktopError& error);

}  // namespace osmirapdf::desktop

// An error formatted as text is its app_error_text.
template <>
struct fmt::formatter<osmirapdf::desktop::DesktopError> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const osmirapdf::desktop::DesktopError& error, Context& context) const {
    return fmt::formatter<std::string_view>::format(osmirapdf::desktop::app_error_text(error),
                                                    context);
  }
};
