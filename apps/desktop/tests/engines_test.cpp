// The supervisor's rules on their own, and against a stand-in engine for what the
// real one cannot be made to do.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "client/engine_threads.hpp"
#include "engine_harness.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

using namespace std::chrono_literals;
using engine_test::TestEngines;

// The first attempt waits the base delay itself and later ones double it, so attempt n waits the
// base times 2^(n-1): 250ms, 500ms, 1s.
TEST(EngineBackoffTest, DoublesFromTheBaseAndSaturates) {
  EXPECT_EQ(restart_backoff(250ms, 1), 250ms);
  EXPECT_EQ(restart_backoff(250ms, 2), 500ms);
  EXPECT_EQ(restart_backoff(250ms, 3), 1s);
  // Attempt 17 multiplies by 2^16 = 65536, and the exponent stops growing there: attempt 400 gets
  // the same delay, not a shift past the width of an integer.
  EXPECT_EQ(restart_backoff(250ms, 17), 250ms * 65536);
  EXPECT_EQ(restart_backoff(250ms, 400), 250ms * 65536);
  // Half the largest duration times four doesn't fit, so the result has to stop at the maximum. A
  // wrapped signed count could come out as a negative delay, which is no wait at all.
  EXPECT_EQ(restart_backoff(std::chrono::nanoseconds::max() / 2, 3), std::chrono::nanoseconds::max());
}

TEST(EngineWatchdogTest, PeriodIsAQuarterOfTheLimitButAtLeastTenMilliseconds) {
  // A quarter of 6s is 1500ms. A quarter of 20ms would be 5ms, which the floor raises to 10ms so
  // that a tiny limit doesn't make the watchdog spin.
  EXPECT_EQ(watchdog_period(6s), 1500ms);
  EXPECT_EQ(watchdog_period(20ms), 10ms);
  // Silence of exactly the limit is still allowed; one nanosecond more counts as missed.
  EXPECT_FALSE(heartbeats_missed(1s, 1s));
  EXPECT_TRUE(heartbeats_missed(1s + 1ns, 1s));
}

TEST(EngineProcessTest, WaitStatusesAreDescribed) {
  // These are raw statuses as waitpid gives them: the exit code sits in the second byte, so 3 << 8
  // is exit code 3, while a fatal signal sits in the low seven bits. 0x7f in the low byte means
  // stopped, with the signal in the byte above.
  EXPECT_EQ(wait_status_description(0), "exit status: 0");
  EXPECT_EQ(wait_status_description(3 << 8), "exit status: 3");
  EXPECT_EQ(wait_status_description((SIGSTOP << 8) | 0x7f), "stopped (not terminated) by signal: 19 (SIGSTOP)");
  EXPECT_EQ(wait_status_description(SIGABRT),
            "crash: aborted (SIGABRT; an allocation past the sandbox's memory limit aborts too)");
  EXPECT_EQ(wait_status_description(SIGKILL), "killed (SIGKILL)");
  EXPECT_EQ(wait_status_description(SIGSYS), "sandbox violation: SIGSYS (a forbidden system call)");
  EXPECT_EQ(wait_status_description(SIGSEGV), "crash: signal: 11 (SIGSEGV)");
  // Bit 0x80 beside the signal number says that a core was dumped. It has to be masked off before
  // the signal is named and only adds the suffix.
  EXPECT_EQ(wait_status_description(SIGSEGV | 0x80), "crash: signal: 11 (SIGSEGV) (core dumped)");
  // A real-time signal has no standard name.
  EXPECT_EQ(wait_status_description(40), "crash: signal: 40");
}

TEST(EngineProcessTest, LaunchArgumentsEndWithTheMemoryLimit) {
  // The caller's own arguments come first and the memory limit last. With no limit given, it is
  // 2147483648 bytes, or 2 GiB.
  EXPECT_EQ(EngineLaunch("/engine", {"--pdfium", "/p"}).arguments(),
            (std::vector<std::string>{"--pdfium", "/p", "--memory-limit", "2147483648"}));
  const EngineLaunch monitored("/engine", {}, [] { return CrashSocket{"sock", 42}; });
  EXPECT_EQ(monitored.arguments(), (std::vector<std::string>{"--crash-socket", "sock", "--crash-server-pid", "42",
                                                             "--memory-limit", "2147483648"}));
  // A callback that has no socket to offer leaves out both crash flags, the same as having no
  // callback.
  EXPECT_EQ(EngineLaunch("/engine", {}, [] { return std::optional<CrashSocket>(); }).arguments(),
            (std::vector<std::string>{"--memory-limit", "2147483648"}));
}

