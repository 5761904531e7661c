#include "osmirapdf/engine/worker.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/event_log.hpp"

namespace osmirapdf::engine {
namespace {

namespace request = protocol::request;
namespace event = protocol::event;
using Kind = protocol::ErrorKind;

// A request of the kind with only its numbers set.
template <typename Request>
Request numbered(protocol::ReqId req, protocol::DocId doc) {
  Request request;
  request.req = req;
  request.doc = doc;
  return request;
}

class WorkerTest : public ::testing::Test {
 protected:
  WorkerTest() {
    context.documents.emplace(1, LockedDocument{});
    context.documents.emplace(2, std::make_unique<OpenDocument>());
  }

  void run(Job job) {
    TakenJob taken{std::move(job), std::make_shared<std::atomic<bool>>(false)};
    run_job(context, taken);
  }

  testing::EventLog log;
  WorkerContext context{log.sink, std::make_shared<ReadRegistry>(log.sink), nullptr, nullptr, {}};
};

TEST_F(WorkerTest, CommonLookupAnswersUnknownAndLockedDocuments) {
  run(request::DescribePages{10, 9});
  run(numbered<request::RenderTile>(11, 1));
  run(AddBlobJob{request::AddBlob{12, 9}, "blob"});
  run(request::Close{9});  // never answered, even for an unknown id
  EXPECT_EQ(log.events(), (std::vector<protocol::EngineEvent>{
                              event::Error{10, Kind::UnknownDocument, "no such document"},
                              event::NeedsPassword{11, 1},
                              event::Error{12, Kind::UnknownDocument, "no such document"},
                          }));
}

TEST_F(WorkerTest, JobsOfFamiliesStillToComeAreAnsweredAsInternal) {
  run(request::DescribeDocument{20, 2});
  run(numbered<request::Save>(21, 2));
  const event::Error internal{std::nullopt, Kind::Invalid, "internal"};
  auto expected = std::vector<protocol::EngineEvent>{internal, internal};
  for (protocol::ReqId i = 0; i < 2; ++i) std::get<event::Error>(expected[i]).req = 20 + i;
  EXPECT_EQ(log.events(), expected);
}

TEST_F(WorkerTest, CloseRemovesTheSlot) {
  run(request::Close{2});
  run(request::DescribePages{30, 2});
  EXPECT_FALSE(context.documents.contains(2));
  EXPECT_EQ(log.events(), (std::vector<protocol::EngineEvent>{
                              event::Error{30, Kind::UnknownDocument, "no such document"}}));
}

TEST_F(WorkerTest, ErrorCodesGiveTheirKinds) {
  const std::pair<std::string_view, Kind> cases[] = {
      {"source", Kind::Io},
      {"data-pending", Kind::Io},
      {"password-required", Kind::WrongPassword},
      {"wrong-password", Kind::WrongPassword},
      {"limit-exceeded", Kind::Limit},
      {"page-index-out-of-range", Kind::PageOutOfRange},
      {"render-too-large", Kind::TooLarge},
      {"cancelled", Kind::Cancelled},
      {"diverged", Kind::EditDiverged},
      {"render-backend-unavailable", Kind::RenderUnavailable},
      {"render-failed", Kind::RenderFailed},
      {"invalid-argument", Kind::Protocol},
      {"syntax", Kind::Invalid},
      {"", Kind::Invalid},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(error_kind_of_code(code), kind) << code;
  report_code(context, 40, "page-index-out-of-range");
  EXPECT_EQ(log.events(), (std::vector<protocol::EngineEvent>{event::Error{
                              40, Kind::PageOutOfRange, "page-index-out-of-range"}}));
}

TEST_F(WorkerTest, LoopAnswersInQueueOrderAndStopsAtClose) {
  JobQueue jobs;
  jobs.push_job(request::DescribePages{50, 9});
  jobs.push_job(request::DescribeDocument{51, 9});
  jobs.push_job(numbered<request::Query>(52, 9));
  std::thread worker([&] { worker_loop(std::move(context), jobs); });
  while (jobs.waiting() > 0 || jobs.running_request()) std::this_thread::yield();
  jobs.close_queue();
  worker.join();
  EXPECT_EQ(log.events(), (std::vector<protocol::EngineEvent>{
                              event::Error{50, Kind::UnknownDocument, "no such document"},
                              event::Error{52, Kind::UnknownDocument, "no such document"},
                              event::Error{51, Kind::UnknownDocument, "no such document"},
                          }));
}

}  // namespace
}  // namespace osmirapdf::engine
