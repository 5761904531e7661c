// The last session brought back at the start, offered after an unclean run, and its
// missing files located: session files are real, in a temporary folder, and the
// windows, dialogs and opens are the tests' own.

#include "osmirapdf/desktop/session/session_restore.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "log_capture.hpp"
#include "opener_shell.hpp"
#include "osmirapdf/desktop/files/file_stamp.hpp"
#include "osmirapdf/desktop/session/session_locate.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "scripted_dialogs.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

// Dereferences the result without a check, so the text must be valid JSON.
json::Value json_of(std::string_view text) { return *json::parse(text); }

// The recorded length of 9 is that of the bytes make_file writes by default, while the time of
// 1000 is long past. A file fresh from make_file therefore matches by length but not by time,
// which the locate tests rely on.
TabRef tab_ref(const fs::path& path, std::optional<std::string> bookmark = std::nullopt) {
  return TabRef{.path = path, .stamp = Stamp{.len = 9, .mtime = 1000}, .bookmark = std::move(bookmark),
                .view = json_of(R"({"page":1})")};
}

std::vector<std::string> labels_of(const std::vector<RestoredWindow>& windows) {
  std::vector<std::string> labels;
  for (const RestoredWindow& window : windows) labels.push_back(window.label);
  return labels;
}

struct SessionRestoreTest : ::testing::Test {
  osmirapdf::testing::TempDir dir;
  // Built from dir, so it must be declared after it; in the same way context below needs shell and
  // windows to exist first.
  fs::path folder = dir.path() / "config";
  StateRegistry registry;
  Windows windows;
  // Both preferences are on so that the session is kept. A test that needs otherwise changes them
  // before it calls restore.
  Preferences preferences = [] {
    Preferences kept{};
    kept.remember_recent = true;
    kept.reopen_last = true;
    return kept;
  }();
  OpenerShell shell{{"main"}};
  WindowContext context{shell, windows, [] { return Theme::system; }};
  // What the opens were asked, and the documents they gave.
  std::vector<std::pair<std::string, fs::path>> opens;
  std::optional<DesktopError> open_failure;
  // A set failure is returned before anything is recorded, so opens lists successes only. Document
  // numbers follow from that list: the first open gives 1, the second 2.
  WindowFileOpener open = [this](std::string_view window, const fs::path& path)
      -> std::expected<OpenedDocument, DesktopError> {
    if (open_failure) return std::unexpected(*open_failure);
    opens.emplace_back(window, path);
    OpenedDocument opened;
    opened.doc = static_cast<protocol::DocId>(opens.size());
    opened.name = display_name(path);
    return opened;
  };

