/*
 * Runs setup_app against a fake shell and stubbed services, and checks the order of its steps, the
 * files it opens and the failures that stop it. The fixture's stubs and the fake shell write to
 * one shared trace, so service calls and window creation can be compared as a single sequence.
 * Tests adjust the services or the shell's fields first, because setup_app reads them as it runs.
 * The last test needs none of this and calls os_open_arguments directly.
 */
#include "osmirapdf/desktop/app/setup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "osmirapdf/desktop/open/pending_opens.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

// The shell as set-up sees it, noting every call in one trace.
class FakeApp final : public AppHandle {
 public:
  // PendingOpens is registered here, before set-up runs, so that a test can queue a second
  // launch's files ahead of setup_app.
  explicit FakeApp(std::vector<std::string>& trace) : trace_(trace) {
    registry_.manage(std::make_shared<PendingOpens>());
  }
  StateRegistry& registry() override { return registry_; }
  std::expected<void, DesktopError> create_window(std::string_view label) override {
    // The attempt is noted before the failure is decided, so a window that could not be made still
    // appears in the trace.
    trace_.push_back("window " + std::string(label));
    if (label == fail_window) return std::unexpected(desktop_error::Shell{ShellError{"no display"}});
    return {};
  }
  std::vector<std::string> arguments() override { return args; }
  std::optional<std::filesystem::path> current_dir() override { return "/home/u"; }
  std::optional<std::filesystem::path> executable() override { return "/opt/o/bin/osmirapdf-desktop"; }
  std::optional<std::filesystem::path> resource_dir() override { return resources; }
  std::string_view version() override { return "1.2.3"; }

  // As in argv, the first entry is the program itself and names no file to open.
  std::vector<std::string> args = {"osmirapdf-desktop"};
  std::optional<std::filesystem::path> resources;
  std::string fail_window;

 private:
  std::vector<std::string>& trace_;
  StateRegistry registry_;
};

struct SetupTest : ::testing::Test {
  testing::TempDir dir;
  // Declared before the app, which keeps a reference to it from its construction on.
  std::vector<std::string> trace;
  FakeApp app{trace};
  SetupServices services;
  SetupContext* seen = nullptr;
  std::vector<std::filesystem::path> opened;
  std::string opened_in;

  void SetUp() override {
    // Both folders lie in the test's temporary folder, so marks and dumps of one test are not
    // found by another.
    services.config_dir = [this] { return dir.path() / "config"; };
    services.data_dir = [this] { return dir.path() / "data"; };
    // Builds a stub that notes its step. The name is captured by value because the stub is called
    // long after this call has returned.
    auto note = [this](std::string step) {
      return [this, step](SetupContext& context) {
        seen = &context;
        trace.push_back(step);
      };
    };
    services.manage_network_log = note("network log");
    services.crash_reporting = note("crash reporting");
    services.log_graphics_choice = [this] { trace.push_back("graphics choice"); };
    // This stub fails in the fixture itself, yet the order test expects success and every later
    // step: a graphics watch that cannot start does not stop the start-up, unlike a failing
    // start_watcher.
    services.watch_graphics_start = [this](const std::filesystem::path&) -> std::expected<void, std::string> {
      trace.push_back("graphics start");
      return std::unexpected("no threads");
    };
    // The stub only names the dump folder and does not create it. The folders whose modes the
    // order test reads are therefore made by setup_app.
    services.start_crash_monitor = [this](const std::filesystem::path&, SetupContext& context) {
      trace.push_back("crash monitor");
      return std::optional<CrashMonitorStart>(CrashMonitorStart{context.data_dir / "crashes" / "dumps"});
    };
    services.crash_monitor_threads = [this](SetupContext&, const CrashMonitorStart&) {
      trace.push_back("crash threads");
    };
    // Only the file name is noted, since the folder differs from run to run.
    services.manage_prefs = [this](SetupContext&, const std::filesystem::path& file, Preferences) {
      trace.push_back("prefs " + file.filename().string());
    };
    services.recent_files = note("recent files");
    services.start_font_scan = note("font scan");
    services.start_engines = note("engines");
    services.start_watcher = [this](SetupContext&) -> std::expected<void, DesktopError> {
      trace.push_back("watcher");
      return {};
    };
    services.start_open_worker = [this](SetupContext&) -> std::expected<void, DesktopError> {
      trace.push_back("open worker");
      return {};
    };
    services.manage_window_state = note("window state");
    services.manage_menus = [this](SetupContext&) -> std::expected<void, DesktopError> {
      trace.push_back("menus");
      return {};
    };
    services.load_updates = note("updates");
    services.manage_printing = note("printing");
    services.install_native_menus = note("native menus");
    services.refresh_menus = note("refresh menus");
    services.start_update_checks = [this](SetupContext&) -> std::expected<void, std::string> {
      trace.push_back("update checks");
      return {};
    };
    // Not written to the trace: the window and the files are kept apart, for tests that compare
    // them.
    services.open_documents = [this](SetupContext&, std::string_view window, std::vector<std::filesystem::path> files) {
      opened_in = std::string(window);
      opened = std::move(files);
    };
  }
};

