// The engine client against the real engine program: starting it, opening corpus
// documents through the file-read service, restarts after crashes, the heartbeat
// watchdog and the request time limit; documents through restarts, changed files
// and moves between windows.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "engine_harness.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/pdfinfo.hpp"
#include "osmirapdf/testing/saved_file.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine_test::Clock;
using engine_test::open_in;
using engine_test::small_pdf;
using engine_test::small_pdfs;
using engine_test::TestEngines;

// An encrypted copy of the file at `out` whose user password is `user`; it takes
// the place of a file already there at once, as saving programs replace files.
[[nodiscard]] bool encrypt(const fs::path& in, const fs::path& out, const std::string& user) {
  // The copy is built beside its destination, since a rename can't cross file systems. A process
  // that already has the old file open keeps reading the old content, which the changed-file test
  // depends on.
  const fs::path fresh = out.string() + ".new";
  // After --encrypt, qpdf takes the user password, the owner password and the key length in bits.
  // On failure nothing is renamed, so a file already at `out` stays as it was.
  if (!osmirapdf::testing::qpdf_succeeded(osmirapdf::testing::run_command(
          {"qpdf", "--encrypt", user, "o", "256", "--", in.string(), fresh.string()}))) {
    return false;
  }
  fs::rename(fresh, out);
  return true;
}

// The page list as pdfinfo reads it: the CropBox, turned by the page's rotation.
void expect_pages_as_the_tools_read_them(const OpenedDocument& document, const fs::path& file,
                                         const std::string& password = "") {
  SCOPED_TRACE(file.filename().string());
  const int pages = osmirapdf::testing::qpdf_page_count(file, password);
  // A negative count means that qpdf gave no answer. The ASSERT lines leave this helper but not
  // the calling test, which carries on with the failure recorded.
  ASSERT_GE(pages, 0);
  EXPECT_EQ(document.page_count, static_cast<std::uint32_t>(pages));
  ASSERT_EQ(document.pages.size(), static_cast<std::size_t>(pages));
  const auto tool = osmirapdf::testing::pdfinfo_pages(file, document.pages.size(), password);
  ASSERT_EQ(tool.size(), document.pages.size());
  for (std::size_t i = 0; i < document.pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    // The tool's pages are looked up by number from 1, the document's by index from 0.
    const auto& page = tool.at(static_cast<int>(i + 1));
    const auto shown = osmirapdf::testing::shown_size(page);
    EXPECT_EQ(document.pages[i].rotate, page.rotation);
    // The allowance is just over a hundredth of a unit, so sizes that differ by a rounding of 0.01
    // still pass.
    EXPECT_NEAR(document.pages[i].width, shown.width, 0.0101);
    EXPECT_NEAR(document.pages[i].height, shown.height, 0.0101);
    EXPECT_FALSE(document.pages[i].id.empty());
  }
}

TEST(EngineClientTest, StartsOnFirstUseAndReportsItsSandbox) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  const auto engine = engines.engine();
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->running_pid().has_value());
  const auto notes = engines.recorder().notes();
  ASSERT_FALSE(notes.empty());
  // The first note reads "engine <pid> is ready", then a semicolon and the sandbox state. Cutting
  // at the semicolon lets the pid be compared without knowing that state.
  EXPECT_EQ(notes.front().substr(0, notes.front().find(';')),
            "engine " + std::to_string(*engine->running_pid()) + " is ready");
  if (engine_test::sandboxed_engine()) {
    for (const std::string layer : {" no-new-privs", " seccomp", " memory-limit"}) {
      EXPECT_NE(notes.front().find(layer), std::string::npos) << notes.front();
    }
    // Finding the three layer names isn't enough, since a layer could be listed as off. The word
    // must not occur anywhere in the note.
    EXPECT_EQ(notes.front().find("off"), std::string::npos) << notes.front();
  } else {
    EXPECT_TRUE(notes.front().ends_with("; sandbox: off")) << notes.front();
  }
  // The same window keeps its engine; another gets its own.
  EXPECT_EQ(engines.engine(), engine);
  // Process ids are compared here, so the second window must have a process of its own and not
  // merely another client object.
  EXPECT_NE(engines.engine("second")->running_pid(), engine->running_pid());
}