  fs::path make_file(std::string_view name, std::string_view bytes = "%PDF-1.4\n") {
    const fs::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  void write_session(const SessionFile& file) { ASSERT_TRUE(write_json_file(folder / kSessionFile, file)); }
  void write_text(std::string_view text) {
    // The fixture names the folder but does not create it, and an ofstream would fail silently
    // without it.
    fs::create_directories(folder);
    std::ofstream(folder / kSessionFile, std::ios::binary) << text;
  }
  // This also puts Session, Pending, Recovery and Held into the registry, so it has to run before
  // a test asks for any of them.
  std::vector<RestoredWindow> restore(bool crashed = false) {
    return session_restore(registry, folder, crashed, preferences, windows, {});
  }
  // Valid only once restore has run, since that is what registers the session.
  Session& session() { return registry.state<Session>(); }
};

TEST_F(SessionRestoreTest, WindowsComeBackInFileOrderWithTokensAcrossThem) {
  const fs::path a = make_file("a.pdf");
  const fs::path b = make_file("b.pdf");
  fs::create_directories(dir.path() / "now-a-folder.pdf");
  // Of these seven records two survive. "Main", "doc-", "doc-1a" and "doc-+4" are not window
  // labels, as case counts and a number must be plain digits, and the second "main" gives way to
  // the first.
  write_session(SessionFile{
      .v = 1,
      .windows = {WindowRecord{"doc-3", {tab_ref(a), tab_ref(dir.path() / "now-a-folder.pdf")}, 5},
                  WindowRecord{"Main", {tab_ref(a)}, 0}, WindowRecord{"doc-", {}, {}},
                  WindowRecord{"doc-1a", {}, {}}, WindowRecord{"doc-+4", {}, {}},
                  WindowRecord{"main", {tab_ref(b, "0A1b")}, 0}, WindowRecord{"main", {tab_ref(a)}, 0}},
      .focused = "main"});
  const auto restored = restore();
  EXPECT_EQ(labels_of(restored), (std::vector<std::string>{"doc-3", "main"}));
  // A folder at the recorded path counts as a missing file, though the path exists. Its tab comes
  // back all the same, marked missing.
  EXPECT_EQ(restored[0].tabs, (std::vector<RestoredTab>{{"t1", "a.pdf", json_of(R"({"page":1})"), false},
                                                         {"t2", "now-a-folder.pdf", json_of(R"({"page":1})"), true}}));
  // An index past the tabs is no active tab.
  EXPECT_EQ(restored[0].active, std::nullopt);
  // Tokens run on from window to window: doc-3 has t1 and t2, so main starts at t3. The dropped
  // records use up none, though one of them had a tab.
  EXPECT_EQ(restored[1].tabs.at(0).token, "t3");
  EXPECT_EQ(restored[1].active, 0u);
  // New windows never take a restored label.
  EXPECT_EQ(windows.next_label(), "doc-4");

  // Each tab is held as the file recorded it, its bookmark carried unused.
  const HeldTabs held = session().snapshot().held;
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held.at("t3"), (HeldTab{"main", b, Stamp{9, 1000}, "0A1b", json_of(R"({"page":1})"), false}));
  EXPECT_EQ(held.at("t2").window, "doc-3");
  // After a clean start nothing is held back and there is nothing to offer.
  EXPECT_FALSE(session().held());
  EXPECT_FALSE(registry.state<Recovery>().pending());
  // Each window's front end takes its tabs once.
  Pending& pending = registry.state<Pending>();
  EXPECT_EQ(pending.take("doc-3"), (WaitingTabs{restored[0].tabs, std::nullopt}));
  EXPECT_EQ(pending.take("doc-3"), std::nullopt);
  // The exact text is checked because the front end reads this JSON, field names included.
  EXPECT_EQ(json::compact_text(*pending.take("main")),
            R"({"tabs":[{"token":"t3","name":"b.pdf","view":{"page":1},"missing":false}],"active":0})");
}

TEST_F(SessionRestoreTest, ABookmarkNeverMovesAFileOnLinux) {
  const fs::path a = make_file("a.pdf");
  // Whatever the bookmark holds, even nothing or text that is not hex, the recorded path alone
  // decides: an existing file is its own answer and a missing one has none.
  for (const char* bookmark : {"", "0a1b", "0a1", "zz", "612f622e706466"}) {
    EXPECT_EQ(locate_tab_file(a, std::string(bookmark)), a) << bookmark;
    EXPECT_EQ(locate_tab_file(dir.path() / "gone.pdf", std::string(bookmark)), std::nullopt) << bookmark;
  }
  // A folder is no answer either, although it exists.
  EXPECT_EQ(locate_tab_file(dir.path(), std::nullopt), std::nullopt);
}

TEST_F(SessionRestoreTest, AFileThatCannotBeReadStartsWithoutItAndStaysAsItWas) {
  // In turn: cut off, another version, no version, a tab with fields left out, a key given twice
  // and a second value after the end. Each makes the whole file unusable; no part of it is
  // salvaged.
  const std::vector<std::string> damaged = {
      "{",
      R"({"v":2,"windows":[]})",
      R"({"windows":[]})",
      R"({"v":1,"windows":[{"label":"main","tabs":[{"path":"/a.pdf","stamp":{"len":1}}]}]})",
      R"({"v":1,"windows":[],"windows":[]})",
      R"({"v":1,"windows":[]} {})",
  };
  for (const std::string& text : damaged) {
    write_text(text);
    // Each text gets its own registry, because session_restore registers its state anew on every
    // call.
    StateRegistry fresh;
    LogCapture log(kSessionLogTarget);
    // Run as after a crash, the case in which tabs would otherwise be offered, to show that a
    // damaged file leads to no offer.
    EXPECT_TRUE(session_restore(fresh, folder, /*crashed=*/true, preferences, windows, {}).empty()) << text;
    ASSERT_EQ(log.lines().size(), 1u) << text;
    EXPECT_TRUE(log.lines()[0].starts_with("warning starting without the last session: the session file ")) << text;
    // The file is neither rewritten nor removed, so its contents are still there after the failed
    // start.
    EXPECT_EQ(read_file_bytes(folder / kSessionFile), text);
    EXPECT_FALSE(fresh.state<Recovery>().pending());
    EXPECT_FALSE(fresh.state<Session>().held());
  }
}

