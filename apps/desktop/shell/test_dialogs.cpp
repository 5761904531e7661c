/*
 * Answers GTK's file choosers, print dialogs and their overwrite questions from a script, without
 * a person. A timer looks through the mapped toplevel windows and passes each recognised dialog to
 * its handler, which runs again on every tick and so keeps its progress as data on the dialog
 * itself. Script lines are used up in order through one shared counter, by choosers, print presets
 * and the program's own replace question alike. A print preset must be taken before its dialog
 * appears, since that call decides whether the dialog is accepted. What was seen and answered is
 * appended as JSON lines to a file beside the script, and responses are sent later from idle
 * callbacks.
 */
#include "test_dialogs.hpp"

#include <gtk/gtkunixprint.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "dialogs.hpp"
#include "event_log.hpp"
#include "osmirapdf/os/glib_ptr.hpp"
#include "test_dialog_script.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

using os::adopt;
using os::add_ref;
using os::GCharPtr;
using os::GObjectPtr;

// With 200 fill ticks of 50 ms each, a chooser gets about ten seconds; changing one of the two
// numbers changes that limit.
constexpr guint kTickMs = 50;
// A chooser loads its folder on its own time; ten seconds is far more than it needs.
constexpr int kFillTicks = 200;
// Names of the data hung on the dialogs. The chooser's entry points to its Chooser state; the
// other two hold small integers, where no data means the dialog has not been answered yet.
constexpr const char* kChooserKey = "osmira-test-dialog";
constexpr const char* kQuestionKey = "osmira-test-question";
constexpr const char* kPrintKey = "osmira-test-print";
// The print dialog's mark while the file printer's question, declined, is going.
constexpr int kPrintDeclined = 2;

using namespace test_script;

// Only asks for the selection: GTK loads the folder asynchronously, so the result is checked on
// later ticks with holds().
void fill(GtkFileChooser* chooser, const Answer& answer) {
  std::visit(syntax::Overloaded{
                 [&](const Pick& pick) {
                   // The first path's folder serves for all of them, as unusable() has refused a
                   // pick from several folders.
                   gtk_file_chooser_set_current_folder(chooser, pick.paths.front().parent_path().c_str());
                   for (const fs::path& path : pick.paths) gtk_file_chooser_select_filename(chooser, path.c_str());
                 },
                 [&](const Save& save) {
                   // Folder and name are set apart because the file to save need not exist yet,
                   // and a name that is not on disk cannot be selected.
                   gtk_file_chooser_set_current_folder(chooser, save.path.parent_path().c_str());
                   gtk_file_chooser_set_current_name(chooser, save.path.filename().c_str());
                 },
                 [&](const Folder& folder) { gtk_file_chooser_set_current_folder(chooser, folder.path.c_str()); },
                 [](Cancel) {},
             },
             answer);
}

std::vector<std::string> chosen(GtkFileChooser* chooser) {
  std::vector<std::string> names;
  // Both the list and its strings belong to the caller, hence the full free below.
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    names.push_back(same_form(static_cast<char*>(item->data)));
  }
  g_slist_free_full(files, g_free);
  std::sort(names.begin(), names.end());
  return names;
}

void find_tree_views(GtkWidget* widget, std::vector<GtkTreeView*>& found) {
  if (GTK_IS_TREE_VIEW(widget)) found.push_back(GTK_TREE_VIEW(widget));
  if (GTK_IS_CONTAINER(widget)) {
    // forall also visits a container's internal children, which foreach leaves out; the chooser's
    // file list lies inside such composite widgets.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { find_tree_views(child, *static_cast<std::vector<GtkTreeView*>*>(data)); },
        &found);
  }
}