TEST(EngineClientTest, AnEngineProgramThatIsMissingFailsTheStart) {
  TestEngines engines("/nonexistent/osmirapdf-desktop-engine");
  // Asks the engine set directly, because the failure itself is wanted here.
  const auto engine = engines.engines().engine_for("main");
  ASSERT_FALSE(engine.has_value());
  const auto& error = std::get<desktop_error::Engine>(engine.error());
  EXPECT_EQ(error.kind, "engine-start");
  // Just the fixed beginning is compared; the text after the colon gives the cause and is left
  // open.
  EXPECT_TRUE(error.message.starts_with("the document process could not start: ")) << error.message;
}

TEST(EngineClientCorpusTest, DocumentsOpenWithThePagesTheToolsRead) {
  // One engine serves the whole corpus, so a document that upset it would also show in the files
  // that follow.
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  for (const auto& file : osmirapdf::testing::corpus_files()) {
    auto opened = open_in(engines, file);
    ASSERT_TRUE(opened.has_value()) << file << ": " << app_error_text(opened.error());
    EXPECT_EQ(opened->name, file.filename().string());
    EXPECT_EQ(opened->size, fs::file_size(file));
    EXPECT_FALSE(opened->needs_password);
    expect_pages_as_the_tools_read_them(*opened, file);
    // Closing inside the loop keeps documents from piling up in the engine. Ownership must end
    // with the close, which the next line checks.
    request_close(engines.engines(), "main", opened->doc);
    EXPECT_FALSE(engines.opened().belongs_to(opened->doc, "main"));
  }
}

TEST(EngineClientTest, AnEncryptedCopyNeedsItsPassword) {
  osmirapdf::testing::TempDir dir;
  const fs::path locked = dir.path() / "locked.pdf";
  ASSERT_TRUE(encrypt(small_pdf(), locked, "u"));
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  auto opened = open_in(engines, locked);
  // Opening a locked file succeeds. It gives a document number with no pages, and that number is
  // what the later unlock refers to.
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  EXPECT_TRUE(opened->encrypted);
  EXPECT_TRUE(opened->needs_password);
  EXPECT_TRUE(opened->pages.empty());
  // The open was the only request: the next takes the second number.
  protocol::ReqId next = 0;
  (void)engines.engine()->exchange([&](protocol::ReqId req) {
    next = req;
    return protocol::request::DescribePages{req, opened->doc};
  });
  EXPECT_EQ(next, 2u);
  EXPECT_EQ(command_error_kind(request_page_info(engines.engines(), "main", opened->doc).error()), "needs-password");

  const auto wrong = request_unlock(engines.engines(), "main", opened->doc, "not it");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(),
            DesktopError(desktop_error::Engine{"wrong-password", "the password doesn't open this document"}));
  // A wrong password must not be remembered, as a later reopening would try it. After the
  // successful unlock below, the password is kept.
  EXPECT_FALSE(engines.opened().kept_password(opened->doc).has_value());

  auto unlocked = request_unlock(engines.engines(), "main", opened->doc, "u");
  ASSERT_TRUE(unlocked.has_value()) << app_error_text(unlocked.error());
  EXPECT_FALSE(unlocked->needs_password);
  expect_pages_as_the_tools_read_them(*unlocked, locked, "u");
  EXPECT_TRUE(engines.opened().kept_password(opened->doc).has_value());
}