TEST_F(SessionRestoreTest, PreferencesThatKeepNoSessionDeleteTheFile) {
  write_session(
      SessionFile{.v = 1, .windows = {WindowRecord{"main", {tab_ref(make_file("a.pdf"))}, 0}}, .focused = {}});
  // remember_recent stays on, so turning off this one preference is enough to lose the session
  // file.
  preferences.reopen_last = false;
  EXPECT_TRUE(restore().empty());
  EXPECT_FALSE(fs::exists(folder / kSessionFile));
  EXPECT_TRUE(session().snapshot().held.empty());
}

TEST_F(SessionRestoreTest, ManyTabsInOneWindowAllComeBack) {
  const fs::path a = make_file("a.pdf");
  // The active index is the last valid one for 10,000 tabs, so a lost tab would also cost the
  // window its active tab. Tokens count from 1, so the last is t10000.
  WindowRecord window{"main", {}, 9'999};
  for (int i = 0; i < 10'000; ++i) window.tabs.push_back(tab_ref(a));
  write_session(SessionFile{.v = 1, .windows = {window}, .focused = {}});
  const auto restored = restore();
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].tabs.size(), 10'000u);
  EXPECT_EQ(restored[0].tabs.back().token, "t10000");
  EXPECT_EQ(restored[0].active, 9'999u);
}

TEST_F(SessionRestoreTest, AfterAnUncleanRunTheTabsAreOfferedAndOnlyMainOpens) {
  const fs::path a = make_file("a.pdf");
  const fs::path b = make_file("b.pdf");
  write_session(SessionFile{.v = 1,
                            .windows = {WindowRecord{"main", {tab_ref(a)}, 0},
                                        WindowRecord{"doc-2", {tab_ref(a), tab_ref(b)}, 1}},
                            .focused = "doc-2"});
  // No window is returned, which leaves main to open as on a start without a session.
  EXPECT_TRUE(restore(/*crashed=*/true).empty());
  EXPECT_TRUE(session().held());
  Recovery& recovery = registry.state<Recovery>();
  EXPECT_TRUE(recovery.pending());
  // Main has no tabs waiting, as they are in the offer instead.
  EXPECT_EQ(registry.state<Pending>().take("main"), std::nullopt);
  // Labels in the offer are reserved too. Were doc-2 handed out again, a new window would clash
  // with the offered one when it is reopened.
  EXPECT_EQ(windows.next_label(), "doc-3");

  // The offer is shown in the main window alone; others are told that there is none.
  EXPECT_EQ(session_recovery(recovery, "doc-2"), std::nullopt);
  const auto offered = session_recovery(recovery, "main");
  ASSERT_TRUE(offered);
  // One flat list over both windows, with tokens in file order. Just one tab is the front one:
  // doc-2 had the focus and its active index is 1, which makes it t3.
  EXPECT_EQ(json::compact_text(*offered),
            R"([{"token":"t1","name":"a.pdf","window":"main","view":{"page":1},"missing":false,"front":false},)"
            R"({"token":"t2","name":"a.pdf","window":"doc-2","view":{"page":1},"missing":false,"front":false},)"
            R"({"token":"t3","name":"b.pdf","window":"doc-2","view":{"page":1},"missing":false,"front":true}])");
  // Asking again answers the same.
  EXPECT_EQ(session_recovery(recovery, "main"), offered);

  // A focused label not offered makes the first window the front one.
  recovery.offer(RecoveryOffer{.windows = recovery.copy()->windows, .focused = "doc-9"});
  const auto refocused = session_recovery(recovery, "main");
  EXPECT_TRUE(refocused->at(0).front);
  // The former front tab loses its mark, so there is still one front tab and not two.
  EXPECT_FALSE(refocused->at(2).front);
}

// With no tab in any window there is nothing to choose from, so the windows come straight back as
// after a clean run.
TEST_F(SessionRestoreTest, AnUncleanRunWithoutTabsBringsTheWindowsBack) {
  write_session(SessionFile{
      .v = 1, .windows = {WindowRecord{"main", {}, {}}, WindowRecord{"doc-1", {}, {}}}, .focused = {}});
  EXPECT_EQ(labels_of(restore(/*crashed=*/true)), (std::vector<std::string>{"main", "doc-1"}));
  EXPECT_FALSE(registry.state<Recovery>().pending());
  EXPECT_FALSE(session().held());
}

// Starts each test with an offer pending after an unclean run. The tokens are t1 in main, t2 and
// t3 in doc-2, and t4 in doc-5.
struct SessionReopenTest : SessionRestoreTest {
  void SetUp() override {
    const fs::path a = make_file("a.pdf");
    write_session(SessionFile{
        .v = 1,
        .windows = {WindowRecord{"main", {tab_ref(a)}, 0}, WindowRecord{"doc-2", {tab_ref(a), tab_ref(a)}, 0},
                    WindowRecord{"doc-5", {tab_ref(a)}, 0}},
        .focused = {}});
    ASSERT_TRUE(restore(/*crashed=*/true).empty());
  }
  std::expected<void, DesktopError> reopen(const std::vector<std::string>& chosen) {
    return session_reopen(session(), registry.state<Recovery>(), registry.state<Pending>(), context, chosen);
  }
};

TEST_F(SessionReopenTest, TheChosenTabsReopenInTheirWindowsAndMainIsTold) {
  // t9 is in no window. It is passed over, and the valid choice beside it still counts.
  ASSERT_TRUE(reopen({"t3", "t9"}));
  // Main is already there and nothing of doc-5 was chosen, so doc-2 is the one window to build.
  EXPECT_EQ(shell.built(), (std::vector<std::string>{"doc-2"}));
  Pending& pending = registry.state<Pending>();
  const auto doc2 = pending.take("doc-2");
  ASSERT_TRUE(doc2);
  ASSERT_EQ(doc2->tabs.size(), 1u);
  EXPECT_EQ(doc2->tabs[0].token, "t3");
  // The index applies to the tabs that are left. The recorded active tab was t2, which was not
  // chosen, so t3 is now both the only tab and the active one.
  EXPECT_EQ(doc2->active, 0u);
  // Main gets an entry with no tabs rather than none at all, so its front end finds an answer when
  // the event makes it ask. doc-5, with nothing chosen, gets no entry.
  EXPECT_EQ(pending.take("main"), (WaitingTabs{{}, std::nullopt}));
  EXPECT_EQ(pending.take("doc-5"), std::nullopt);
  const auto told = shell.sent_of(kSessionReopenEvent);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].window, "main");
  EXPECT_EQ(shell.sent_of(kWindowsChangedEvent).size(), 1u);
  // Reopening ends both the offer and the hold on the session, unlike the empty choice in the next
  // test.
  EXPECT_FALSE(session().held());
  EXPECT_FALSE(registry.state<Recovery>().pending());
  // The offer is answered once.
  ASSERT_TRUE(reopen({"t1"}));
  // A second reopen is no error, but it stores nothing for main even though t1 was part of the
  // offer.
  EXPECT_EQ(pending.take("main"), std::nullopt);
}

