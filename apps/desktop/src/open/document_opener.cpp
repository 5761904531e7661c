#include "osmirapdf/desktop/document_opener.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "log/log.hpp"
#include "osmirapdf/desktop/engine_requests.hpp"
#include "osmirapdf/desktop/json_text.hpp"
#include "osmirapdf/desktop/pending_opens.hpp"
#include "osmirapdf/desktop/recent_recording.hpp"

namespace osmirapdf::desktop {

namespace detail {

struct OpenQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<OpenJob> jobs;
  bool closed = false;  // no more jobs come: the worker ends after the last one
  bool ended = false;   // the worker is gone: jobs are refused

  std::optional<OpenJob> receive() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return closed || !jobs.empty(); });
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
  queue_->changed.notify_one();
  return true;
}

std::expected<std::unique_ptr<OpenWorker>, DesktopError> start_open_worker(std::function<void(const OpenJob&)> open) {
  auto queue = std::make_shared<detail::OpenQueue>();
  try {
    std::thread thread([queue, open = std::move(open)] {
      while (auto job = queue->receive()) open(*job);
      std::scoped_lock lock(queue->mutex);
      queue->ended = true;
    });
    pthread_setname_np(thread.native_handle(), "open-worker");
    thread.detach();
  } catch (const std::system_error& error) {
    return std::unexpected(desktop_error::Io{SystemError::from_errno(error.code().value())});
  }
  return std::make_unique<OpenWorker>(std::move(queue));
}

std::expected<OpenedDocument, DesktopError> open_in_window_engine(Engines& engines, std::string_view window,
                                                                  const std::filesystem::path& path) {
  auto registered = engines.opened().register_file(path, window);
  if (!registered) return std::unexpected(desktop_error::Io{std::move(registered).error()});
  auto opened = request_open(engines, window, registered->doc, registered->len);
  if (!opened) engines.opened().remove(registered->doc);
  return opened;
}

std::expected<OpenedDocument, DesktopError> open_file_for_window(const StateRegistry& registry,
                                                                 std::string_view window,
                                                                 const std::filesystem::path& path) {
  auto opened = open_in_window_engine(registry.state<Engines>(), window, path);
  if (opened) {
    record_opened(registry, path, opened->name, opened->size,
                  opened->needs_password ? std::nullopt : std::optional(opened->page_count));
  }
  return opened;
}

void open_requested_document(const StateRegistry& registry, EventSink& events, const OpenJob& job) {
  Engines& engines = registry.state<Engines>();
  const auto log = logger(kOpenLogTarget);
  if (engines.is_closed(job.window)) {
    log->debug("a document the OS asked for came after its window closed");
    return;
  }
  log->debug("opening a document the OS asked for path={}", job.path.string());
  OpenedFileOutcome outcome{.name = display_name(job.path), .outcome = OpenedDocument{}};
  if (auto opened = open_file_for_window(registry, job.window, job.path)) {
    outcome.outcome = std::move(*opened);
  } else {
    log->info("a document the OS asked for didn't open kind={}", command_error_kind(opened.error()));
    outcome.outcome = std::move(opened).error();
  }
  if (auto sent = events.emit_to(job.window, kOpenDocumentEvent, compact_text(outcome)); !sent) {
    log->warn("could not hand the window its document: {}", sent.error().message);
  }
}

std::expected<void, DesktopError> manage_open_worker(StateRegistry& registry, EventSink& events) {
  auto worker = start_open_worker([&registry, &events](const OpenJob& job) {
    if (registry.try_state<Engines>() != nullptr) open_requested_document(registry, events, job);
  });
  if (!worker) return std::unexpected(std::move(worker).error());
  registry.manage(std::shared_ptr<OpenWorker>(std::move(*worker)));
  return {};
}

void open_documents(StateRegistry& registry, std::string_view window, std::vector<std::filesystem::path> files) {
  if (files.empty()) return;
  open_documents_in_window(registry, window, registry.state<PendingOpens>().queue_or_pass(window, std::move(files)));
}

void open_documents_in_window(const StateRegistry& registry, std::string_view window,
                              std::vector<std::filesystem::path> files) {
  if (files.empty()) return;
  const OpenWorker* worker = registry.try_state<OpenWorker>();
  if (worker == nullptr) {
    logger(kOpenLogTarget)->warn("a document the OS asked for came before the app could open it");
    return;
  }
  for (auto& file : files) {
    if (!worker->send(OpenJob{.window = std::string(window), .path = std::move(file)})) {
      logger(kOpenLogTarget)->warn("the worker that opens documents has stopped");
      return;
    }
  }
}

}  // namespace osmirapdf::desktop
