/*
 * Turns each dialog request into a GTK dialog on the main thread and hands its answer back to the
 * waiting caller. The choosers build a ChooserSpec and go through run_dialog, which blocks in
 * run_and_wait; pick_one narrows its list to a single path. The replace question blocks the same
 * way but builds its own message dialog. Printing calls GTK directly, so its caller must already
 * be on the main thread.
 */
#include "dialogs.hpp"

#include <utility>

#include <fmt/format.h>

#include "file_chooser.hpp"
#include "file_manager.hpp"
#include "main_thread.hpp"
#include "window.hpp"

#ifdef OSMIRA_DESKTOP_AUTOMATION
#include "test_dialogs.hpp"
#endif

namespace osmirapdf::desktop {

// The answer has two layers: the optional stays empty if the closure never ran, and the expected
// inside holds either the paths or the chooser's error text. The closure captures by reference,
// which relies on this frame staying in place while run_and_wait waits.
std::expected<std::vector<std::filesystem::path>, DesktopError> Dialogs::run_dialog(std::string_view window,
                                                                                    const ChooserSpec& spec) {
  std::optional<std::expected<std::vector<std::filesystem::path>, std::string>> answer;
  const bool ran = main_.run_and_wait([&] { answer = run_chooser(windows_.toplevel(window), spec); });
  // This test comes first because the next line dereferences the optional. An ended event loop is
  // reported as a Shell error, a chooser answer that cannot be used as an Internal one.
  if (!ran || !answer) return std::unexpected(desktop_error::Shell{ShellError{"the event loop has ended"}});
  if (!*answer) return std::unexpected(desktop_error::Internal{std::move(*answer).error()});
  return std::move(**answer);
}

std::expected<std::optional<std::filesystem::path>, DesktopError> Dialogs::pick_one(std::string_view window,
                                                                                  const ChooserSpec& spec) {
  auto chosen = run_dialog(window, spec);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  // An empty list means the person cancelled, which is a success without a path: {} gives nullopt,
  // {"/a/x.pdf"} gives that path.
  if (chosen->empty()) return std::nullopt;
  return std::move(chosen->front());
}

std::expected<std::optional<std::filesystem::path>, DesktopError> Dialogs::show_save_dialog(
    std::string_view window, std::string_view suggested_name) {
  return pick_one(window, save_chooser(suggested_name, kPdfFilterName, {std::string(kPdfExtension)}));
}

std::expected<std::optional<std::filesystem::path>, DesktopError> Dialogs::pick_save_path(
    std::string_view window, std::string_view suggested_name) {
  // With an empty filter name run_chooser adds no filter, so files of every type are listed.
  return pick_one(window, save_chooser(suggested_name, {}, {}));
}

std::expected<bool, DesktopError> Dialogs::ask_replace_open_file(std::string_view window, std::string_view name) {
  std::optional<bool> replace;
  const bool ran = main_.run_and_wait([&] {
    // The text goes in as the argument of "%s", so a percent sign in the file's name is shown as
    // it is and not read as a format directive.
    GtkWidget* question =
        gtk_message_dialog_new(windows_.toplevel(window),
                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                               fmt::format(fmt::runtime(kReplaceOpenFileQuestion), name).c_str());
    gtk_dialog_add_button(GTK_DIALOG(question), "_Cancel", GTK_RESPONSE_CANCEL);
    GtkWidget* confirm = gtk_dialog_add_button(GTK_DIALOG(question), "_Replace", GTK_RESPONSE_ACCEPT);
    gtk_style_context_add_class(gtk_widget_get_style_context(confirm), GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
    // Return keeps the other document's file.
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
    // Set before gtk_dialog_run, which does not return until the question is answered. The 1 only
    // makes the stored pointer non-null.
    g_object_set_data(G_OBJECT(question), kReplaceOpenFileMark, GINT_TO_POINTER(1));
    // Only the Replace button counts as yes; Cancel, Escape or closing the dialog all give false.
    replace = gtk_dialog_run(GTK_DIALOG(question)) == GTK_RESPONSE_ACCEPT;
    gtk_widget_destroy(question);
  });
  if (!ran || !replace) return std::unexpected(desktop_error::Shell{ShellError{"the event loop has ended"}});
  return *replace;
}

std::expected<std::optional<std::filesystem::path>, DesktopError> Dialogs::show_open_dialog(
    std::string_view window, const std::optional<std::filesystem::path>& folder) {
  ChooserSpec spec = pdf_chooser(false);
  // Without a folder the chooser picks its own starting place.
  spec.folder = folder;
  return pick_one(window, spec);
}

std::expected<std::vector<std::filesystem::path>, DesktopError> Dialogs::pick_pdf_files(std::string_view window) {
  return run_dialog(window, pdf_chooser(true));
}

std::expected<std::vector<std::filesystem::path>, DesktopError> Dialogs::pick_files(std::string_view window) {
  const ChooserSpec spec{.action = GTK_FILE_CHOOSER_ACTION_OPEN, .select_multiple = true, .filter_name = {},
                         .extensions = {}, .folder = {}, .current_name = {}};
  return run_dialog(window, spec);
}

std::expected<std::optional<std::filesystem::path>, DesktopError> Dialogs::pick_folder(std::string_view window) {
  const ChooserSpec spec{.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, .select_multiple = false,
                         .filter_name = {}, .extensions = {}, .folder = {}, .current_name = {}};
  return pick_one(window, spec);
}

std::expected<void, std::string> Dialogs::show_in_file_manager(const std::filesystem::path& file) {
  return show_items_in_file_manager(file);
}

void Dialogs::run_print(std::string_view window, os::PrintJob job, std::unique_ptr<os::PrintPages> pages,
                        os::PrintEnded ended) {
#ifdef OSMIRA_DESKTOP_AUTOMATION
  // A script's preset replaces whatever the caller put in the job, so it must be set before the
  // job is moved away below.
  if (script_ != nullptr) job.preset = script_->take_print_preset();
#endif
  os::run_print_operation(windows_.toplevel(window), std::move(job), std::move(pages), std::move(ended));
}

}  // namespace osmirapdf::desktop
