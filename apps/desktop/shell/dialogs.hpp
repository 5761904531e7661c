#pragma once

// The system's dialogs over a window: the file and folder pickers, awaited from a
// worker (never the main thread), and the print dialog, run on the main thread. The
// file manager's view of a file, from any thread.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/folders/folder_commands.hpp"
#include "osmirapdf/desktop/open/file_dialogs.hpp"
#include "osmirapdf/os/print_operation.hpp"
#include "osmirapdf/os/print_pages.hpp"

namespace osmirapdf::desktop {

// The mark of the question about replacing another document's file, for the
// automation build's dialog script.
inline constexpr const char* kReplaceOpenFileMark = "osmira-replace-open-file";

class MainThread;
class ShellWindows;
class TestDialogs;
struct ChooserSpec;

class Dialogs final : public FileDialogs, public FolderShell {
 public:
  Dialogs(MainThread& main, ShellWindows& windows) : main_(main), windows_(windows) {}

  // The automation build's dialog script, which answers the choosers and presets
  // the print dialog.
  void script_answers(TestDialogs* script) { script_ = script; }

  std::expected<std::optional<std::filesystem::path>, DesktopError> show_open_dialog(
      std::string_view window, const std::optional<std::filesystem::path>& folder) override;
  std::expected<std::vector<std::filesystem::path>, DesktopError> pick_pdf_files(std::string_view window) override;
  std::expected<std::vector<std::filesystem::path>, DesktopError> pick_files(std::string_view window) override;
  std::expected<std::optional<std::filesystem::path>, DesktopError> show_save_dialog(
      std::string_view window, std::string_view suggested_name) override;
  std::expected<std::optional<std::filesystem::path>, DesktopError> pick_save_path(
      std::string_view window, std::string_view suggested_name) override;
  std::expected<bool, DesktopError> ask_replace_open_file(std::string_view window, std::string_view name) override;
  std::expected<std::optional<std::filesystem::path>, DesktopError> pick_folder(std::string_view window) override;
  std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file) override;

  // The print dialog over the window (none once it is gone), on the main thread.
  void run_print(std::string_view window, os::PrintJob job, std::unique_ptr<os::PrintPages> pages,
                 os::PrintEnded ended);

 private:
  // Runs a file chooser on the main thread, parented to the window's toplevel (none
  // once the window is gone), and waits for its paths.
  std::expected<std::vector<std::filesystem::path>, DesktopError> run_dialog(std::string_view window,
                                                                             const ChooserSpec& spec);
  std::expected<std::optional<std::filesystem::path>, DesktopError> pick_one(std::string_view window,
                                                                             const ChooserSpec& spec);

  MainThread& main_;
  ShellWindows& windows_;
  TestDialogs* script_ = nullptr;
};

}  // namespace osmirapdf::desktop
