#include "shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "file_chooser.hpp"
#include "file_manager.hpp"
#include "native_menus.hpp"
#include "osmirapdf/desktop/config_dir.hpp"
#include "osmirapdf/desktop/graphics.hpp"
#include "osmirapdf/desktop/pending_opens.hpp"
#include "osmirapdf/desktop/prefs.hpp"
#include "osmirapdf/desktop/stored_json.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/os/print_operation.hpp"

#ifdef OSMIRA_DESKTOP_AUTOMATION
#include "event_log.hpp"
#include "test_dialogs.hpp"
#endif

namespace osmirapdf::desktop {
namespace {

constexpr std::string_view kShellLogTarget = "osmirapdf_desktop_lib::shell";
constexpr std::string_view kWindowStateFile = ".window-state.json";
constexpr std::string_view kBridgeHandler = "osmira";
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 480;

// GTK sizes windows in whole logical pixels.
int whole_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

std::shared_ptr<spdlog::logger> shell_log() {
  static const auto log = [] {
    if (auto existing = spdlog::get(std::string(kShellLogTarget))) return existing;
    const auto& sinks = spdlog::default_logger()->sinks();
    auto made = std::make_shared<spdlog::logger>(std::string(kShellLogTarget), sinks.begin(), sinks.end());
    spdlog::register_logger(made);
    return made;
  }();
  return log;
}

struct Task {
  std::function<void()> run;
};

gboolean run_task_once(gpointer data) {
  static_cast<Task*>(data)->run();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

using ScriptReplyPtr = GlibPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScriptPtr = GlibPtr<WebKitUserScript, webkit_user_script_unref>;

// A copy of the bytes, as GLib holds them.
GBytesPtr bytes_of(std::string_view text) { return GBytesPtr(g_bytes_new(text.data(), text.size())); }

void run_pool_task(gpointer data, gpointer) {
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  task->run();
}

// The stored sizes of windows, by label.
struct WindowPlacement {
  int x = 0;
  int y = 0;
  std::optional<int> width;
  std::optional<int> height;
  bool maximized = false;
  bool has_position = false;
};

// One window's entry as written: the same keys the lenient read above looks for.
struct StoredPlacement {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool maximized = false;
};

constexpr auto json_record(json::Tag<StoredPlacement>) {
  return json::record<StoredPlacement>("WindowPlacement", {}, json::required("width", &StoredPlacement::width),
                                       json::required("height", &StoredPlacement::height),
                                       json::required("x", &StoredPlacement::x),
                                       json::required("y", &StoredPlacement::y),
                                       json::required("maximized", &StoredPlacement::maximized));
}

std::optional<int> member_int(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  if (value == nullptr) return std::nullopt;
  if (const auto* u = value->as_uint(); u != nullptr && *u <= 1'000'000) return static_cast<int>(*u);
  if (const auto* i = value->as_int(); i != nullptr && *i >= -1'000'000) return static_cast<int>(*i);
  return std::nullopt;
}

std::optional<WindowPlacement> read_placement(const std::filesystem::path& file, std::string_view label) {
  const auto bytes = read_stored_file(file, "window state");
  if (!bytes) return std::nullopt;
  auto value = json::parse(*bytes);
  if (!value) return std::nullopt;
  const json::Value* entry = value->find(label);
  if (entry == nullptr || entry->as_object() == nullptr) return std::nullopt;
  WindowPlacement placement;
  if (auto width = member_int(*entry, "width"); width && *width >= kMinimumWidth) placement.width = *width;
  if (auto height = member_int(*entry, "height"); height && *height >= kMinimumHeight) placement.height = *height;
  const auto x = member_int(*entry, "x");
  const auto y = member_int(*entry, "y");
  if (x && y) {
    placement.x = *x;
    placement.y = *y;
    placement.has_position = true;
  }
  if (const json::Value* maximized = entry->find("maximized"); maximized && maximized->as_bool()) {
    placement.maximized = *maximized->as_bool();
  }
  return placement;
}

}  // namespace

struct Shell::Window {
  Shell* shell = nullptr;
  std::string label;
  // GTK keeps the toplevel until it is destroyed, and the toplevel its web view.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Released when the window is destroyed: its handlers go with it.
  GObjectPtr<WebKitUserContentManager> content;
  // The window's background colour.
  GObjectPtr<GtkCssProvider> ground;
  // What the current page listens for; a new page starts with nothing.
  EventListeners listeners;
  bool destroyed = false;
  // A file drag over the view: GTK gives its data only when asked, so its first
  // motion asks for the paths the enter reports; a drop is preceded by a leave that
  // is not reported as one.
  bool drag_inside = false;
  bool enter_data_asked = false;
  bool drop_started = false;
};

namespace {

// ---- the web view's callbacks --------------------------------------------------

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<Shell::Window*>(data);
  Shell* shell = window->shell;
  // A command on the blocking pool answers later: the reply and its script context
  // are kept until the answer is handed back on the main thread, and released there.
  // An answer that comes after the event loop has ended keeps them to the exit.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = add_ref(jsc_value_get_context(value)).release();
  auto answered = [shell, reply, context](std::string answer) {
    auto give = [reply, context, answer = std::move(answer)] mutable {
      const ScriptReplyPtr held_reply(reply);
      const GObjectPtr<JSCContext> held_context = adopt(context);
      // The answer's own bytes, not a copy: a page's text runs to hundreds of kilobytes.
      auto* text = new std::string(std::move(answer));
      const GBytesPtr bytes(g_bytes_new_with_free_func(
          text->data(), text->size(), [](gpointer held) { delete static_cast<std::string*>(held); }, text));
      const auto reply_value = adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
      webkit_script_message_reply_return_value(reply, reply_value.get());
    };
    if (!shell->post_to_main(std::move(give))) {
      shell_log()->warn("a command answered after the app's event loop ended");
    }
  };
  if (window->destroyed || !jsc_value_is_string(value)) {
    answered(bridge_rejection_text("the command call is not a text"));
    return TRUE;
  }
  // The call's text may carry a password: wiped before it is freed.
  const WipedGCharPtr text(jsc_value_to_string(value));
  const char* uri = webkit_web_view_get_uri(window->view);
  dispatch_bridge_call(shell->commands(), window->label, uri != nullptr ? uri : "",
                       text != nullptr ? std::string_view(text.get()) : std::string_view(), std::move(answered),
                       [shell](std::function<void()> task) { shell->spawn_blocking(std::move(task)); },
                       BridgeAccess{shell->access_table(), &window->listeners});
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* window = static_cast<Shell::Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view address = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_front_end_address(address)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (opens_externally(address)) {
    Shell::open_externally(address);
  } else {
    shell_log()->warn("refused a navigation of window {} away from the app", window->label);
  }
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Shell::Window*>(data)->listeners.clear();
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<Shell::Window*>(data);
  window->shell->save_window_states();
  return window->shell->window_event(window->label, window_event::CloseRequested{}) ? TRUE : FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<Shell::Window*>(data);
  window->shell->window_event(window->label, window_event::Focused{true});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<Shell::Window*>(data);
  window->shell->window_event(window->label, window_event::Focused{false});
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Shell::Window*>(data);
  window->destroyed = true;
  // The settings and the content manager outlive the window; their handlers go with it.
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), window);
  g_signal_handlers_disconnect_by_data(window->content.get(), window);
  window->content.reset();
  window->shell->window_event(window->label, window_event::Destroyed{});
}

