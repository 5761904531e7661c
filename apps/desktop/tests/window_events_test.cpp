// The window, second-launch and run handlers over recording services: the order of
// their calls, what the start-up queue and the watcher receive, and the marks the
// exit leaves in a configuration folder of the test's own.

#include "osmirapdf/desktop/app/window_events.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "osmirapdf/desktop/open/pending_opens.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/desktop/toolkit/graphics.hpp"
#include "osmirapdf/desktop/watch/watcher.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

// The shell as the handlers see it: no window to make, no arguments, no folders.
class WindowlessApp final : public AppHandle {
 public:
  // The one working part of this shell: the handlers find the start-up queue and the watcher in
  // it.
  StateRegistry& registry() override { return registry_; }
  std::expected<void, DesktopError> create_window(std::string_view) override { return {}; }
  std::vector<std::string> arguments() override { return {}; }
  std::optional<fs::path> current_dir() override { return std::nullopt; }
  std::optional<fs::path> executable() override { return std::nullopt; }
  std::optional<fs::path> resource_dir() override { return std::nullopt; }
  std::string_view version() override { return "1.2.3"; }

 private:
  StateRegistry registry_;
};

// Every part of the program as one recorder: each call is traced by the name of the
// service it stands for; the answers a test needs are its to set.
struct RecordingParts final : WindowsLifecycle, DocumentsLifecycle, EnginesLifecycle, ProgramLifecycle {
  // A reference to the test's own list, which therefore has to outlive this object.
  std::vector<std::string>& trace;
  // Unlike the hooks below it has no default: config_dir calls it unchecked, and an empty
  // std::function throws. The fixture's SetUp fills it.
  std::function<std::optional<fs::path>()> folder;
  // Left empty, this lets every window close. The other hooks have a harmless default too, so a
  // test sets only the answers it is about.
  std::function<bool(std::string_view)> close_check;
  std::function<std::expected<std::string, DesktopError>()> second_launch_window;
  std::function<bool()> recovery;
  std::function<void()> restarted;
  std::function<void(std::string_view, const window_event::FileDrag&)> drag;

  explicit RecordingParts(std::vector<std::string>& into) : trace(into) {}
  void note(std::string name, std::string_view window) { trace.push_back(name + " " + std::string(window)); }

  void focused(std::string_view window) override { note("focused", window); }
  void forget(std::string_view window) override { note("windows", window); }
  // Writes "menus" for a plain refresh and "menus w2" when w2 is the window that has gone.
  void refresh_menus(std::optional<std::string_view> gone) override {
    trace.push_back("menus" + (gone ? " " + std::string(*gone) : std::string()));
  }
  void windows_changed() override { trace.push_back("windows://changed"); }
  void theme_changed(std::string_view window) override { note("theme", window); }
  // With no hook set, the interface's own default answers, so that default is what such a test
  // runs.
  std::expected<std::string, DesktopError> window_for_second_launch() override {
    return second_launch_window ? second_launch_window() : WindowsLifecycle::window_for_second_launch();
  }
  void bring_forward(std::string_view window) override { note("forward", window); }

  bool may_close(std::string_view window) override { return !close_check || close_check(window); }
  void forget_unsaved(std::string_view window) override { note("unsaved", window); }
  void forget_session_window(std::string_view window) override { note("session", window); }
  void forget_held(std::string_view window) override { note("held", window); }
  void forget_several(std::string_view window) override { note("several", window); }
  void session_changed() override { trace.push_back("session changed"); }
  // Drags leave no line in the trace; without a hook they go unnoticed.
  void file_drag(std::string_view window, const window_event::FileDrag& file_drag) override {
    if (drag) drag(window, file_drag);
  }
  // All files of one call share a line, so the trace also shows that they were opened together.
  void open(std::string_view window, std::vector<fs::path> files) override {
    std::string line = "open " + std::string(window);
    for (const auto& file : files) line += " " + file.string();
    trace.push_back(line);
  }
  void save_session() override { trace.push_back("save session"); }
  void save_session_quitting() override { trace.push_back("save session quitting"); }
  bool recovery_pending() override { return recovery && recovery(); }

