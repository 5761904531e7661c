/*
 * Runs one native GTK chooser from a ChooserSpec and turns its answer into local paths. The two
 * builders at the end fill in specs for opening PDF files and for saving; run_chooser applies the
 * spec, blocks until the person answers, and converts the chosen files. An answer holding anything
 * that is not local becomes an error text instead of a partial list.
 */
#include "file_chooser.hpp"

#include <utility>

#include <fmt/format.h>

#include "osmirapdf/desktop/open/file_dialogs.hpp"
#include "osmirapdf/os/glib_ptr.hpp"

namespace osmirapdf::desktop {
namespace {

using os::adopt;
using os::GCharPtr;

// A glob that takes the extension in any case: "*.[pP][dD][fF]".
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const auto byte = static_cast<unsigned char>(c);
    // Only ASCII letters get a bracket pair; other characters are copied unchanged, so "mp3"
    // becomes "*.[mM][pP]3". The extension is expected without its dot.
    if (g_ascii_isalpha(static_cast<gchar>(byte))) {
      ((pattern += '[') += g_ascii_tolower(static_cast<gchar>(byte))) += g_ascii_toupper(static_cast<gchar>(byte));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace

std::expected<std::vector<std::filesystem::path>, std::string> run_chooser(GtkWindow* parent,
                                                                           const ChooserSpec& spec) {
  // The null title and button labels leave GTK's defaults in place. The adopted pointer releases
  // the dialog on every return.
  const auto dialog = adopt(gtk_file_chooser_native_new(nullptr, parent, spec.action, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_select_multiple(chooser, spec.select_multiple ? TRUE : FALSE);
  if (spec.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // The view need not end in a null byte, so it is copied into a string for GTK.
    gtk_file_chooser_set_current_name(chooser, std::string(spec.current_name).c_str());
  }
  if (spec.folder) gtk_file_chooser_set_current_folder(chooser, spec.folder->c_str());
  if (!spec.filter_name.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, std::string(spec.filter_name).c_str());
    for (const std::string& extension : spec.extensions) {
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    }
    // The chooser takes over the new filter's floating reference, so it is not released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
  std::vector<std::filesystem::path> chosen;
  // Cancelling or closing the dialog returns the empty list, which callers read as "nothing
  // chosen" and not as an error.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return chosen;
  // Both the list and the reference to each file in it belong to this function, which is why the
  // loop never returns early.
  GSList* files = gtk_file_chooser_get_files(chooser);
  std::optional<std::string> refused;
  for (GSList* item = files; item != nullptr; item = item->next) {
    GFile* file = G_FILE(item->data);
    if (const GCharPtr path(g_file_get_path(file)); path != nullptr) {
      chosen.emplace_back(path.get());
    } else if (spec.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      // A save dialog may answer with an address: one naming a local file is taken.
      const GCharPtr uri(g_file_get_uri(file));
      auto local = local_path_of_uri(uri != nullptr ? uri.get() : "");
      if (local) {
        chosen.push_back(std::move(*local));
      } else if (!refused) {
        // Only the first refusal is kept, as it is the one reported.
        refused = app_error_text(local.error());
      }
    } else if (!refused) {
      const GCharPtr uri(g_file_get_uri(file));
      refused = fmt::format("the dialog chose {}, which is not a local file", uri != nullptr ? uri.get() : "a file");
    }
  }
  g_slist_free_full(files, g_object_unref);
  // One refused file discards the whole answer: a local file chosen together with a remote one
  // gives the error, not a list of one.
  if (refused) return std::unexpected(std::move(*refused));
  return chosen;
}

ChooserSpec pdf_chooser(bool select_multiple) {
  return ChooserSpec{.action = GTK_FILE_CHOOSER_ACTION_OPEN, .select_multiple = select_multiple,
                     .filter_name = kPdfFilterName, .extensions = {std::string(kPdfExtension)}, .folder = {},
                     .current_name = {}};
}

ChooserSpec save_chooser(std::string_view suggested_name, std::string_view filter_name,
                         std::vector<std::string> extensions) {
  // The spec keeps views of the suggested name and the filter name, so both texts must outlive its
  // use; only the extensions are owned.
  return ChooserSpec{.action = GTK_FILE_CHOOSER_ACTION_SAVE, .select_multiple = false, .filter_name = filter_name,
                     .extensions = std::move(extensions), .folder = {}, .current_name = suggested_name};
}

}  // namespace osmirapdf::desktop