TEST_F(SessionReopenTest, AnEmptyChoiceDropsTheOfferAndKeepsTheFileHeld) {
  ASSERT_TRUE(reopen({}));
  EXPECT_TRUE(shell.built().empty());
  EXPECT_TRUE(shell.sent().empty());
  EXPECT_FALSE(registry.state<Recovery>().pending());
  // Declining clears the offer but not the hold.
  EXPECT_TRUE(session().held());
}

TEST_F(SessionReopenTest, TheFirstWindowThatCannotBeMadeIsTheAnswer) {
  // doc-2 exists already, so it cannot be built again.
  WindowSettings taken;
  taken.label = "doc-2";
  ASSERT_TRUE(shell.build_window(taken));
  // t2 belongs to doc-2, which cannot be built, and t4 to doc-5 after it.
  const auto reopened = reopen({"t2", "t4"});
  ASSERT_FALSE(reopened);
  EXPECT_EQ(command_error_kind(reopened.error()), "shell");
  // The list still has just the window made above, so the work stopped at the first failure and
  // doc-5 was not built. No window was sent an event either.
  EXPECT_EQ(shell.built(), (std::vector<std::string>{"doc-2"}));
  EXPECT_TRUE(shell.sent().empty());
  // What was stored for the windows stays.
  EXPECT_TRUE(registry.state<Pending>().take("doc-5"));
}

