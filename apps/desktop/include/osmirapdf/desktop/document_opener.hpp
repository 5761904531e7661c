#pragma once

// Files opened as documents from outside the front end (given at launch, by a second
// launch, dropped): they wait until the window's front end is ready, then the thread
// "open-worker" opens them one after another, each in the window's engine, and tells
// the window with "open://document".

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/engine_answers.hpp"
#include "osmirapdf/desktop/engines.hpp"
#include "osmirapdf/desktop/error.hpp"
#include "osmirapdf/desktop/events.hpp"
#include "osmirapdf/desktop/state_registry.hpp"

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

// Opens one file as a document of the window: registered for it, then opened in its
// engine; a failed open removes the registration again.
[[nodiscard]] std::expected<OpenedDocument, DesktopError> open_in_window_engine(Engines& engines,
                                                                                std::string_view window,
                                                                                const std::filesystem::path& path);

// Every open of a user's file goes through here: open_in_window_engine over the
// registry's Engines, then the opened file recorded as recently used
// (record_opened).
[[nodiscard]] std::expected<OpenedDocument, DesktopError> open_file_for_window(const StateRegistry& registry,
                                                                               std::string_view window,
                                                                               const std::filesystem::path& path);

// The worker's body for one job: the file opened for the job's window, and the
// outcome sent to it as "open://document". A window closed meanwhile gets nothing.
void open_requested_document(const StateRegistry& registry, EventSink& events, const OpenJob& job);

// Starts the open worker over the registry's engines and registers it.
[[nodiscard]] std::expected<void, DesktopError> manage_open_worker(StateRegistry& registry, EventSink& events);

// The files as documents of the window: at once when its front end is ready, else
// once it takes them (take_pending_opens). Every file opens in this window; where
// the preferences would send one to a window of its own, or several files would be
// asked about first, is the documents layer's to decide.
void open_documents(StateRegistry& registry, std::string_view window, std::vector<std::filesystem::path> files);

// The files handed to the open worker, one job each, in order.
void open_documents_in_window(const StateRegistry& registry, std::string_view window,
                              std::vector<std::filesystem::path> files);

}  // namespace osmirapdf::desktop
