#pragma once

// The queue between the engine's main thread and its worker. The main thread pushes
// every document request as a job, cancels waiting ones and flags the running one;
// the worker takes the most urgent job, runs it alone and marks it current while it
// runs, so that the heartbeat can tell a stuck job.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::engine {

using MonotonicClock = std::chrono::steady_clock;
using Instant = MonotonicClock::time_point;

// A blob request keeps its frame's body, the blob's bytes.
struct AddBlobJob {
  protocol::request::AddBlob request;
  syntax::Bytes body;
};

// The twelve jobs, in their fixed order.
using Job = std::variant<protocol::request::Open, protocol::request::Unlock,
                         protocol::request::DescribePages, protocol::request::DescribeDocument,
                         protocol::request::Query, protocol::request::AddSource, AddBlobJob,
                         protocol::request::RenderTile, protocol::request::Edit,
                         protocol::request::Save, protocol::request::RenderBand,
                         protocol::request::Close>;

// The request number a job answers; none for Close, which is never answered.
[[nodiscard]] std::optional<protocol::ReqId> job_request(const Job& job);

// 1 for document descriptions and print bands, the tile's own priority index for
// tiles (a visible tile 1, a prefetched one 0), 2 for everything else.
[[nodiscard]] std::uint8_t job_priority(const Job& job);

// Set by the main thread, read by the renderer without a lock.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct CurrentJob {
  std::optional<protocol::ReqId> request;
  CancelFlag cancel;
  Instant started;
};

// A job the worker took, with its own reference to the job's cancel flag.
struct TakenJob {
  Job job;
  CancelFlag cancel;
};

enum class CancelOutcome { Removed, Flagged, NotFound };

class JobQueue {
 public:
  // `now` stamps the start of each job; tests give their own clock.
  explicit JobQueue(std::function<Instant()> now = MonotonicClock::now) : now_(std::move(now)) {}
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Never waits for room: the main thread must stay free to read answers.
  void push_job(Job job);

  // Removes every waiting job of this request number, else flags the running one.
  // A job without a number is never matched.
  [[nodiscard]] CancelOutcome cancel_job(protocol::ReqId request);

  // Stops the worker after its current job, whose cancel flag is set; waiting jobs
  // stay unanswered.
  void close_queue();

  // The worker's side: waits for the most urgent job and marks it current; none once
  // the queue is closed, even when jobs are still waiting.
  [[nodiscard]] std::optional<TakenJob> take_job();
  // Also takes, to run beside the current job, the jobs that would be taken next for
  // as long as `fits` accepts each, at most `most`: the order of the jobs in the queue
  // stays what it was. They are cancelled as the running job is (flagged, never
  // removed) and end with it.
  [[nodiscard]] std::vector<TakenJob> take_companions(const std::function<bool(const Job&)>& fits,
                                                      std::size_t most);
  void finish_job();

  // When the running job started; none while the worker waits.
  [[nodiscard]] std::optional<Instant> running_since() const;
  [[nodiscard]] std::optional<protocol::ReqId> running_request() const;
  [[nodiscard]] std::size_t waiting() const;

 private:
  struct Entry {
    Job job;
    std::uint8_t priority = 0;
    std::uint64_t sequence = 0;
  };
  // Heap order: the higher priority first, then the earlier push.
  static bool comes_later(const Entry& a, const Entry& b);

  std::function<Instant()> now_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<CurrentJob> current_;
  // The jobs taken with the current one.
  std::vector<CurrentJob> companions_;
  std::vector<Entry> heap_;
  std::uint64_t next_sequence_ = 0;
  bool closed_ = false;
};

}  // namespace osmirapdf::engine
