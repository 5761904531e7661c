#pragma once

// The process-wide preferences: the current record and the path of preferences.json
// behind one lock, with the two commands of the front end over them.
//
// `preferences` copies the record under the lock. `set_preferences` replaces it and
// rewrites the file under the same lock, so two saves never interleave and no reader
// sees a record before its save was attempted; the windows' theme, the change event,
// the recent list and the saved session then follow without the lock.

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/args/command_args.hpp"
#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/store/preferences.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kPrefsLogTarget = "osmirapdf_desktop_lib::prefs";
inline constexpr std::string_view kCommandsLogTarget = "osmirapdf_desktop_lib::commands";
inline constexpr std::string_view kPreferencesChangedEvent = "preferences://changed";
inline constexpr std::string_view kSessionFile = "session.json";

class Prefs {
 public:
  Prefs(std::filesystem::path file, Preferences current) : file_(std::move(file)), current_(current) {}
  // preferences.json of the configuration folder, or the defaults (with the store's
  // warnings when it is unreadable or damaged). Nothing is written.
  static Prefs load(const std::filesystem::path& config_dir);

  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // A copy of the current record.
  Preferences preferences() const;

  // Replaces the record and saves it, both under the lock; a failed save is logged
  // and the new record stays in effect. Answers the previous record.
  Preferences store(const Preferences& next);

 private:
  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  Preferences current_;
};

// What the rest of the program does when the preferences change. An empty hook is
// skipped, for the services that do not exist yet.
struct PrefsHooks {
  // Gives every window the new theme; called only when the theme changed.
  std::function<void(Theme)> apply_theme;
  // Empties and saves the recent files list and takes its files off the system's list.
  std::function<void()> clear_recent;
  // Marks the session as changed, so that it is saved again.
  std::function<void()> mark_session_changed;
  // Deletes session.json (delete_session_file does it for a known path).
  std::function<void()> delete_session;
};

// The answer of `preferences`: the current record as compact JSON.
std::string preferences_command(const Prefs& prefs);

// The command `set_preferences`: reads the argument `value` as a whole record (a key it
// leaves out takes its default), stores it, then applies the theme, sends
// "preferences://changed" to every window and lets the recent list and the session
// follow. A `value` that does not read refuses the call and changes nothing. The
// command answers null.
[[nodiscard]] std::expected<void, ArgError> set_preferences(Prefs& prefs, const CommandArgs& args,
                                                           EventSink& events, const PrefsHooks& hooks);

// The same over a record already read.
void set_preferences(Prefs& prefs, const Preferences& value, EventSink& events, const PrefsHooks& hooks);

// Deletes the session file; a missing one is no failure, any other failure is logged.
void delete_session_file(const std::filesystem::path& file);

}  // namespace osmirapdf::desktop
