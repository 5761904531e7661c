#pragma once

// One native file chooser, run to its answer on the main thread. GTK's choosers show
// a dialog of their own where the desktop offers no portal.

#include <gtk/gtk.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::desktop {

struct ChooserSpec {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  bool select_multiple = false;
  // No filter when it has no name; its extensions match in any case.
  std::string_view filter_name;
  std::vector<std::string> extensions;
  std::optional<std::filesystem::path> folder;
  // The name a save dialog starts with; a save asks before replacing a file.
  std::string_view current_name;
};

// The open dialog of PDF files: one filter "PDF" for "pdf", no title or folder.
ChooserSpec pdf_chooser(bool select_multiple);
// A save dialog proposing `suggested_name`, with a filter when it has a name.
ChooserSpec save_chooser(std::string_view suggested_name, std::string_view filter_name,
                         std::vector<std::string> extensions);

// On the main thread, parented to `parent` when there is one: the chosen paths in
// the chooser's order, none when cancelled; the text of an answer that is not a
// local file (a save dialog's address by local_path_of_uri).
std::expected<std::vector<std::filesystem::path>, std::string> run_chooser(GtkWindow* parent,
                                                                           const ChooserSpec& spec);

}  // namespace osmirapdf::desktop
