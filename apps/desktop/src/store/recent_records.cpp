/*
 * Stores and loads the list of recent files, refusing to write paths that JSON can't carry and
 * reading any unusable file as an empty list.
 */
#include "osmirapdf/desktop/store/recent_records.hpp"

#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {

std::expected<void, json::WriteError> write_json(json::Writer& writer, const RecentSaved& saved) {
  for (const auto& entry : saved.entries) {
    // Every entry is checked before the first byte is written, so one bad path fails the whole
    // list and leaves the writer untouched.
    if (!syntax::is_valid_utf8(entry.path)) return std::unexpected(json::WriteError{std::string(kInvalidPathText)});
  }
  json::write_record(writer, saved);
  return {};
}

std::vector<RecentEntry> read_recent_file(const std::filesystem::path& file) {
  auto saved = load_stored_json<RecentSaved>(file, kRecentName);
  if (!saved || saved->version != kRecentVersion) return {};
  return std::move(saved->entries);
}

}  // namespace osmirapdf::desktop