TEST(EngineClientTest, DocumentsOfOtherWindowsAreUnknownAndNothingIsSent) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  auto opened = open_in(engines, small_pdf());
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  const DesktopError unknown = desktop_error::UnknownDocument{};
  // Three ways to be unknown: a real document asked for from another window, a number that was not
  // given out, and a document offered as a source for itself. All give the same error.
  EXPECT_EQ(request_page_info(engines.engines(), "other", opened->doc).error(), unknown);
  EXPECT_EQ(request_properties(engines.engines(), "main", 999).error(), unknown);
  EXPECT_EQ(request_add_source(engines.engines(), "main", opened->doc, opened->doc).error(), unknown);
  // No request reached a window that had none: it has no engine.
  EXPECT_EQ(engines.recorder().notes().size(), 1u);

  // The refusals must leave the rightful window's document usable.
  const auto outline = request_query(engines.engines(), "main", opened->doc, protocol::query::Outline{});
  ASSERT_TRUE(outline.has_value()) << app_error_text(outline.error());
}

TEST(EngineClientTest, ABlobOverTheFrameLimitIsRefusedBeforeAnythingIsSent) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  auto opened = open_in(engines, small_pdf());
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  // The blob alone is as long as the largest frame, so there is no room left for the rest of the
  // message.
  const std::string blob(protocol::kMaxFrameLen, 'x');
  const auto added = request_add_blob(engines.engines(), "main", opened->doc, blob);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(command_error_kind(added.error()), "too-large");
  // The engine is as it was.
  EXPECT_TRUE(request_page_info(engines.engines(), "main", opened->doc).has_value());
}

// Kills the window's current engine process and waits for the next event of kind T.
template <class T>
void kill_and_wait(TestEngines& engines, std::size_t count) {
  const auto engine = engines.engine();
  ASSERT_TRUE(engine && engine->running_pid());
  ASSERT_EQ(::kill(static_cast<pid_t>(*engine->running_pid()), SIGKILL), 0);
  ASSERT_TRUE(engines.recorder().wait_for<T>(count));
}

TEST(EngineClientTest, CrashesRestartWithAGrowingDelayAndTheFourthGivesUp) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  const auto engine = engines.engine();
  ASSERT_TRUE(engine);
  std::vector<std::uint32_t> pids{*engine->running_pid()};
  // The delay doubles with each crash. The loop covers three crashes that end in a restart; the
  // kill after it is the fourth.
  const std::array<std::chrono::milliseconds, 3> delays{250ms, 500ms, 1000ms};
  for (std::size_t i = 0; i < delays.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(::kill(static_cast<pid_t>(pids.back()), SIGKILL), 0);
    // The count is the total since the start of the test, which is why it grows with the loop:
    // waiting for 1 again in the second round would return at once with the first restart.
    ASSERT_TRUE(engines.recorder().wait_for<supervisor_event::Restarted>(i + 1));
    const auto crashed = engines.recorder().all<supervisor_event::Crashed>();
    const auto restarted = engines.recorder().all<supervisor_event::Restarted>();
    ASSERT_EQ(crashed.size(), i + 1);
    EXPECT_EQ(crashed.back().second.description, "killed (SIGKILL)");
    EXPECT_EQ(crashed.back().second.pid, pids.back());
    // The delay is a lower bound measured between the two recorded events. The upper bound adds 8
    // seconds, because the new process also has to start: the second restart must come between 0.5
    // and 8.5 seconds after its crash.
    EXPECT_GE(restarted.back().first - crashed.back().first, delays[i]);
    EXPECT_LT(restarted.back().first - crashed.back().first, delays[i] + 8s);
    EXPECT_EQ(restarted.back().second.pid, *engine->running_pid());
    EXPECT_NE(restarted.back().second.pid, pids.back());
    // The next round must kill the new process; the old pid no longer belongs to this engine.
    pids.push_back(restarted.back().second.pid);
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(pids.back()), SIGKILL), 0);
  ASSERT_TRUE(engines.recorder().wait_for<supervisor_event::GaveUp>(1));
  EXPECT_TRUE(engine->gave_up());
  EXPECT_FALSE(engine->running_pid().has_value());
  // A request to the given-up engine fails; the window's next request starts anew.
  auto opened = open_in(engines, small_pdf());
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  const auto fresh = engines.engine();
  // The window got a new client object. The old one, still held by this test, stays given up and
  // answers with its final error instead of starting a process.
  EXPECT_NE(fresh, engine);
  EXPECT_FALSE(fresh->gave_up());
  const auto stale = engine->exchange([](protocol::ReqId req) { return protocol::request::DescribePages{req, 1}; });
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error(), EngineFailure::crashed_repeatedly());
}

