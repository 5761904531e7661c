/*
 * Parses a saved session in two passes, first the version and then the whole record, and reports
 * failures as readable text. The file reader adds the I/O cases on top of the text parser.
 */
#include "osmirapdf/desktop/store/session_records.hpp"

#include <fmt/format.h>

#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/json/read.hpp"

namespace osmirapdf::desktop {

std::expected<SessionFile, std::string> read_session_text(std::string_view text) {
  // The version alone first: a file of another version is told apart from a damaged one.
  const auto version = json::read_text<Version>(text);
  if (!version) return std::unexpected(fmt::format("the session file is damaged: {}", version.error().message));
  if (version->v != kSessionVersion) {
    return std::unexpected(
        fmt::format("the session file is version {}, which this version of the app doesn't read", version->v));
  }
  // The same text is parsed again in full; the right version with a malformed body still ends as
  // damaged.
  auto session = json::read_text<SessionFile>(text);
  if (!session) return std::unexpected(fmt::format("the session file is damaged: {}", session.error().message));
  return std::move(*session);
}

std::expected<std::optional<SessionFile>, std::string> read_session_file(const std::filesystem::path& file) {
  auto bytes = read_file_bytes(file);
  if (!bytes) {
    // A missing file is a success holding an empty optional, so callers can tell "nothing saved
    // yet" from a file that exists but can't be read or parsed.
    if (bytes.error().kind() == IoKind::not_found) return std::nullopt;
    return std::unexpected(fmt::format("the session file could not be read: {}", bytes.error().text()));
  }
  auto session = read_session_text(*bytes);
  if (!session) return std::unexpected(std::move(session).error());
  return std::optional<SessionFile>(std::move(*session));
}

}  // namespace osmirapdf::desktop
