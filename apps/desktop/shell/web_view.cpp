#include "web_view.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "downloads.hpp"
#include "file_chooser.hpp"
#include "launcher.hpp"
#include "main_thread.hpp"
#include "osmirapdf/desktop/store/config_dir.hpp"
#include "osmirapdf/desktop/toolkit/graphics.hpp"
#include "osmirapdf/json/writer.hpp"
#include "shell_log.hpp"
#include "window.hpp"

namespace osmirapdf::desktop {
namespace {

using os::adopt;
using os::add_ref;

constexpr std::string_view kBridgeHandler = "osmira";

using ScriptReplyPtr = os::GlibPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScriptPtr = os::GlibPtr<WebKitUserScript, webkit_user_script_unref>;

// A copy of the bytes, as GLib holds them.
os::GBytesPtr bytes_of(std::string_view text) { return os::GBytesPtr(g_bytes_new(text.data(), text.size())); }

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

SchemeAnswer not_found() {
  return SchemeAnswer{.status = 404, .headers = {}, .content_type = "text/plain", .body = "not found"};
}

// The icon every window shows unless it has its own; its pixels stay static data.
void set_default_icon(IconPixels pixels) {
  const auto icon = adopt(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize,
                                                   kIconSize * 4, nullptr, nullptr));
  gtk_window_set_default_icon(icon.get());
}

// ---- the views' callbacks ------------------------------------------------------------

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->owner->views().answer_call(*window, value, reply);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view address = uri != nullptr ? uri : "";
  // The page's own files, exported: the shell asks where they go.
  if (is_front_end_blob(address)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_front_end_address(address)) {
    // Any other load of the front end (a reload, a link to its own page) would start it
    // afresh: the window's documents would vanish from it while the desktop still holds
    // them open.
    if (window->loading_front_end) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
      shell_log()->warn("refused a reload of window {}", window->label);
    }
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (opens_externally(address)) {
    open_externally(address);
  } else {
    shell_log()->warn("refused a navigation of window {} away from the app", window->label);
  }
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The web view's own menu (Back, Forward, Stop, Reload) acts on the front end itself;
// the front end shows the program's menu instead.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* window = static_cast<ShellWindow*>(data);
  window->listeners.clear();
  window->loading_front_end = false;
}

// ---- automation ----------------------------------------------------------------------

#ifdef OSMIRA_DESKTOP_AUTOMATION
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WebViews*>(data)->main_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* views = static_cast<WebViews*>(data);
  const os::GlibPtr<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), std::string(views->config().product_name).c_str());
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), views);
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

// ---- SchemeResponder -------------------------------------------------------------------

SchemeResponder::SchemeResponder(WebKitURISchemeRequest* request) : request_(add_ref(request)) {}

SchemeResponder::~SchemeResponder() {
  if (!answered_.load()) respond(SchemeAnswer{.status = 500, .headers = {}, .content_type = {}, .body = {}});
  // The request is released on the main context, after the finish queued there.
  MainThread::invoke([request = request_.release()] { adopt(request).reset(); });
}

void SchemeResponder::respond(SchemeAnswer answer) {
  if (answered_.exchange(true)) return;
  // The finish holds a reference of its own. Answered on another thread, it is
  // queued; the responder's last owner may then go on the main thread, where the
  // release runs at once, before the finish, which would finish a freed request.
  WebKitURISchemeRequest* request = add_ref(request_.get()).release();
  MainThread::invoke([request, answer = std::move(answer)] {
    const auto held = adopt(request);
    finish_with(request, answer);
  });
}

// ---- WebViews ----------------------------------------------------------------------------

WebViews::WebViews(const AppContext& context, const CommandTable& commands, MainThread& main, BlockingPool& pool,
                   bool automation)
    : context_(context), commands_(commands), main_(main), pool_(pool), automation_(automation) {}

WebViews::~WebViews() = default;

