/*
 * Turns errno values and hand-written messages into one error value that holds a kind, an optional
 * system number and a text. An error made from a number stores no text; its wording is looked up
 * when asked for.
 */
#include "osmirapdf/desktop/error/system_error.hpp"

#include <cerrno>
#include <cstring>

#include "osmirapdf/syntax/number_text.hpp"

namespace osmirapdf::desktop {

// Several numbers may share a kind, as EPERM and EACCES do; a number without a case here becomes
// `other` but stays in the error.
IoKind io_kind_of_errno(int number) {
  switch (number) {
    case ENOENT: return IoKind::not_found;
    case EPERM:
    case EACCES: return IoKind::permission_denied;
    case EEXIST: return IoKind::already_exists;
    case EROFS: return IoKind::read_only_filesystem;
    case ENOSPC: return IoKind::storage_full;
    case EDQUOT: return IoKind::quota_exceeded;
    case EINTR: return IoKind::interrupted;
    case EINVAL: return IoKind::invalid_input;
    case ETIMEDOUT: return IoKind::timed_out;
    default: return IoKind::other;
  }
}

std::string errno_description(int number) {
  char buffer[256];
  // The GNU form: it returns the text, in the buffer or a static one.
  return ::strerror_r(number, buffer, sizeof buffer);
}

SystemError SystemError::from_errno(int number) {
  return SystemError(io_kind_of_errno(number), number, {}, false);
}

SystemError SystemError::with_kind(IoKind kind, std::string text) {
  return SystemError(kind, std::nullopt, std::move(text), false);
}

SystemError SystemError::changed() {
  return SystemError(IoKind::other, std::nullopt, "another app changed the file while it saved", true);
}

// With a number the system's wording comes first, so ENOENT reads "No such file or directory (os
// error 2)" on Linux.
std::string SystemError::text() const {
  if (!os_error_) return text_;
  return errno_description(*os_error_) + " (os error " + syntax::write_int64(*os_error_) + ")";
}

}  // namespace osmirapdf::desktop
