#pragma once

// The front end's commands that pick files in the system's open dialogs, each one
// job of the blocking pool that waits for its dialog:
// - open_dialog: one PDF file opened as a document of the calling window, as every
//   open of a user's file is (open_chosen_file); its record, or null when the
//   dialog was cancelled. A file that does not open is sent to the window as
//   "open://document" with its name and error, as a file from outside is, and the
//   answer is null; only AlreadyOpen fails the command (its tab was shown).
// - recent_open {id}: the recent entry's stored path opened the same way, without a
//   dialog; an id the list does not hold is io "not found".
// - pick_source: one PDF file opened in the window's engine as a source of pages:
//   no tab, recent entry or watch, and the same file may be open elsewhere; its
//   record, or null.
// - pick_sources: any number of PDF files, each opened so, one after another, in
//   the dialog's order: [{name, opened, error}] with exactly one of the two set; a
//   file that fails does not stop the others.
// - pick_attachments {doc}: any files, each measured against the engine's
//   attachment limit (at most kAttachmentCap) and, when it fits, read and handed to
//   the engine as a blob of the document: [{name, size, modifiedMs, blob, tooLarge,
//   limit}]. The first file that cannot be inspected, opened or read, or that the
//   engine refuses, fails the whole command.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/open/file_dialogs.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::desktop {

// The most an attachment may hold, whatever the engine allows: 64 MiB less 1 KiB,
// so that its bytes fit one frame to the engine.
inline constexpr std::uint64_t kAttachmentCap = 67'107'840;

// The limit applied: the engine's answer to the attachment-limit query (JSON holding
// a whole number of bytes), at most kAttachmentCap. Other text is Internal with the
// reader's description.
[[nodiscard]] std::expected<std::uint64_t, DesktopError> attachment_limit(std::string_view engine_answer);

// One picked file measured against the limit: its record without a blob, and its
// bytes when it fits. The file is opened without blocking and must be a regular
// file; at most limit + 1 bytes are read, so a file that grew past the limit since
// its metadata was read is tooLarge with that many bytes as its size.
struct MeasuredAttachment {
  PickedAttachment record;
  std::optional<syntax::Bytes> bytes;
};
[[nodiscard]] std::expected<MeasuredAttachment, DesktopError> measure_attachment(const std::filesystem::path& path,
                                                                                 std::uint64_t limit);

// The shell and its dialogs outlive the table.
void register_open_commands(CommandTable& table, const StateRegistry& registry, WindowShell& shell,
                            FileDialogs& dialogs);

}  // namespace osmirapdf::desktop
