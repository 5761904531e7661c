/*
 * Checks how the worker answers jobs and how failures get their wire kind and name. The fixture's
 * tests hand jobs to `run_job`, report failures directly or run the whole loop on a thread, and
 * the answers pass as frames through a shared sink into memory, where `log.events()` decodes them.
 * Whole event lists are compared, so an extra, absent or reordered answer fails a test. The
 * remaining tests check the error kind mappings and the event printers without a worker.
 */
#include "osmirapdf/engine/worker/worker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <tuple>

#include "support/event_log.hpp"

namespace osmirapdf::engine {
namespace {

namespace request = protocol::request;
namespace event = protocol::event;
using Kind = protocol::ErrorKind;

// A request of the kind with only its numbers set.
template <typename Request>
Request numbered(protocol::ReqId req, protocol::DocId doc) {
  // Works for any request type with `req` and `doc` members, which spares a test from filling in
  // fields that a failed lookup never gets to report.
  Request request;
  request.req = req;
  request.doc = doc;
  return request;
}

// Document 1 is locked and document 2 is open; the tests use 9 as an id that has no slot. These
// three cases lead to `NeedsPassword`, a successful lookup and `UnknownDocument`.
class WorkerTest : public ::testing::Test {
 protected:
  WorkerTest() {
    context.documents.emplace(1, LockedDocument{});
    context.documents.emplace(2, std::make_unique<OpenDocument>());
  }

  // Runs the job on the test's own thread, so its answers can be read from the log as soon as this
  // returns. The flag starts false, and the tests get no handle to raise it.
  void run(Job job) {
    TakenJob taken{std::move(job), std::make_shared<std::atomic<bool>>(false)};
    run_job(context, taken);
  }

