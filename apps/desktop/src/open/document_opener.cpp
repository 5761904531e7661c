/*
 * Takes documents the OS or a drop asks for from a list of paths to an open tab, and tells the
 * window how it went. open_in_window picks the target windows, queue_or_open holds paths back
 * until a window is ready, and ready paths go through open_documents_in_window to a worker thread.
 * The worker takes jobs one by one, checks that the file is regular, registers it, asks the engine
 * to open it and emits the outcome. The queue is the state shared between the callers and that
 * thread, and its mutex guards it.
 */
#include "osmirapdf/desktop/open/document_opener.hpp"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/commands/prefs.hpp"
#include "osmirapdf/desktop/open/pending_opens.hpp"
#include "osmirapdf/desktop/open/several.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/desktop/recent/recent_recording.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/watch/watcher.hpp"

namespace osmirapdf::desktop {

namespace detail {

// Held by shared_ptr from both the OpenWorker and its detached thread, so it lives until the later
// of the two is gone.
struct OpenQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<OpenJob> jobs;
  bool closed = false;  // no more jobs come: the worker ends after the last one
  bool ended = false;   // the worker is gone: jobs are refused

  std::optional<OpenJob> receive() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return closed || !jobs.empty(); });
    // Empty here means closed as well, since the wait ends for no other reason. Jobs queued before
    // the close are therefore still handed out first.
    if (jobs.empty()) return std::nullopt;
    OpenJob job = std::move(jobs.front());
    jobs.pop_front();
    return job;
  }
};

}  // namespace detail

namespace {

constexpr std::string_view kOpenLogTarget = "osmirapdf_desktop_lib::open";

}  // namespace

// Closes the queue and returns without waiting. The thread finishes the jobs already queued and
// then ends by itself.
OpenWorker::~OpenWorker() {
  {
    std::scoped_lock lock(queue_->mutex);
    queue_->closed = true;
  }
  queue_->changed.notify_all();
}

bool OpenWorker::send(OpenJob job) const {
  {
    std::scoped_lock lock(queue_->mutex);
    if (queue_->ended) return false;
    queue_->jobs.push_back(std::move(job));
  }
  // Notified after the lock is released, so the woken worker does not have to wait for the mutex
  // again.
  queue_->changed.notify_one();
  return true;
}

std::expected<std::unique_ptr<OpenWorker>, DesktopError> start_open_worker(std::function<void(const OpenJob&)> open) {
  auto queue = std::make_shared<detail::OpenQueue>();
  try {
    std::thread thread([queue, open = std::move(open)] {
      // Declared before the loop so that it stays in place for as long as jobs run on this thread.
      const crash::ThreadSignalStack signal_stack;
      while (auto job = queue->receive()) open(*job);
      std::scoped_lock lock(queue->mutex);
      queue->ended = true;
    });
    // The name must come before the detach, because afterwards the thread object no longer refers
    // to the thread. Linux allows 15 characters for it, and this one has 11.
    pthread_setname_np(thread.native_handle(), "open-worker");
    thread.detach();
  } catch (const std::system_error& error) {
    // std::thread throws when the system cannot start another thread. That becomes an ordinary
    // error for the caller.
    return std::unexpected(desktop_error::Io{SystemError::from_errno(error.code().value())});
  }
  return std::make_unique<OpenWorker>(std::move(queue));
}

// Returns nothing for a regular file and otherwise the reason to refuse it. Links are followed, so
// a link to a regular file passes. A folder gives the system's EISDIR, and a FIFO, socket or
// device gives an invalid input error.
std::optional<SystemError> not_a_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // Gone, behind a loop of links, or in a folder that may not be searched: the
  // system's own reason.
  if (error) return SystemError::from_errno(error.value());
  if (std::filesystem::is_regular_file(status)) return std::nullopt;
  if (std::filesystem::is_directory(status)) return SystemError::from_errno(EISDIR);
  return SystemError::with_kind(IoKind::invalid_input, std::string(kNotARegularFile));
}

// The file is registered first because the engine is asked by the registered document's id and
// length. Each failure after that removes the entry again, so a failed open does not leave the
// path looking open.
std::expected<OpenedDocument, DesktopError> open_in_window_engine(EngineClient& engines, std::string_view window,
                                                                  const std::filesystem::path& path) {
  auto registered = engines.opened().register_file(path, window);
  if (!registered) return std::unexpected(desktop_error::Io{std::move(registered).error()});
  // Nothing for the engine to read: the front end says so in words of its own.
  if (registered->len == 0) {
    engines.opened().remove(registered->doc);
    return std::unexpected(desktop_error::Engine{"empty-file", "the file is empty"});
  }
  auto opened = request_open(engines, window, registered->doc, registered->len);
  if (!opened) engines.opened().remove(registered->doc);
  return opened;
}