void on_theme_changed(GObject*, GParamSpec*, gpointer data) {
  auto* window = static_cast<Shell::Window*>(data);
  if (!window->destroyed) window->shell->window_event(window->label, window_event::ThemeChanged{});
}

std::vector<std::filesystem::path> dropped_paths(GtkSelectionData* selection) {
  std::vector<std::filesystem::path> paths;
  const GStrvPtr uris(gtk_selection_data_get_uris(selection));
  if (uris == nullptr) return paths;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    if (auto path = local_file_path(*uri)) paths.push_back(std::move(*path));
  }
  return paths;
}

// File drags are the shell's: the web view never sees them, so a dropped file never
// becomes a navigation.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* window = static_cast<Shell::Window*>(data);
  if (!window->drag_inside) {
    window->drag_inside = true;
    window->enter_data_asked = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  }
  window->shell->window_event(window->label,
                              window_event::FileDrag{window_event::DragKind::over, {}, double(x), double(y)});
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean report_drag_leave(gpointer data) {
  auto* window = static_cast<Shell::Window*>(data);
  if (!std::exchange(window->drop_started, false) && !window->destroyed) {
    window->shell->window_event(window->label, window_event::FileDrag{window_event::DragKind::leave, {}, 0, 0});
  }
  return G_SOURCE_REMOVE;
}

// GTK sends a leave before every drop: whether one follows is known only once this
// round of events is handled. Windows are kept until the shell ends.
void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* window = static_cast<Shell::Window*>(data);
  window->drag_inside = false;
  g_idle_add(report_drag_leave, window);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  static_cast<Shell::Window*>(data)->drop_started = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

// The data of a drag arrives in the order asked for: the enter's first, if asked.
void on_drag_data(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint,
                  guint time, gpointer data) {
  auto* window = static_cast<Shell::Window*>(data);
  if (std::exchange(window->enter_data_asked, false)) {
    if (window->drag_inside) {
      window->shell->window_event(window->label, window_event::FileDrag{window_event::DragKind::enter,
                                                                        dropped_paths(selection), double(x),
                                                                        double(y)});
    }
    return;
  }
  window->shell->window_event(
      window->label, window_event::FileDrag{window_event::DragKind::drop, dropped_paths(selection), double(x), double(y)});
  gtk_drag_finish(context, TRUE, FALSE, time);
}

// ---- the schemes ---------------------------------------------------------------

void serve_front_end_cb(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Shell*>(data)->serve_front_end(request);
}

void serve_tile_cb(WebKitURISchemeRequest* request, gpointer data) { static_cast<Shell*>(data)->serve_tile(request); }

void finish_with(WebKitURISchemeRequest* request, const SchemeAnswer& answer) {
  const auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes_of(answer.body).get()));
  const auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  if (!answer.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  }
  // The response takes the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!answer.content_type.empty()) soup_message_headers_append(headers, "content-type", answer.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The icon every window shows unless it has its own; its pixels stay static data.
