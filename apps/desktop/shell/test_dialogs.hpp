#pragma once

// The automation build's stand-in for the person at GTK's file dialogs, for the
// end-to-end tests. GTK's own dialogs run; only their answers come from a script.
//
// OSMIRA_TEST_DIALOGS names a file of JSON lines, one per chooser in the order they
// open (blank lines skipped), re-read for each chooser so a test may append to it:
//   {"pick": [paths]}                 an open dialog's files
//   {"save": path, "replace": bool}   a save dialog's file, and the answer to GTK's
//                                     question when it exists already (false: the
//                                     question is declined and the chooser cancelled)
//   {"folder": path}                  a folder dialog's folder
//   {"cancel": true}                  any dialog, cancelled
//   {"replace": bool}                 the program's question before a save replaces
//                                     another open document's file
//   {"print": uri, "pages": "2-3", "replace": bool}
//                                     a print dialog: GTK's file printer writing a PDF
//                                     to the file URI, of those pages (optional,
//                                     numbered from 1), taken by the print before it
//                                     starts; the dialog is accepted once it shows
//                                     that printer, and seen as {"dialog": "print",
//                                     "answer": the line, "error"}. "replace" answers
//                                     the printer's question when the file exists
//                                     (false or absent: declined, and the print
//                                     dialog cancelled).
// A main-thread timer finds each mapped chooser among the toplevels, appends what it
// shows to the file named with ".seen" added, one JSON line each:
//   {"dialog": "chooser", "action", "title", "filters", "selectMultiple",
//    "currentName", "folder", "parent": the window's label, "answer": the line,
//    "error": why it was cancelled instead, when it was}
//   {"dialog": "question", "text", "replace"}
// fills the chooser in, waits until it holds the answer and responds from an idle
// callback, never from the timer: the overwrite question runs a nested loop inside
// the chooser's response, in which the timer must keep running. A line that cannot
// be followed (a missing file, an answer of another dialog's kind, no line at all)
// cancels the chooser and says why.
//
// Compiled only with OSMIRA_DESKTOP_AUTOMATION, made only in a run under automation.

#include <gtk/gtk.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/os/print_pages.hpp"

namespace osmirapdf::desktop {

class TestDialogs {
 public:
  // The label of a window of the shell; empty for any other.
  using LabelOf = std::function<std::string(GtkWindow*)>;

  // None when the environment names no script. The timer runs on the default main
  // context from here on.
  static std::unique_ptr<TestDialogs> from_environment(LabelOf label_of);

  TestDialogs(std::filesystem::path script, LabelOf label_of);
  ~TestDialogs();
  TestDialogs(const TestDialogs&) = delete;
  TestDialogs& operator=(const TestDialogs&) = delete;

  struct Chooser;

  // The next line's print settings, when it is a print line; otherwise the print's
  // dialog will be cancelled.
  std::optional<os::PrintPreset> take_print_preset();

 private:
  static gboolean tick(gpointer self);
  void look();
  void chooser(GtkWidget* dialog);
  void question(GtkWidget* dialog);
  void print_question(GtkWidget* dialog, GtkWidget* print);
  void replace_open_file(GtkWidget* dialog);
  void print_dialog(GtkWidget* dialog);
  // The ".seen" line of a question; `answer` may write the script's line into it
  // and says whether the question is answered with a replace.
  static std::string question_line(GtkWidget* dialog, const std::function<bool(json::Writer&)>& answer);
  // One line of the ".seen" file, written whole.
  void append_line(std::string line);

  std::filesystem::path script_;
  std::filesystem::path seen_;
  LabelOf label_of_;
  // Choosers met so far: the index of the next one's line.
  std::size_t choosers_ = 0;
  // The print dialog to come is to be accepted (its line was a print line).
  bool accept_print_ = false;
  // The answer to the file printer's question in the print to come.
  bool print_replace_ = false;
  // The file printer's question while it goes, once declined; GTK clears it.
  GtkWidget* print_question_ = nullptr;
  guint timer_ = 0;
};

}  // namespace osmirapdf::desktop