TEST(EngineClientTest, AStoppedEngineIsKilledByTheWatchdog) {
  EngineConfig config = engine_test::test_config();
  // Short, so that the test needn't wait for the usual limit.
  config.heartbeat_limit = 1s;
  TestEngines engines(OSMIRA_ENGINE_PROGRAM, config);
  const auto engine = engines.engine();
  ASSERT_TRUE(engine);
  const auto pid = static_cast<pid_t>(*engine->running_pid());
  // A stopped process is alive but silent: it doesn't exit, so the missing heartbeats are what
  // gives it away. SIGKILL works on it even while it is stopped.
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(engines.recorder().wait_for<supervisor_event::Crashed>(1));
  // No waiting time is given, because the note has to be there before the crash that the kill
  // causes.
  EXPECT_TRUE(engines.recorder().wait_for_note("the engine missed its heartbeats; killing it", 0s));
  EXPECT_EQ(engines.recorder().all<supervisor_event::Crashed>().front().second.description, "killed (SIGKILL)");
  ASSERT_TRUE(engines.recorder().wait_for<supervisor_event::Restarted>(1));
}

TEST(EngineClientTest, AnUnansweredRequestTimesOutAndItsLateReplyIsDropped) {
  EngineConfig config = engine_test::test_config();
  // Shortened for this test; the elapsed time checked below has to be at least this long.
  config.request_timeout = 1s;
  TestEngines engines(OSMIRA_ENGINE_PROGRAM, config);
  auto opened = open_in(engines, small_pdf());
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  const auto pid = static_cast<pid_t>(*engines.engine()->running_pid());
  // Stopping the process leaves the request without an answer, while the connection stays up.
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  const auto started = Clock::now();
  const auto timed_out = request_properties(engines.engines(), "main", opened->doc);
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error(),
            DesktopError(desktop_error::Engine{"engine-timeout", "the document process did not answer in time"}));
  EXPECT_GE(Clock::now() - started, 1s);
  // The engine now wakes and finds the old request. Its number is no longer waited for, so the
  // answer can't be taken for that of the next request.
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  // The late reply (or the engine's cancellation of it) reaches no one, and the
  // next request gets its own answer.
  const auto pages = request_page_info(engines.engines(), "main", opened->doc);
  ASSERT_TRUE(pages.has_value()) << app_error_text(pages.error());
  EXPECT_EQ(pages->size(), opened->pages.size());
  // A timeout ends the request and not the process, so no crash may have been recorded.
  EXPECT_TRUE(engines.recorder().all<supervisor_event::Crashed>().empty());
}

TEST(EngineClientTest, WaitingRequestsEndAtOnceWhenTheProcessDies) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  auto opened = open_in(engines, small_pdf());
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  const auto pid = static_cast<pid_t>(*engines.engine()->running_pid());
  // With the engine stopped, none of the four requests can be answered before the kill, so each
  // must end through the process's death.
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  std::vector<std::future<std::expected<std::string, DesktopError>>> waiting;
  for (int i = 0; i < 4; ++i) {
    // Each request blocks its caller, so each needs a thread of its own.
    waiting.push_back(std::async(std::launch::async, [&] {
      return request_properties(engines.engines(), "main", opened->doc);
    }));
  }
  // Gives the threads time to send their requests and start waiting. A request made after the kill
  // would test something else.
  std::this_thread::sleep_for(300ms);
  const auto killed = Clock::now();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  for (auto& request : waiting) {
    const auto result = request.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(command_error_kind(result.error()), "engine-restarted");
  }
  // The bound is generous for slow machines, but still shows that the waiting requests were woken
  // by the death of the process.
  EXPECT_LT(Clock::now() - killed, 10s);
}