void set_default_icon(IconPixels pixels) {
  const auto icon = adopt(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize,
                                                   kIconSize * 4, nullptr, nullptr));
  gtk_window_set_default_icon(icon.get());
}

// ---- automation ----------------------------------------------------------------

#ifdef OSMIRA_DESKTOP_AUTOMATION
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WebKitWebView*>(static_cast<Shell*>(data)->main_view());
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const GlibPtr<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), std::string(shell->config().product_name).c_str());
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), shell);
}

// Tells the harness which window a page belongs to: WebDriver lists every web view
// under automation by a handle of its own.
std::string automation_label_script(std::string_view label) {
  json::Writer writer(json::Layout::compact);
  writer.string(label);
  // Checks of the desktop's own open events ask for windows whose front end leaves
  // them alone: no reader takes the pending opens or closes what it replaces.
  const char* bare = std::getenv("OSMIRA_TEST_NO_READER");
  const bool no_reader = bare != nullptr && std::string_view(bare) == "1";
  // It also keeps every policy violation and console error of the page, from its first
  // script on: WebDriver reads neither.
  return fmt::format(
      "(function () {{ const violations = []; const errors = []; "
      "document.addEventListener('securitypolicyviolation', e => violations.push("
      "{{directive: e.violatedDirective, blocked: e.blockedURI}})); "
      "const error = console.error; "
      "console.error = function (...parts) {{ errors.push(parts.map(p => {{ try {{ return String(p); }} "
      "catch (e) {{ return typeof p; }} }}).join(' ')); return error.apply(console, parts); }}; "
      "Object.defineProperty(window, '__osmiraAutomation', {{value: Object.freeze({{label: {}, "
      "violations: violations, consoleErrors: errors, noReader: {}}}), writable: false, configurable: false}}); }})();",
      std::move(writer).take(), no_reader);
}
#endif

}  // namespace

// ---- SchemeResponder -----------------------------------------------------------

SchemeResponder::SchemeResponder(WebKitURISchemeRequest* request) : request_(add_ref(request)) {}

SchemeResponder::~SchemeResponder() {
  if (!answered_.load()) respond(SchemeAnswer{.status = 500, .headers = {}, .content_type = {}, .body = {}});
  // The request is released on the main context, after the finish queued there.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task_once,
                             new Task{[request = request_.release()] { adopt(request).reset(); }},
                             delete_task);
}

void SchemeResponder::respond(SchemeAnswer answer) {
  if (answered_.exchange(true)) return;
  WebKitURISchemeRequest* request = request_.get();
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task_once,
                             new Task{[request, answer = std::move(answer)] { finish_with(request, answer); }},
                             delete_task);
}

// ---- Shell ---------------------------------------------------------------------

Shell::Shell(const AppContext& context, ShellHandlers handlers, bool automation)
    : context_(context), config_(context.config), handlers_(std::move(handlers)), automation_(automation) {
  pool_ = g_thread_pool_new(run_pool_task, nullptr, -1, FALSE, nullptr);
#ifdef OSMIRA_DESKTOP_AUTOMATION
  if (automation_) event_log_ = EventLog::from_environment();
#endif
  const std::string identifier(config_.identifier);
  app_ = adopt(gtk_application_new(identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  g_signal_connect(app_.get(), "startup", G_CALLBACK(+[](GApplication* app, gpointer self) { on_startup(app, self); }),
                   this);
  g_signal_connect(app_.get(), "command-line",
                   G_CALLBACK(+[](GApplication* app, GApplicationCommandLine* line, gpointer self) {
                     return on_command_line(app, line, self);
                   }),
                   this);
  g_signal_connect(app_.get(), "shutdown", G_CALLBACK(+[](GApplication* app, gpointer self) { on_shutdown(app, self); }),
                   this);
}

// The pool goes first; the web context, then the application, with the members.
Shell::~Shell() {
  if (pool_ != nullptr) g_thread_pool_free(pool_, FALSE, FALSE);
}

void Shell::on_startup(void*, void* self) {
  auto* shell = static_cast<Shell*>(self);
  set_default_icon(shell->context_.default_icon);
  // Storage of the front end's pages, kept under the program's data folder.
  GObjectPtr<WebKitWebsiteDataManager> data;
  if (const auto folder = app_data_dir(shell->config_.identifier)) {
    const std::string base = (*folder / "webkit").string();
    const std::string cache = (*folder / "webkit-cache").string();
    data = adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                          base.c_str(), "base-cache-directory", cache.c_str(),
                                                          nullptr)));
  }
  shell->web_context_ = adopt(data ? webkit_web_context_new_with_website_data_manager(data.get())
                                   : webkit_web_context_new());
  WebKitWebContext* context = shell->web_context_.get();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string front_end(kFrontEndScheme);
  const std::string tiles(kTileScheme);
  webkit_web_context_register_uri_scheme(context, front_end.c_str(), serve_front_end_cb, shell, nullptr);
  webkit_web_context_register_uri_scheme(context, tiles.c_str(), serve_tile_cb, shell, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, front_end.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, tiles.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, tiles.c_str());
