// What the supervisor makes of its engines' events, against the stand-in engine for
// what the real one cannot be made to do: kept passwords it refuses, a crash in the
// middle of reopening, edits answered wrongly.

#include <signal.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "engine_harness.hpp"
#include "log_capture.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/crash/crash_facts.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "recording_sink.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine_test::RecordedEngineEvents;
using engine_test::TestEngines;

// A stand-in engine for the window "main", with the scenario and `count` documents
// registered for it (the stand-in reads none of them).
class StandIn {
 public:
  StandIn(std::string scenario, int count, EngineConfig config = engine_test::stand_in_config())
      : events_(std::make_shared<RecordedEngineEvents>()),
        engines_(OSMIRA_STAND_IN_ENGINE, std::move(config), {std::move(scenario)}, events_) {
    // The same file is registered count times, and each time it becomes a document of its own; the
    // tests rely on the numbers running from 1. The check below is an EXPECT because ASSERT_TRUE
    // does not compile in a constructor.
    osmirapdf::testing::write_file(dir_.path() / "a.pdf", "%PDF-1.4\n");
    for (int i = 0; i < count; ++i) {
      auto doc = engines_.opened().register_file(dir_.path() / "a.pdf", "main");
      EXPECT_TRUE(doc.has_value());
    }
  }

  TestEngines& engines() { return engines_; }
  RecordedEngineEvents& events() { return *events_; }
  const fs::path& folder() const { return dir_.path(); }

  // Ends the engine with a signal it cannot catch. The call does not wait for the process to end,
  // so a test follows it by asking events() for the restart, crash or failure, numbered from 1.
  void kill_engine() {
    const auto engine = engines_.engine();
    ASSERT_TRUE(engine && engine->running_pid());
    ASSERT_EQ(::kill(static_cast<pid_t>(*engine->running_pid()), SIGKILL), 0);
  }

 private:
  // The order of these members matters: events_ must be built before engines_, which is given it,
  // and engines_ is destroyed first, while the folder still exists.
  osmirapdf::testing::TempDir dir_;
  std::shared_ptr<RecordedEngineEvents> events_;
  TestEngines engines_;
};

TEST(SupervisorEventsTest, AKeptPasswordTheEngineRefusesIsForgottenAndTheDocumentIsLocked) {
  LogCapture log(kEngineClientLogTarget, spdlog::level::warn);
  StandIn stand_in("refuse-kept", 1);
  // The password has to be kept before the kill, since it is what the new process is offered when
  // document 1 is reopened.
  stand_in.engines().opened().keep_password(1, SecretBuffer("old"));
  stand_in.kill_engine();
  const auto restarted = stand_in.events().restart(1);
  ASSERT_TRUE(restarted.has_value());
  EXPECT_EQ(restarted->docs, (std::vector<ReopenedDocument>{{1, ReopenState::locked}}));
  // Only the password is dropped; the document stays registered to its window.
  EXPECT_FALSE(stand_in.engines().opened().kept_password(1).has_value());
  EXPECT_TRUE(stand_in.engines().opened().belongs_to(1, "main"));
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines, "warning the kept password was refused; asking again doc=1"), lines.end());
}

TEST(SupervisorEventsTest, ACrashWhileReopeningStopsThereAndTheNextRestartReopensTheRest) {
  LogCapture log(kEngineClientLogTarget, spdlog::level::warn);
  // The second document's open ends the engine with exit status 3.
  StandIn stand_in("reopen", 3);
  stand_in.kill_engine();
  const auto first = stand_in.events().restart(1);
  ASSERT_TRUE(first.has_value());
  // Document 1 reopened, document 2 ended the process, and document 3 was not reached, so it is
  // missing from this report. Document 2 is closed for good, so the second restart handles 1 and 3
  // and does not meet the same crash again.
  EXPECT_EQ(first->docs, (std::vector<ReopenedDocument>{{1, ReopenState::open}, {2, ReopenState::closed}}));
  const auto second = stand_in.events().restart(2);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->docs, (std::vector<ReopenedDocument>{{1, ReopenState::open}, {3, ReopenState::open}}));
  EXPECT_FALSE(stand_in.engines().opened().belongs_to(2, "main"));

  // Crash 1 is the kill from outside and crash 2 the exit during reopening, so their kinds differ.
  const auto killed = stand_in.events().crash(1);
  const auto exited = stand_in.events().crash(2);
  ASSERT_TRUE(killed && exited);
  EXPECT_EQ(killed->facts.kind, ReportKind::signal);
  // Started without the crash monitor's socket: no dump to wait for.
  EXPECT_FALSE(killed->dump_expected);
  EXPECT_EQ(exited->facts.kind, ReportKind::exit);
  EXPECT_EQ(exited->facts.reason, "exit status: 3");
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines,
                              "warning a document did not reopen; closing it: the document process restarted "
                              "window=main doc=2"),
            lines.end());
}

