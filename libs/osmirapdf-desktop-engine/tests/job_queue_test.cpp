/*
 * Exercises the queue between the loop that receives requests and the worker that runs them. The
 * worker takes a job, runs it and finishes it before the next; in between, the queue keeps its
 * request number, start time and cancel flag. Jobs leave by priority and then by arrival. A cancel
 * removes a waiting job but merely raises the flag of a running one, and closing the queue raises
 * it too and lets no further job out.
 */
#include "osmirapdf/engine/worker/job_queue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "osmirapdf/engine/loop/frame_loop.hpp"
#include "support/event_log.hpp"

namespace osmirapdf::engine {
namespace {

namespace request = protocol::request;
namespace event = protocol::event;

request::RenderTile tile(protocol::ReqId req, protocol::TilePriority priority) {
  request::RenderTile job;
  job.req = req;
  job.priority = priority;
  return job;
}

// Checks waiting() first, because take_job() blocks on an empty open queue. A job without a
// request number, such as Close, shows as 0, so a test that queues one should not use 0 as a real
// number.
std::vector<protocol::ReqId> drain(JobQueue& jobs) {
  std::vector<protocol::ReqId> order;
  while (jobs.waiting() > 0) {
    auto taken = jobs.take_job();
    order.push_back(job_request(taken->job).value_or(0));
    jobs.finish_job();
  }
  return order;
}

TEST(JobQueueTest, PriorityFirstThenOrderOfArrival) {
  JobQueue jobs;
  jobs.push_job(tile(1, protocol::TilePriority::Prefetch));
  jobs.push_job(request::DescribeDocument{2, 0});
  jobs.push_job(request::Open{3, 0, 10});
  jobs.push_job(tile(4, protocol::TilePriority::Visible));
  jobs.push_job(request::RenderBand{5, 0, 0, 300, 0, protocol::PixelFormat::Rgba8});
  jobs.push_job(request::DescribePages{6, 0});
  jobs.push_job(tile(7, protocol::TilePriority::Prefetch));
  jobs.push_job(request::Close{0});
  // Priority 2 goes first with 3, 6 and Close as 0, then priority 1 with 2, 4 and 5, then the
  // prefetch tiles 1 and 7.
  EXPECT_EQ(drain(jobs), (std::vector<protocol::ReqId>{3, 6, 0, 2, 4, 5, 1, 7}));
}

TEST(JobQueueTest, PrioritiesOfTheJobs) {
  EXPECT_EQ(job_priority(request::DescribeDocument{}), 1);
  EXPECT_EQ(job_priority(request::RenderBand{}), 1);
  EXPECT_EQ(job_priority(tile(0, protocol::TilePriority::Visible)), 1);
  EXPECT_EQ(job_priority(tile(0, protocol::TilePriority::Prefetch)), 0);
  EXPECT_EQ(job_priority(AddBlobJob{}), 2);
  EXPECT_EQ(job_priority(request::Close{}), 2);
  EXPECT_EQ(job_request(AddBlobJob{request::AddBlob{9, 1}, "blob"}), 9u);
  EXPECT_EQ(job_request(request::Close{4}), std::nullopt);
}

TEST(JobQueueTest, CancelRemovesWaitingFlagsRunningAndIgnoresTheRest) {
  JobQueue jobs;
  jobs.push_job(request::DescribePages{1, 0});
  jobs.push_job(request::DescribePages{2, 0});
  jobs.push_job(request::DescribeDocument{2, 0});  // the same number twice goes at once
  jobs.push_job(request::DescribePages{3, 0});
  jobs.push_job(request::Close{0});

  auto running = jobs.take_job();
  ASSERT_TRUE(running.has_value());
  EXPECT_EQ(jobs.running_request(), 1u);
  EXPECT_EQ(jobs.cancel_job(2), CancelOutcome::Removed);
  // Both jobs numbered 2 are gone, which leaves 3 and Close.
  EXPECT_EQ(jobs.waiting(), 2u);
  EXPECT_EQ(jobs.cancel_job(1), CancelOutcome::Flagged);
  EXPECT_TRUE(running->cancel->load());
  EXPECT_EQ(jobs.cancel_job(0), CancelOutcome::NotFound);  // Close is never matched
  EXPECT_EQ(jobs.cancel_job(42), CancelOutcome::NotFound);
  jobs.finish_job();
  EXPECT_EQ(jobs.running_request(), std::nullopt);
  EXPECT_EQ(jobs.cancel_job(1), CancelOutcome::NotFound);  // already answered
  EXPECT_EQ(drain(jobs), (std::vector<protocol::ReqId>{3, 0}));
}

TEST(JobQueueTest, CancelAnswersOnlyForARemovedJob) {
  testing::EventLog log;
  // A cancel works through the sink and the queue, so the two members between them stay null here.
  EngineState state{log.sink, nullptr, nullptr, std::make_shared<JobQueue>()};
  state.jobs->push_job(request::DescribePages{1, 0});
  state.jobs->push_job(request::DescribePages{2, 0});
  auto running = state.jobs->take_job();
  cancel_request(state, 2);  // waiting
  cancel_request(state, 1);  // running
  cancel_request(state, 5);  // unknown
  EXPECT_TRUE(running->cancel->load());
  EXPECT_EQ(state.jobs->waiting(), 0u);
  // One event, for the job that was removed. The running job just has its flag raised, and an
  // unknown number is passed over in silence.
  EXPECT_EQ(log.events(), (std::vector<protocol::EngineEvent>{
                              event::Error{2, protocol::ErrorKind::Cancelled, "cancelled"}}));
}

// Companions are taken only from the head of the queue, so that no job overtakes
// one that was asked before it (an edit between two page texts stops the run), and
// they are cancelled like the running job, then forgotten with it.
TEST(JobQueueTest, CompanionsComeFromTheHeadAndAreCancelledWithTheRunningJob) {
  JobQueue jobs;
  jobs.push_job(request::DescribePages{1, 0});
  for (const protocol::ReqId req : {2, 3, 4}) jobs.push_job(request::DescribePages{req, 0});
  jobs.push_job(request::Edit{5, 0, {}});
  jobs.push_job(request::DescribePages{6, 0});
  jobs.push_job(tile(7, protocol::TilePriority::Visible));
  const auto describes = [](const Job& job) { return std::holds_alternative<request::DescribePages>(job); };

  EXPECT_TRUE(jobs.take_companions(describes, 8).empty());  // nothing running
  auto running = jobs.take_job();
  // The second argument caps how many are taken: 2 and 3 now, with 4 left at the head for the next
  // call.
  const auto two = jobs.take_companions(describes, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(job_request(two[0].job), 2u);
  EXPECT_EQ(job_request(two[1].job), 3u);
  const auto rest = jobs.take_companions(describes, 8);
  ASSERT_EQ(rest.size(), 1u);  // 4; the edit comes before 6
  EXPECT_EQ(job_request(rest[0].job), 4u);

  EXPECT_EQ(jobs.cancel_job(3), CancelOutcome::Flagged);
  EXPECT_TRUE(two[1].cancel->load());
  EXPECT_FALSE(two[0].cancel->load());
  jobs.close_queue();
  EXPECT_TRUE(two[0].cancel->load() && rest[0].cancel->load());

  JobQueue open;
  open.push_job(request::DescribePages{1, 0});
  open.push_job(request::DescribePages{2, 0});
  open.push_job(request::DescribePages{3, 0});
  (void)open.take_job();
  (void)open.take_companions(describes, 1);
  // Finishing the running job also finishes its companion 2, while 3 was not taken and is still in
  // the queue.
  open.finish_job();
  EXPECT_EQ(open.cancel_job(2), CancelOutcome::NotFound);  // answered with the job it ran beside
  EXPECT_EQ(drain(open), (std::vector<protocol::ReqId>{3}));
}

TEST(JobQueueTest, CloseFlagsTheRunningJobAndStopsTheWorker) {
  JobQueue jobs;
  jobs.push_job(request::DescribePages{1, 0});
  jobs.push_job(request::DescribePages{2, 0});
  auto running = jobs.take_job();
  jobs.close_queue();
  EXPECT_TRUE(running->cancel->load());
  jobs.finish_job();
  EXPECT_FALSE(jobs.take_job().has_value());  // job 2 waits, never run

  // A worker waiting on an empty queue wakes at close.
  JobQueue idle;
  // Starts out filled, so that the empty result at the end must come from take_job().
  std::optional<TakenJob> taken{TakenJob{request::Close{}, nullptr}};
  // The close may come before or after the worker begins to wait, and both must end the same way.
  // The join comes before taken is read, so the two threads do not touch it at once.
  std::thread worker([&] { taken = idle.take_job(); });
  idle.close_queue();
  worker.join();
  EXPECT_FALSE(taken.has_value());
}

TEST(JobQueueTest, RunningJobIsStampedByTheQueuesClock) {
  const Instant start{std::chrono::seconds(100)};
  JobQueue jobs([&] { return start; });
  EXPECT_EQ(jobs.running_since(), std::nullopt);
  jobs.push_job(request::Close{3});
  auto taken = jobs.take_job();
  EXPECT_EQ(jobs.running_since(), start);
  // A running Close has a start time but no request number, so an empty running_request() does not
  // mean that nothing is running.
  EXPECT_EQ(jobs.running_request(), std::nullopt);
  jobs.finish_job();
  EXPECT_EQ(jobs.running_since(), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::engine