TEST(EngineFailureTest, TextsAndCodes) {
  // std::get throws if the error holds another alternative, so each check below also proves that
  // the failure is an Engine error.
  const auto engine = [](const EngineFailure& failure) { return std::get<desktop_error::Engine>(failure.error()); };
  EXPECT_EQ(engine(EngineFailure::crashed_repeatedly()),
            (desktop_error::Engine{"engine-failed", "the document process stopped after crashing repeatedly"}));
  EXPECT_EQ(engine(EngineFailure::interrupted()),
            (desktop_error::Engine{"engine-restarted", "the document process restarted"}));
  EXPECT_EQ(engine(EngineFailure::timed_out()),
            (desktop_error::Engine{"engine-timeout", "the document process did not answer in time"}));
  EXPECT_EQ(engine(EngineFailure::start_failed("no Ready (killed (SIGKILL))")),
            (desktop_error::Engine{"engine-start", "the document process could not start: no Ready (killed (SIGKILL))"}));
}

TEST(EngineErrorTest, KindsTakeTheDesktopsMessagesButRefusalsKeepTheEngines) {
  const auto engine = [](protocol::ErrorKind kind) {
    // "engine text" is a marker: it may show up in the result only where the engine's own message
    // is meant to reach the user.
    return std::get<desktop_error::Engine>(engine_error({1, kind, "engine text"}));
  };
  EXPECT_EQ(engine(protocol::ErrorKind::Invalid),
            (desktop_error::Engine{"invalid", "this file isn't a PDF Osmira PDF can read"}));
  EXPECT_EQ(engine(protocol::ErrorKind::WrongPassword),
            (desktop_error::Engine{"wrong-password", "the password doesn't open this document"}));
  // The two refusals keep the engine's message, because the reason for a refusal is known only to
  // the engine. The other kinds checked here replace it with a fixed text.
  EXPECT_EQ(engine(protocol::ErrorKind::EditRefused), (desktop_error::Engine{"edit-refused", "engine text"}));
  EXPECT_EQ(engine(protocol::ErrorKind::SaveRefused), (desktop_error::Engine{"save-refused", "engine text"}));
  EXPECT_EQ(engine(protocol::ErrorKind::Protocol),
            (desktop_error::Engine{"protocol", "the document process misbehaved"}));
  EXPECT_EQ(engine(protocol::ErrorKind::PageOutOfRange), (desktop_error::Engine{"page-out-of-range", "no such page"}));
  // For Invalid, the engine's message may itself be a finer code. "not-pdf" and "missing-root" are
  // recognised and become the error's kind with a text of their own; "xref-damaged" is not, and
  // falls back to the general "invalid".
  EXPECT_EQ(engine_error({1, protocol::ErrorKind::Invalid, "not-pdf"}),
            DesktopError(desktop_error::Engine{"not-pdf", "this file isn't a PDF"}));
  EXPECT_EQ(engine_error({1, protocol::ErrorKind::Invalid, "missing-root"}),
            DesktopError(desktop_error::Engine{"missing-root", "the document's list of pages is missing"}));
  EXPECT_EQ(engine_error({1, protocol::ErrorKind::Invalid, "xref-damaged"}),
            DesktopError(desktop_error::Engine{"invalid", "this file isn't a PDF Osmira PDF can read"}));
}

TEST(EnginePipeTest, AWriteToAnEngineThatIsGoneFailsWithoutSignallingTheProgram) {
  // Writing to a pipe whose only read end is closed raises SIGPIPE, and its default action ends
  // the process. The write has to come back as an Io error instead, so reaching the assertions at
  // all is part of the check.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const auto input = engine_input(ends[1]);
  const auto written = write_to_engine(*input, protocol::request::Close{1});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), protocol::FrameError::Kind::Io);
}

// A registered document for requests to reach the stand-in.
protocol::DocId registered(TestEngines& engines, const std::filesystem::path& file, std::string_view window = "main") {
  // A fatal assertion can't be used in a function that returns a value, so a failed registration
  // is noted and 0 returned; the calling test then goes on with that number.
  auto doc = engines.opened().register_file(file, window);
  EXPECT_TRUE(doc.has_value());
  return doc ? doc->doc : 0;
}

struct Refusal {
  std::string scenario;
  std::string note;
};

class StandInReadyTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(StandInReadyTest, RefusedReadyFailsTheStart) {
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, [] {
    EngineConfig config = engine_test::stand_in_config();
    // The switch is turned off explicitly so that the "off" scenario is refused. The lambda is
    // called on the spot, since the config is needed as a constructor argument.
    config.accept_sandbox_off = false;
    return config;
  }(), {GetParam().scenario});
  auto engine = engines.engines().engine_for("main");
  ASSERT_FALSE(engine.has_value());
  const auto& error = std::get<desktop_error::Engine>(engine.error());
  EXPECT_EQ(error.kind, "engine-start");
  // The supervisor kills an engine whose Ready it refuses, so the caller sees only a start that
  // ended in SIGKILL. The actual reason appears just in the recorded note, checked below.
  EXPECT_EQ(error.message, "the document process could not start: no Ready (killed (SIGKILL))");
  const auto notes = engines.recorder().notes();
  ASSERT_FALSE(notes.empty());
  EXPECT_TRUE(notes.front().starts_with("refusing engine ")) << notes.front();
  EXPECT_TRUE(notes.front().ends_with(GetParam().note)) << notes.front();
}

// The note names the required layers that are lacking and then, in parentheses, those the engine
// did report. Landlock is not in the list of lacking layers even for "none", which is why the
// partial one in the next test can be accepted.
INSTANTIATE_TEST_SUITE_P(
    Layers, StandInReadyTest,
    ::testing::Values(Refusal{"off", ": its sandbox is off, which only a debug build allows"},
                      Refusal{"none", ": its sandbox lacks no-new-privs, seccomp, memory-limit (none)"},
                      Refusal{"no-seccomp", ": its sandbox lacks seccomp (no-new-privs memory-limit)"}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
      std::string name = info.param.scenario;
      std::erase(name, '-');
      return name;
    });

TEST(StandInEngineTest, PartialLandlockIsAcceptedAndReported) {
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, engine_test::stand_in_config(), {"partial"});
  ASSERT_TRUE(engines.engine());
  const auto notes = engines.recorder().notes();
  // Stop here if nothing was recorded, since front() on an empty vector is undefined.
  ASSERT_FALSE(notes.empty());
  EXPECT_TRUE(notes.front().ends_with(" is ready; sandbox: no-new-privs seccomp landlock-v3 (partial) memory-limit"))
      << notes.front();
}

TEST(StandInEngineTest, TheSandboxSwitchAcceptsAnEngineThatIsOff) {
  EngineConfig config = engine_test::stand_in_config();
  // This is the same "off" scenario that the refusal test turns away; only this switch makes the
  // difference.
  config.accept_sandbox_off = true;
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, config, {"off"});
  ASSERT_TRUE(engines.engine());
  EXPECT_TRUE(engines.recorder().notes().front().ends_with(" is ready; sandbox: off"));
}

TEST(StandInEngineTest, AnUnexpectedReplyIsAProtocolError) {
  osmirapdf::testing::TempDir dir;
  osmirapdf::testing::write_file(dir.path() / "a.pdf", "%PDF-1.4\n");
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, engine_test::stand_in_config(), {"misreply"});
  const auto doc = registered(engines, dir.path() / "a.pdf");
  // A reply that doesn't fit the request fails it as a protocol error, unlike a reply under
  // another number, which is dropped and leaves the request waiting.
  const auto pages = request_page_info(engines.engines(), "main", doc);
  ASSERT_FALSE(pages.has_value());
  EXPECT_EQ(pages.error(), DesktopError(desktop_error::Engine{"protocol", "the document process misbehaved"}));
}

TEST(StandInEngineTest, AReplyWithAnotherRequestNumberIsDroppedAndTheRequestTimesOut) {
  osmirapdf::testing::TempDir dir;
  osmirapdf::testing::write_file(dir.path() / "a.pdf", "%PDF-1.4\n");
  EngineConfig config = engine_test::stand_in_config();
  // The test waits out this limit twice, once for each request, so a short one keeps it to about
  // 600ms.
  config.request_timeout = 300ms;
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, config, {"wrong-req"});
  const auto doc = registered(engines, dir.path() / "a.pdf");
  const auto properties = request_properties(engines.engines(), "main", doc);
  ASSERT_FALSE(properties.has_value());
  EXPECT_EQ(command_error_kind(properties.error()), "engine-timeout");
  // The engine is still there for the next request.
  EXPECT_EQ(command_error_kind(request_properties(engines.engines(), "main", doc).error()), "engine-timeout");
  // A timeout fails only the request. The engine is not ended for it, so no crash may have been
  // recorded after two of them.
  EXPECT_TRUE(engines.recorder().all<supervisor_event::Crashed>().empty());
}

