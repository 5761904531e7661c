// The session kept while the program runs and its session.json: what each window's
// report keeps, which tabs a save writes and where from, and when a save writes at
// all. Files are real, in a temporary folder; stamps are compared with the file
// system's own.

#include "osmirapdf/desktop/session/session.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "log_capture.hpp"
#include "osmirapdf/desktop/files/file_stamp.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

// The text has to be valid JSON, because the parse result is dereferenced without a check. Inputs
// here are literals or text built by the tests.
json::Value view_of(std::string_view text) { return *json::parse(text); }

// A view whose compact JSON text is exactly `bytes` long: a string of x's.
json::Value view_of_size(std::size_t bytes) { return view_of("\"" + std::string(bytes - 2, 'x') + "\""); }

SessionTab doc_tab(protocol::DocId doc, std::string_view view = "null") {
  return SessionTab{.doc = doc, .token = std::nullopt, .view = view_of(view)};
}
SessionTab token_tab(std::string token) {
  return SessionTab{.doc = std::nullopt, .token = std::move(token), .view = view_of(R"({"page":2})")};
}

// Holds one real Session and plain fields standing in for the rest of the program. The source
// callbacks read those fields when they are called, not when they are made, so a test can change
// the registry, a preference or the focus between a report and a save and see the effect.
struct SessionTest : ::testing::Test {
  osmirapdf::testing::TempDir dir;
  // Declared after dir because its initializer reads dir's path; swapping the two would use dir
  // before it is constructed.
  Session session{dir.path() / "config"};
  // The engine client's registry: documents by id, and the window each belongs to.
  std::map<protocol::DocId, std::pair<std::string, fs::path>> registry;
  Preferences preferences{};
  std::optional<std::string> focused;