#ifdef OSMIRA_DESKTOP_AUTOMATION
  if (shell->automation_) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), shell);
    shell->test_dialogs_ = TestDialogs::from_environment([shell](GtkWindow* window) {
      std::scoped_lock lock(shell->windows_mutex_);
      for (const auto& [label, held] : shell->windows_) {
        if (!held->destroyed && GTK_WINDOW(held->window) == window) return label;
      }
      return std::string();
    });
  }
#endif
}

int Shell::on_command_line(void*, void* command_line, void* self) {
  auto* shell = static_cast<Shell*>(self);
  auto* line = static_cast<GApplicationCommandLine*>(command_line);
  int argc = 0;
  const GStrvPtr argv(g_application_command_line_get_arguments(line, &argc));
  std::vector<std::string> arguments(argv.get(), argv.get() + argc);
  std::optional<std::filesystem::path> cwd;
  if (const gchar* folder = g_application_command_line_get_cwd(line)) cwd = std::filesystem::path(folder);
  if (!shell->set_up_) {
    shell->handle_first_command_line(std::move(arguments), std::move(cwd));
  } else if (shell->handlers_.second_launch) {
    shell->handlers_.second_launch(*shell, std::move(arguments), std::move(cwd));
  }
  return 0;
}

void Shell::handle_first_command_line(std::vector<std::string> arguments, std::optional<std::filesystem::path> cwd) {
  set_up_ = true;
  arguments_ = std::move(arguments);
  current_dir_ = std::move(cwd);
  if (!handlers_.setup) return;
  // The application lives while it has windows; set-up must not end it early.
  g_application_hold(G_APPLICATION(app_.get()));
  if (auto done = handlers_.setup(*this); !done) {
    setup_failure_ = done.error();
    exit_code_ = 1;
    g_application_quit(G_APPLICATION(app_.get()));
  }
  g_application_release(G_APPLICATION(app_.get()));
}

void Shell::on_shutdown(void*, void* self) {
  auto* shell = static_cast<Shell*>(self);
  if (shell->set_up_ && !shell->setup_failure_ && shell->handlers_.run_event) shell->handlers_.run_event(*shell, RunEvent::exit);
}

int Shell::run(int argc, char** argv) {
  const int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
  loop_ended_.store(true);
  return status != 0 ? status : exit_code_;
}

std::optional<std::filesystem::path> Shell::executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> Shell::resource_dir() {
  // Installed as bin/<program> beside lib/<program>/.
  const auto program = executable();
  if (!program) return std::nullopt;
  return program->parent_path().parent_path() / "lib" / program->filename();
}

Shell::Window* Shell::find(std::string_view label) const {
  std::scoped_lock lock(windows_mutex_);
  const auto found = windows_.find(label);
  return found == windows_.end() || found->second->destroyed ? nullptr : found->second.get();
}

void* Shell::main_view() const {
  if (Window* window = find(kFirstWindow)) return window->view;
  // A restored session may bring back document windows only.
  std::scoped_lock lock(windows_mutex_);
  for (const auto& [label, window] : windows_) {
    if (!window->destroyed) return window->view;
  }
  return nullptr;
}

std::string Shell::label_of_view(void* view) const {
  std::scoped_lock lock(windows_mutex_);
  for (const auto& [label, window] : windows_) {
    if (window->view == view) return label;
  }
  return {};
}

std::filesystem::path Shell::window_state_file() const {
  const auto folder = config_dir(config_.identifier);
  return folder ? *folder / kWindowStateFile : std::filesystem::path();
}

WindowContext Shell::window_context() {
  return WindowContext{.shell = *this, .windows = registry_.state<Windows>(), .theme = [this] {
                         const Prefs* prefs = registry_.try_state<Prefs>();
                         return prefs != nullptr ? prefs->preferences().theme : Theme::system;
                       }};
}

std::expected<void, DesktopError> Shell::create_window(std::string_view label) {
  return desktop::create_window(window_context(), label, std::nullopt);
}

bool Shell::on_main(const std::function<void()>& task) {
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return true;
  }
  // A task the loop drops unrun breaks the promise, so no caller waits for ever.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  if (!post_to_main([task, done] {
        task();
        done->set_value();
      })) {
    return false;
  }
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

std::expected<void, ShellError> Shell::with_window(std::string_view label,
                                                   const std::function<std::expected<void, ShellError>(Window&)>& task) {
  std::expected<void, ShellError> result = std::unexpected(ShellError{"the event loop has ended"});
  on_main([&] {
    Window* window = find(label);
    result = window != nullptr ? task(*window)
                               : std::unexpected(ShellError{fmt::format("no window labelled {}", label)});
  });
  return result;
}