TEST(SupervisorEventsTest, AWindowWithoutDocumentsHearsOfItsRestartAndGivingUpIsTold) {
  EngineConfig config = engine_test::stand_in_config();
  // With one crash allowed, the first kill is followed by a restart and the second by the failure.
  config.max_crashes = 1;
  StandIn stand_in("", 0, config);
  stand_in.kill_engine();
  const auto restarted = stand_in.events().restart(1);
  ASSERT_TRUE(restarted.has_value());
  EXPECT_EQ(*restarted, (EngineRestarted{"main", {}}));
  stand_in.kill_engine();
  EXPECT_EQ(stand_in.events().failure(1), "main");
  // Read after the failure has been reported, so a count of 1 means that the second crash brought
  // no restart.
  EXPECT_EQ(stand_in.events().restarts(), 1u);
}

// Asks the new process from another thread as soon as it hears of a restart, as the
// window does when it replays its edits, and holds the restart's thread meanwhile.
class AskingOnRestart final : public EngineEvents {
 public:
  // Must be set before the engine is killed: restarted() reads it without the lock, and calling an
  // empty function throws.
  std::function<bool()> ask;

  void restarted(std::string_view, std::vector<ReopenedDocument>) override {
    // The request runs on a second thread while this one waits in get(). If the caller of
    // restarted() held a lock that the request needs, the two would wait for each other. The mutex
    // is taken only afterwards, so a slow answer does not keep first_answer() past its time limit.
    const bool answered = std::async(std::launch::async, ask).get();
    {
      const std::lock_guard held(mutex_);
      answers_.push_back(answered);
    }
    changed_.notify_all();
  }
  void failed(std::string_view) override {}
  void crashed(std::string_view, std::uint32_t, CrashFacts, bool) override {}

  // Nullopt means that no answer was recorded within 30 seconds, false that the restart was heard
  // of but the request failed. The condition is also checked before waiting, so an earlier answer
  // is not missed.
  std::optional<bool> first_answer() {
    std::unique_lock held(mutex_);
    if (!changed_.wait_for(held, 30s, [&] { return !answers_.empty(); })) return std::nullopt;
    return answers_.front();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> answers_;
};

TEST(SupervisorEventsTest, AWindowToldOfItsRestartReachesTheNewProcessAtOnce) {
  auto events = std::make_shared<AskingOnRestart>();
  TestEngines engines(OSMIRA_STAND_IN_ENGINE, engine_test::stand_in_config(), {}, events);
  const auto engine = engines.engine();
  ASSERT_TRUE(engine && engine->running_pid());
  // The same engine object serves before and after the kill, so this exchange has to reach the
  // process that replaced the killed one.
  events->ask = [&] {
    return engine
        ->exchange([](protocol::ReqId req) -> protocol::EngineRequest { return protocol::request::DescribePages{req, 1}; })
        .has_value();
  };
  ASSERT_EQ(::kill(static_cast<pid_t>(*engine->running_pid()), SIGKILL), 0);
  EXPECT_EQ(events->first_answer(), std::optional(true));
}

TEST(SupervisorEventsTest, CrashReportsTellPanicsExitsAndSignalsApart) {
  const std::vector<protocol::SandboxLayer> sandbox{protocol::layer::NoNewPrivs{}, protocol::layer::Landlock{3, true},
                                                    protocol::layer::NoNewDescriptors{},
                                                    protocol::layer::Landlock{4, false}};
  // The 26 in the frame is expected in the facts as the hexadecimal text 0x1a, 16 plus 10.
  const protocol::PanicSummary panic{"index out of range", protocol::SourceLocation{"apps/a.cpp", 7, 3},
                                     {{"osmirapdf-desktop-engine", 26, "osmirapdf::run"}}};
  struct Case {
    std::string description;
    bool panicked;
    ReportKind kind;
    std::string reason;
  };
  // Without a panic the description decides the kind and is kept word for word as the reason: exit
  // status and exit code make an exit, killed and crash a signal. A panic overrides it, so even
  // exit status: 0 becomes a panic, with the panic's own message as the reason.
  for (const Case& c : std::vector<Case>{
           {"exit status: 3", false, ReportKind::exit, "exit status: 3"},
           {"exit code 1", false, ReportKind::exit, "exit code 1"},
           {"killed (SIGKILL)", false, ReportKind::signal, "killed (SIGKILL)"},
           {"crash: aborted (SIGABRT)", false, ReportKind::signal, "crash: aborted (SIGABRT)"},
           {"exit status: 0", true, ReportKind::panic, "index out of range"},
       }) {
    SCOPED_TRACE(c.description);
    const CrashFacts facts =
        engine_crash_facts(c.description, sandbox, c.panicked ? std::optional(panic) : std::nullopt);
    EXPECT_EQ(facts.process, ProcessKind::engine);
    EXPECT_EQ(facts.kind, c.kind);
    EXPECT_EQ(facts.reason, c.reason);
    EXPECT_EQ(facts.sandbox, sandbox);
    if (c.panicked) {
      EXPECT_EQ(facts.location, (Location{"apps/a.cpp", 7, 3}));
      EXPECT_EQ(facts.frames, (std::vector<Frame>{NativeFrame{"osmirapdf-desktop-engine", "0x1a", "osmirapdf::run"}}));
    } else {
      EXPECT_FALSE(facts.location.has_value());
      EXPECT_TRUE(facts.frames.empty());
    }
  }
  // The facts keep all four layers, but this list is shorter: the second landlock adds no second
  // name, and the layer for descriptors has none here.
  EXPECT_EQ(report_sandbox(sandbox), (std::vector{SandboxLayerName::no_new_privs, SandboxLayerName::landlock}));
}

TEST(SupervisorEventsTest, TheProgramTellsTheWindowInTheRecordsOfItsEvents) {
  LogCapture log(kEngineClientLogTarget, spdlog::level::warn);
  RecordingSink sink;
  WindowEngineEvents events(sink);
  events.restarted("main", {{1, ReopenState::open}, {4, ReopenState::locked}, {5, ReopenState::closed}});
  events.failed("second");
  EXPECT_EQ(sink.sent,
            (std::vector<RecordingSink::Sent>{
                {"main", "engine://restarted",
                 R"({"window":"main","docs":[{"doc":1,"state":"open"},{"doc":4,"state":"locked"},)"
                 R"({"doc":5,"state":"closed"}]})"},
                {"second", "engine://failed", R"({"window":"second"})"},
            }));
  sink.refuse = true;
  events.restarted("main", {});
  events.failed("main");
  // A refused delivery costs a warning and nothing more. The log is compared whole, so it also
  // shows that the two earlier deliveries logged nothing.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "warning could not tell a window its engine restarted: window is gone",
                             "warning could not tell a window its engine failed: window is gone",
                         }));
}