  void close_window(std::string_view window) override { note("engine", window); }
  void stop_all() override { trace.push_back("stop engines"); }

  std::optional<fs::path> config_dir() override { return folder(); }
  void install_ready_update() override { trace.push_back("install update"); }
  void restart() override {
    if (restarted) restarted();
  }
};

// One recorder stands behind all four services, so a single trace shows the order of calls across
// them. `trace` is declared before `parts`, which refers to it, and is therefore destroyed after
// it.
struct LifecycleTest : ::testing::Test {
  testing::TempDir dir;
  WindowlessApp app;
  WatchQueue queue = make_watch_queue();
  std::shared_ptr<PendingOpens> pending = std::make_shared<PendingOpens>();
  std::vector<std::string> trace;
  std::shared_ptr<RecordingParts> parts = std::make_shared<RecordingParts>(trace);
  LifecycleServices services{parts, parts, parts, parts};

  void SetUp() override {
    app.registry().manage(pending);
    // The receiver stays with the test and no loop runs, so whatever the handlers send waits in
    // the queue to be read.
    app.registry().manage(std::make_shared<Watcher>(queue.sender));
    parts->folder = [this] { return dir.path(); };
  }

  // Empties the queue without waiting, so a second call returns only what was sent since the
  // first. A message that is no command makes std::get throw.
  std::vector<WatchCommand> watch_commands() {
    std::vector<WatchCommand> commands;
    for (;;) {
      auto received = queue.receiver.receive(std::chrono::steady_clock::now());
      auto* message = std::get_if<WatchMessage>(&received);
      if (message == nullptr) return commands;
      commands.push_back(std::get<WatchCommand>(*message));
    }
  }

  void store_starts(std::uint32_t unfinished) { save_graphics_starts(unfinished, true, dir.path()); }
  std::uint32_t unfinished_starts() const {
    auto record = load_stored_json<GraphicsStarts>(dir.path() / kGraphicsStartsFile, kGraphicsStartsName);
    EXPECT_TRUE(record.has_value());
    // A record that cannot be read gives 99, which no test expects, so the caller's comparison
    // fails as well and nothing is read from an empty result.
    return record ? record->unfinished : 99;
  }
};

// Documents, engine and windows are each told in a fixed place, and the menus and the change event
// come after every clean-up. The false result means that the event is not held back.
TEST_F(LifecycleTest, ADestroyedWindowIsCleanedUpInOrderEverywhere) {
  // Before the start-up queue is taken, files are kept for their window and nothing is passed
  // back, hence the empty result.
  EXPECT_TRUE(pending->queue_or_pass("w2", {"/a.pdf"}).empty());
  EXPECT_TRUE(pending->queue_or_pass("w3", {"/b.pdf"}).empty());
  EXPECT_FALSE(on_window_event(app, services, "w2", window_event::Destroyed{}));
  EXPECT_EQ(trace, (std::vector<std::string>{"unsaved w2", "session w2", "engine w2", "windows w2", "held w2",
                                             "several w2", "menus w2", "windows://changed"}));
  EXPECT_EQ(watch_commands(), (std::vector<WatchCommand>{watch_command::ForgetWindow{"w2"}}));
  EXPECT_TRUE(pending->take_for_window("w2").empty());
  // Only the destroyed window loses its waiting files.
  EXPECT_EQ(pending->take_for_window("w3"), (std::vector<fs::path>{"/b.pdf"}));
}