TEST_F(SessionReopenTest, TheMainWindowTakesTheOfferWithItUnlessItIsTheLastOrTheProgramQuits) {
  Recovery& recovery = registry.state<Recovery>();
  // No window has reported its tabs to the session yet, so main has no other beside it and counts
  // as the last.
  forget_session_window(session(), &recovery, "main");
  EXPECT_TRUE(recovery.pending());
  session_tabs(session(), {}, "main", {}, std::nullopt);
  session_tabs(session(), {}, "doc-7", {}, std::nullopt);
  // Now main and doc-7 are both known, but the one that closes is not main, so the offer stays.
  forget_session_window(session(), &recovery, "doc-7");
  EXPECT_TRUE(recovery.pending());
  // doc-7 is reported again so that main is not the last window. What keeps the offer this time is
  // the quitting alone.
  session_tabs(session(), {}, "doc-7", {}, std::nullopt);
  session().begin_quitting();
  forget_session_window(session(), &recovery, "main");
  EXPECT_TRUE(recovery.pending());
}

TEST_F(SessionReopenTest, TheMainWindowClosingBesideAnotherDropsTheOffer) {
  Recovery& recovery = registry.state<Recovery>();
  session_tabs(session(), {}, "main", {}, std::nullopt);
  session_tabs(session(), {}, "doc-7", {}, std::nullopt);
  // The same two windows as in the test above but without quitting. Main closes while doc-7 lives
  // on, and this is the case that drops the offer.
  forget_session_window(session(), &recovery, "main");
  EXPECT_FALSE(recovery.pending());
}

// Starts from a clean restore. The tokens are t1 for a.pdf and t2 for the missing gone.pdf, both
// in main, and t3 for a.pdf in doc-1.
struct SessionOpenTest : SessionRestoreTest {
  fs::path a;
  void SetUp() override {
    a = make_file("a.pdf");
    write_session(SessionFile{
        .v = 1,
        .windows = {WindowRecord{"main", {tab_ref(a), tab_ref(dir.path() / "gone.pdf")}, 0},
                    WindowRecord{"doc-1", {tab_ref(a)}, 0}},
        .focused = {}});
    ASSERT_EQ(restore().size(), 2u);
  }
};

TEST_F(SessionOpenTest, ATokenOpensOnceInItsOwnWindow) {
  const auto opened = session_open(session(), open, "main", "t1");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opens, (std::vector<std::pair<std::string, fs::path>>{{"main", a}}));
  EXPECT_TRUE(session().snapshot().held.at("t1").opened);
  // The session also notes which path the new document number stands for.
  EXPECT_EQ(session().snapshot().documents.at(opened->doc), a);

  struct Case {
    std::string window;
    std::string token;
  };
  // In turn: opened already, held by another window twice, unknown, and a file that is gone. All
  // five give the same error, so a window learns nothing about tokens that are not its own.
  for (const Case& refused : {Case{"main", "t1"}, Case{"main", "t3"}, Case{"doc-1", "t2"}, Case{"main", "t7"},
                              Case{"main", "t2"}}) {
    const auto again = session_open(session(), open, refused.window, refused.token);
    ASSERT_FALSE(again) << refused.token;
    EXPECT_EQ(command_error_kind(again.error()), "io");
    EXPECT_EQ(app_error_text(again.error()), "the file could not be opened: entity not found");
  }
  // The count is still 1, so the refusals came before the opener was asked.
  EXPECT_EQ(opens.size(), 1u);
  // The missing file's tab stays held, to be found later.
  EXPECT_FALSE(session().snapshot().held.at("t2").opened);

  // An error from the opener itself passes through unchanged, unlike the refusals above. The tab
  // is not marked as opened, so the token can be tried again.
  open_failure = desktop_error::AlreadyOpen{};
  const auto refused = session_open(session(), open, "doc-1", "t3");
  ASSERT_FALSE(refused);
  EXPECT_EQ(command_error_kind(refused.error()), "already-open");
  EXPECT_FALSE(session().snapshot().held.at("t3").opened);
}