void WebViews::start(ShellWindows& windows, TileRoute tiles) {
  windows_ = &windows;
  tiles_ = std::move(tiles);
  set_default_icon(context_.default_icon);
  // Storage of the front end's pages, kept under the program's data folder.
  os::GObjectPtr<WebKitWebsiteDataManager> data;
  if (const auto folder = app_data_dir(context_.config.identifier)) {
    const std::string base = (*folder / "webkit").string();
    const std::string cache = (*folder / "webkit-cache").string();
    data = adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                          base.c_str(), "base-cache-directory", cache.c_str(),
                                                          nullptr)));
  }
  web_context_ = adopt(data ? webkit_web_context_new_with_website_data_manager(data.get()) : webkit_web_context_new());
  WebKitWebContext* context = web_context_.get();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string front_end(kFrontEndScheme);
  const std::string tile_scheme(kTileScheme);
  webkit_web_context_register_uri_scheme(
      context, front_end.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) { static_cast<WebViews*>(self)->serve_front_end(request); },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      context, tile_scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) { static_cast<WebViews*>(self)->serve_tile(request); }, this,
      nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, front_end.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, tile_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, tile_scheme.c_str());
  follow_downloads(
      context,
      DownloadHost{
          .label_of_view = [this](WebKitWebView* view) { return windows_->label_of_view(view); },
          .choose = [this](std::string_view window, std::string_view suggested)
              -> std::expected<std::optional<std::filesystem::path>, std::string> {
            auto chosen = run_chooser(windows_->toplevel(window), save_chooser(suggested, {}, {}));
            if (!chosen) return std::unexpected(std::move(chosen).error());
            if (chosen->empty()) return std::nullopt;
            return std::move(chosen->front());
          },
          .emit =
              [this](std::string_view window, std::string_view event, std::string_view payload) {
                if (auto sent = windows_->emit_to(window, event, payload); !sent) {
                  shell_log()->warn("could not tell window {} how a download ended", window);
                }
              },
      });
#ifdef OSMIRA_DESKTOP_AUTOMATION
  if (automation_) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
#endif
}

WebKitWebView* WebViews::main_view() const { return windows_ != nullptr ? windows_->main_view() : nullptr; }

void WebViews::make_view(ShellWindow& window) {
  window.content = adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* content = window.content.get();
  const auto add_script = [content](const std::string& source) {
    const UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  };
  add_script(std::string(bridge_bootstrap_script()));
#ifdef OSMIRA_DESKTOP_AUTOMATION
  if (automation_) add_script(automation_label_script(window.label));
#endif
  const std::string handler(kBridgeHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_bridge_message),
                   &window);

  window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                             "user-content-manager", content, "is-controlled-by-automation",
                                             automation_ ? TRUE : FALSE, nullptr));
  WebKitSettings* web_settings = webkit_web_view_get_settings(window.view);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(web_settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(web_settings, FALSE);
  if (graphics_state().acceleration_off) {
    webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(window.view, "create", G_CALLBACK(on_create), &window);
  g_signal_connect(window.view, "context-menu", G_CALLBACK(on_context_menu), &window);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
}

void WebViews::load_front_end(ShellWindow& window) {
  window.loading_front_end = true;
  webkit_web_view_load_uri(window.view, fmt::format("{}/index.html", kFrontEndOrigin).c_str());
}

void WebViews::run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebViews::answer_call(ShellWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  // A command on the blocking pool answers later: the reply and its script context
  // are kept until the answer is handed back on the main thread, and released there.
  // An answer that comes after the event loop has ended keeps them to the exit.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = add_ref(jsc_value_get_context(value)).release();
  auto answered = [main = &main_, reply, context, window = &window](std::string answer) {
    // A destroyed window stays allocated (its label's retired windows are kept), so
    // the answer may still look at it.
    auto give = [reply, context, window, answer = std::move(answer)] mutable {
      const ScriptReplyPtr held_reply(reply);
      const os::GObjectPtr<JSCContext> held_context = adopt(context);
      // No value is made in the script context of a view that has gone: the reply
      // is only let go, which tells the page, if any is left, that no answer comes.
      if (window->destroyed) return;
      // The answer's own bytes, not a copy: a page's text runs to hundreds of kilobytes.
      auto* text = new std::string(std::move(answer));
      const os::GBytesPtr bytes(g_bytes_new_with_free_func(
          text->data(), text->size(), [](gpointer held) { delete static_cast<std::string*>(held); }, text));
      const auto reply_value = adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
      webkit_script_message_reply_return_value(reply, reply_value.get());
    };
    if (!main->post(std::move(give))) shell_log()->warn("a command answered after the app's event loop ended");
  };
  if (window.destroyed || !jsc_value_is_string(value)) {
    answered(bridge_rejection_text("the command call is not a text"));
    return;
  }
  // The call's text may carry a password: wiped before it is freed.
  const os::WipedGCharPtr text(jsc_value_to_string(value));
  const char* uri = webkit_web_view_get_uri(window.view);
  dispatch_bridge_call(commands_, window.label, uri != nullptr ? uri : "",
                       text != nullptr ? std::string_view(text.get()) : std::string_view(), std::move(answered),
                       [pool = &pool_](std::function<void()> task) { pool->spawn(std::move(task)); },
                       BridgeAccess{context_.authority.table, &window.listeners});
}

void WebViews::serve_front_end(WebKitURISchemeRequest* request) {
  const char* path_text = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_front_end_address(uri)) return finish_with(request, not_found());
  // What the table lacks is the page's: the front end routes by itself.
  std::string_view path = path_text != nullptr ? path_text : "";
  const AssetTable& assets = *context_.assets;
  auto bytes = assets.lookup(path);
  if (!bytes) {
    path = kIndexPage;
    bytes = assets.lookup(path);
  }
  if (!bytes) return finish_with(request, not_found());
  const AppConfig& config = context_.config;
  SchemeAnswer answer{.status = 200, .headers = {}, .content_type = std::string(asset_content_type(path)),
                      .body = std::move(*bytes)};
  if (answer.content_type == "text/html") {
    const auto hashes = assets.policy_hashes(path);
    answer.headers.emplace_back("content-security-policy",
                                config.disable_policy_amendment
                                    ? std::string(config.content_security_policy)
                                    : policy_with_hashes(config.content_security_policy, hashes));
  }
  finish_with(request, answer);
}