std::expected<void, DesktopError> Shell::build_window(const WindowSettings& settings) {
  std::expected<void, DesktopError> result =
      std::unexpected(desktop_error::Shell{ShellError{"the event loop has ended"}});
  on_main([&] {
    const std::string_view label = settings.label;
    if (find(label) != nullptr) {
      result = std::unexpected(
          desktop_error::Shell{ShellError{fmt::format("a window labelled {} exists already", label)}});
      return;
    }
    auto owned = std::make_unique<Window>();
    Window* window = owned.get();
    window->shell = this;
    window->label = std::string(label);
    {
      std::scoped_lock lock(windows_mutex_);
      // A destroyed window of this label stays allocated: late callbacks of its web
      // view may still name it.
      if (auto old = windows_.find(label); old != windows_.end()) retired_.push_back(std::move(old->second));
      windows_.insert_or_assign(window->label, std::move(owned));
    }

    window->window = gtk_application_window_new(app_.get());
    GtkWindow* gtk_window = GTK_WINDOW(window->window);
    gtk_window_set_title(gtk_window, settings.title.c_str());
    gtk_widget_set_size_request(window->window, whole_pixels(settings.minimum.width),
                                whole_pixels(settings.minimum.height));
    // A size the window had when it was last closed wins over the monitor's share.
    const auto stored = read_placement(window_state_file(), label);
    gtk_window_set_default_size(gtk_window,
                                stored && stored->width ? *stored->width : whole_pixels(settings.inner.width),
                                stored && stored->height ? *stored->height : whole_pixels(settings.inner.height));
    if (stored && stored->has_position) gtk_window_move(gtk_window, stored->x, stored->y);
    if (stored && stored->maximized) gtk_window_maximize(gtk_window);
    if (settings.centred && !(stored && stored->has_position)) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    window->ground = adopt(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(window->window),
                                   GTK_STYLE_PROVIDER(window->ground.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    window->content = adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = window->content.get();
    const auto add_script = [content](const std::string& source) {
      const UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
      webkit_user_content_manager_add_script(content, script.get());
    };
    add_script(std::string(bridge_bootstrap_script()));
#ifdef OSMIRA_DESKTOP_AUTOMATION
    if (automation_) add_script(automation_label_script(label));
#endif
    const std::string handler(kBridgeHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
    g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_bridge_message),
                     window);

    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                                "user-content-manager", content, "is-controlled-by-automation",
                                                automation_ ? TRUE : FALSE, nullptr));
    WebKitSettings* web_settings = webkit_web_view_get_settings(window->view);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(web_settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(web_settings, FALSE);
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window);
    g_signal_connect(window->view, "create", G_CALLBACK(on_create), window);
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window);

    // The shell takes file drags before the web view does, and asks for their data
    // itself: GTK's own drop handling would end the drag as soon as the enter's data
    // arrived.
    static GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_dest_set(GTK_WIDGET(window->view), GtkDestDefaults(0), &uri_list, 1, GDK_ACTION_COPY);
    g_signal_connect(window->view, "drag-motion", G_CALLBACK(on_drag_motion), window);
    g_signal_connect(window->view, "drag-leave", G_CALLBACK(on_drag_leave), window);
    g_signal_connect(window->view, "drag-drop", G_CALLBACK(on_drag_drop), window);
    g_signal_connect(window->view, "drag-data-received", G_CALLBACK(on_drag_data), window);

    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
    g_signal_connect(window->window, "delete-event", G_CALLBACK(on_delete), window);
    g_signal_connect(window->window, "focus-in-event", G_CALLBACK(on_focus_in), window);
    g_signal_connect(window->window, "focus-out-event", G_CALLBACK(on_focus_out), window);
    g_signal_connect(window->window, "destroy", G_CALLBACK(on_destroy), window);
    if (menu_group_) gtk_widget_insert_action_group(window->window, kMenuGroupPrefix.data(), menu_group_.get());
    if (settings.theme) apply_theme_setting(settings.theme);
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(on_theme_changed), window);
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), window);
    webkit_web_view_load_uri(window->view, fmt::format("{}/index.html", kFrontEndOrigin).c_str());
    gtk_widget_show(GTK_WIDGET(window->view));
    result = {};
  });
  if (result && handlers_.windows_changed) handlers_.windows_changed(*this);
  return result;
}

bool Shell::window_event(std::string_view label, const WindowEvent& event) {
  return handlers_.window_event && handlers_.window_event(*this, label, event);
}

void Shell::menu_event(std::string_view native_id) {
  if (handlers_.menu_event) handlers_.menu_event(*this, native_id);
}

void Shell::install_menus(GMenuModel* bar, GActionGroup* group) {
  menu_group_ = add_ref(group);
  std::vector<GtkWidget*> toplevels;
  {
    std::scoped_lock lock(windows_mutex_);
    for (const auto& [label, window] : windows_) {
      if (!window->destroyed && window->window != nullptr) toplevels.push_back(window->window);
    }
  }
  for (GtkWidget* toplevel : toplevels) gtk_widget_insert_action_group(toplevel, kMenuGroupPrefix.data(), group);
  gtk_application_set_menubar(app_.get(), bar);
}

namespace {

ShellError no_window(std::string_view label) { return ShellError{fmt::format("no window labelled {}", label)}; }

// The scale of the display's monitors: GDK on X11 has one for all.
int display_scale(GdkDisplay* display) {
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor != nullptr ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
}

std::string css_colour(Rgba colour) {
  return fmt::format("window {{ background-color: rgba({}, {}, {}, {}); }}", colour.red, colour.green, colour.blue,
                     colour.alpha / 255.0);
}

}  // namespace

void Shell::apply_theme_setting(std::optional<Appearance> theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  if (theme) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == Appearance::dark ? TRUE : FALSE, nullptr);
  } else {
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  }
}

