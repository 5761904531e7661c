#pragma once

// Saving a document in place or under a new name: the engine produces the bytes, the
// desktop writes them without ever leaving a half-written file or changing the
// file's permissions, notices another application's change before writing over it,
// keeps the file watcher from taking its own write for one, points the document at
// the written file and has the engine adopt it, or reopens the document from it.
//
// Blocking: it waits for the engine and writes the file, so it runs on the blocking
// pool only. The registry and the watcher are asked one operation at a time; no
// lock is held while the engine is asked or the file written.

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <variant>

#include "osmirapdf/desktop/commands/engine_answers.hpp"
#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/error/system_error.hpp"
#include "osmirapdf/protocol/wire.hpp"
#include "osmirapdf/records/save.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kSaveLogTarget = "osmirapdf_desktop_lib::save";

// Over the document's own file; `overwrite` saves over it even when another
// application changed it since it was opened (then always as a full rewrite).
struct SaveInPlace {
  bool overwrite = false;
  friend bool operator==(SaveInPlace, SaveInPlace) = default;
};
// Or as a new file at a path (replacing what is there).
using SaveTarget = std::variant<SaveInPlace, std::filesystem::path>;

// Seams for the tests, which cannot otherwise act in the middle of a save.
struct SaveHooks {
  // Runs once the engine holds the output, before the watcher is told and anything
  // written.
  std::function<void()> output_made;
  // Stands in for pointing the document's registry entry at the written file.
  std::function<std::expected<void, SystemError>(protocol::DocId, const std::filesystem::path&)> rebind;
};

// The save, from the engine's output to its adoption; the registry holds EngineClient,
// Watcher, Prefs and RecentFiles, and `events` tells the window of a reopened
// document ("document://reloaded"). Failures: UnknownDocument; FileChanged (changed
// before or while saving, in place; changed before, under a new name from an
// incremental save); BaseGone (the bytes the document was read from are gone); the
// engine's; Write; Io when the file written under a new name cannot be opened again
// (the file stays, the document stays on its old file); SavedReopened when the file
// was saved but the document had to be opened anew from it.
[[nodiscard]] std::expected<SaveOutcome, DesktopError> save_and_adopt(const StateRegistry& registry,
                                                                      EventSink& events, std::string_view window,
                                                                      protocol::DocId doc,
                                                                      records::SaveRequest options,
                                                                      const SaveTarget& target,
                                                                      const SaveHooks& hooks = {});

}  // namespace osmirapdf::desktop