TEST_F(LifecycleTest, ACloseIsHeldBackOnlyWhileTheWindowHoldsUnsavedDocuments) {
  // No check is set yet, so the close is allowed and leaves no line; the trace at the end counts
  // only the two later requests.
  EXPECT_FALSE(on_window_event(app, services, "main", window_event::CloseRequested{}));
  // Captured by reference, so changing it later changes the answer of the check already installed.
  bool clean = false;
  parts->close_check = [&](std::string_view window) {
    trace.push_back("check " + std::string(window));
    return clean;
  };
  EXPECT_TRUE(on_window_event(app, services, "main", window_event::CloseRequested{}));
  clean = true;
  EXPECT_FALSE(on_window_event(app, services, "main", window_event::CloseRequested{}));
  // Asking is all a close request does: the clean-up waits for the window's end.
  EXPECT_EQ(trace, (std::vector<std::string>{"check main", "check main"}));
  // The watcher must not forget a window whose close was merely asked for, since it may be
  // refused.
  EXPECT_TRUE(watch_commands().empty());
}

// The trace has lines for gaining the focus but none for losing it: the first three belong to
// Focused{true}, the last to the theme change.
TEST_F(LifecycleTest, FocusThemeAndDragsGoToTheirServices) {
  window_event::FileDrag drop{window_event::DragKind::drop, {"/x.pdf"}, 3, 4};
  std::vector<std::pair<std::string, window_event::DragKind>> drags;
  parts->drag = [&](std::string_view window, const window_event::FileDrag& drag) {
    drags.emplace_back(std::string(window), drag.kind);
    // `drop` is the very event that is sent further down, so its paths have to arrive unaltered.
    EXPECT_EQ(drag.paths, drop.paths);
  };
  on_window_event(app, services, "w", window_event::Focused{true});
  on_window_event(app, services, "w", window_event::Focused{false});
  on_window_event(app, services, "w", window_event::ThemeChanged{});
  on_window_event(app, services, "w", drop);
  EXPECT_EQ(trace, (std::vector<std::string>{"focused w", "session changed", "menus", "theme w"}));
  EXPECT_EQ(drags, (std::vector<std::pair<std::string, window_event::DragKind>>{{"w", window_event::DragKind::drop}}));
}

// Only PDF names are taken, whatever the case of the ending, so notes.txt is left out. A relative
// name is joined to the launch's own folder, giving /home/u/b.pdf, while /c.pdf is absolute and
// ignores /tmp. The first argument is the program and never a file.
TEST_F(LifecycleTest, SecondLaunchesDuringSetUpQueueInArrivalOrder) {
  store_starts(2);
  on_second_launch(app, services, {"osmirapdf-desktop", "b.pdf", "notes.txt", "a.PDF"}, fs::path("/home/u"));
  on_second_launch(app, services, {"osmirapdf-desktop", "/c.pdf"}, fs::path("/tmp"));
  // During set-up no window is asked for or brought forward; the launches only queue their files.
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(pending->take(), (std::vector<fs::path>{"/home/u/b.pdf", "/home/u/a.PDF", "/c.pdf"}));
  // Each second process counted its start before it found this one.
  EXPECT_EQ(unfinished_starts(), 0u);
  // With the count already at 0, one more launch leaves it there and does not wrap the unsigned
  // number. Neither files nor a folder are needed for this.
  on_second_launch(app, services, {"osmirapdf-desktop"}, std::nullopt);
  EXPECT_EQ(unfinished_starts(), 0u);
}

// The queue is taken first, which marks the end of set-up: from then on files go straight to a
// window and no longer wait.
TEST_F(LifecycleTest, SecondLaunchesAfterSetUpGoToTheWindowTheRegistryGives) {
  (void)pending->take();
  parts->second_launch_window = [this]() -> std::expected<std::string, DesktopError> {
    trace.push_back("which window");
    return "w4";
  };
  on_second_launch(app, services, {"osmirapdf-desktop", "x.pdf"}, fs::path("/d"));
  on_second_launch(app, services, {"osmirapdf-desktop", "notes.txt"}, fs::path("/d"));
  // The window is asked for on each launch. x.pdf is opened in it, while a launch with no PDF to
  // open only brings it forward.
  EXPECT_EQ(trace, (std::vector<std::string>{"which window", "open w4 /d/x.pdf", "which window", "forward w4"}));
}

