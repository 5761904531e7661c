/*
 * Holds the jobs waiting for the worker in a heap ordered by priority and arrival, and keeps track
 * of those being worked on. take_job() makes one job current, take_companions() may add more to
 * it, and finish_job() forgets them all, so it has to be called before the next take. Each taken
 * job shares a cancel flag with its entry here, which is how cancel_job() and close_queue() reach
 * work that has already left the heap. One mutex guards all of this state.
 */
#include "osmirapdf/engine/worker/job_queue.hpp"

#include <algorithm>

#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::engine {

namespace request = protocol::request;

// A Close carries no request to match, so cancel_job() can never remove one from the heap.
std::optional<protocol::ReqId> job_request(const Job& job) {
  return std::visit(syntax::Overloaded{
                        [](const request::Close&) -> std::optional<protocol::ReqId> {
                          return std::nullopt;
                        },
                        [](const AddBlobJob& blob) -> std::optional<protocol::ReqId> {
                          return blob.request.req;
                        },
                        [](const auto& other) -> std::optional<protocol::ReqId> {
                          return other.req;
                        },
                    },
                    job);
}

std::uint8_t job_priority(const Job& job) {
  return std::visit(syntax::Overloaded{
                        [](const request::DescribeDocument&) -> std::uint8_t { return 1; },
                        [](const request::RenderBand&) -> std::uint8_t { return 1; },
                        [](const request::RenderTile& tile) -> std::uint8_t {
                          return static_cast<std::uint8_t>(tile.priority);
                        },
                        [](const auto&) -> std::uint8_t { return 2; },
                    },
                    job);
}

// The heap keeps at its front the entry that comes later than no other. Priority 2 goes before
// priority 1 whatever their sequences; with equal priorities, sequence 3 goes before sequence 5.
bool JobQueue::comes_later(const Entry& a, const Entry& b) {
  if (a.priority != b.priority) return a.priority < b.priority;
  return a.sequence > b.sequence;
}

void JobQueue::push_job(Job job) {
  {
    const std::lock_guard lock(mutex_);
    const std::uint8_t priority = job_priority(job);
    heap_.push_back(Entry{std::move(job), priority, ++next_sequence_});
    std::ranges::push_heap(heap_, comes_later);
  }
  wake_.notify_one();
}

CancelOutcome JobQueue::cancel_job(protocol::ReqId request) {
  const std::lock_guard lock(mutex_);
  const auto removed = std::erase_if(heap_, [&](const Entry& entry) {
    return job_request(entry.job) == request;
  });
  if (removed > 0) {
    // Erasing from the middle breaks the heap order, which pop_heap relies on. The sequences are
    // untouched, so jobs of equal priority keep their order of arrival.
    std::ranges::make_heap(heap_, comes_later);
    return CancelOutcome::Removed;
  }
  if (current_ && current_->request == request) {
    // A job already taken is only flagged; it stops when the code running it looks at the flag.
    current_->cancel->store(true);
    return CancelOutcome::Flagged;
  }
  for (const CurrentJob& companion : companions_) {
    if (companion.request == request) {
      companion.cancel->store(true);
      return CancelOutcome::Flagged;
    }
  }
  return CancelOutcome::NotFound;
}

void JobQueue::close_queue() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    if (current_) current_->cancel->store(true);
    for (const CurrentJob& companion : companions_) companion.cancel->store(true);
  }
  wake_.notify_all();
}

std::optional<TakenJob> JobQueue::take_job() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [&] { return closed_ || !heap_.empty(); });
  // Tested before the heap, so jobs still waiting when the queue closes are not handed out.
  if (closed_) return std::nullopt;
  std::ranges::pop_heap(heap_, comes_later);
  Entry entry = std::move(heap_.back());
  heap_.pop_back();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  current_ = CurrentJob{job_request(entry.job), cancel, now_()};
  return TakenJob{std::move(entry.job), std::move(cancel)};
}

std::vector<TakenJob> JobQueue::take_companions(const std::function<bool(const Job&)>& fits,
                                                std::size_t most) {
  std::vector<TakenJob> taken;
  const std::lock_guard lock(mutex_);
  if (!current_ || closed_) return taken;
  // Only the front is looked at, and the first job that does not fit ends the batch, so no
  // companion overtakes a job that was due before it.
  while (taken.size() < most && !heap_.empty() && fits(heap_.front().job)) {
    std::ranges::pop_heap(heap_, comes_later);
    Entry entry = std::move(heap_.back());
    heap_.pop_back();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // Companions take over the start time of the current job, as they belong to the same stretch
    // of work.
    companions_.push_back(CurrentJob{job_request(entry.job), cancel, current_->started});
    taken.push_back(TakenJob{std::move(entry.job), std::move(cancel)});
  }
  return taken;
}

void JobQueue::finish_job() {
  const std::lock_guard lock(mutex_);
  current_.reset();
  companions_.clear();
}

std::optional<Instant> JobQueue::running_since() const {
  const std::lock_guard lock(mutex_);
  if (!current_) return std::nullopt;
  return current_->started;
}

std::optional<protocol::ReqId> JobQueue::running_request() const {
  const std::lock_guard lock(mutex_);
  if (!current_) return std::nullopt;
  return current_->request;
}

std::size_t JobQueue::waiting() const {
  const std::lock_guard lock(mutex_);
  return heap_.size();
}

}  // namespace osmirapdf::engine