std::expected<OpenedDocument, DesktopError> open_file_for_window(const StateRegistry& registry, WindowShell& shell,
                                                                 std::string_view window,
                                                                 const std::filesystem::path& path) {
  EngineClient& engines = registry.state<EngineClient>();
  // Unless the preferences allow duplicates, a path that is already open brings up its existing
  // tab and gives AlreadyOpen, which callers may treat as done rather than failed.
  if (!registry.state<Prefs>().preferences().allow_duplicates) {
    if (const auto open = engines.opened().find_by_path(path)) {
      show_tab(shell, open->window, open->doc);
      return std::unexpected(desktop_error::AlreadyOpen{});
    }
  }
  auto opened = open_in_window_engine(engines, window, path);
  if (opened) {
    // Recent files and the watcher hear of a document only after it has opened. One that still
    // needs its password is recorded without a page count.
    record_opened(registry, path, opened->name, opened->size,
                  opened->needs_password ? std::nullopt : std::optional(opened->page_count));
    watch_file(registry.state<Watcher>(), path, window, opened->doc);
  }
  return opened;
}

std::expected<OpenedDocument, DesktopError> open_chosen_file(const StateRegistry& registry, WindowShell& shell,
                                                             std::string_view window,
                                                             const std::filesystem::path& path) {
  // Only a regular file is opened, so a folder or a FIFO named like a document never
  // reaches the engine, nor blocks the thread that opens it.
  if (const auto not_regular = not_a_regular_file(path)) {
    return std::unexpected(DesktopError(desktop_error::Io{*not_regular}));
  }
  return open_file_for_window(registry, shell, window, path);
}

void send_open_outcome(WindowShell& shell, std::string_view window, const std::filesystem::path& path,
                       std::expected<OpenedDocument, DesktopError> opened) {
  // The empty document is a placeholder. One of the branches below replaces it before the outcome
  // is sent.
  OpenedFileOutcome outcome{.name = display_name(path), .outcome = OpenedDocument{}};
  if (opened) {
    outcome.outcome = std::move(*opened);
  } else {
    logger(kOpenLogTarget)->info("a document didn't open kind={}", command_error_kind(opened.error()));
    outcome.outcome = std::move(opened).error();
  }
  if (auto sent = shell.emit_to(window, kOpenDocumentEvent, json::compact_text(outcome)); !sent) {
    logger(kOpenLogTarget)->warn("could not hand the window its document: {}", sent.error().message);
  }
}

void open_requested_document(const StateRegistry& registry, WindowShell& shell, const OpenJob& job) {
  const auto log = logger(kOpenLogTarget);
  // Jobs wait in a queue, so the window may have closed since this one was added. There is then
  // nobody to tell, and the file is not opened.
  if (!shell.has_window(job.window)) {
    log->debug("a document the OS asked for came after its window closed");
    return;
  }
  log->debug("opening a document the OS asked for path={}", job.path.string());
  auto opened = open_chosen_file(registry, shell, job.window, job.path);
  // The existing tab has already been shown by open_file_for_window, so the window gets no error
  // for this case.
  if (!opened && std::holds_alternative<desktop_error::AlreadyOpen>(opened.error())) return;
  send_open_outcome(shell, job.window, job.path, std::move(opened));
}

std::expected<void, DesktopError> manage_open_worker(StateRegistry& registry, WindowShell& shell) {
  // The thread keeps references to the registry and the shell and is never joined, so both must
  // outlive it. A job that runs while no EngineClient is managed is passed over.
  auto worker = start_open_worker([&registry, &shell](const OpenJob& job) {
    if (registry.try_state<EngineClient>() != nullptr) open_requested_document(registry, shell, job);
  });
  if (!worker) return std::unexpected(std::move(worker).error());
  registry.manage(std::shared_ptr<OpenWorker>(std::move(*worker)));
  return {};
}

void open_in_window(const StateRegistry& registry, const WindowContext& windows, std::string_view window,
                    std::vector<std::filesystem::path> paths) {
  if (paths.empty()) return;
  if (registry.state<Prefs>().preferences().open_in == OpenIn::tabs) {
    queue_or_open(registry, windows.shell, window, std::move(paths));
    return;
  }
  // One document per window: the target takes the first only while it holds none and
  // none is on its way to it.
  bool target_takes_first = !registry.state<EngineClient>().opened().has_documents(window) &&
                            registry.state<PendingOpens>().claim_for_first_document(window);
  for (auto& path : paths) {
    std::string label(window);
    // The exchange lets at most the first path use the target. Three paths for an empty, unclaimed
    // window give one document there and two new windows; if the window is already in use, they
    // give three new windows.
    if (!std::exchange(target_takes_first, false)) {
      auto made = new_document_window(windows, std::nullopt);
      if (!made) {
        logger(kOpenLogTarget)->warn("could not make a window for a document: {}", app_error_text(made.error()));
        // A window that could not be made costs just its own document; the remaining paths are
        // still tried.
        continue;
      }
      label = std::move(*made);
    }
    std::vector<std::filesystem::path> one;
    one.push_back(std::move(path));
    queue_or_open(registry, windows.shell, label, std::move(one));
  }
}