// The files are not put back in the queue for later, and the failure goes to the log, not to a
// caller.
TEST_F(LifecycleTest, ASecondLaunchWithNoWindowToGoToDropsItsFiles) {
  (void)pending->take();
  parts->second_launch_window = []() -> std::expected<std::string, DesktopError> {
    return std::unexpected(desktop_error::Shell{ShellError{"no display"}});
  };
  LogCapture log(kAppLogTarget);
  on_second_launch(app, services, {"osmirapdf-desktop", "x.pdf"}, fs::path("/d"));
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning no window for a second launch's files: the desktop shell failed: no display"}));
}

TEST_F(LifecycleTest, TheExitSavesClearsTheMarksStopsTheEnginesAndInstallsInThatOrder) {
  testing::write_file(dir.path() / kRunningMark, "");
  store_starts(1);
  // The hook leaves a line of its own, so the trace shows that the recovery question comes after
  // the last save and before the engines stop.
  parts->recovery = [this] {
    trace.push_back("recovery?");
    return false;
  };
  on_run_event(app, services, RunEvent::exit_requested);
  EXPECT_EQ(trace, (std::vector<std::string>{"save session quitting"}));
  // A request to exit saves the session but leaves the running mark; only the exit itself removes
  // it.
  EXPECT_TRUE(fs::exists(dir.path() / kRunningMark));
  // Cleared so that the next comparison sees the calls of the exit alone.
  trace.clear();
  on_run_event(app, services, RunEvent::exit);
  EXPECT_EQ(trace, (std::vector<std::string>{"save session", "recovery?", "stop engines", "install update"}));
  EXPECT_FALSE(fs::exists(dir.path() / kRunningMark));
  EXPECT_EQ(unfinished_starts(), 0u);
}

// The two marks are independent: a pending offer keeps the running mark, while the count of
// unfinished starts still goes from 3 to 0.
TEST_F(LifecycleTest, AnUnansweredRecoveryOfferKeepsTheRunningMark) {
  testing::write_file(dir.path() / kRunningMark, "");
  store_starts(3);
  parts->recovery = [] { return true; };
  mark_clean_exit(services);
  EXPECT_TRUE(fs::exists(dir.path() / kRunningMark));
  EXPECT_EQ(unfinished_starts(), 0u);
}

// Both paths that touch the stored marks run here, and without a folder each of them must pass
// over that work without a warning.
TEST_F(LifecycleTest, NoConfigurationFolderLeavesTheExitSilent) {
  parts->folder = [] { return std::optional<fs::path>(); };
  LogCapture log(kAppLogTarget);
  on_second_launch(app, services, {"osmirapdf-desktop"}, std::nullopt);
  mark_clean_exit(services);
  EXPECT_TRUE(log.lines().empty());
}

// EXPECT_EXIT runs the restart in a child process, so what the hook does there, ending the process
// included, leaves the test's own process running.
TEST_F(LifecycleTest, ARestartSavesStopsAndClearsBeforeTheShellRestarts) {
  testing::write_file(dir.path() / kRunningMark, "");
  // The exit code tells whether the shell was asked only after the rest was done.
  parts->restarted = [this] {
    const std::vector<std::string> before{"save session quitting", "stop engines"};
    // _Exit runs no destructors, so the child does not delete the temporary folder that the parent
    // still uses. The comparison is exact: an extra call, such as installing an update, would give
    // 8 as well.
    std::_Exit(trace == before && !fs::exists(dir.path() / kRunningMark) ? 7 : 8);
  };
  EXPECT_EXIT(restart_program(services), ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace osmirapdf::desktop
