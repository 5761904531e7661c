#pragma once

// Settling a watched file's changes. Another application's save often arrives as
// several writes, or as a delete followed by a new file; a look in the middle would
// show a half-written file. So a change is reported only when two looks in a row
// agree, and a look that shows the accepted state again cancels what was pending.

#include <optional>
#include <variant>

#include "osmirapdf/desktop/files/file_stamp.hpp"

namespace osmirapdf::desktop {

// What one look showed: a new state of the file, or none when it could not be stamped.
struct FileObservation {
  std::optional<FileStamp> stamp;  // none: unreadable
  bool unreadable() const { return !stamp; }
  friend bool operator==(const FileObservation&, const FileObservation&) = default;
};

// The observation of the previous look, not yet reported.
using PendingLook = std::optional<FileObservation>;

namespace look_step {
struct Unchanged {
  friend bool operator==(Unchanged, Unchanged) = default;
};
struct Report {
  FileObservation observation;
  friend bool operator==(const Report&, const Report&) = default;
};
// Nothing to report yet: look again later.
struct Wait {
  friend bool operator==(Wait, Wait) = default;
};
}  // namespace look_step
using LookStep = std::variant<look_step::Unchanged, look_step::Report, look_step::Wait>;

// One look at the file against its known (last accepted) stamp; updates `pending`.
LookStep settle_file_look(PendingLook& pending, const FileStamp& known, const std::optional<FileStamp>& fresh);

}  // namespace osmirapdf::desktop