// GTK's own selection of a file moves the list's cursor there, which keeps only that
// file selected: the others of a pick are selected in the file list itself, whose
// rows hold their GFile in a column of that type.
void select_in_file_list(GtkWidget* dialog, const std::vector<std::string>& wanted) {
  std::vector<GtkTreeView*> views;
  find_tree_views(dialog, views);
  for (GtkTreeView* view : views) {
    GtkTreeModel* model = gtk_tree_view_get_model(view);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
    // A view without a model has no rows, and one in another selection mode could not hold several
    // files at once.
    if (model == nullptr || gtk_tree_selection_get_mode(selection) != GTK_SELECTION_MULTIPLE) continue;
    int column = 0;
    const int columns = gtk_tree_model_get_n_columns(model);
    while (column < columns && gtk_tree_model_get_column_type(model, column) != G_TYPE_FILE) ++column;
    if (column == columns) continue;
    struct Walk {
      GtkTreeSelection* selection;
      const std::vector<std::string>* wanted;
      int column;
    } walk{selection, &wanted, column};
    // Returning FALSE continues the walk, so each row is visited, also after a match.
    gtk_tree_model_foreach(
        model,
        [](GtkTreeModel* rows, GtkTreePath*, GtkTreeIter* row, gpointer data) -> gboolean {
          const auto* walk = static_cast<Walk*>(data);
          GFile* file = nullptr;
          gtk_tree_model_get(rows, row, walk->column, &file, -1);
          if (file == nullptr) return FALSE;
          // gtk_tree_model_get hands out a new reference to the row's file; adopting it releases
          // it on each way out.
          const GObjectPtr<GFile> held = adopt(file);
          // A file without a local path gives null here and is passed over.
          const GCharPtr path(g_file_get_path(file));
          if (path != nullptr &&
              std::binary_search(walk->wanted->begin(), walk->wanted->end(), same_form(path.get()))) {
            // In multiple mode this adds the row to the selection and leaves the rows already
            // selected as they are.
            gtk_tree_selection_select_iter(walk->selection, row);
          }
          return FALSE;
        },
        &walk);
  }
}

// Whether the chooser shows exactly the answer, so that accepting it gives that.
bool holds(GtkFileChooser* chooser, const Answer& answer) { return chosen(chooser) == wanted_paths(answer); }

void optional_string(json::Writer& writer, const gchar* text) {
  if (text != nullptr) {
    writer.string(text);
  } else {
    writer.null();
  }
}

// Holds a reference, so the dialog's memory stays valid until the idle callback has run, even if
// the dialog is destroyed before that.
struct Reply {
  GObjectPtr<GtkWidget> dialog;
  int response;
};

gboolean reply_once(gpointer data) {
  const auto* reply = static_cast<Reply*>(data);
  // A dialog closed or hidden in the meantime gets no response.
  if (gtk_widget_get_mapped(reply->dialog.get())) gtk_dialog_response(GTK_DIALOG(reply->dialog.get()), reply->response);
  return G_SOURCE_REMOVE;
}

// From an idle callback of its own: a response may run a nested loop, in which the
// timer must go on.
void reply_later(GtkWidget* dialog, int response) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, reply_once, new Reply{add_ref(dialog), response},
                  [](gpointer data) { delete static_cast<Reply*>(data); });
}

}  // namespace

// The progress of one file chooser, owned by the dialog's object data and deleted with it. It
// starts in filling and goes to responding once the answer is shown and accepted; a refused
// overwrite leads from there to declined and then to done. A cancelled or timed-out chooser goes
// straight to done.
struct TestDialogs::Chooser {
  Answer answer = Cancel{};
  enum class Phase { filling, responding, declined, done } phase = Phase::filling;
  int ticks = 0;
  // The overwrite question while it is open; GTK clears it when the question goes.
  GtkWidget* question = nullptr;

  Chooser() = default;
  // Not copyable, because GTK keeps the address of `question` as a weak pointer and would clear
  // the wrong object's field.
  Chooser(const Chooser&) = delete;
  Chooser& operator=(const Chooser&) = delete;
  ~Chooser() {
    // Without this, a question that outlives the chooser would write null into freed memory. A
    // null field means the weak pointer has already fired or was never set.
    if (question != nullptr) g_object_remove_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&question));
  }
};

// An unset or empty variable gives no object, and so no timer: dialogs then wait for a person.
std::unique_ptr<TestDialogs> TestDialogs::from_environment(LabelOf label_of) {
  const char* script = std::getenv("OSMIRA_TEST_DIALOGS");
  if (script == nullptr || *script == '\0') return nullptr;
  return std::make_unique<TestDialogs>(script, std::move(label_of));
}

// The record's name is the script's with an ending added: dialogs.txt gives dialogs.txt.seen. The
// timer keeps `this`, so the object must stay where it is until the destructor removes the timer.
TestDialogs::TestDialogs(std::filesystem::path script, LabelOf label_of)
    : script_(std::move(script)), seen_(script_.string() + ".seen"), label_of_(std::move(label_of)) {
  timer_ = g_timeout_add(kTickMs, tick, this);
}