void queue_or_open(const StateRegistry& registry, WindowShell& shell, std::string_view window,
                   std::vector<std::filesystem::path> paths) {
  auto ready = registry.state<PendingOpens>().queue_or_pass(window, std::move(paths));
  // An empty result means there is nothing to open now.
  if (!ready.empty()) open_in_ready_window(registry, shell, window, std::move(ready));
}

// Paths that had to wait take the same route as those for a ready window. If none were waiting,
// nothing happens and the window is not brought forward.
void take_pending_opens(const StateRegistry& registry, WindowShell& shell, std::string_view window) {
  open_in_ready_window(registry, shell, window, registry.state<PendingOpens>().take_for_window(window));
}

void open_in_ready_window(const StateRegistry& registry, WindowShell& shell, std::string_view window,
                          std::vector<std::filesystem::path> paths) {
  std::vector<std::filesystem::path> distinct;
  for (auto& path : paths) {
    const auto same = [&](const std::filesystem::path& kept) { return same_path(kept.native(), path.native()); };
    // Keeps the first of each group of equal paths and their order, so a, b, a becomes a, b. Each
    // path is compared with all those kept, which suits short lists.
    if (std::ranges::none_of(distinct, same)) distinct.push_back(std::move(path));
  }
  // Several files at once are asked about first where the program asks that
  // question; otherwise each one opens.
  if (distinct.size() > 1 && registry.try_state<Several>() != nullptr) {
    bring_window_forward(shell, window);
    ask_several(registry, shell, window, std::move(distinct));
    return;
  }
  open_documents_in_window(registry, shell, window, std::move(distinct));
}

void open_documents_in_window(const StateRegistry& registry, WindowShell& shell, std::string_view window,
                              std::vector<std::filesystem::path> paths) {
  // Returns before the window is raised, so an empty list does not pull it in front of the user's
  // other work.
  if (paths.empty()) return;
  bring_window_forward(shell, window);
  const OpenWorker* worker = registry.try_state<OpenWorker>();
  if (worker == nullptr) {
    logger(kOpenLogTarget)->warn("a document the OS asked for came before the app could open it");
    return;
  }
  for (auto& path : paths) {
    if (!worker->send(OpenJob{.window = std::string(window), .path = std::move(path)})) {
      logger(kOpenLogTarget)->warn("the worker that opens documents has stopped");
      // The remaining paths would go to the same stopped queue, so they are not tried.
      return;
    }
  }
}

void bring_window_forward(WindowShell& shell, std::string_view window) {
  if (shell.has_window(window)) shell.bring_forward(window);
}

// PDFs keep their full paths because they will be opened, while the others keep just a display
// name for the message.
DroppedPaths split_dropped_paths(const std::vector<std::filesystem::path>& paths) {
  DroppedPaths split;
  for (const auto& path : paths) {
    std::error_code error;
    // A folder named like a PDF goes to the others. If the path cannot be examined, is_directory
    // gives false, so the path stays with the PDFs and the later open reports the system's reason.
    if (has_pdf_extension(path) && !std::filesystem::is_directory(path, error)) {
      split.pdfs.push_back(path);
    } else {
      split.others.push_back(display_name(path));
    }
  }
  return split;
}

void emit_open_drag_event(const StateRegistry& registry, const WindowContext& windows, std::string_view window,
                          const window_event::FileDrag& drag) {
  const auto told = [](std::expected<void, ShellError> sent) {
    if (!sent) logger(kOpenLogTarget)->warn("could not tell the window about a drag: {}", sent.error().message);
  };
  switch (drag.kind) {
    case window_event::DragKind::enter: {
      if (drag.paths.empty()) return;
      const DroppedPaths split = split_dropped_paths(drag.paths);
      // The window learns only the counts while the drag is above it: two PDFs and one picture
      // give 2 and 1.
      told(windows.shell.emit_to(window, kDragEnterEvent,
                                 json::compact_text(DraggedFiles{split.pdfs.size(), split.others.size()})));
      return;
    }
    case window_event::DragKind::over:
      return;
    case window_event::DragKind::drop: {
      DroppedPaths split = split_dropped_paths(drag.paths);
      // The leave event goes out first, so the window is told the drag has ended before it hears
      // of refused files or opened documents. A failure to send it is logged last and does not
      // stop the files from opening.
      const auto left = windows.shell.emit_to(window, kDragLeaveEvent, "null");
      if (!split.others.empty()) {
        if (auto sent = windows.shell.emit_to(window, kRefusedEvent, compact_strings(split.others)); !sent) {
          logger(kOpenLogTarget)->warn("could not tell the window a drop was refused: {}", sent.error().message);
        }
      }
      open_in_window(registry, windows, window, std::move(split.pdfs));
      told(left);
      return;
    }
    case window_event::DragKind::leave:
      told(windows.shell.emit_to(window, kDragLeaveEvent, "null"));
      return;
  }
}

}  // namespace osmirapdf::desktop
