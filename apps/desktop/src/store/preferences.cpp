/*
 * Writes and reads the user's preferences as JSON, with a default-constructed Preferences standing
 * in when loading yields nothing. Reopening the last session counts only while recent files are
 * remembered too.
 */
#include "osmirapdf/desktop/store/preferences.hpp"

#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/json/record_writer.hpp"

namespace osmirapdf::desktop {

void write_json(json::Writer& writer, const Preferences& preferences) { json::write_record(writer, preferences); }

Preferences read_preferences_file(const std::filesystem::path& file) {
  return load_stored_json<Preferences>(file, kPreferencesName).value_or(Preferences{});
}

bool keeps_session(const Preferences& preferences) { return preferences.remember_recent && preferences.reopen_last; }

}  // namespace osmirapdf::desktop
