/*
 * Gives each JSON document type a named parser over json::read_text, and separately reads a file
 * descriptor into memory up to a byte limit. The parsers take text already in memory and report
 * failure through their ReadResult.
 */
#include "osmirapdf/desktop/crash/whole_documents.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "osmirapdf/json/read.hpp"

namespace osmirapdf::desktop {

json::ReadResult<Preferences> parse_preferences(std::string_view text) { return json::read_text<Preferences>(text); }
json::ReadResult<RecentSaved> parse_recent(std::string_view text) { return json::read_text<RecentSaved>(text); }
json::ReadResult<Version> parse_session_version(std::string_view text) { return json::read_text<Version>(text); }
json::ReadResult<SessionFile> parse_session(std::string_view text) { return json::read_text<SessionFile>(text); }
json::ReadResult<GraphicsStarts> parse_starts(std::string_view text) { return json::read_text<GraphicsStarts>(text); }
json::ReadResult<Report> parse_crash_report(std::string_view text) { return json::read_text<Report>(text); }
json::ReadResult<CrashSettings> parse_crash_settings(std::string_view text) {
  return json::read_text<CrashSettings>(text);
}
json::ReadResult<UpdateSettings> parse_update_settings(std::string_view text) {
  return json::read_text<UpdateSettings>(text);
}
json::ReadResult<crash::DumpSummary> parse_dump_summary(std::string_view text) {
  return json::read_text<crash::DumpSummary>(text);
}

// Gives nullopt both for a read error and for a stream that is too long; an empty stream gives an
// empty string. The descriptor stays open and remains the caller's. The limit must be below the
// largest size_t, since one is added to it.
std::optional<std::string> read_limited(int fd, std::size_t limit) {
  std::string bytes;
  // One byte past the limit tells a stream of exactly `limit` bytes from a longer one.
  const std::size_t asked = limit + 1;
  char chunk[16384];
  while (bytes.size() < asked) {
    // With a limit of 20000 the first full read takes 16384 bytes and the next asks for 3617,
    // never more than the one extra byte.
    const std::size_t want = std::min(sizeof chunk, asked - bytes.size());
    const ssize_t got = ::read(fd, chunk, want);
    if (got < 0) {
      // A signal interrupted the call before any data arrived, so repeating it loses nothing.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  if (bytes.size() > limit) return std::nullopt;
  return bytes;
}

}  // namespace osmirapdf::desktop