// ---- edits ------------------------------------------------------------------------

TEST(EditRequestTest, AnEditOfAnotherWindowsDocumentIsRefusedAndNothingIsSent) {
  StandIn stand_in("edits", 0);
  auto doc = stand_in.engines().opened().register_file(stand_in.folder() / "a.pdf", "other");
  ASSERT_TRUE(doc.has_value());
  // The document exists but is registered to other, so asking for it from main gives the error for
  // an unknown document.
  const auto edited = edit_request(stand_in.engines().engines(), "main", doc->doc,
                                   protocol::edit::AuthenticateOwner{syntax::SecretBytes(std::string_view("pw"))});
  EXPECT_EQ(edited.error(), DesktopError(desktop_error::UnknownDocument{}));
  // Neither window has an engine, so the refusal came without a process being started for the
  // edit.
  EXPECT_EQ(stand_in.engines().engines().existing_engine("main"), nullptr);
  EXPECT_EQ(stand_in.engines().engines().existing_engine("other"), nullptr);
}

TEST(EditRequestTest, TheEnginesAnswerBecomesTheReportOrTheError) {
  StandIn stand_in("edits", 1);
  EngineClient& engines = stand_in.engines().engines();
  const protocol::edit::Apply apply{syntax::SecretBytes(std::string_view(R"({"v":1,"ops":[]})"))};
  const auto applied = edit_request(engines, "main", 1, apply);
  ASSERT_TRUE(applied.has_value()) << app_error_text(applied.error());
  // The unparsable security text is left out.
  EXPECT_EQ(json::compact_text(*applied),
            R"({"changed":true,"reversal":null,"touched":["p1"],"pageOrder":null,)"
            R"("pages":[{"id":"p1","width":612.0,"height":792.0,"rotate":0}],"createdOutlineItems":[],)"
            R"("createdAnnotations":[],"outlineRepaired":false,"sanitised":{"removed":[1]}})");
  // An error from the engine comes through with its own code and text, here and for Redo, while an
  // answer of the wrong type becomes the protocol error.
  EXPECT_EQ(edit_request(engines, "main", 1, protocol::edit::Undo{}).error(),
            DesktopError(desktop_error::Engine{"needs-password", "this document needs its password"}));
  EXPECT_EQ(edit_request(engines, "main", 1, protocol::edit::Redo{}).error(),
            DesktopError(desktop_error::Engine{
                "edit-diverged", "an edit failed and couldn't be undone: open the document again"}));
  // A Saved is no answer to an edit.
  EXPECT_EQ(edit_request(engines, "main", 1, protocol::edit::Security{}).error(),
            DesktopError(desktop_error::Engine{"protocol", "the document process misbehaved"}));
}

}  // namespace
}  // namespace osmirapdf::desktop
