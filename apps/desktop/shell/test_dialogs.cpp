#include "test_dialogs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

#include "event_log.hpp"
#include "gobject_ptr.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

constexpr guint kTickMs = 50;
// A chooser loads its folder on its own time; ten seconds is far more than it needs.
constexpr int kFillTicks = 200;
constexpr const char* kChooserKey = "osmira-test-dialog";
constexpr const char* kQuestionKey = "osmira-test-question";

struct Pick {
  std::vector<fs::path> paths;
};
struct Save {
  fs::path path;
  bool replace = false;
};
struct Folder {
  fs::path path;
};
struct Cancel {};
using Answer = std::variant<Pick, Save, Folder, Cancel>;

using Refusal = std::string;

std::expected<std::string, Refusal> script_line(const fs::path& script, std::size_t index) {
  std::ifstream in(script, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("the script {} cannot be read", script.string()));
  std::string line;
  std::size_t at = 0;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (at++ == index) return line;
  }
  return std::unexpected(fmt::format("the script has no line for chooser {}", index + 1));
}

std::expected<fs::path, Refusal> path_member(const json::Value& value, std::string_view key) {
  const json::Text* text = value.as_text();
  if (text == nullptr || text->empty()) return std::unexpected(fmt::format("\"{}\" is not a path", key));
  return fs::path(std::string(text->view()));
}

std::expected<Answer, Refusal> parse_answer(const json::Value& line) {
  if (const json::Value* pick = line.find("pick")) {
    const json::Array* paths = pick->as_array();
    if (paths == nullptr || paths->empty()) return std::unexpected(Refusal("\"pick\" is not a list of paths"));
    Pick answer;
    for (const json::Value& path : *paths) {
      auto one = path_member(path, "pick");
      if (!one) return std::unexpected(one.error());
      answer.paths.push_back(std::move(*one));
    }
    return answer;
  }
  if (const json::Value* save = line.find("save")) {
    auto path = path_member(*save, "save");
    if (!path) return std::unexpected(path.error());
    const json::Value* replace = line.find("replace");
    if (replace != nullptr && replace->as_bool() == nullptr) {
      return std::unexpected(Refusal("\"replace\" is not a boolean"));
    }
    return Save{std::move(*path), replace != nullptr && *replace->as_bool()};
  }
  if (const json::Value* folder = line.find("folder")) {
    auto path = path_member(*folder, "folder");
    if (!path) return std::unexpected(path.error());
    return Folder{std::move(*path)};
  }
  if (const json::Value* cancel = line.find("cancel"); cancel != nullptr && cancel->as_bool() && *cancel->as_bool()) {
    return Cancel{};
  }
  return std::unexpected(Refusal("the line names no answer"));
}

std::string_view action_name(GtkFileChooserAction action) {
  switch (action) {
    case GTK_FILE_CHOOSER_ACTION_OPEN: return "open";
    case GTK_FILE_CHOOSER_ACTION_SAVE: return "save";
    case GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER: return "select-folder";
    case GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER: return "create-folder";
  }
  return "unknown";
}

bool exists(const fs::path& path, bool folder) {
  std::error_code error;
  return folder ? fs::is_directory(path, error) : fs::exists(path, error);
}

