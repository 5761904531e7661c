#pragma once

// The front end's own downloads (an exported report, for one): the web view has no save
// picker, so the page downloads the file and the shell asks where with GTK's save
// chooser over the page's window, then tells the page how the download ended.

#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace osmirapdf::desktop {

// The event that tells a window how a download of its page ended:
// {suggested, outcome: "saved" | "cancelled" | "failed", name (saved), reason (failed)}.
inline constexpr std::string_view kDownloadEndedEvent = "download://ended";

// Whether the address is a blob the front end made, which its page may download.
bool is_front_end_blob(std::string_view uri);

struct DownloadHost {
  // The label of the window showing the view; empty for any other view.
  std::function<std::string(WebKitWebView*)> label_of_view;
  // On the main thread: the path chosen for a file suggested under this name, none when
  // the person cancelled, an error text when the chooser answered something unusable.
  std::function<std::expected<std::optional<std::filesystem::path>, std::string>(std::string_view window,
                                                                                 std::string_view suggested)>
      choose;
  std::function<void(std::string_view window, std::string_view event, std::string_view payload)> emit;
};

// Follows every download the context starts from now on. Only the front end's own blobs
// shown in one of the shell's windows go ahead; any other download is cancelled.
void follow_downloads(WebKitWebContext* context, DownloadHost host);

}  // namespace osmirapdf::desktop