std::optional<MonitorInfo> Shell::primary_monitor() {
  std::optional<MonitorInfo> info;
  on_main([&] {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    info = MonitorInfo{area.width * scale, area.height * scale, scale};
  });
  return info;
}

std::optional<double> Shell::monitor_scale_at(double x, double y) {
  std::optional<double> scale;
  on_main([&] {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    const int global = display_scale(display);
    const int lx = static_cast<int>(std::floor(x / global));
    const int ly = static_cast<int>(std::floor(y / global));
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, lx, ly);
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    if (lx < area.x || ly < area.y || lx >= area.x + area.width || ly >= area.y + area.height) return;
    scale = gdk_monitor_get_scale_factor(monitor);
  });
  return scale;
}

std::optional<CursorPoint> Shell::pointer_position() {
  std::optional<CursorPoint> point;
  on_main([&] {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const double scale = display_scale(display);
    point = CursorPoint{x * scale, y * scale};
  });
  return point;
}

std::expected<void, ShellError> Shell::show_window(std::string_view label) {
  return with_window(label, [&](Window& window) -> std::expected<void, ShellError> {
    gtk_widget_show_all(window.window);
    gtk_window_present(GTK_WINDOW(window.window));
    return {};
  });
}

void Shell::destroy_window(std::string_view label) {
  on_main([&] {
    if (Window* window = find(label)) gtk_widget_destroy(window->window);
  });
}

std::expected<void, ShellError> Shell::move_window(std::string_view label, std::int32_t x, std::int32_t y) {
  return with_window(label, [&](Window& window) -> std::expected<void, ShellError> {
    const double scale = display_scale(gdk_display_get_default());
    gtk_window_move(GTK_WINDOW(window.window), static_cast<int>(std::lround(x / scale)),
                    static_cast<int>(std::lround(y / scale)));
    return {};
  });
}

std::expected<void, ShellError> Shell::request_close(std::string_view label) {
  if (!has_window(label)) return std::unexpected(no_window(label));
  // Through the queue: the close guard may ask the front end, which must not wait.
  return post_to_main([this, label = std::string(label)] {
    if (Window* window = find(label)) gtk_window_close(GTK_WINDOW(window->window));
  });
}

void Shell::bring_forward(std::string_view label) {
  on_main([&] {
    Window* window = find(label);
    if (window == nullptr) return;
    gtk_window_deiconify(GTK_WINDOW(window->window));
    gtk_widget_show_all(window->window);
    gtk_window_present(GTK_WINDOW(window->window));
  });
}

std::vector<std::string> Shell::window_labels() {
  std::vector<std::string> labels;
  std::scoped_lock lock(windows_mutex_);
  for (const auto& [label, window] : windows_) {
    if (!window->destroyed) labels.push_back(label);
  }
  return labels;
}

bool Shell::has_window(std::string_view label) { return find(label) != nullptr; }

std::optional<std::string> Shell::window_title(std::string_view label) {
  std::optional<std::string> title;
  on_main([&] {
    Window* window = find(label);
    if (window == nullptr) return;
    if (const gchar* text = gtk_window_get_title(GTK_WINDOW(window->window))) title = std::string(text);
  });
  return title;
}

std::expected<void, ShellError> Shell::set_window_title(std::string_view label, std::string_view title) {
  auto set = with_window(label, [&](Window& window) -> std::expected<void, ShellError> {
    gtk_window_set_title(GTK_WINDOW(window.window), std::string(title).c_str());
    return {};
  });
  if (set && handlers_.windows_changed) handlers_.windows_changed(*this);
  return set;
}

std::optional<Appearance> Shell::window_theme(std::string_view label) {
  std::optional<Appearance> theme;
  on_main([&] {
    Window* window = find(label);
    GtkSettings* settings = gtk_settings_get_default();
    if (window == nullptr || settings == nullptr) return;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    const GCharPtr held(name);
    const std::string_view theme_name = name != nullptr ? std::string_view(name) : std::string_view();
    const bool dark = prefer_dark != FALSE || theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
    theme = dark ? Appearance::dark : Appearance::light;
  });
  return theme;
}

std::expected<void, ShellError> Shell::set_window_theme(std::string_view label, std::optional<Appearance> theme) {
  return with_window(label, [&](Window&) -> std::expected<void, ShellError> {
    // GTK 3 has one theme for the application; every window asks for the same one.
    apply_theme_setting(theme);
    return {};
  });
}

std::expected<void, ShellError> Shell::set_window_background(std::string_view label, Rgba colour) {
  return with_window(label, [&](Window& window) -> std::expected<void, ShellError> {
    const std::string css = css_colour(colour);
    GError* error = nullptr;
    if (!gtk_css_provider_load_from_data(window.ground.get(), css.c_str(), static_cast<gssize>(css.size()),
                                         &error)) {
      ShellError failed{error != nullptr ? error->message : "the colour was refused"};
      if (error != nullptr) g_error_free(error);
      return std::unexpected(std::move(failed));
    }
    return {};
  });
}