// Why the chooser cannot be given the answer; none when it can.
std::optional<Refusal> unusable(const Answer& answer, GtkFileChooserAction action, bool multiple) {
  const bool folders = action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER || action == GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER;
  return std::visit(
      syntax::Overloaded{
          [&](const Pick& pick) -> std::optional<Refusal> {
            if (action != GTK_FILE_CHOOSER_ACTION_OPEN) return fmt::format("a pick for a {} dialog", action_name(action));
            if (!multiple && pick.paths.size() != 1) return Refusal("several files for a one-file dialog");
            for (const fs::path& path : pick.paths) {
              if (!exists(path, false)) return fmt::format("no file at {}", path.string());
              if (path.parent_path() != pick.paths.front().parent_path()) {
                return Refusal("the files are in more than one folder");
              }
            }
            return std::nullopt;
          },
          [&](const Save& save) -> std::optional<Refusal> {
            if (action != GTK_FILE_CHOOSER_ACTION_SAVE) return fmt::format("a save for a {} dialog", action_name(action));
            if (!exists(save.path.parent_path(), true)) {
              return fmt::format("no folder at {}", save.path.parent_path().string());
            }
            return std::nullopt;
          },
          [&](const Folder& folder) -> std::optional<Refusal> {
            if (!folders) return fmt::format("a folder for a {} dialog", action_name(action));
            if (!exists(folder.path, true)) return fmt::format("no folder at {}", folder.path.string());
            return std::nullopt;
          },
          [](Cancel) -> std::optional<Refusal> { return std::nullopt; },
      },
      answer);
}

void fill(GtkFileChooser* chooser, const Answer& answer) {
  std::visit(syntax::Overloaded{
                 [&](const Pick& pick) {
                   gtk_file_chooser_set_current_folder(chooser, pick.paths.front().parent_path().c_str());
                   for (const fs::path& path : pick.paths) gtk_file_chooser_select_filename(chooser, path.c_str());
                 },
                 [&](const Save& save) {
                   gtk_file_chooser_set_current_folder(chooser, save.path.parent_path().c_str());
                   gtk_file_chooser_set_current_name(chooser, save.path.filename().c_str());
                 },
                 [&](const Folder& folder) { gtk_file_chooser_set_current_folder(chooser, folder.path.c_str()); },
                 [](Cancel) {},
             },
             answer);
}

std::string same_form(const fs::path& path) {
  std::error_code error;
  auto canonical = fs::weakly_canonical(path, error);
  return (error ? path : canonical).string();
}

std::vector<std::string> chosen(GtkFileChooser* chooser) {
  std::vector<std::string> names;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) names.push_back(same_form(static_cast<char*>(item->data)));
  g_slist_free_full(files, g_free);
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the chooser shows exactly the answer, so that accepting it gives that.
bool holds(GtkFileChooser* chooser, const Answer& answer) {
  std::vector<std::string> wanted;
  std::visit(syntax::Overloaded{
                 [&](const Pick& pick) {
                   for (const fs::path& path : pick.paths) wanted.push_back(same_form(path));
                 },
                 [&](const Save& save) { wanted.push_back(same_form(save.path)); },
                 [&](const Folder& folder) { wanted.push_back(same_form(folder.path)); },
                 [](Cancel) {},
             },
             answer);
  std::sort(wanted.begin(), wanted.end());
  return chosen(chooser) == wanted;
}

void optional_string(json::Writer& writer, const gchar* text) {
  if (text != nullptr) {
    writer.string(text);
  } else {
    writer.null();
  }
}

struct Reply {
  GObjectPtr<GtkWidget> dialog;
  int response;
};

gboolean reply_once(gpointer data) {
  const auto* reply = static_cast<Reply*>(data);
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

struct TestDialogs::Chooser {
  Answer answer = Cancel{};
  enum class Phase { filling, responding, declined, done } phase = Phase::filling;
  int ticks = 0;
  // The overwrite question while it is open; GTK clears it when the question goes.
  GtkWidget* question = nullptr;

  Chooser() = default;
  Chooser(const Chooser&) = delete;
  Chooser& operator=(const Chooser&) = delete;
  ~Chooser() {
    if (question != nullptr) g_object_remove_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&question));
  }
};

std::unique_ptr<TestDialogs> TestDialogs::from_environment(LabelOf label_of) {
  const char* script = std::getenv("OSMIRA_TEST_DIALOGS");
  if (script == nullptr || *script == '\0') return nullptr;
  return std::make_unique<TestDialogs>(script, std::move(label_of));
}