TEST(StandInEngineTest, TheLastPanicBeforeTheEndIsTheCrashs) {
  osmirapdf::testing::TempDir dir;
  osmirapdf::testing::write_file(dir.path() / "a.pdf", "%PDF-1.4\n");
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, engine_test::stand_in_config(), {"panic"});
  const auto doc = registered(engines, dir.path() / "a.pdf");
  const auto started = Clock::now();
  const auto properties = request_properties(engines.engines(), "main", doc);
  ASSERT_FALSE(properties.has_value());
  EXPECT_EQ(command_error_kind(properties.error()), "engine-restarted");
  // A request that is waiting when its engine ends has to fail then, not stay pending until some
  // later limit.
  EXPECT_LT(Clock::now() - started, 10s);
  // The failed request doesn't prove that the event is recorded already, so wait for it before
  // reading the list.
  ASSERT_TRUE(engines.recorder().wait_for<supervisor_event::Crashed>(1));
  const auto crashed = engines.recorder().all<supervisor_event::Crashed>().front().second;
  // Exit status 0 is still a crash here: what counts is that the engine ended without being asked
  // to, not how.
  EXPECT_EQ(crashed.description, "exit status: 0");
  ASSERT_TRUE(crashed.panic.has_value());
  EXPECT_EQ(crashed.panic->message, "the second");
  EXPECT_EQ(crashed.sandbox.size(), 4u);
}

TEST(StandInEngineTest, AFrameOverTheCapIsUnreadableAndEndsTheEngine) {
  osmirapdf::testing::TempDir dir;
  osmirapdf::testing::write_file(dir.path() / "a.pdf", "%PDF-1.4\n");
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, engine_test::stand_in_config(), {"huge"});
  const auto doc = registered(engines, dir.path() / "a.pdf");
  const auto properties = request_properties(engines.engines(), "main", doc);
  ASSERT_FALSE(properties.has_value());
  EXPECT_EQ(command_error_kind(properties.error()), "engine-restarted");
  // The limit is 64 MiB, 67108864 bytes, and the frame is one byte over it, so this also pins that
  // the bound is exact.
  EXPECT_TRUE(engines.recorder().wait_for_note(
      "unreadable frame from the engine: a frame of 67108865 bytes is over the 67108864-byte limit"));
  EXPECT_TRUE(engines.recorder().wait_for<supervisor_event::Crashed>(1));
}

TEST(StandInEngineTest, HostileQuestionsGetTheirRefusalsAndStrayRepliesAreDropped) {
  osmirapdf::testing::TempDir dir;
  osmirapdf::testing::write_file(dir.path() / "a.pdf", "%PDF-1.4\n");
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, engine_test::stand_in_config(), {"questions"});
  const auto doc = registered(engines, dir.path() / "a.pdf");
  // The first registration gets number 1, so the 0 that a failed one returns stops the test here.
  ASSERT_EQ(doc, 1u);
  const auto properties = request_properties(engines.engines(), "main", doc);
  ASSERT_TRUE(properties.has_value()) << app_error_text(properties.error());
  EXPECT_EQ(*properties, "{\"ok\":true}");
  // Wait for this note before copying the list: the two lookups below search a snapshot, so they
  // count on the refused reads having been noted by the time the font failure is.
  EXPECT_TRUE(engines.recorder().wait_for_note("engine: font failed: no system fonts"));
  const auto notes = engines.recorder().notes();
  EXPECT_NE(std::ranges::find(notes, "engine: read failed: read too large"), notes.end());
  EXPECT_NE(std::ranges::find(notes, "engine: read failed: no such document"), notes.end());
}

// Needs a running engine, so after a crash wait for Restarted before calling it again. A failed
// assertion leaves only this helper, not the test that called it. SIGKILL can't be caught, so the
// engine gets no chance to end in an orderly way.
void kill_engine(WindowEngine& engine) {
  const auto pid = engine.running_pid();
  ASSERT_TRUE(pid.has_value());
  ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGKILL), 0);
}

