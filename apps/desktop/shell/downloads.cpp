/*
 * Lets a page's blob downloads through to a file the person chooses and refuses all others. A
 * started download is checked first, then given a Followed record that its later signals look up.
 * The destination is asked for in an idle callback, and the finished or failed signal then sends
 * the page its outcome through the host. Whichever outcome is told first is the one the page gets.
 */
#include "downloads.hpp"

#include <memory>
#include <utility>

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/os/glib_ptr.hpp"
#include "shell_log.hpp"

namespace osmirapdf::desktop {
namespace downloads_detail {

constexpr const char* kStateKey = "osmira-download";

// What one download of a page has come to, kept on the download itself.
struct Followed {
  // Borrowed: the host belongs to the signal connection made in follow_downloads.
  const DownloadHost* host = nullptr;
  std::string window;
  std::string suggested;
  // Empty until a destination has been chosen; only a "saved" event carries it.
  std::string saved_name;
  bool told = false;
};

Followed* followed(WebKitDownload* download) {
  return static_cast<Followed*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

// Sends at most one event per download, since one download can reach this more than once. A file
// suggested as a.csv and saved as b.csv gives
// {"suggested":"a.csv","outcome":"saved","name":"b.csv"}.
void tell(Followed& state, std::string_view outcome, std::string_view reason = {}) {
  if (state.told) return;
  state.told = true;
  json::Writer writer(json::Layout::compact);
  writer.begin_object();
  writer.key("suggested");
  writer.string(state.suggested);
  writer.key("outcome");
  writer.string(outcome);
  if (outcome == "saved") {
    writer.key("name");
    writer.string(state.saved_name);
  }
  if (!reason.empty()) {
    writer.key("reason");
    writer.string(reason);
  }
  writer.end_object();
  state.host->emit(state.window, kDownloadEndedEvent, std::move(writer).take());
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Followed* state = followed(download);
  if (state == nullptr) return FALSE;
  state->suggested = suggested != nullptr ? suggested : "";
  // Answered after the signal returns: the chooser runs a loop of its own, which is
  // better not nested inside WebKit's signal.
  g_object_ref(download);
  // The reference taken above passes to the callback, which adopts it and so drops it on every
  // return. It keeps the download, and the record attached to it, alive until the callback has
  // run.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        const os::GObjectPtr<WebKitDownload> held = os::adopt(static_cast<WebKitDownload*>(data));
        Followed* state = followed(held.get());
        if (state == nullptr) return G_SOURCE_REMOVE;
        const auto chosen = state->host->choose(state->window, state->suggested);
        // Told before the cancel below, which raises the failed signal with a cancelled error:
        // on_failed would otherwise report "cancelled" and the reason would be lost. When the
        // person cancelled, nothing is told here and on_failed does report "cancelled".
        if (!chosen) tell(*state, "failed", chosen.error());
        if (!chosen || !*chosen) {
          webkit_download_cancel(held.get());
          return G_SOURCE_REMOVE;
        }
        const std::filesystem::path& path = **chosen;
        // Gives null for a path that cannot be written as a file URI, such as a relative one.
        const os::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        if (uri == nullptr) {
          tell(*state, "failed", "the chosen file has no address");
          webkit_download_cancel(held.get());
          return G_SOURCE_REMOVE;
        }
        // Stored before the destination is set, because on_finished reads it: /home/a/b.csv is
        // reported as b.csv.
        state->saved_name = path.filename().string();
        // The chooser asked before replacing a file.
        webkit_download_set_allow_overwrite(held.get(), TRUE);
        webkit_download_set_destination(held.get(), uri.get());
        return G_SOURCE_REMOVE;
      },
      download, nullptr);
  // TRUE tells WebKit that the destination will be set later, so the download waits for the idle
  // callback.
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  Followed* state = followed(download);
  if (state == nullptr) return;
  if (error != nullptr && g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    tell(*state, "cancelled");
  } else {
    shell_log()->warn("a download of window {} failed: {}", state->window, error != nullptr ? error->message : "");
    tell(*state, "failed", error != nullptr ? error->message : "the download failed");
  }
}

void on_finished(WebKitDownload* download, gpointer) {
  // WebKit emits finished after failed as well; the told flag then keeps "saved" from following a
  // failure.
  if (Followed* state = followed(download)) tell(*state, "saved");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const auto* host = static_cast<const DownloadHost*>(data);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  WebKitWebView* view = webkit_download_get_web_view(download);
  std::string window = view != nullptr ? host->label_of_view(view) : std::string();
  // A refused download is cancelled before any record or handler is attached, so its page gets no
  // event about it.
  if (window.empty() || uri == nullptr || !is_front_end_blob(uri)) {
    shell_log()->warn("refused a download that is not the app's own");
    webkit_download_cancel(download);
    return;
  }
  auto state = std::make_unique<Followed>();
  state->host = host;
  state->window = std::move(window);
  // The download owns the record from here and deletes it when it is itself finalized. It is
  // attached before the handlers are connected, as each of them finds its state through
  // followed().
  g_object_set_data_full(G_OBJECT(download), kStateKey, state.release(),
                         +[](gpointer held) { delete static_cast<Followed*>(held); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace downloads_detail

bool is_front_end_blob(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  if (!uri.starts_with(kBlob)) return false;
  const std::string_view inner = uri.substr(kBlob.size());
  return inner.starts_with(kFrontEndOrigin) && inner.size() > kFrontEndOrigin.size() &&
         inner[kFrontEndOrigin.size()] == '/';
}

void follow_downloads(WebKitWebContext* context, DownloadHost host) {
  // The host lives as long as the context: both last the program's run.
  auto* held = new DownloadHost(std::move(host));
  // The closure's destroy callback deletes the host once the handler is disconnected or the
  // context is finalized.
  g_signal_connect_data(context, "download-started", G_CALLBACK(downloads_detail::on_download_started), held,
                        +[](gpointer data, GClosure*) { delete static_cast<DownloadHost*>(data); },
                        static_cast<GConnectFlags>(0));
}

}  // namespace osmirapdf::desktop
