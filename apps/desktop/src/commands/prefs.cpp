/*
 * Keeps the current preferences in memory and on disk, and carries out what follows from a change.
 * A new value is stored first, and the previous one returned by the store decides which hooks run.
 * Reads and stores share one mutex, while the hooks and the event run after it is released.
 */
#include "osmirapdf/desktop/commands/prefs.hpp"

#include <system_error>

#include "error/log.hpp"
#include "osmirapdf/desktop/commands/reply_text.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr std::string_view kSetPreferences = "set_preferences";

}  // namespace

Prefs Prefs::load(const std::filesystem::path& config_dir) {
  auto file = config_dir / kPreferencesFile;
  const Preferences current = read_preferences_file(file);
  return Prefs(std::move(file), current);
}

Preferences Prefs::preferences() const {
  const std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so a caller never sees a value half replaced by a store.
  return current_;
}

Preferences Prefs::store(const Preferences& next) {
  // Held across the file write as well, so concurrent stores reach the file in the order they
  // reached memory.
  const std::lock_guard lock(mutex_);
  const Preferences previous = current_;
  current_ = next;
  // A failed write is only logged: the new value stays in force in memory.
  if (auto saved = write_json_file(file_, next); !saved) {
    logger(kPrefsLogTarget)->warn("could not save the preferences: {}", store_error_text(saved.error()));
  }
  return previous;
}

std::string preferences_command(const Prefs& prefs) { return preferences_reply_json(prefs.preferences()); }

std::expected<void, ArgError> set_preferences(Prefs& prefs, const CommandArgs& args, EventSink& events,
                                              const PrefsHooks& hooks) {
  auto value = read_arg<Preferences>(args, "value", kSetPreferences);
  if (!value) return std::unexpected(std::move(value).error());
  set_preferences(prefs, *value, events, hooks);
  return {};
}

void set_preferences(Prefs& prefs, const Preferences& value, EventSink& events, const PrefsHooks& hooks) {
  const Preferences previous = prefs.store(value);
  // Each hook may be empty, so it is tested before it is called.
  if (value.theme != previous.theme && hooks.apply_theme) hooks.apply_theme(value.theme);
  if (auto sent = events.emit_all(kPreferencesChangedEvent, json::compact_text(value)); !sent) {
    logger(kCommandsLogTarget)->warn("could not tell the windows the preferences changed: {}", sent.error().message);
  }
  // Runs only on the step from remembering to not remembering, not on each call with it switched
  // off.
  if (previous.remember_recent && !value.remember_recent && hooks.clear_recent) hooks.clear_recent();
  // Runs on every call: a session file left by another path goes as long as the
  // preferences say no session is kept.
  if (keeps_session(value)) {
    if (!keeps_session(previous) && hooks.mark_session_changed) hooks.mark_session_changed();
  } else if (hooks.delete_session) {
    hooks.delete_session();
  }
}

// A file that is already gone is no error to std::filesystem::remove, so repeated calls log
// nothing.
void delete_session_file(const std::filesystem::path& file) {
  std::error_code failed;
  std::filesystem::remove(file, failed);
  if (failed) {
    logger(kCommandsLogTarget)->warn("could not delete the session file: {}",
                                     SystemError::from_errno(failed.value()).text());
  }
}

}  // namespace osmirapdf::desktop