TestDialogs::~TestDialogs() {
  if (timer_ != 0) g_source_remove(timer_);
  // The weak pointer is the address of a member and must go with it. Replies still queued need no
  // such care, as they hold their own dialog and nothing of this object.
  if (print_question_ != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(print_question_), reinterpret_cast<gpointer*>(&print_question_));
  }
}

gboolean TestDialogs::tick(gpointer self) {
  static_cast<TestDialogs*>(self)->look();
  return G_SOURCE_CONTINUE;
}

void TestDialogs::look() {
  GList* toplevels = gtk_window_list_toplevels();
  // The list comes without references, and handling one dialog could destroy another further down,
  // so each window is held until the walk is over.
  g_list_foreach(toplevels, [](gpointer widget, gpointer) { g_object_ref(widget); }, nullptr);
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    // A dialog that exists but is not shown yet is left for a later tick.
    if (!gtk_widget_get_mapped(widget)) continue;
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget)) {
      chooser(widget);
    } else if (GTK_IS_PRINT_UNIX_DIALOG(widget)) {
      print_dialog(widget);
    } else if (GTK_IS_MESSAGE_DIALOG(widget)) {
      question(widget);
    }
  }
  g_list_free_full(toplevels, g_object_unref);
}

// The first call for a dialog records it, takes its script line and starts filling; each later
// call moves its phase on by at most one step.
void TestDialogs::chooser(GtkWidget* dialog) {
  GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
  auto* state = static_cast<Chooser*>(g_object_get_data(G_OBJECT(dialog), kChooserKey));
  if (state == nullptr) {
    state = new Chooser;
    g_object_set_data_full(G_OBJECT(dialog), kChooserKey, state,
                           [](gpointer data) { delete static_cast<Chooser*>(data); });
    const GtkFileChooserAction action = gtk_file_chooser_get_action(files);
    const bool multiple = gtk_file_chooser_get_select_multiple(files) != FALSE;

    json::Writer writer(json::Layout::compact);
    writer.begin_object();
    writer.key("dialog");
    writer.string("chooser");
    writer.key("action");
    writer.string(action_name(action));
    writer.key("title");
    optional_string(writer, gtk_window_get_title(GTK_WINDOW(dialog)));
    writer.key("filters");
    writer.begin_array();
    // Only the list is the caller's here, not the filters in it, so it is freed without its items.
    GSList* filters = gtk_file_chooser_list_filters(files);
    for (GSList* item = filters; item != nullptr; item = item->next) {
      optional_string(writer, gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
    }
    g_slist_free(filters);
    writer.end_array();
    writer.key("selectMultiple");
    writer.boolean(multiple);
    writer.key("currentName");
    // Only these two actions have a name field to type in; the record says null for the others.
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE || action == GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER) {
      const GCharPtr name(gtk_file_chooser_get_current_name(files));
      optional_string(writer, name.get());
    } else {
      writer.null();
    }
    writer.key("folder");
    const GCharPtr folder(gtk_file_chooser_get_current_folder(files));
    optional_string(writer, folder.get());
    writer.key("parent");
    GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
    const std::string label = parent != nullptr ? label_of_(parent) : std::string();
    optional_string(writer, label.empty() ? nullptr : label.c_str());

    std::optional<Refusal> why;
    // The counter moves on even when the line is refused, so a bad line spoils one dialog and the
    // next one still gets its own line.
    if (auto value = write_answer(writer, script_, choosers_++); !value) {
      why = value.error();
    } else {
      auto answer = parse_answer(*value);
      if (!answer) {
        why = answer.error();
      } else if (auto refused = unusable(*answer, action, multiple)) {
        why = std::move(refused);
      } else {
        state->answer = std::move(*answer);
      }
    }
    if (why) {
      writer.key("error");
      writer.string(*why);
    }
    writer.end_object();
    append_line(std::move(writer).take());

    // The phase is set before the reply is queued, so ticks that come before the idle callback do
    // not answer again.
    if (why || std::holds_alternative<Cancel>(state->answer)) {
      state->phase = Chooser::Phase::done;
      reply_later(dialog, GTK_RESPONSE_CANCEL);
    } else {
      fill(files, state->answer);
    }
    return;
  }
  switch (state->phase) {
    case Chooser::Phase::filling:
      // Repeated on each tick, because rows appear as the folder loads and a change of the cursor
      // can drop files already selected. A pick of one file needs only what fill() did.
      if (const auto* pick = std::get_if<Pick>(&state->answer); pick != nullptr && pick->paths.size() > 1) {
        select_in_file_list(dialog, wanted_paths(state->answer));
      }
      // Accepting earlier would return whatever the chooser happens to show, such as a partly
      // loaded selection.
      if (holds(files, state->answer)) {
        state->phase = Chooser::Phase::responding;
        // The give-up branch comes at the 201st check that fails. It appends a second record for
        // the same dialog, listing what the chooser held instead.
        reply_later(dialog, GTK_RESPONSE_ACCEPT);
      } else if (++state->ticks > kFillTicks) {
        state->phase = Chooser::Phase::done;
        json::Writer writer(json::Layout::compact);
        writer.begin_object();
        writer.key("dialog");
        writer.string("chooser");
        writer.key("error");
        writer.string("the chooser never held the answer");
        writer.key("held");
        writer.begin_array();
        for (const std::string& name : chosen(files)) writer.string(name);
        writer.end_array();
        writer.end_object();
        append_line(std::move(writer).take());
        reply_later(dialog, GTK_RESPONSE_CANCEL);
      }
      break;
    case Chooser::Phase::declined:
      // GTK clears the pointer when the question is destroyed. Only then is the chooser cancelled,
      // since until that moment it is still inside the response that asked the question.
      if (state->question == nullptr) {
        state->phase = Chooser::Phase::done;
        reply_later(dialog, GTK_RESPONSE_CANCEL);
      }
      break;
    case Chooser::Phase::responding:
    case Chooser::Phase::done:
      break;
  }
}