  // Must stay declared before `context`: members are initialized in declaration order, and
  // `context` copies `log.sink`.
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

// Request 21 names document 9 both as a file and as the target, so "no such source" shows that the
// file lookup came first. Requests 22 and 23 list no files, which leaves only the target to fail.
TEST_F(WorkerTest, AMergeLooksItsFilesUpBeforeItsTarget) {
  protocol::save_job::Merge unknown_file;
  unknown_file.files.push_back(protocol::MergeFile{9, std::nullopt, "gone"});
  run(request::Save{21, 9, unknown_file});
  run(request::Save{22, 9, protocol::save_job::Merge{}});
  run(request::Save{23, 1, protocol::save_job::Merge{}});
  EXPECT_EQ(log.events(), (std::vector<protocol::EngineEvent>{
                              event::Error{21, Kind::UnknownDocument, "no such source"},
                              event::Error{22, Kind::UnknownDocument, "no such document"},
                              event::NeedsPassword{23, 1},
                          }));
}

// Document 2 starts open, so the error for request 30 can only come from the removal. `Close`
// itself adds no event to the log.
TEST_F(WorkerTest, CloseRemovesTheSlot) {
  run(request::Close{2});
  run(request::DescribePages{30, 2});
  EXPECT_FALSE(context.documents.contains(2));
  EXPECT_EQ(log.events(), (std::vector<protocol::EngineEvent>{
                              event::Error{30, Kind::UnknownDocument, "no such document"}}));
}

TEST(WorkerErrorKindTest, EveryCodeGivesItsWireKind) {
  // Only codes whose kind differs from `Invalid` are listed; a code absent from this map is
  // expected to give `Invalid`.
  const std::map<ErrorCode, Kind> own_kinds = {
      {ErrorCode::Source, Kind::Io},
      {ErrorCode::DataPending, Kind::Io},
      {ErrorCode::PasswordRequired, Kind::WrongPassword},
      {ErrorCode::WrongPassword, Kind::WrongPassword},
      {ErrorCode::LimitExceeded, Kind::Limit},
      {ErrorCode::PageIndexOutOfRange, Kind::PageOutOfRange},
      {ErrorCode::RenderTooLarge, Kind::TooLarge},
      {ErrorCode::Cancelled, Kind::Cancelled},
      {ErrorCode::RenderBackendUnavailable, Kind::RenderUnavailable},
      {ErrorCode::RenderFailed, Kind::RenderFailed},
      {ErrorCode::InvalidArgument, Kind::Protocol},
  };
  for (std::size_t n = 0; n < error_code_count; ++n) {
    const auto code = static_cast<ErrorCode>(n);
    const auto own = own_kinds.find(code);
    EXPECT_EQ(error_kind_of_code(code), own == own_kinds.end() ? Kind::Invalid : own->second)
        << code_name(code);
    EXPECT_EQ(failure_name(code), code_name(code));
  }
  EXPECT_EQ(error_kind_of_code(no_error_code), Kind::Invalid);
}

// `kind_of_failure_named` tries a message as an error code before the engine's own failures, so a
// name shared by both would be read back as the wrong one.
TEST(WorkerErrorKindTest, TheEnginesOwnFailuresKeepTheirKindsAndNames) {
  const std::tuple<OwnFailure, Kind, std::string_view> cases[] = {
      {OwnFailure::Internal, Kind::Invalid, "internal"},
      {OwnFailure::EditForbidden, Kind::EditRefused, "edit-forbidden"},
      {OwnFailure::NothingToRedo, Kind::EditRefused, "nothing-to-redo"},
      {OwnFailure::Diverged, Kind::EditDiverged, "diverged"},
  };
  for (const auto& [failure, kind, name] : cases) {
    EXPECT_EQ(error_kind_of(failure), kind) << name;
    EXPECT_EQ(failure_name(failure), name);
    // Never mistaken for a code of the list.
    EXPECT_EQ(parse_error_code(name), no_error_code) << name;
  }
}

TEST_F(WorkerTest, AFailureIsAnsweredWithItsKindAndName) {
  report_failure(context, 40, ErrorCode::PageIndexOutOfRange);
  report_failure(context, 41, OwnFailure::Diverged);
  EXPECT_EQ(log.events(), (std::vector<protocol::EngineEvent>{
                              event::Error{40, Kind::PageOutOfRange, "page-index-out-of-range"},
                              event::Error{41, Kind::EditDiverged, "diverged"},
                          }));
}

// A failed comparison of answers shows them by name and fields, not as bytes.
TEST(EventPrintersTest, AnswersPrintByNameAndFields) {
  // A substring is enough here because the event is printed through the variant; the bare event
  // below must match exactly.
  EXPECT_THAT(
      ::testing::PrintToString(protocol::EngineEvent{event::Error{7, Kind::EditRefused, "x"}}),
      ::testing::HasSubstr("Error{req 7, EditRefused, \"x\"}"));
  EXPECT_EQ(::testing::PrintToString(event::NeedsPassword{8, 2}), "NeedsPassword{req 8, doc 2}");
}

// The answers come back as 50, 52, 51: the `Query` pushed last overtakes `DescribeDocument`, so
// queue order is not push order. All three jobs are pushed before the thread starts, which keeps
// the worker from taking one early.
TEST_F(WorkerTest, LoopAnswersInQueueOrderAndStopsAtClose) {
  JobQueue jobs;
  jobs.push_job(request::DescribePages{50, 9});
  jobs.push_job(request::DescribeDocument{51, 9});
  jobs.push_job(numbered<request::Query>(52, 9));
  // The context is moved into the loop, so the test reads only `log` afterwards. The wait below
  // checks the running request too, since a job already taken no longer counts as waiting but may
  // still be unanswered.
  std::thread worker([&] { worker_loop(std::move(context), jobs); });
  while (jobs.waiting() > 0 || jobs.running_request()) std::this_thread::yield();
  jobs.close_queue();
  // Returns only once the loop has ended, and makes the log safe to read, as `events()` needs idle
  // writers.
  worker.join();
  EXPECT_EQ(log.events(), (std::vector<protocol::EngineEvent>{
                              event::Error{50, Kind::UnknownDocument, "no such document"},
                              event::Error{52, Kind::UnknownDocument, "no such document"},
                              event::Error{51, Kind::UnknownDocument, "no such document"},
                          }));
}

}  // namespace
}  // namespace osmirapdf::engine
