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
// - save_attachment {doc, id, suggested}: the bytes of one attachment of the
//   document written to a file of any type the user picks; its name, or null.
// - merge_into_new_file {doc, title, suggested, files, outline, fields}: a new file
//   of the document followed by further documents of the window, written where the
//   save dialog (proposing `suggested`) says; its name, or null.
// A copy, a copy with a log, a merge and an attachment never replace a file the
// program has open: a chosen file that is open in any window is already-open, refused
// before the engine is asked for anything. A save under a new name onto the
// document's own file saves it in place; onto another open document's file it
// replaces that file.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/engine_answers.hpp"
#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/open/file_dialogs.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/protocol/wire.hpp"
#include "osmirapdf/records/save.hpp"

namespace osmirapdf::desktop {

// A further document of merge_into_new_file: an open document of the window and
// the title of its part.
struct MergeNewFile {
  protocol::DocId source = 0;
  std::string title;
  friend bool operator==(const MergeNewFile&, const MergeNewFile&) = default;
};

constexpr auto json_record(json::Tag<MergeNewFile>) {
  return json::record<MergeNewFile>("MergeNewFile", {}, json::required("source", &MergeNewFile::source),
                                    json::required("title", &MergeNewFile::title));
}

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

// The registry holds what save_and_adopt needs (EngineClient, Watcher, Prefs, RecentFiles).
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
    EngineClient& engines, FileDialogs& dialogs, std::string_view window, protocol::DocId doc, std::string_view log,
    const records::SaveRequest& options);

// The attachment `attachment` (its element id) written where the dialog, offering
// `suggested`, points: to the file a chosen link names. The document's own file
// (also through a link or another spelling) and any open document's file are
// already-open; a failed write is the write error, the target as it was, and the
// engine's output is dropped whatever the write did.
[[nodiscard]] std::expected<std::optional<std::string>, DesktopError> save_attachment(
    EngineClient& engines, FileDialogs& dialogs, std::string_view window, protocol::DocId doc,
    std::string_view attachment, std::string_view suggested);

// The document, titled `title`, followed by the files in their order, into a file
// the dialog gives, neither the document's own nor any open document's.
[[nodiscard]] std::expected<std::optional<std::string>, DesktopError> merge_into_new_file(
    EngineClient& engines, FileDialogs& dialogs, std::string_view window, protocol::DocId doc, std::string_view title,
    std::string_view suggested, const std::vector<MergeNewFile>& files, protocol::MergeOutline outline,
    protocol::MergeFields fields);

// The registry, the events and the dialogs outlive the table.
void register_save_commands(CommandTable& table, const StateRegistry& registry, EventSink& events,
                            FileDialogs& dialogs);

}  // namespace osmirapdf::desktop