TEST_F(SetupTest, RunsTheStepsInOrderAndOpensOneMainWindowWithoutSession) {
  ASSERT_TRUE(setup_app(app, services));
  // SetUp assigns no restore_session, so set-up falls back to the one window "main". It is made
  // after the native menus and before the menus are refreshed, and the update checks come last.
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "network log", "crash reporting", "graphics choice", "graphics start", "crash monitor",
                       "crash threads", "prefs preferences.json", "recent files", "font scan", "engines", "watcher",
                       "open worker", "window state", "menus", "updates", "printing", "native menus", "window main",
                       "refresh menus", "update checks"}));
  EXPECT_TRUE(opened.empty());
  // This mark stays behind after set-up; the next start finds it and reports was_running.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "config" / "running"));
  // The dump folder and the folders made for it hold process memory: owner only.
  for (const auto& folder : {dir.path() / "data", dir.path() / "data" / "crashes" / "dumps"}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: 0700
    // gives group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(SetupTest, FindsTheEngineBesideTheProgramAndPdfiumAmongTheResources) {
  std::filesystem::create_directories(dir.path() / "res" / "pdfium");
  app.resources = dir.path() / "res";
  std::vector<std::string> engine_arguments;
  std::filesystem::path engine;
  // Replaces the noting stub to copy out what the context holds at this step, so the paths must be
  // settled before the engines start.
  services.start_engines = [&](SetupContext& context) {
    engine = context.engine_path;
    engine_arguments = context.engine_arguments;
  };
  ASSERT_TRUE(setup_app(app, services));
  // The fake program is /opt/o/bin/osmirapdf-desktop; the engine is expected in the same folder,
  // with "-engine" added to the name.
  EXPECT_EQ(engine, "/opt/o/bin/osmirapdf-desktop-engine");
  EXPECT_EQ(engine_arguments, (std::vector<std::string>{"--pdfium", (dir.path() / "res" / "pdfium").string()}));

  // This folder does not exist, so no pdfium folder is found and the argument is left out. The
  // second run overwrites the arguments of the first, so an empty list can only come from it.
  app.resources = dir.path() / "elsewhere";
  ASSERT_TRUE(setup_app(app, services));
  EXPECT_TRUE(engine_arguments.empty());
}

TEST_F(SetupTest, SecondLaunchFilesComeFirstThenTheCommandLinesPdfs) {
  // Of these, a.pdf is joined to the current folder as /home/u/a.pdf, and /abs/B.PDF is kept since
  // the ending's case does not matter. The text file, the repeated a.pdf and the option are
  // dropped.
  app.args = {"osmirapdf-desktop", "a.pdf", "notes.txt", "/abs/B.PDF", "a.pdf", "--safe-graphics"};
  // The order of the labels matters: the files go to the first window brought back, here doc-2 and
  // not main.
  services.restore_session = [](SetupContext&) {
    return std::optional<std::vector<std::string>>(std::vector<std::string>{"doc-2", "main"});
  };
  // True means the queue took the files, which it does only until set-up has emptied it.
  ASSERT_TRUE(app.registry().state<PendingOpens>().offer({"/second/x.pdf"}));
  ASSERT_TRUE(setup_app(app, services));
  EXPECT_EQ(opened_in, "doc-2");
  EXPECT_EQ(opened, (std::vector<std::filesystem::path>{"/second/x.pdf", "/home/u/a.pdf", "/abs/B.PDF"}));
  // Set-up took the start-up queue: a later second launch goes to a window.
  EXPECT_FALSE(app.registry().state<PendingOpens>().offer({"/late.pdf"}));
}

