#pragma once

// The front end's commands that write into places the user picked, never naming a
// path itself:
// - choose_folder {}: the folder picker; the folder is granted to the calling window
//   and answered as {id, name}, or null when the picker was cancelled.
// - folder_existing {folder, names}: the names whose part file name is taken there.
// - folder_write {folder, name, bytes}: the front end's bytes as that file, replacing
//   one of that name.
// - write_parts {doc, folder, parts}: one new PDF file per part, made by the engine;
//   the names written.
// - save_part {doc, suggested, pages}: one new PDF file where the save dialog says;
//   its name, or null.
// - reveal_in_folder {folder, name}: the file shown in the desktop's file manager.
// Every file is written through write_atomically and none over a file the program
// has open. Each folder id is resolved for the calling window before anything else
// happens. All but reveal_in_folder run on the blocking pool.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/args/front_args.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/files/atomic_write.hpp"
#include "osmirapdf/desktop/folders/folders.hpp"
#include "osmirapdf/desktop/open/file_dialogs.hpp"
#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::desktop {

// What the folder commands ask of the desktop shell.
class FolderShell {
 public:
  virtual ~FolderShell() = default;
  // The system's folder picker over the window, from the blocking pool: the folder,
  // none when cancelled; an answer that is not a local folder fails internal with
  // the shell's text.
  virtual std::expected<std::optional<std::filesystem::path>, DesktopError> pick_folder(std::string_view window) = 0;
  // The file shown selected in the desktop's file manager; the refusal's text.
  virtual std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file) = 0;

 protected:
  FolderShell() = default;
  FolderShell(const FolderShell&) = default;
  FolderShell& operator=(const FolderShell&) = default;
};

[[nodiscard]] std::expected<std::optional<ChosenFolder>, DesktopError> choose_folder(Folders& folders,
                                                                                     FolderShell& shell,
                                                                                     std::string_view window);

// Each name as it was given, in order, a name given twice listed twice.
[[nodiscard]] std::expected<std::vector<std::string>, DesktopError> folder_existing(
    const Folders& folders, const OpenedFiles& opened, std::string_view window, std::uint32_t folder,
    std::span<const std::string> names);

[[nodiscard]] std::expected<void, DesktopError> folder_write(const Folders& folders, const OpenedFiles& opened,
                                                             std::string_view window, std::uint32_t folder,
                                                             std::string_view name,
                                                             std::span<const std::uint8_t> bytes);

// The parts one after another, each made, written and dropped before the next; the
// first failure ends the call and the files written before it stay.
[[nodiscard]] std::expected<std::vector<std::string>, DesktopError> write_parts(
    const Folders& folders, EngineClient& engines, std::string_view window, protocol::DocId doc, std::uint32_t folder,
    std::span<const PartFile> parts);

[[nodiscard]] std::expected<std::optional<std::string>, DesktopError> save_part(
    EngineClient& engines, FileDialogs& dialogs, std::string_view window, protocol::DocId doc,
    std::string_view suggested, std::span<const std::string> pages);

[[nodiscard]] std::expected<void, DesktopError> reveal_in_folder(const Folders& folders, FolderShell& shell,
                                                                 std::string_view window, std::uint32_t folder,
                                                                 std::string_view name);

// A new file in the folder under the free name of `name`, never over another file:
// one that appears at the chosen name before the content takes its place moves the
// content on to the next free name (the content is produced again). `before_move`
// runs before each attempt's rename (where a test makes the name taken). The name
// written.
[[nodiscard]] std::expected<std::string, DesktopError> write_new_file(const OpenedFiles& opened,
                                                                      const std::filesystem::path& folder,
                                                                      std::string_view name,
                                                                      const ContentProducer& produce,
                                                                      const FinalCheck& before_move = {});

// The registry, the dialogs and the shell outlive the table.
void register_folder_commands(CommandTable& table, const StateRegistry& registry, FileDialogs& dialogs,
                              FolderShell& shell);

}  // namespace osmirapdf::desktop