TEST_F(SessionOpenTest, AMissingFileIsLocatedByItsStamp) {
  Held& held = registry.state<Held>();
  dialog_test::ScriptedDialogs dialogs;
  const LocateServices services{dialogs, shell, open};

  // A token of another window shows no dialog.
  const auto foreign = session_locate(session(), held, services, "doc-1", "t2");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(command_error_kind(foreign.error()), "io");
  EXPECT_TRUE(dialogs.shown().empty());

  // Cancelled: nothing.
  const auto cancelled = session_locate(session(), held, services, "main", "t2");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, LocateAnswer{});

  // The same length at another time differs; its pick waits for the answer.
  const fs::path copy = make_file("copy.pdf", "%PDF-1.7\n");
  dialogs.answer(dialog_test::Paths{copy});
  const auto different = session_locate(session(), held, services, "main", "t2");
  ASSERT_TRUE(different);
  EXPECT_EQ(*different, LocateAnswer{locate::Different{"copy.pdf"}});
  EXPECT_TRUE(opens.empty());
  const auto declined = session_locate_answer(session(), held, open, "main", "t2", false);
  ASSERT_TRUE(declined);
  EXPECT_EQ(*declined, std::nullopt);
  // Declining took the pick out of Held, so a second answer finds nothing and fails.
  const auto taken = session_locate_answer(session(), held, open, "main", "t2", false);
  ASSERT_FALSE(taken);
  EXPECT_EQ(command_error_kind(taken.error()), "io");

  // The pick has to be made again, since the declined one is gone. This time the answer is yes,
  // and the copy opens in place of the recorded file.
  dialogs.answer(dialog_test::Paths{copy});
  ASSERT_TRUE(session_locate(session(), held, services, "main", "t2"));
  const auto answered = session_locate_answer(session(), held, open, "main", "t2", true);
  ASSERT_TRUE(answered && *answered);
  EXPECT_EQ(opens.back(), (std::pair<std::string, fs::path>{"main", copy}));
  EXPECT_TRUE(session().snapshot().held.at("t2").opened);
  // An opened tab cannot be located again.
  EXPECT_FALSE(session_locate(session(), held, services, "main", "t2"));

  // The recorded length and time: opened at once.
  const fs::path same = make_file("same.pdf", "%PDF-1.4\n");
  // One second after the epoch equals the recorded mtime of 1000, so stamps count milliseconds.
  // The first entry sets the access time and the second the modification time, which is the one
  // that matters.
  struct timespec times[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, same.c_str(), times, 0), 0);
  dialogs.answer(dialog_test::Paths{same});
  // With length and time both equal there is no question to answer, and the file opens in the
  // window of its tab, doc-1.
  const auto at_once = session_locate(session(), held, services, "doc-1", "t3");
  ASSERT_TRUE(at_once && *at_once);
  ASSERT_TRUE(std::holds_alternative<locate::Opened>(**at_once));
  EXPECT_EQ(opens.back(), (std::pair<std::string, fs::path>{"doc-1", same}));
}