TestDialogs::TestDialogs(std::filesystem::path script, LabelOf label_of)
    : script_(std::move(script)), seen_(script_.string() + ".seen"), label_of_(std::move(label_of)) {
  timer_ = g_timeout_add(kTickMs, tick, this);
}

TestDialogs::~TestDialogs() {
  if (timer_ != 0) g_source_remove(timer_);
}

gboolean TestDialogs::tick(gpointer self) {
  static_cast<TestDialogs*>(self)->look();
  return G_SOURCE_CONTINUE;
}

void TestDialogs::look() {
  GList* toplevels = gtk_window_list_toplevels();
  g_list_foreach(toplevels, [](gpointer widget, gpointer) { g_object_ref(widget); }, nullptr);
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (!gtk_widget_get_mapped(widget)) continue;
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget)) {
      chooser(widget);
    } else if (GTK_IS_MESSAGE_DIALOG(widget)) {
      question(widget);
    }
  }
  g_list_free_full(toplevels, g_object_unref);
}

void TestDialogs::chooser(GtkWidget* dialog) {
  GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
  auto* state = static_cast<Chooser*>(g_object_get_data(G_OBJECT(dialog), kChooserKey));
  if (state == nullptr) {
    state = new Chooser;
    g_object_set_data_full(G_OBJECT(dialog), kChooserKey, state, [](gpointer data) { delete static_cast<Chooser*>(data); });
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
    GSList* filters = gtk_file_chooser_list_filters(files);
    for (GSList* item = filters; item != nullptr; item = item->next) {
      optional_string(writer, gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
    }
    g_slist_free(filters);
    writer.end_array();
    writer.key("selectMultiple");
    writer.boolean(multiple);
    writer.key("currentName");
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
    writer.key("answer");
    auto line = script_line(script_, choosers_++);
    if (!line) {
      writer.null();
      why = line.error();
    } else if (auto value = json::parse(*line); !value) {
      writer.string(*line);
      why = "the line is not JSON: " + value.error().message;
    } else {
      writer.value(*value);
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
      if (holds(files, state->answer)) {
        state->phase = Chooser::Phase::responding;
        reply_later(dialog, GTK_RESPONSE_ACCEPT);
      } else if (++state->ticks > kFillTicks) {
        state->phase = Chooser::Phase::done;
        append_line(R"({"dialog":"chooser","error":"the chooser never held the answer"})");
        reply_later(dialog, GTK_RESPONSE_CANCEL);
      }
      break;
    case Chooser::Phase::declined:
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

void TestDialogs::question(GtkWidget* dialog) {
  if (g_object_get_data(G_OBJECT(dialog), kQuestionKey) != nullptr) return;
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  auto* state = parent != nullptr ? static_cast<Chooser*>(g_object_get_data(G_OBJECT(parent), kChooserKey)) : nullptr;
  // Only a chooser's own question is answered here.
  if (state == nullptr) return;
  g_object_set_data(G_OBJECT(dialog), kQuestionKey, GINT_TO_POINTER(1));
  const auto* save = std::get_if<Save>(&state->answer);
  const bool replace = save != nullptr && save->replace;

  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  const GCharPtr held(text);
  json::Writer writer(json::Layout::compact);
  writer.begin_object();
  writer.key("dialog");
  writer.string("question");
  writer.key("text");
  optional_string(writer, text);
  writer.key("replace");
  writer.boolean(replace);
  writer.end_object();
  append_line(std::move(writer).take());

  if (!replace) {
    state->phase = Chooser::Phase::declined;
    state->question = dialog;
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&state->question));
  }
  reply_later(dialog, replace ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
}

void TestDialogs::append_line(std::string line) {
  line.push_back('\n');
  const int fd = ::open(seen_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "could not open %s: %s\n", seen_.c_str(), std::strerror(errno));
    return;
  }
  write_whole(fd, line);
  ::close(fd);
}

}  // namespace osmirapdf::desktop