std::expected<void, ShellError> Shell::set_view_background(std::string_view label, Rgba colour) {
  return with_window(label, [&](Window& window) -> std::expected<void, ShellError> {
    const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
    webkit_web_view_set_background_color(window.view, &rgba);
    return {};
  });
}

WindowFrameState Shell::window_frame(std::string_view label) {
  WindowFrameState state;
  on_main([&] {
    Window* window = find(label);
    if (window == nullptr) return;
    state.visible = gtk_widget_get_visible(window->window) != FALSE;
    GdkWindow* surface = gtk_widget_get_window(window->window);
    if (surface == nullptr) return;
    state.minimised = (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    GdkRectangle frame;
    gdk_window_get_frame_extents(surface, &frame);
    const double scale = display_scale(gdk_display_get_default());
    state.frame = WindowRect{std::string(label), frame.x * scale, frame.y * scale, frame.width * scale,
                             frame.height * scale};
  });
  return state;
}

void Shell::save_window_states() {
  const auto file = window_state_file();
  if (file.empty()) return;
  std::optional<json::Value> stored;
  if (auto bytes = read_stored_file(file, "window state")) {
    if (auto value = json::parse(*bytes); value && value->as_object() != nullptr) stored = std::move(*value);
  }
  json::Writer writer(json::Layout::pretty);
  writer.begin_object();
  std::vector<std::string> written;
  {
    std::scoped_lock lock(windows_mutex_);
    for (const auto& [label, window] : windows_) {
      if (window->destroyed) continue;
      GtkWindow* gtk_window = GTK_WINDOW(window->window);
      int x = 0, y = 0, width = 0, height = 0;
      gtk_window_get_position(gtk_window, &x, &y);
      gtk_window_get_size(gtk_window, &width, &height);
      writer.key(label);
      json::write_record(writer, StoredPlacement{width, height, x, y, gtk_window_is_maximized(gtk_window) != FALSE});
      written.push_back(label);
    }
  }
  // Windows closed earlier keep their last state.
  if (stored) {
    for (const auto& member : *stored->as_object()) {
      if (std::find(written.begin(), written.end(), member.key.view()) != written.end()) continue;
      writer.key(member.key.view());
      writer.value(member.value);
    }
  }
  writer.end_object();
  if (auto saved = write_text_file(file, std::move(writer).take()); !saved) {
    shell_log()->warn("could not save the window state: {}", store_error_text(saved.error()));
  }
}

std::expected<void, ShellError> Shell::post_to_main(std::function<void()> task) {
  if (loop_ended_.load()) return std::unexpected(ShellError{"the event loop has ended"});
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return {};
  }
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task_once, new Task{std::move(task)}, delete_task);
  return {};
}

void Shell::spawn_blocking(std::function<void()> task) {
  g_thread_pool_push(pool_, new Task{std::move(task)}, nullptr);
}

