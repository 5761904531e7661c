#pragma once

// Files opened as documents from outside the front end (given at launch, by a second
// launch, dropped): they wait until the window's front end is ready, then the thread
// "open-worker" opens them one after another, each in the window's engine, and tells
// the window with "open://document".
//
// Concurrency: the road into a window runs on the caller's thread and only takes
// PendingOpens' window lock, and Prefs' lock to read one value, one at a time; the
// worker's channel never blocks its senders.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/commands/engine_answers.hpp"
#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/error/system_error.hpp"
#include "osmirapdf/desktop/windows/window_event.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kOpenDocumentEvent = "open://document";

// One file to open as a document of one window.
struct OpenJob {
  std::string window;
  std::filesystem::path path;
};

namespace detail {
struct OpenQueue;
}

// The sending end of the open worker's queue, kept as a state object; the worker
// ends when it goes.
class OpenWorker {
 public:
  explicit OpenWorker(std::shared_ptr<detail::OpenQueue> queue) : queue_(std::move(queue)) {}
  OpenWorker(const OpenWorker&) = delete;
  OpenWorker& operator=(const OpenWorker&) = delete;
  ~OpenWorker();
  // False once the worker has ended.
  bool send(OpenJob job) const;

 private:
  std::shared_ptr<detail::OpenQueue> queue_;
};

// Starts the thread "open-worker", which runs `open` for each job in the order sent.
[[nodiscard]] std::expected<std::unique_ptr<OpenWorker>, DesktopError> start_open_worker(
    std::function<void(const OpenJob&)> open);

// The failure of a path that is no regular file, whose open would find a folder, or
// block on a FIFO; none for a regular file. A FIFO, a socket or a device fails with
// this text.
inline constexpr std::string_view kNotARegularFile = "not a regular file";
[[nodiscard]] std::optional<SystemError> not_a_regular_file(const std::filesystem::path& path);

// Opens one file as a document of the window: registered for it, then opened in its
// engine; a failed open removes the registration again. An empty file fails as the
// engine error "empty-file" without asking the engine.
[[nodiscard]] std::expected<OpenedDocument, DesktopError> open_in_window_engine(EngineClient& engines,
                                                                                std::string_view window,
                                                                                const std::filesystem::path& path);

// Every open of a user's file goes through here. A file open already, with
// `allowDuplicates` off, has its tab shown in whichever window holds it and is the
// error AlreadyOpen. Otherwise open_in_window_engine over the registry's EngineClient,
// then the opened file recorded as recently used (record_opened) and watched for
// the window.
[[nodiscard]] std::expected<OpenedDocument, DesktopError> open_file_for_window(const StateRegistry& registry,
                                                                               WindowShell& shell,
                                                                               std::string_view window,
                                                                               const std::filesystem::path& path);

// open_file_for_window for a file the user named: a path that is no regular file
// fails with not_a_regular_file's reason before anything opens it.
[[nodiscard]] std::expected<OpenedDocument, DesktopError> open_chosen_file(const StateRegistry& registry,
                                                                           WindowShell& shell,
                                                                           std::string_view window,
                                                                           const std::filesystem::path& path);

// The outcome of opening `path` told to the window as "open://document", under the
// file's display name, so that a failure names the file it is about.
void send_open_outcome(WindowShell& shell, std::string_view window, const std::filesystem::path& path,
                       std::expected<OpenedDocument, DesktopError> opened);

// The worker's body for one job: the file opened for the job's window, and the
// outcome sent to it as "open://document". A window closed meanwhile gets nothing,
// and neither does a file whose open tab was shown instead.
void open_requested_document(const StateRegistry& registry, WindowShell& shell, const OpenJob& job);

// Starts the open worker over the registry's engines and registers it.
[[nodiscard]] std::expected<void, DesktopError> manage_open_worker(StateRegistry& registry, WindowShell& shell);

// The road of files from outside the front end (start-up, second launches, drops,
// the menu) into windows. With `openIn` "tabs" they all go to `window`; with
// "windows" the first goes there only when that window holds no document and has
// neither taken nor been promised one, and each other gets a new window. Each
// window holds its files back until its front end is ready.
void open_in_window(const StateRegistry& registry, const WindowContext& windows, std::string_view window,
                    std::vector<std::filesystem::path> paths);
// The files for the window now if its front end is ready, else once it is.
void queue_or_open(const StateRegistry& registry, WindowShell& shell, std::string_view window,
                   std::vector<std::filesystem::path> paths);
// The body of `take_pending_opens`: the window's front end is ready for good, and
// what waited for it opens.
void take_pending_opens(const StateRegistry& registry, WindowShell& shell, std::string_view window);
// The files without repeats (by `same_path`, first one kept), each opened; more than
// one is first asked about (ask_several) when the registry holds Several.
void open_in_ready_window(const StateRegistry& registry, WindowShell& shell, std::string_view window,
                          std::vector<std::filesystem::path> paths);
// The window brought forward and the files handed to the open worker, one job each,
// in order.
void open_documents_in_window(const StateRegistry& registry, WindowShell& shell, std::string_view window,
                              std::vector<std::filesystem::path> paths);
// Un-minimises, shows and focuses the window, if it still exists.
void bring_window_forward(WindowShell& shell, std::string_view window);

// ---- drops ---------------------------------------------------------------------

inline constexpr std::string_view kDragEnterEvent = "open://drag-enter";
inline constexpr std::string_view kDragLeaveEvent = "open://drag-leave";
inline constexpr std::string_view kRefusedEvent = "open://refused";

struct DroppedPaths {
  std::vector<std::filesystem::path> pdfs;
  // The display names of everything else: folders, other extensions, no name.
  std::vector<std::string> others;
  friend bool operator==(const DroppedPaths&, const DroppedPaths&) = default;
};

// A PDF is a path named with the extension "pdf" (any case) that is not a folder;
// one whose metadata cannot be read counts by its name, and its open tells later.
DroppedPaths split_dropped_paths(const std::vector<std::filesystem::path>& paths);

// The window's file drags: what enters is counted for the front end, and a drop
// opens its PDFs in the window and names what it refused.
void emit_open_drag_event(const StateRegistry& registry, const WindowContext& windows, std::string_view window,
                          const window_event::FileDrag& drag);

}  // namespace osmirapdf::desktop