// Sorts a message dialog by who asked: the program itself by its mark, then the print dialog or a
// chooser by the parent window. A dialog that fits none of these is left open and unmarked.
void TestDialogs::question(GtkWidget* dialog) {
  if (g_object_get_data(G_OBJECT(dialog), kQuestionKey) != nullptr) return;
  if (g_object_get_data(G_OBJECT(dialog), kReplaceOpenFileMark) != nullptr) return replace_open_file(dialog);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  if (parent != nullptr && GTK_IS_PRINT_UNIX_DIALOG(parent)) return print_question(dialog, GTK_WIDGET(parent));
  auto* state = parent != nullptr ? static_cast<Chooser*>(g_object_get_data(G_OBJECT(parent), kChooserKey)) : nullptr;
  // Only a chooser's own question is answered here.
  if (state == nullptr) return;
  g_object_set_data(G_OBJECT(dialog), kQuestionKey, GINT_TO_POINTER(1));
  const auto* save = std::get_if<Save>(&state->answer);
  // The chooser's own line already holds the decision, so no further script line is used. Any
  // answer but a save with "replace": true declines.
  const bool replace = save != nullptr && save->replace;
  append_line(question_line(dialog, [&](json::Writer&) { return replace; }));

  if (!replace) {
    // Moves the chooser from responding to declined, so that its next ticks wait for this question
    // to go. When replacing, it stays in responding and GTK finishes the save.
    state->phase = Chooser::Phase::declined;
    state->question = dialog;
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&state->question));
  }
  reply_later(dialog, replace ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
}

// The file printer's own question, asked inside the print dialog's response when the
// output file exists: answered as the print line says. Declined, GTK keeps its print
// dialog open, which is then cancelled as a person would once the question is gone.
void TestDialogs::print_question(GtkWidget* dialog, GtkWidget* print) {
  // A print dialog without a mark was not answered here, so its question is not either.
  if (g_object_get_data(G_OBJECT(print), kPrintKey) == nullptr) return;
  g_object_set_data(G_OBJECT(dialog), kQuestionKey, GINT_TO_POINTER(1));
  append_line(question_line(dialog, [&](json::Writer&) { return print_replace_; }));
  if (!print_replace_) {
    // Changes the mark from 1 to 2, which tells print_dialog to cancel once the weak pointer below
    // has been cleared.
    g_object_set_data(G_OBJECT(print), kPrintKey, GINT_TO_POINTER(kPrintDeclined));
    print_question_ = dialog;
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&print_question_));
  }
  reply_later(dialog, print_replace_ ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
}