TEST(EngineClientTest, ClosingAWindowForgetsItsDocumentsAndEndsItsRequests) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  auto opened = open_in(engines, small_pdf());
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  const auto engine = engines.engine();
  // Taken now, as the client reports no pid after the window is closed, and the last check needs
  // it.
  const auto pid = static_cast<pid_t>(*engine->running_pid());
  // Keeps the request below pending until the window closes.
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  auto waiting = std::async(std::launch::async,
                            [&] { return request_properties(engines.engines(), "main", opened->doc); });
  std::this_thread::sleep_for(300ms);
  // Closing has to end the process, release the waiting request and forget the documents. The
  // checks below take these one by one, and the request sees the same error kind as after a crash.
  engines.engines().close_window("main");
  const auto result = waiting.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(command_error_kind(result.error()), "engine-restarted");
  EXPECT_FALSE(engines.opened().has_documents("main"));
  EXPECT_TRUE(engines.engines().is_closed("main"));
  EXPECT_FALSE(engine->running_pid().has_value());
  // The process dies by SIGKILL here too, but on purpose. It is noted as stopped and not reported
  // as a crash, so no restart follows.
  EXPECT_TRUE(engines.recorder().all<supervisor_event::Crashed>().empty());
  EXPECT_TRUE(engines.recorder().wait_for_note("engine " + std::to_string(pid) + " stopped: killed (SIGKILL)", 0s));
}

// ---- documents through restarts, changed files and moves ---------------------------

using engine_test::RecordedEngineEvents;

TEST(EngineDocumentsTest, AKilledEngineReopensEveryDocumentWithItsKeptPassword) {
  osmirapdf::testing::TempDir dir;
  const fs::path unlocked_file = dir.path() / "unlocked.pdf";
  const fs::path locked_file = dir.path() / "locked.pdf";
  // Both files need the same password, but only the first is unlocked below. The difference after
  // the restart therefore comes from the kept password alone.
  ASSERT_TRUE(encrypt(small_pdf(), unlocked_file, "u"));
  ASSERT_TRUE(encrypt(small_pdf(), locked_file, "u"));
  auto events = std::make_shared<RecordedEngineEvents>();
  TestEngines engines(OSMIRA_ENGINE_PROGRAM, engine_test::test_config(), {}, events);
  auto first = open_in(engines, unlocked_file);
  auto second = open_in(engines, locked_file);
  ASSERT_TRUE(first && second);
  auto unlocked = request_unlock(engines.engines(), "main", first->doc, "u");
  ASSERT_TRUE(unlocked.has_value()) << app_error_text(unlocked.error());

  const auto pid = *engines.engine()->running_pid();
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  const auto restarted = events->restart(1);
  ASSERT_TRUE(restarted.has_value());
  EXPECT_EQ(restarted->window, "main");
  // The documents keep their numbers, so the window can go on using them. The first is open again
  // through its kept password; the second has none and comes back locked.
  EXPECT_EQ(restarted->docs, (std::vector<ReopenedDocument>{{first->doc, ReopenState::open},
                                                           {second->doc, ReopenState::locked}}));
  // The restart thread tells the window before it lets other threads' requests in.
  auto pages = request_page_info(engines.engines(), "main", first->doc);
  // Retries while the answer is still "engine-restarted", every 10 ms and for at most 5 seconds.
  // Any other error ends the loop at once and fails the check after it.
  for (const auto until = Clock::now() + 5s; !pages && command_error_kind(pages.error()) == "engine-restarted";) {
    ASSERT_LT(Clock::now(), until);
    std::this_thread::sleep_for(10ms);
    pages = request_page_info(engines.engines(), "main", first->doc);
  }
  ASSERT_TRUE(pages.has_value()) << app_error_text(pages.error());
  // The pages must equal those from the unlock, ids included, or references the window already
  // holds would point nowhere.
  EXPECT_EQ(*pages, unlocked->pages);
  EXPECT_EQ(command_error_kind(request_page_info(engines.engines(), "main", second->doc).error()), "needs-password");

  // The crash is reported separately from the restart, with the pid of the dead process and the
  // signal as its reason.
  const auto crash = events->crash(1);
  ASSERT_TRUE(crash.has_value());
  EXPECT_EQ(crash->window, "main");
  EXPECT_EQ(crash->pid, pid);
  EXPECT_EQ(crash->facts.process, ProcessKind::engine);
  EXPECT_EQ(crash->facts.kind, ReportKind::signal);
  EXPECT_EQ(crash->facts.reason, "killed (SIGKILL)");
}

