#pragma once

// The system's open and save dialogs as the command bodies ask for them. Each is parented to
// the named window, runs on the shell's main thread and is awaited by the calling
// thread, so call them from the blocking pool only, never from the main thread. A
// cancel is an answer (none, or no paths), never an error.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/error/error.hpp"

namespace osmirapdf::desktop {

// The one filter of the PDF dialogs: "PDF", for the extension "pdf".
// The question before a save replaces the file another open document reads, with
// that file's name.
inline constexpr std::string_view kReplaceOpenFileQuestion = "{} is open in another tab: replace it?";

inline constexpr std::string_view kPdfFilterName = "PDF";
inline constexpr std::string_view kPdfExtension = "pdf";

// The local path a dialog's address names: a "file" URI whose host is empty or
// "localhost", percent-decoded; any other address fails Internal with "URL is not a
// valid path".
[[nodiscard]] std::expected<std::filesystem::path, DesktopError> local_path_of_uri(std::string_view uri);

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // One PDF file, starting in `folder` when there is one. An answer that is not a
  // local path fails Internal with the shell's text.
  virtual std::expected<std::optional<std::filesystem::path>, DesktopError> show_open_dialog(
      std::string_view window, const std::optional<std::filesystem::path>& folder) = 0;
  // Any number of PDF files, in the dialog's order.
  virtual std::expected<std::vector<std::filesystem::path>, DesktopError> pick_pdf_files(std::string_view window) = 0;
  // Any number of files of any type, in the dialog's order.
  virtual std::expected<std::vector<std::filesystem::path>, DesktopError> pick_files(std::string_view window) = 0;
  // Where to save a PDF: the dialog proposes `suggested_name` (unless empty) and
  // asks before replacing a file. A chosen address that is not a local path goes
  // through local_path_of_uri.
  virtual std::expected<std::optional<std::filesystem::path>, DesktopError> show_save_dialog(
      std::string_view window, std::string_view suggested_name) = 0;
  // Where to save a file of any type: no filter, `suggested_name` proposed, asks
  // before replacing a file.
  virtual std::expected<std::optional<std::filesystem::path>, DesktopError> pick_save_path(
      std::string_view window, std::string_view suggested_name) = 0;
  // Asks over the window whether the file `name`, which another open document reads,
  // is to be replaced (kReplaceOpenFileQuestion): true to replace it.
  virtual std::expected<bool, DesktopError> ask_replace_open_file(std::string_view window, std::string_view name) = 0;

 protected:
  FileDialogs() = default;
  FileDialogs(const FileDialogs&) = default;
  FileDialogs& operator=(const FileDialogs&) = default;
};

}  // namespace osmirapdf::desktop