void WebViews::serve_tile(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  SchemeRequest copy{.window = windows_ != nullptr ? windows_->label_of_view(view) : std::string(),
                     .method = method != nullptr ? method : "GET",
                     .uri = uri != nullptr ? uri : ""};
  auto responder = std::make_shared<SchemeResponder>(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (copy.method == "POST" && path != nullptr && std::string_view(path) == kBytesCallPath) {
    return serve_bytes_call(request, view, std::move(copy), std::move(responder));
  }
  if (!tiles_) return;  // the responder answers 500 when dropped
  pool_.spawn([route = tiles_, copy = std::move(copy), responder = std::move(responder)]() mutable {
    route(copy, std::move(responder));
  });
}

// A command call whose bytes are the request's body, dispatched as the bridge's calls
// are, from the page the view shows. The body is read here, on the main thread:
// WebKit's body stream wraps WebKit's own request data, which is not for other
// threads to read or release. It is a copy in memory, so reading it costs a copy.
void WebViews::serve_bytes_call(WebKitURISchemeRequest* request, WebKitWebView* view, SchemeRequest copy,
                                std::shared_ptr<SchemeResponder> responder) {
  const auto answer = [responder](std::string reply) { responder->respond(bytes_call_answer(std::move(reply))); };
  const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  auto text = bytes_call_text(copy.uri);
  if (!text) return answer(bridge_rejection_text("the command call could not be read from its address"));
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const goffset length = headers != nullptr ? soup_message_headers_get_content_length(headers) : 0;
  const os::GObjectPtr<GInputStream> body = adopt(webkit_uri_scheme_request_get_http_body(request));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(length > 0 ? static_cast<std::size_t>(length) : 0);
  std::array<std::uint8_t, 64 * 1024> chunk{};
  while (body) {
    GError* error = nullptr;
    const gssize got = g_input_stream_read(body.get(), chunk.data(), chunk.size(), nullptr, &error);
    if (got < 0) {
      g_clear_error(&error);
      return answer(bridge_rejection_text("the bytes of the command call could not be read"));
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
  }
  dispatch_bridge_call(
      commands_, copy.window, page != nullptr ? page : "", *text, answer,
      [pool = &pool_](std::function<void()> task) { pool->spawn(std::move(task)); },
      BridgeAccess{context_.authority.table, nullptr}, std::move(bytes));
}

}  // namespace osmirapdf::desktop