TEST(EngineDocumentsTest, AChangedFileReopensWithTheKeptPasswordOrKeepsTheOldDocument) {
  // Two different sources are needed so that the second opening can be told from the first by its
  // pages.
  const auto sources = small_pdfs();
  ASSERT_GE(sources.size(), 2u);
  osmirapdf::testing::TempDir dir;
  const fs::path file = dir.path() / "report.pdf";
  ASSERT_TRUE(encrypt(sources[0], file, "u"));
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  auto old_doc = open_in(engines, file);
  ASSERT_TRUE(old_doc.has_value()) << app_error_text(old_doc.error());
  ASSERT_TRUE(request_unlock(engines.engines(), "main", old_doc->doc, "u").has_value());

  // Same path, other content, same password. The first document is still open while its file is
  // replaced.
  ASSERT_TRUE(encrypt(sources[1], file, "u"));
  const auto reopened = reopen_document(engines.engines(), "main", old_doc->doc, file);
  ASSERT_TRUE(reopened.has_value()) << app_error_text(reopened.error());
  // Unlike an engine restart, a reopening gives the document a new number. The old number is given
  // up, and the kept password moves to the new one.
  EXPECT_NE(reopened->doc, old_doc->doc);
  EXPECT_EQ(reopened->name, "report.pdf");
  EXPECT_EQ(reopened->size, fs::file_size(file));
  EXPECT_FALSE(reopened->needs_password);
  expect_pages_as_the_tools_read_them(*reopened, file, "u");
  EXPECT_FALSE(engines.opened().belongs_to(old_doc->doc, "main"));
  EXPECT_TRUE(engines.opened().kept_password(reopened->doc).has_value());

  // A password that no longer opens the file: the new document goes, the old stays.
  ASSERT_TRUE(encrypt(sources[0], file, "v"));
  const auto refused = reopen_document(engines.engines(), "main", reopened->doc, file);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(command_error_kind(refused.error()), "wrong-password");
  // Numbers go up by one, so this is the number the refused opening took. It must have been
  // removed again.
  EXPECT_FALSE(engines.opened().belongs_to(reopened->doc + 1, "main"));
  EXPECT_TRUE(engines.opened().belongs_to(reopened->doc, "main"));
  // The file on disk now needs another password, but the document opened earlier still answers
  // with its own pages.
  const auto pages = request_page_info(engines.engines(), "main", reopened->doc);
  ASSERT_TRUE(pages.has_value()) << app_error_text(pages.error());
  EXPECT_EQ(*pages, reopened->pages);

  // The window must own the document, even when the path is right.
  EXPECT_EQ(reopen_document(engines.engines(), "other", reopened->doc, file).error(),
            DesktopError(desktop_error::UnknownDocument{}));
  // A file that can't be opened fails with "io", and again the old document stays with its window.
  const auto gone = reopen_document(engines.engines(), "main", reopened->doc, dir.path() / "gone.pdf");
  EXPECT_EQ(command_error_kind(gone.error()), "io");
  EXPECT_TRUE(engines.opened().belongs_to(reopened->doc, "main"));
}