std::expected<void, ShellError> Shell::emit_to(std::string_view window, std::string_view event,
                                               std::string_view payload) {
  if (!has_window(window)) return std::unexpected(ShellError{fmt::format("no window labelled {}", window)});
#ifdef OSMIRA_DESKTOP_AUTOMATION
  if (event_log_) event_log_->record(window, event, payload);
#endif
  return post_to_main([this, label = std::string(window), event_name = std::string(event),
                       script = emit_event_script(event, payload)] {
    if (Window* target = find(label); target != nullptr && target->listeners.listens(event_name)) {
      webkit_web_view_evaluate_javascript(target->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  });
}

std::expected<void, ShellError> Shell::emit_all(std::string_view event, std::string_view payload) {
#ifdef OSMIRA_DESKTOP_AUTOMATION
  if (event_log_) event_log_->record(kEveryWindow, event, payload);
#endif
  return post_to_main([this, event_name = std::string(event), script = emit_event_script(event, payload)] {
    std::scoped_lock lock(windows_mutex_);
    for (const auto& [label, window] : windows_) {
      if (window->destroyed || !window->listeners.listens(event_name)) continue;
      webkit_web_view_evaluate_javascript(window->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  });
}

void Shell::request_exit(int code) {
  exit_code_ = code;
  if (handlers_.run_event) handlers_.run_event(*this, RunEvent::exit_requested);
  g_application_quit(G_APPLICATION(app_.get()));
}

void Shell::restart(const std::filesystem::path& program) {
  std::vector<char*> argv;
  for (std::string& argument : arguments_) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The restarted image keeps this process id: left in place, the re-run mark would
  // make it take itself for its own graphics re-run, neither counting its start nor
  // fixing its switches.
  ::unsetenv(std::string(kGraphicsRerunVariable).c_str());
  ::execv(program.c_str(), argv.data());
  std::fprintf(stderr, "could not restart: %s\n", std::strerror(errno));
  std::_Exit(1);
}

void Shell::open_externally(std::string_view uri) {
  if (!opens_externally(uri)) return;
  const std::string address(uri);
  g_app_info_launch_default_for_uri_async(address.c_str(), nullptr, nullptr, nullptr, nullptr);
}

std::expected<std::vector<std::filesystem::path>, DesktopError> Shell::run_dialog(std::string_view window,
                                                                                  const ChooserSpec& spec) {
  std::optional<std::expected<std::vector<std::filesystem::path>, std::string>> answer;
  const bool ran = on_main([&] {
    Window* parent = find(window);
    answer = run_chooser(parent != nullptr ? GTK_WINDOW(parent->window) : nullptr, spec);
  });
  if (!ran || !answer) return std::unexpected(desktop_error::Shell{ShellError{"the event loop has ended"}});
  if (!*answer) return std::unexpected(desktop_error::Internal{std::move(*answer).error()});
  return std::move(**answer);
}

void Shell::run_print(std::string_view window, os::PrintJob job, std::unique_ptr<os::PrintPages> pages,
                      os::PrintEnded ended) {
  Window* parent = find(window);
#ifdef OSMIRA_DESKTOP_AUTOMATION
  if (test_dialogs_) job.preset = test_dialogs_->take_print_preset();
#endif
  os::run_print_operation(parent != nullptr ? GTK_WINDOW(parent->window) : nullptr, std::move(job), std::move(pages),
                          std::move(ended));
}

std::expected<std::optional<std::filesystem::path>, DesktopError> Shell::pick_save_file(
    std::string_view window, std::string_view suggested_name, std::string_view filter_name,
    std::vector<std::string> extensions) {
  auto chosen = run_dialog(window, save_chooser(suggested_name, filter_name, std::move(extensions)));
  if (!chosen) return std::unexpected(std::move(chosen).error());
  if (chosen->empty()) return std::nullopt;
  return std::move(chosen->front());
}

std::expected<std::optional<std::filesystem::path>, DesktopError> Shell::show_save_dialog(
    std::string_view window, std::string_view suggested_name) {
  return pick_save_file(window, suggested_name, kPdfFilterName, {std::string(kPdfExtension)});
}

std::expected<std::optional<std::filesystem::path>, DesktopError> Shell::pick_save_path(
    std::string_view window, std::string_view suggested_name) {
  return pick_save_file(window, suggested_name, {}, {});
}

std::expected<std::optional<std::filesystem::path>, DesktopError> Shell::show_open_dialog(
    std::string_view window, const std::optional<std::filesystem::path>& folder) {
  ChooserSpec spec = pdf_chooser(false);
  spec.folder = folder;
  auto chosen = run_dialog(window, spec);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  if (chosen->empty()) return std::nullopt;
  return std::move(chosen->front());
}

std::expected<std::vector<std::filesystem::path>, DesktopError> Shell::pick_pdf_files(std::string_view window) {
  const ChooserSpec spec = pdf_chooser(true);
  return run_dialog(window, spec);
}

std::expected<std::vector<std::filesystem::path>, DesktopError> Shell::pick_files(std::string_view window) {
  const ChooserSpec spec{.action = GTK_FILE_CHOOSER_ACTION_OPEN, .select_multiple = true, .filter_name = {},
                         .extensions = {}, .folder = {}, .current_name = {}};
  return run_dialog(window, spec);
}

std::expected<std::optional<std::filesystem::path>, DesktopError> Shell::pick_folder(std::string_view window) {
  const ChooserSpec spec{.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, .select_multiple = false,
                         .filter_name = {}, .extensions = {}, .folder = {}, .current_name = {}};
  auto chosen = run_dialog(window, spec);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  if (chosen->empty()) return std::nullopt;
  return std::move(chosen->front());
}

std::expected<void, std::string> Shell::show_in_file_manager(const std::filesystem::path& file) {
  return show_items_in_file_manager(file);
}

void Shell::serve_front_end(WebKitURISchemeRequest* request) {
  const char* path_text = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_front_end_address(uri)) {
    finish_with(request, SchemeAnswer{.status = 404, .headers = {}, .content_type = "text/plain", .body = "not found"});
    return;
  }
  // What the table lacks is the page's: the front end routes by itself.
  std::string_view path = path_text != nullptr ? path_text : "";
  const AssetTable& assets = *context_.assets;
  auto bytes = assets.lookup(path);
  if (!bytes) {
    path = kIndexPage;
    bytes = assets.lookup(path);
  }
  if (!bytes) {
    finish_with(request, SchemeAnswer{.status = 404, .headers = {}, .content_type = "text/plain", .body = "not found"});
    return;
  }
  SchemeAnswer answer{.status = 200, .headers = {}, .content_type = std::string(asset_content_type(path)),
                      .body = std::move(*bytes)};
  if (answer.content_type == "text/html") {
    const auto hashes = assets.policy_hashes(path);
    answer.headers.emplace_back("content-security-policy",
                                config_.disable_policy_amendment
                                    ? std::string(config_.content_security_policy)
                                    : policy_with_hashes(config_.content_security_policy, hashes));
  }
  finish_with(request, answer);
}

void Shell::serve_tile(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  SchemeRequest copy{.window = label_of_view(view), .method = method != nullptr ? method : "GET",
                     .uri = uri != nullptr ? uri : ""};
  auto responder = std::make_shared<SchemeResponder>(request);
  if (!handlers_.tile_route) return;  // the responder answers 500 when dropped
  spawn_blocking(
      [this, route = handlers_.tile_route, copy = std::move(copy), responder = std::move(responder)]() mutable {
        route(*this, copy, std::move(responder));
      });
}

}  // namespace osmirapdf::desktop