TEST_F(SetupTest, AWindowThatCannotBeMadeAbandonsTheStart) {
  services.restore_session = [](SetupContext&) {
    return std::optional<std::vector<std::string>>(std::vector<std::string>{"main", "doc-1", "doc-2"});
  };
  app.fail_window = "doc-1";
  const auto result = setup_app(app, services);
  ASSERT_FALSE(result);
  EXPECT_EQ(command_error_kind(result.error()), "shell");
  // The windows are made in the session's order, so the failure at doc-1 must leave doc-2 untried.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "window doc-2"), 0);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "update checks"), 0);
}

TEST_F(SetupTest, ASessionThatBringsNoWindowBackStartsWithMain) {
  // All its windows offered for recovery, or none of their labels taken.
  services.restore_session = [](SetupContext&) {
    // An empty list is not the same as nullopt, which stands for no session at all; both must end
    // with a main window.
    return std::optional<std::vector<std::string>>(std::vector<std::string>{});
  };
  ASSERT_TRUE(setup_app(app, services));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "window main"), 1);
}

TEST_F(SetupTest, TellsTheSessionWhetherTheLastRunEndedUncleanly) {
  std::vector<bool> was_running;
  services.restore_session = [&](SetupContext& context) {
    // Set-up has to look for the mark before it leaves its own, or the first run would already see
    // true.
    was_running.push_back(context.was_running);
    return std::optional<std::vector<std::string>>();
  };
  ASSERT_TRUE(setup_app(app, services));
  ASSERT_TRUE(setup_app(app, services));  // the mark of the first is still there
  EXPECT_EQ(was_running, (std::vector<bool>{false, true}));
}

TEST_F(SetupTest, FailingServicesOfTheStartAbandonIt) {
  // The error is returned from a step in the middle of the start, and setup_app must pass it on
  // instead of continuing.
  services.start_watcher = [](SetupContext&) -> std::expected<void, DesktopError> {
    return std::unexpected(desktop_error::Internal{"no inotify"});
  };
  EXPECT_FALSE(setup_app(app, services));
  services.config_dir = [] { return std::optional<std::filesystem::path>(); };
  EXPECT_FALSE(setup_app(app, services));
}

TEST(OpenArgumentsTest, KeepsPdfNamesInOrderWithoutRepeats) {
  testing::TempDir dir;
  // A name that begins with a dash is taken as a file only if it exists. This one does, so it is
  // kept, while -missing.pdf is treated as an option; x.pdf needs no file on disk.
  std::ofstream(dir.path() / "-dash.pdf") << "%PDF";
  const std::vector<std::string> args = {"prog", "x.pdf", "-dash.pdf", "-missing.pdf", "file:///tmp/y%20z.Pdf",
                                         "x.pdf", "readme", "file:bad"};
  // The address loses its scheme and %20 becomes a space. The second x.pdf is a repeat, and
  // "readme" and "file:bad" name no PDF.
  EXPECT_EQ(os_open_arguments(args, dir.path()),
            (std::vector<std::filesystem::path>{dir.path() / "x.pdf", dir.path() / "-dash.pdf", "/tmp/y z.Pdf"}));
  // Without a current folder a relative name stays relative.
  EXPECT_EQ(os_open_arguments({"prog", "rel.pdf"}, std::nullopt), (std::vector<std::filesystem::path>{"rel.pdf"}));
  // One file however its name is written; an address of another machine names none.
  EXPECT_EQ(os_open_arguments({"prog", "a.pdf", "./a.pdf", "/d//a.pdf", "file://elsewhere/tmp/x.pdf",
                               "file://localhost/tmp/x.pdf", "file:///tmp//x.pdf", "file://elsewhere/tmp/w.pdf"},
                              std::filesystem::path("/d")),
            (std::vector<std::filesystem::path>{"/d/a.pdf", "/tmp/x.pdf"}));
}

}  // namespace
}  // namespace osmirapdf::desktop