  // The stream is a temporary, so it is flushed and closed at the end of its statement and a stamp
  // taken afterwards sees the full length. Binary mode keeps each newline one byte, which the byte
  // counts in the tests rely on: the default content is 9 bytes.
  fs::path make_file(std::string_view name, std::string_view bytes = "%PDF-1.4\n") {
    const fs::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The callbacks capture this, so they must not be used after the fixture is gone.
  SessionSources sources() {
    return SessionSources{.preferences = [this] { return preferences; },
                          .document_path = [this](protocol::DocId doc) -> std::optional<fs::path> {
                            const auto found = registry.find(doc);
                            // No path for an unregistered document. Erasing an entry after a
                            // report therefore makes the save fall back on the path kept with that
                            // report.
                            if (found == registry.end()) return std::nullopt;
                            return found->second.second;
                          },
                          .last_focused_window = [this] { return focused; }};
  }
  // What a report needs: whether a document belongs to the reporting window, and its path. The
  // empty save_now means reports made through report() never write a file by themselves.
  SessionTabsSources tab_sources() {
    return SessionTabsSources{.document_in_window =
                                  [this](protocol::DocId doc, std::string_view window) {
                                    const auto found = registry.find(doc);
                                    return found != registry.end() && found->second.first == window;
                                  },
                              .document_path = sources().document_path,
                              .save_now = {}};
  }
  // The front tab defaults to position 0 even when the list is empty, so a window without tabs is
  // still reported with a front position.
  void report(std::string_view window, std::vector<SessionTab> tabs, std::optional<std::uint64_t> active = 0) {
    session_tabs(session, tab_sources(), window, std::move(tabs), active);
  }
  // Builds the file's content in memory from a fresh snapshot. It goes past the preferences and
  // the hold, which only the save functions are given a chance to apply.
  SessionFile built() { return build_session_file(session.snapshot(), sources()); }
  // The file must exist, since the optional is dereferenced unchecked.
  static Stamp stamp(const fs::path& path) { return *file_stamp(path); }
};

TEST_F(SessionTest, WindowsAreWrittenMainFirstThenByNumber) {
  for (const char* label : {"doc-10", "doc-2", "main", "zeta", "doc-+3", "doc-99999999999"}) report(label, {});
  const SessionFile file = built();
  std::vector<std::string> labels;
  for (const WindowRecord& window : file.windows) labels.push_back(window.label);
  // Labels without a usable number come first, in text order. That group includes doc-99999999999,
  // whose number is above 4,294,967,295, the largest unsigned 32-bit value. The others follow by
  // value, not by text: 2, then +3 read as 3, then 10.
  EXPECT_EQ(labels, (std::vector<std::string>{"doc-99999999999", "main", "zeta", "doc-2", "doc-+3", "doc-10"}));
  EXPECT_TRUE(file.windows[0].tabs.empty());
  // The report said position 0, but there is no tab there, so no front tab is written.
  EXPECT_EQ(file.windows[0].active, std::nullopt);
  EXPECT_EQ(file.v, 1u);
}

TEST_F(SessionTest, EachTabIsWrittenFromWhereItsFileIsNowOrLeftOut) {
  const fs::path open = make_file("open.pdf");
  const fs::path closed = make_file("closed.pdf", "%PDF-1.7\n%more\n");
  const fs::path vanished = make_file("vanished.pdf");
  fs::create_symlink(open, dir.path() / "link.pdf");
  registry = {
      {1, {"main", open}}, {2, {"main", closed}}, {3, {"main", vanished}}, {4, {"main", dir.path() / "link.pdf"}}};
  // The path, stamp and bookmark match no file on disk, so finding them unchanged in the result
  // shows that a restored tab is copied and not looked up again. Its window is doc-1 although main
  // reports the token.
  session.store_tab_detail("t-other", HeldTab{.window = "doc-1",
                                              .path = "/old/place.pdf",
                                              .stamp = Stamp{.len = 5, .mtime = 7},
                                              .bookmark = "00ff",
                                              .view = view_of("1"),
                                              .opened = false});
  // Positions: 0 doc 1, 1 doc 2 (closed after the report), 2 doc 3 (file deleted),
  // 3 doc 9 (never known), 4 a token restored into another window, 5 an unknown
  // token, 6 neither, 7 a doc winning over its token, 8 a link.
  SessionTab both = doc_tab(1, "8");
  both.token = "t-other";
  report("main",
         {doc_tab(1, R"({"zoom":1.5})"), doc_tab(2), doc_tab(3), doc_tab(9), token_tab("t-other"), token_tab("t-none"),
          SessionTab{}, both, doc_tab(4)},
         4);
  // Has to come after the report: the session can keep the path of document 2 only while the
  // registry still ties it to main. The deletion below likewise leaves document 3 registered but
  // without a file.
  registry.erase(2);
  fs::remove(vanished);

  const SessionFile file = built();
  ASSERT_EQ(file.windows.size(), 1u);
  const auto& tabs = file.windows[0].tabs;
  // Written paths are canonical, so the expected one must be too; the temporary folder may itself
  // be reached through a link.
  const fs::path canonical = fs::canonical(open);
  // Of nine reported positions, 2, 3, 5 and 6 are left out. Positions 0, 1, 4, 7 and 8 remain and
  // become 0 to 4.
  ASSERT_EQ(tabs.size(), 5u);
  EXPECT_EQ(tabs[0], (TabRef{canonical, stamp(open), std::nullopt, view_of(R"({"zoom":1.5})")}));
  // Gone from the registry: the path the report had.
  EXPECT_EQ(tabs[1], (TabRef{fs::canonical(closed), stamp(closed), std::nullopt, view_of("null")}));
  // 9 bytes for the first line and 6 for the second.
  EXPECT_EQ(tabs[1].stamp.len, 15u);
  // The restored tab as it was read, whatever its file is like now.
  EXPECT_EQ(tabs[2], (TabRef{"/old/place.pdf", Stamp{.len = 5, .mtime = 7}, "00ff", view_of(R"({"page":2})")}));
  EXPECT_EQ(tabs[3].path, canonical);
  EXPECT_EQ(tabs[3].view, view_of("8"));
  // The link is resolved, so this tab names open.pdf and not link.pdf.
  EXPECT_EQ(tabs[4].path, canonical);
  // The front tab was the restored one, now at position 2.
  EXPECT_EQ(file.windows[0].active, 2u);

  // The front tab left out: no front tab.
  report("main", {doc_tab(1), doc_tab(9)}, 1);
  // Document 9 was in front and is dropped; the front does not move to the neighbour that stays.
  EXPECT_EQ(built().windows[0].active, std::nullopt);
  // A front position past the end of the list counts as none.
  report("main", {doc_tab(1)}, 7);
  EXPECT_EQ(built().windows[0].active, std::nullopt);
  report("main", {doc_tab(1)}, std::nullopt);
  EXPECT_EQ(built().windows[0].active, std::nullopt);
}

TEST_F(SessionTest, AReportKeepsOnlyTheWindowsOwnDocumentsAndBoundedViews) {
  const fs::path file = make_file("a.pdf");
  registry = {{1, {"doc-1", file}}};
  // Document 1 belongs to doc-1 and document 5 to no window, so main may keep neither id. The tabs
  // themselves stay in the snapshot, which keeps the positions that active refers to.
  report("main", {doc_tab(1), doc_tab(5)});
  // The bound is 4,096 bytes of compact JSON, quotes included. The first view is exactly at it and
  // is kept; one byte more replaces the view with an empty value, but the tab stays.
  report("doc-1", {SessionTab{.doc = 1, .token = std::nullopt, .view = view_of_size(4'096)},
                   SessionTab{.doc = 1, .token = std::nullopt, .view = view_of_size(4'097)},
                   SessionTab{.doc = 1, .token = std::nullopt, .view = view_of_size(1 << 20)}});
  const SessionSnapshot snapshot = session.snapshot();
  const auto& main = snapshot.windows.at("main").tabs;
  ASSERT_EQ(main.size(), 2u);
  EXPECT_EQ(main[0].doc, std::nullopt);
  EXPECT_EQ(main[1].doc, std::nullopt);
  const auto& other = snapshot.windows.at("doc-1").tabs;
  EXPECT_EQ(other[0].view, view_of_size(4'096));
  EXPECT_EQ(other[1].view, json::Value());
  EXPECT_EQ(other[2].view, json::Value());
  // One entry for the three tabs that share document 1, and none for the ids main was refused.
  EXPECT_EQ(snapshot.documents, (SessionDocuments{{1, file}}));
  // Without their documents and without tokens, main's tabs are left out.
  const SessionFile file_built = built();
  EXPECT_EQ(file_built.windows[0].label, "main");
  EXPECT_TRUE(file_built.windows[0].tabs.empty());
  // Tabs showing the same document are not merged.
  EXPECT_EQ(file_built.windows[1].tabs.size(), 3u);
}

// A window's report saves at once when its tabs or its front tab change, and leaves a
// move within a tab to the next period.
TEST_F(SessionTest, AReportSavesAtOnceOnlyWhenTheTabsOrTheFrontOneChange) {
  registry = {{1, {"main", make_file("a.pdf")}}, {2, {"main", make_file("b.pdf")}}};
  int saves = 0;
  SessionTabsSources sources = tab_sources();
  sources.save_now = [&saves] { ++saves; };
  // Returns the running total of saves, so an expected number equal to the one before means that
  // report did not save.
  const auto sent = [&](std::vector<SessionTab> tabs, std::optional<std::uint64_t> active) {
    session_tabs(session, sources, "main", std::move(tabs), active);
    return saves;
  };
  // The first report of a window counts as a change.
  EXPECT_EQ(sent({doc_tab(1, R"({"page":1})")}, 0), 1);
  EXPECT_EQ(sent({doc_tab(1, R"({"page":9})")}, 0), 1);
  EXPECT_EQ(sent({doc_tab(1), doc_tab(2)}, 1), 2);
  EXPECT_EQ(sent({doc_tab(1), doc_tab(2, R"({"page":3})")}, 1), 2);
  // The same two tabs in the same order; only the front position moves from 1 to 0.
  EXPECT_EQ(sent({doc_tab(1), doc_tab(2)}, 0), 3);
  // The front position stays 0, so the swapped order alone causes this save.
  EXPECT_EQ(sent({doc_tab(2), doc_tab(1)}, 0), 4);
  EXPECT_EQ(sent({doc_tab(2)}, 0), 5);
}

// A window with very many tabs and one huge view, as the page sends it: every tab is
// kept, the huge view is not, and the call is answered once.
TEST_F(SessionTest, TheRowTakesTenThousandTabsAndDropsAFiveMegabyteView) {
  registry = {{1, {"main", make_file("a.pdf")}}};
  StateRegistry states;
  // The aliasing constructor with an empty owner gives a pointer that owns nothing. The session is
  // a member of the fixture, so the registry must not delete it.
  states.manage(std::shared_ptr<Session>(std::shared_ptr<void>(), &session));
  CommandTable table;
  register_session_commands(table, states, tab_sources());
  // The first view is 5,242,880 characters long. The 9,999 tabs added below carry their own
  // position as the page, so the last one can be recognised at index 9,999.
  std::string args = R"({"active":9999,"tabs":[{"doc":1,"token":null,"view":")" + std::string(5u << 20, 'v') + R"("})";
  for (int i = 1; i < 10'000; ++i) args += R"(,{"doc":1,"token":null,"view":{"page":)" + std::to_string(i) + "}}";
  args += "]}";
  std::vector<std::string> answers;
  // Collects every reply instead of keeping the last, so a second answer would show up as an extra
  // entry.
  auto reply = std::make_shared<CommandReply>([&](std::string text) { answers.push_back(std::move(text)); });
  EXPECT_TRUE(dispatch_command(
      table, Invocation{.window = "main", .name = "session_tabs", .args = *CommandArgs::parse(args), .reply = reply},
      [](std::function<void()> job) { job(); }));
  EXPECT_EQ(answers, (std::vector<std::string>{R"({"ok":null})"}));
  const SessionSnapshot snapshot = session.snapshot();
  const WindowTabs& main = snapshot.windows.at("main");
  ASSERT_EQ(main.tabs.size(), 10'000u);
  EXPECT_EQ(main.tabs[0].view, json::Value());
  EXPECT_EQ(main.tabs[9'999].view, view_of(R"({"page":9999})"));
  EXPECT_EQ(main.active, 9'999u);
}

TEST_F(SessionTest, OpenedRestoredTabsGoWhenTheirWindowNoLongerNamesThem) {
  const auto held = [](std::string window, bool opened) {
    return HeldTab{.window = std::move(window), .path = "/p.pdf", .stamp = {}, .bookmark = {}, .view = {},
                   .opened = opened};
  };
  session.store_tab_detail("kept-named", held("main", true));
  session.store_tab_detail("gone", held("main", true));
  session.store_tab_detail("never-opened", held("main", false));
  session.store_tab_detail("elsewhere", held("doc-1", true));
  // Storing restored tabs does not mark the session changed, so the mark found after the report
  // comes from the report.
  EXPECT_FALSE(session.take_changed());
  // Drops only "gone", which is held for main, was opened, and is not named. "never-opened"
  // survives because it was not opened yet, and "elsewhere" because a report from main does not
  // speak for doc-1.
  report("main", {token_tab("kept-named")});
  std::vector<std::string> tokens;
  for (const auto& [token, tab] : session.snapshot().held) tokens.push_back(token);
  EXPECT_EQ(tokens, (std::vector<std::string>{"elsewhere", "kept-named", "never-opened"}));
  EXPECT_TRUE(session.take_changed());
  // Taking the mark also clears it.
  EXPECT_FALSE(session.take_changed());
}

TEST_F(SessionTest, AClosedWindowLeavesTheSessionUnlessItWasTheLastOrTheProgramQuits) {
  report("main", {});
  // Clears the mark left by the report, so the check below sees only what forget_window does.
  session.take_changed();
  session.forget_window("main");
  EXPECT_EQ(session.snapshot().windows.size(), 1u);
  EXPECT_FALSE(session.take_changed());

  report("doc-1", {});
  report("doc-2", {});
  session.take_changed();
  // An unknown label changes nothing and leaves no mark.
  session.forget_window("doc-7");
  EXPECT_FALSE(session.take_changed());
  session.forget_window("doc-1");
  EXPECT_TRUE(session.take_changed());
  EXPECT_EQ(session.snapshot().windows.size(), 2u);

  // From here closing windows are kept, so the last save can still list them. main is also
  // present, so it is the quitting and not the last-window rule that keeps doc-2.
  session.begin_quitting();
  session.forget_window("doc-2");
  EXPECT_EQ(session.snapshot().windows.size(), 2u);
  EXPECT_FALSE(session.take_changed());
}

TEST_F(SessionTest, ASaveWritesOnlyWhileThePreferencesKeepASessionAndNothingHoldsIt) {
  const fs::path file = make_file("a.pdf");
  registry = {{1, {"main", file}}};
  report("main", {doc_tab(1, R"({"page":4})")});
  focused = "main";

  // Each of the three conditions is tried with a save that must leave no file: this preference,
  // then reopen_last, then the hold with both preferences on.
  preferences.remember_recent = false;
  save_session(session, sources());
  EXPECT_FALSE(fs::exists(session.file()));
  preferences.remember_recent = true;
  preferences.reopen_last = false;
  save_session(session, sources());
  EXPECT_FALSE(fs::exists(session.file()));
  preferences.reopen_last = true;
  session.set_hold(true);
  save_session(session, sources());
  EXPECT_FALSE(fs::exists(session.file()));
  // The exit's save lets go of a hold no recovery offer needs any more.
  save_session_now(session, sources(), {}, /*recovery_pending=*/true);
  // With a recovery still pending the hold stays, even for the exit's save.
  EXPECT_FALSE(fs::exists(session.file()));
  int sizes = 0;
  save_session_now(session, sources(), [&] { ++sizes; }, /*recovery_pending=*/false);
  EXPECT_EQ(sizes, 1);

  const auto read = read_session_file(session.file());
  // Two layers: the outer one fails on an error, the inner one is empty when there is no session
  // to return. Both must hold before the double dereference below.
  ASSERT_TRUE(read && *read) << (read ? "" : read.error());
  const TabRef tab{fs::canonical(file), stamp(file), {}, view_of(R"({"page":4})")};
  EXPECT_EQ(**read, (SessionFile{1, {WindowRecord{"main", {tab}, 0}}, "main"}));
  EXPECT_FALSE(fs::exists(session.file().string() + ".tmp"));

  delete_session(session);
  EXPECT_FALSE(fs::exists(session.file()));
}

TEST_F(SessionTest, ATabWhosePathIsNotUtf8IsLeftOutWithOneWarningAndTheRestSaved) {
  const fs::path good = make_file("good.pdf");
  // The byte 0xff never occurs in valid UTF-8, so this name cannot be put into JSON text as it is.
  const fs::path bad = make_file("bad\xff.pdf");
  registry = {{1, {"main", bad}}, {2, {"main", good}}};
  report("main", {doc_tab(1), doc_tab(2)}, 1);
  preferences.remember_recent = true;
  preferences.reopen_last = true;
  LogCapture log(kSessionLogTarget);
  save_session(session, sources());
  // A second save with the same bad tab must add no second warning.
  save_session(session, sources());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "warning could not keep a tab in the session: its path is not valid UTF-8"}));
  const auto read = read_session_file(session.file());
  ASSERT_TRUE(read && *read);
  ASSERT_EQ((*read)->windows[0].tabs.size(), 1u);
  EXPECT_EQ((*read)->windows[0].tabs[0].path, fs::canonical(good));
  // Reported as position 1, it becomes 0 once the tab before it is left out.
  EXPECT_EQ((*read)->windows[0].active, 0u);
  EXPECT_EQ((*read)->focused, std::nullopt);
}

TEST_F(SessionTest, AFailedWriteKeepsThePreviousFileAndIsLogged) {
  preferences.remember_recent = true;
  preferences.reopen_last = true;
  report("main", {});
  save_session(session, sources());
  const auto before = read_file_bytes(session.file());
  ASSERT_TRUE(before);
  // The temporary file's place is taken by a folder.
  fs::create_directories(session.file().string() + ".tmp/x");
  // Changes the content, so an overwritten file would differ from the bytes read before.
  report("doc-1", {});
  LogCapture log(kSessionLogTarget);
  save_session(session, sources());
  ASSERT_EQ(log.lines().size(), 1u);
  // Only the start is compared, since the rest of the message depends on the failure.
  EXPECT_TRUE(log.lines()[0].starts_with("warning could not save the session: ")) << log.lines()[0];
  EXPECT_EQ(read_file_bytes(session.file()), before);
}

}  // namespace
}  // namespace osmirapdf::desktop