TEST(StandInEngineTest, CrashesOlderThanTheWindowNoLongerCount) {
  EngineConfig config = engine_test::stand_in_config();
  // One crash within two seconds is tolerated. The first kill counts as one; by the second, 2.5s
  // later, the first is too old, so the count is one again; the third follows at once, makes two,
  // and the supervisor gives up.
  config.max_crashes = 1;
  config.restart_delay = 10ms;
  config.crash_window = 2s;
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, config, {"partial"});
  // The same WindowEngine stays in use across restarts, and kill_engine asks it for the current
  // pid each time.
  const auto engine = engines.engine();
  ASSERT_TRUE(engine);
  kill_engine(*engine);
  ASSERT_TRUE(engines.recorder().wait_for<supervisor_event::Restarted>(1));
  std::this_thread::sleep_for(2500ms);
  kill_engine(*engine);
  ASSERT_TRUE(engines.recorder().wait_for<supervisor_event::Restarted>(2));
  // Two crashes inside the window are one too many.
  kill_engine(*engine);
  ASSERT_TRUE(engines.recorder().wait_for<supervisor_event::GaveUp>(1));
  // The third crash must not bring a third restart.
  EXPECT_EQ(engines.recorder().all<supervisor_event::Restarted>().size(), 2u);
}

TEST(StandInEngineTest, ClosingTheWindowDuringTheRestartDelayStopsTheRestart) {
  EngineConfig config = engine_test::stand_in_config();
  config.restart_delay = 300ms;
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, config, {"partial"});
  const auto engine = engines.engine();
  ASSERT_TRUE(engine);
  kill_engine(*engine);
  // Waiting for the crash event puts the close inside the 300ms delay, after the crash is noticed
  // and before the restart is due.
  ASSERT_TRUE(engines.recorder().wait_for<supervisor_event::Crashed>(1));
  engines.engines().close_window("main");
  // Twice the restart delay, so a restart that had not been called off would have shown up by now.
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(engines.recorder().all<supervisor_event::Restarted>().empty());
  EXPECT_FALSE(engine->running_pid().has_value());
}

TEST(StandInEngineTest, ClosesToAnEngineThatStoppedReadingNeverHoldTheCaller) {
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, engine_test::stand_in_config(), {"deaf"});
  ASSERT_TRUE(engines.engine());
  // The second engine is started up front, so the later check measures only whether it can be
  // reached.
  ASSERT_TRUE(engines.engine("other"));
  // Far more than its input pipe holds: written from the caller, the closes would
  // wait for a reader that never comes, holding the caller (the main thread, for the
  // close command) and whatever it locked.
  auto closing = std::async(std::launch::async, [&] {
    for (protocol::DocId doc = 1; doc <= 20000; ++doc) engines.engines().send_to("main", protocol::request::Close{doc});
  });
  // The task was launched with std::launch::async, so it runs on its own thread; a deferred one
  // would never become ready here.
  ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
  // Another window's engine is still reached meanwhile.
  auto other = std::async(std::launch::async, [&] {
    engines.engines().send_to("other", protocol::request::Close{1});
    return engines.engine("other") != nullptr;
  });
  ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(other.get());
}

// The watchdog counts silence from the engine's Ready: the time a loaded machine
// takes to start one is not missed heartbeats, and killing the new engine for it
// restarted it with no cause.
TEST(StandInEngineTest, ASlowStartIsNotCountedAsMissedHeartbeats) {
  EngineConfig config = engine_test::stand_in_config();
  // With a limit of 2s, watchdog_period gives a look every 500ms.
  config.heartbeat_limit = 2s;
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, config, {"slow-start"});
  const auto engine = engines.engine();
  ASSERT_TRUE(engine);
  const auto pid = engine->running_pid();
  ASSERT_TRUE(pid.has_value());
  // Twice the heartbeat limit: long enough for the watchdog to look several times and to kill an
  // engine whose start time it had counted as silence.
  std::this_thread::sleep_for(4s);
  // An unchanged pid shows that the engine was not replaced in the meantime.
  EXPECT_EQ(engine->running_pid(), pid);
  EXPECT_TRUE(engines.recorder().all<supervisor_event::Crashed>().empty());
  // A wait of 0s only looks at the notes recorded so far.
  EXPECT_FALSE(engines.recorder().wait_for_note("the engine missed its heartbeats; killing it", 0s));
}

TEST(StandInEngineTest, OfTwoRacingStartsTheFirstInTheMapStays) {
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, engine_test::stand_in_config(), {"partial"});
  std::shared_ptr<WindowEngine> first;
  std::shared_ptr<WindowEngine> second;
  std::thread one([&] { first = engines.engine("w"); });
  std::thread two([&] { second = engines.engine("w"); });
  one.join();
  two.join();
  // Each thread writes its own pointer, and both are joined before either is read.
  ASSERT_TRUE(first && second);
  // Both callers must hold the same object, or a window would have two engines and its requests
  // could go to different ones.
  EXPECT_EQ(first, second);
  // The engine that stays has to be running: dropping the losing start must not stop the winner.
  EXPECT_TRUE(first->running_pid().has_value());
}

}  // namespace
}  // namespace osmirapdf::desktop