// The program's own question before a save replaces another open document's file:
// answered by a line of its own, {"replace": bool}, and seen as a question.
void TestDialogs::replace_open_file(GtkWidget* dialog) {
  g_object_set_data(G_OBJECT(dialog), kQuestionKey, GINT_TO_POINTER(1));
  // Stays false when the line is missing, is not JSON or has no boolean "replace", so another
  // document's file is replaced only on an explicit true.
  bool replace = false;
  append_line(question_line(dialog, [&](json::Writer& writer) {
    if (auto value = write_answer(writer, script_, choosers_++)) {
      const json::Value* answer = value->find("replace");
      replace = answer != nullptr && answer->as_bool() != nullptr && *answer->as_bool();
    }
    return replace;
  }));
  reply_later(dialog, replace ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
}

// The callback runs while the object is open, between "text" and "replace", so it may add keys of
// its own. For the program's question this gives "answer": {"replace": true} followed by
// "replace": true.
std::string TestDialogs::question_line(GtkWidget* dialog, const std::function<bool(json::Writer&)>& answer) {
  gchar* text = nullptr;
  // g_object_get returns a copy of the string, which `held` frees.
  g_object_get(dialog, "text", &text, nullptr);
  const GCharPtr held(text);
  json::Writer writer(json::Layout::compact);
  writer.begin_object();
  writer.key("dialog");
  writer.string("question");
  writer.key("text");
  optional_string(writer, text);
  const bool replace = answer(writer);
  writer.key("replace");
  writer.boolean(replace);
  writer.end_object();
  return std::move(writer).take();
}

// Uses up one script line and settles the coming print dialog: accept_print_ tells print_dialog
// whether to accept or cancel, print_replace_ answers the overwrite question. The caller gets the
// preset, or none when the dialog will be cancelled.
std::optional<os::PrintPreset> TestDialogs::take_print_preset() {
  json::Writer writer(json::Layout::compact);
  writer.begin_object();
  writer.key("dialog");
  writer.string("print");
  std::optional<Refusal> why;
  std::optional<os::PrintPreset> preset;
  // Reset first, so that a yes from an earlier print cannot answer this one's question.
  print_replace_ = false;
  if (auto value = write_answer(writer, script_, choosers_++); !value) {
    why = value.error();
  } else if (auto parsed = parse_print(*value)) {
    preset = std::move(*parsed);
    const json::Value* replace = value->find("replace");
    print_replace_ = replace != nullptr && replace->as_bool() != nullptr && *replace->as_bool();
  } else if (const json::Value* cancel = value->find("cancel"); cancel == nullptr || cancel->as_bool() == nullptr) {
    // Any other line is followed as a cancel, and said so.
    why = parsed.error();
  }
  if (why) {
    writer.key("error");
    writer.string(*why);
  }
  writer.end_object();
  append_line(std::move(writer).take());
  accept_print_ = preset.has_value();
  return preset;
}

// GTK finds its file printer only once the dialog has looked for printers: the
// dialog is accepted when it shows that printer selected.
void TestDialogs::print_dialog(GtkWidget* dialog) {
  // Mark 1 means a reply has been sent, 2 that the overwrite question was declined. The step back
  // from 2 to 1 makes the cancel go out only once.
  if (const gpointer seen = g_object_get_data(G_OBJECT(dialog), kPrintKey); seen != nullptr) {
    if (GPOINTER_TO_INT(seen) == kPrintDeclined && print_question_ == nullptr) {
      g_object_set_data(G_OBJECT(dialog), kPrintKey, GINT_TO_POINTER(1));
      reply_later(dialog, GTK_RESPONSE_CANCEL);
    }
    return;
  }
  if (!accept_print_) {
    g_object_set_data(G_OBJECT(dialog), kPrintKey, GINT_TO_POINTER(1));
    reply_later(dialog, GTK_RESPONSE_CANCEL);
    return;
  }
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog));
  // The dialog stays unmarked, so the next tick looks again until the file printer is selected.
  if (printer == nullptr || g_strcmp0(gtk_printer_get_name(printer), kFilePrinter) != 0) return;
  g_object_set_data(G_OBJECT(dialog), kPrintKey, GINT_TO_POINTER(1));
  // One preset accepts one dialog; a further print dialog without a new preset is cancelled.
  accept_print_ = false;
  reply_later(dialog, GTK_RESPONSE_OK);
}

void TestDialogs::append_line(std::string line) {
  line.push_back('\n');
  // Opened in append mode for each line, so earlier records are kept. If that fails, the record is
  // lost with a message, but the dialog is still answered.
  const int fd = ::open(seen_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "could not open %s: %s\n", seen_.c_str(), std::strerror(errno));
    return;
  }
  write_whole(fd, line);
  ::close(fd);
}

}  // namespace osmirapdf::desktop
