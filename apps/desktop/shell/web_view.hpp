#pragma once

// The web views: one web context serving the front end from the program's own
// scheme and the page tiles from the tile scheme, and one view per window with the
// command bridge, a navigation policy that keeps the page on the front end, and,
// under automation, WebDriver's sessions.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/app/app_context.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/scheme.hpp"
#include "osmirapdf/os/glib_ptr.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

namespace osmirapdf::desktop {

class BlockingPool;
class MainThread;
class ShellWindows;
struct ShellWindow;

// Finishes one scheme request exactly once, from any thread (the finish itself runs
// on the main context). A responder dropped unanswered answers 500 with no body.
class SchemeResponder {
 public:
  explicit SchemeResponder(WebKitURISchemeRequest* request);
  ~SchemeResponder();
  SchemeResponder(const SchemeResponder&) = delete;
  SchemeResponder& operator=(const SchemeResponder&) = delete;
  void respond(SchemeAnswer answer);

 private:
  os::GObjectPtr<WebKitURISchemeRequest> request_;
  std::atomic<bool> answered_{false};
};

// Answers one tile request; runs on the blocking pool.
using TileRoute = std::function<void(const SchemeRequest&, std::shared_ptr<SchemeResponder>)>;

class WebViews {
 public:
  // The context outlives the views; `commands` is filled before any page can call.
  WebViews(const AppContext& context, const CommandTable& commands, MainThread& main, BlockingPool& pool,
           bool automation);
  WebViews(const WebViews&) = delete;
  WebViews& operator=(const WebViews&) = delete;
  ~WebViews();

  // GTK's start-up: the web context, its storage under the program's data folder
  // and its schemes; WebDriver's sessions under automation.
  void start(ShellWindows& windows, TileRoute tiles);

  // The window's view, not yet loaded: its content manager, scripts, bridge and
  // policies.
  void make_view(ShellWindow& window);
  // Loads the front end's first page into the window's view.
  static void load_front_end(ShellWindow& window);
  static void run_script(WebKitWebView* view, const std::string& script);

  bool automation() const { return automation_; }

  // For the web context's and the views' callbacks, on the main thread.
  void serve_front_end(WebKitURISchemeRequest* request);
  void serve_tile(WebKitURISchemeRequest* request);
  // A call whose bytes are the request's body (kBytesCallPath).
  void serve_bytes_call(WebKitURISchemeRequest* request, WebKitWebView* view, SchemeRequest copy,
                        std::shared_ptr<SchemeResponder> responder);
  // One call of the window's page; its answer comes back on the main thread.
  void answer_call(ShellWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
  WebKitWebView* main_view() const;
  const AppConfig& config() const { return context_.config; }

 private:

  const AppContext& context_;
  const CommandTable& commands_;
  MainThread& main_;
  BlockingPool& pool_;
  const bool automation_;
  ShellWindows* windows_ = nullptr;
  TileRoute tiles_;
  os::GObjectPtr<WebKitWebContext> web_context_;
};

}  // namespace osmirapdf::desktop