// The scripted dialogs, with `meanwhile` run while the open dialog is up.
class DialogsMeanwhile final : public FileDialogs {
 public:
  DialogsMeanwhile(dialog_test::ScriptedDialogs& script, std::function<void()> meanwhile)
      : script_(script), meanwhile_(std::move(meanwhile)) {}
  std::expected<std::optional<fs::path>, DesktopError> show_open_dialog(
      std::string_view window, const std::optional<fs::path>& folder) override {
    // Runs before the scripted answer is returned, while session_locate is still waiting for its
    // dialog. The other dialogs pass straight through to the script.
    meanwhile_();
    return script_.show_open_dialog(window, folder);
  }
  std::expected<std::vector<fs::path>, DesktopError> pick_pdf_files(std::string_view window) override {
    return script_.pick_pdf_files(window);
  }
  std::expected<std::vector<fs::path>, DesktopError> pick_files(std::string_view window) override {
    return script_.pick_files(window);
  }
  std::expected<std::optional<fs::path>, DesktopError> show_save_dialog(std::string_view window,
                                                                         std::string_view name) override {
    return script_.show_save_dialog(window, name);
  }
  std::expected<std::optional<fs::path>, DesktopError> pick_save_path(std::string_view window,
                                                                       std::string_view name) override {
    return script_.pick_save_path(window, name);
  }
  std::expected<bool, DesktopError> ask_replace_open_file(std::string_view window, std::string_view name) override {
    return script_.ask_replace_open_file(window, name);
  }

 private:
  dialog_test::ScriptedDialogs& script_;
  std::function<void()> meanwhile_;
};

TEST_F(SessionOpenTest, AWindowClosedWhileItsDialogIsUpIsAnsweredNullAndHoldsNothing) {
  Held& held = registry.state<Held>();
  dialog_test::ScriptedDialogs script;
  // Does what closing the window would: the shell loses it and its held picks are forgotten. Both
  // happen before the pick comes back, so a pick stored afterwards would never be cleared.
  DialogsMeanwhile dialogs(script, [&] {
    shell.close("main");
    held.forget_window("main");
  });
  // Same length but another time, so with the window still open this pick would be held as a
  // different file.
  script.answer(dialog_test::Paths{make_file("copy.pdf", "%PDF-1.7\n")});
  const auto answer = session_locate(session(), held, LocateServices{dialogs, shell, open}, "main", "t2");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, LocateAnswer{});
  EXPECT_EQ(held.take("main", "t2"), std::nullopt);
  EXPECT_TRUE(opens.empty());
  EXPECT_FALSE(session().snapshot().held.at("t2").opened);
}

TEST(SessionLocateTest, TheSameFileByLengthAndTimeWhenBothHaveOne) {
  EXPECT_TRUE(same_recorded_file(Stamp{9, 5}, Stamp{9, 5}));
  EXPECT_FALSE(same_recorded_file(Stamp{9, 5}, Stamp{9, 6}));
  EXPECT_FALSE(same_recorded_file(Stamp{9, 5}, Stamp{8, 5}));
  // The length must agree in every case. A time that either side lacks is left out of the
  // comparison, so length alone decides, as the last line shows with 9 against 10.
  EXPECT_TRUE(same_recorded_file(Stamp{9, std::nullopt}, Stamp{9, 6}));
  EXPECT_TRUE(same_recorded_file(Stamp{9, 5}, Stamp{9, std::nullopt}));
  EXPECT_FALSE(same_recorded_file(Stamp{9, std::nullopt}, Stamp{10, 6}));
}

TEST(SessionLocateTest, HeldPicksAreKeptPerWindowAndToken) {
  Held held;
  // A second pick for the same window and token replaces the first, and taking it removes it. The
  // window is part of the key, so main's t1 and doc-1's t1 are separate.
  held.hold("main", "t1", "/a.pdf");
  held.hold("main", "t1", "/b.pdf");
  held.hold("doc-1", "t1", "/c.pdf");
  held.hold("doc-1", "t2", "/d.pdf");
  EXPECT_EQ(held.take("main", "t1"), fs::path("/b.pdf"));
  EXPECT_EQ(held.take("main", "t1"), std::nullopt);
  EXPECT_EQ(held.take("main", "t9"), std::nullopt);
  // Forgetting a window drops all its picks, whatever their tokens.
  held.forget_window("doc-1");
  EXPECT_EQ(held.take("doc-1", "t1"), std::nullopt);
  EXPECT_EQ(held.take("doc-1", "t2"), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::desktop