TEST(EngineDocumentsTest, AMovedDocumentOpensInTheTargetWithItsKeptPassword) {
  osmirapdf::testing::TempDir dir;
  const fs::path file = dir.path() / "locked.pdf";
  ASSERT_TRUE(encrypt(small_pdf(), file, "u"));
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  auto opened = open_in(engines, file);
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  const auto unlocked = request_unlock(engines.engines(), "main", opened->doc, "u");
  ASSERT_TRUE(unlocked.has_value()) << app_error_text(unlocked.error());

  const auto moved = move_document(engines.engines(), opened->doc, "main", "other");
  ASSERT_TRUE(moved.has_value()) << app_error_text(moved.error());
  // The whole record is compared, so the number, name, size and pages survive the move, and the
  // document arrives unlocked without asking for the password again.
  EXPECT_EQ(*moved, *unlocked);
  EXPECT_TRUE(engines.opened().belongs_to(opened->doc, "other"));
  EXPECT_TRUE(request_page_info(engines.engines(), "other", opened->doc).has_value());
  // The source window loses the document; it must not be reachable from both.
  EXPECT_EQ(request_page_info(engines.engines(), "main", opened->doc).error(),
            DesktopError(desktop_error::UnknownDocument{}));

  // Onto its own window, or into or out of a window whose engine was closed: nothing
  // changes, and the document stays open.
  EXPECT_EQ(move_document(engines.engines(), opened->doc, "other", "other").error(),
            DesktopError(desktop_error::UnknownWindow{}));
  // This window had no engine so far. Closing it marks the name as closed, and that is enough to
  // refuse moves in either direction.
  engines.engines().close_window("closed");
  EXPECT_EQ(move_document(engines.engines(), opened->doc, "other", "closed").error(),
            DesktopError(desktop_error::UnknownWindow{}));
  EXPECT_EQ(move_document(engines.engines(), opened->doc, "closed", "other").error(),
            DesktopError(desktop_error::UnknownWindow{}));
  // The document now belongs to "other", so naming "main" as its source is refused. This is
  // decided before the target gets an engine, as the check on "third" below shows.
  EXPECT_EQ(move_document(engines.engines(), opened->doc, "main", "third").error(),
            DesktopError(desktop_error::UnknownDocument{}));
  EXPECT_TRUE(engines.opened().belongs_to(opened->doc, "other"));
  EXPECT_EQ(engines.engines().existing_engine("third"), nullptr);
  EXPECT_TRUE(request_page_info(engines.engines(), "other", opened->doc).has_value());
}

TEST(EngineDocumentsTest, AMoveTheTargetCannotOpenLeavesTheDocumentWithTheSource) {
  // The first window's engine is the real one; every other window's answers
  // nothing it is asked as it should.
  auto launches = std::make_shared<std::atomic<int>>(0);
  EngineConfig config = engine_test::test_config();
  config.heartbeat_limit = 600s;  // the stand-in sends no heartbeats
  TestEngines engines(
      [launches] {
        // The choice goes by the order of launches and not by window name: fetch_add returns the
        // count before adding, so 0 picks the real engine. "main" must therefore start first,
        // which the open below sees to.
        if (launches->fetch_add(1) == 0) return EngineLaunch(OSMIRA_ENGINE_PROGRAM, {});
        return EngineLaunch(OSMIRA_STAND_IN_ENGINE, {"misreply"});
      },
      config, nullptr);
  auto opened = open_in(engines, small_pdf());
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());

  const auto moved = move_document(engines.engines(), opened->doc, "main", "other");
  ASSERT_FALSE(moved.has_value());
  // The target's process does start, but its reply doesn't fit the request, so the move fails as a
  // protocol error.
  EXPECT_EQ(command_error_kind(moved.error()), "protocol");
  EXPECT_TRUE(engines.opened().belongs_to(opened->doc, "main"));
  // Ownership also decides who may read the file. The source must still get the first five bytes,
  // and the target must be refused, so no access is left behind by the failed move.
  const auto head = engines.opened().read_range("main", opened->doc, 0, 5);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(*head, osmirapdf::testing::read_file(small_pdf()).substr(0, 5));
  EXPECT_FALSE(engines.opened().read_range("other", opened->doc, 0, 5).has_value());
  // The source's engine must still hold the document, with the same pages as before the attempt.
  const auto pages = request_page_info(engines.engines(), "main", opened->doc);
  ASSERT_TRUE(pages.has_value()) << app_error_text(pages.error());
  EXPECT_EQ(*pages, opened->pages);
}

}  // namespace
}  // namespace osmirapdf::desktop
