#pragma once

// The front end's commands that save a document of the calling window, each one job
// of the blocking pool that waits for its dialog, the engine and the file:
// - plan_save {doc, options}: what a save under the options would do (PlanReport).
// - save_document {doc, options, overwrite}: the document saved over its own file.
// - save_document_as {doc, options}: saved under a name the save dialog gives, and
//   the document goes on with that file; the save's answer, or null when cancelled.
// - save_copy {doc}: the document's file as it is on disk (unsaved edits are not in
//   it) copied to a chosen file; the copy's name, or null.
// - save_copy_with {doc, log, options}: a copy with the log's edits applied on top,
//   the document itself unchanged; the copy's name, or null.
// No command writes over a file the program has open: a chosen file that is open in
// any window is already-open, refused before the engine is asked for anything (a
// save under a new name onto the document's own file saves it in place instead).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/bridge.hpp"
#include "osmirapdf/desktop/engine_answers.hpp"
#include "osmirapdf/desktop/engines.hpp"
#include "osmirapdf/desktop/error.hpp"
#include "osmirapdf/desktop/events.hpp"
#include "osmirapdf/desktop/file_dialogs.hpp"
#include "osmirapdf/desktop/state_registry.hpp"
#include "osmirapdf/protocol/wire.hpp"
#include "osmirapdf/records/save.hpp"

namespace osmirapdf::desktop {

// The file of a document of the window; UnknownDocument for any other document and
// for one without a file.
[[nodiscard]] std::expected<std::filesystem::path, DesktopError> document_file_in_window(const OpenedFiles& opened,
                                                                                      std::string_view window,
                                                                                      protocol::DocId doc);
// A target chosen for a new file that is the document's own file (as written, or
// component by component) or any open document's file: already-open.
[[nodiscard]] std::expected<void, DesktopError> refuse_open_target(const OpenedFiles& opened,
                                                                   const std::filesystem::path& own,
                                                                   const std::filesystem::path& target);

// The engine's plan as plan_save answers it: every list copied entry by entry, no
// value changed.
[[nodiscard]] records::PlanReport plan_report_from_engine(const records::PlanReport& plan);

// The registry holds what save_and_adopt needs (Engines, Watcher, Prefs, RecentFiles).
[[nodiscard]] std::expected<std::optional<SaveOutcome>, DesktopError> save_document_as(
    const StateRegistry& registry, EventSink& events, FileDialogs& dialogs, std::string_view window,
    protocol::DocId doc, const records::SaveRequest& options);

// The copy of `source`, the document's file: a chosen file equal to it is answered
// without writing anything; one that cannot be read is io; a failed write of the
// copy is the write error, with the chosen file as it was.
[[nodiscard]] std::expected<std::optional<std::string>, DesktopError> save_copy(const OpenedFiles& opened,
                                                                                FileDialogs& dialogs,
                                                                                std::string_view window,
                                                                                const std::filesystem::path& source);

[[nodiscard]] std::expected<std::optional<std::string>, DesktopError> save_copy_with(
    Engines& engines, FileDialogs& dialogs, std::string_view window, protocol::DocId doc, std::string_view log,
    const records::SaveRequest& options);

// The registry, the events and the dialogs outlive the table.
void register_save_commands(CommandTable& table, const StateRegistry& registry, EventSink& events,
                            FileDialogs& dialogs);

}  // namespace osmirapdf::desktop
