// Files opened from outside the front end: sent window by window as the preferences
// say, held back until the window's front end is ready, opened on the open worker in
// the window's engine (the real engine program), watched, and handed to the window
// as "open://document"; drops; and the commands over the window's documents.

#include "osmirapdf/desktop/open/document_opener.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "engine_harness.hpp"
#include "opener_shell.hpp"
#include "osmirapdf/desktop/app/document_commands.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/prefs.hpp"
#include "osmirapdf/desktop/open/pending_opens.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/desktop/watch/watcher.hpp"
#include "osmirapdf/desktop/windows/watch_reactions.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/saved_file.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine_test::small_pdf;
using engine_test::TestEngines;

constexpr std::string_view kAppPage = "osmira-app://localhost/index.html";

// Text that does not parse fails the test and gives a default value, so the caller can go on and
// report its own checks.
json::Value opener_json(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

std::string opener_text(const json::Value& value, std::initializer_list<std::string_view> path) {
  const json::Value* at = &value;
  for (std::string_view key : path) {
    at = at->find(key);
    if (at == nullptr) return "<none>";
  }
  const json::Text* text = at->as_text();
  return text != nullptr ? std::string(text->view()) : "<not a text>";
}

// The id of the opened document in an "open://document" payload.
std::optional<std::uint64_t> opened_doc(const json::Value& outcome) {
  // A payload for a file that failed has no "document" and gives nullopt. Where there is one, its
  // "doc" must be present.
  const json::Value* document = outcome.find("document");
  const std::uint64_t* doc = document != nullptr ? document->find("doc")->as_uint() : nullptr;
  return doc != nullptr ? std::optional(*doc) : std::nullopt;
}


// A window is either waiting, when its files are kept and an empty list comes back, or ready, when
// they are handed straight back to the caller. Taking makes it ready, and forgetting makes it wait
// again.
TEST(PendingOpensTest, AWindowsOpensWaitUntilItsFrontEndTakesThem) {
  PendingOpens pending;
  EXPECT_TRUE(pending.queue_or_pass("main", {"/a.pdf"}).empty());
  EXPECT_TRUE(pending.queue_or_pass("main", {"/b.pdf", "/c.pdf"}).empty());
  EXPECT_TRUE(pending.queue_or_pass("other", {"/d.pdf"}).empty());
  // The files of both calls come out in the order they were queued, without the one kept for
  // "other".
  EXPECT_EQ(pending.take_for_window("main"), (std::vector<fs::path>{"/a.pdf", "/b.pdf", "/c.pdf"}));
  // Ready for good: later files pass straight through, and a second take finds none.
  EXPECT_EQ(pending.queue_or_pass("main", {"/e.pdf"}), (std::vector<fs::path>{"/e.pdf"}));
  EXPECT_TRUE(pending.take_for_window("main").empty());
  // Taking main's files did not make "other" ready: each label has its own state.
  EXPECT_TRUE(pending.queue_or_pass("other", {"/f.pdf"}).empty());
  // A window made again under a destroyed one's label starts over.
  pending.forget_window("main");
  EXPECT_TRUE(pending.queue_or_pass("main", {"/g.pdf"}).empty());
}

TEST(OpenWorkerTest, RunsTheJobsInOrderOnItsOwnThread) {
  std::mutex mutex;
  // The mutex, the condition and the list are declared before the worker, so they are destroyed
  // after it.
  std::condition_variable changed;
  std::vector<std::string> ran;
  auto worker = start_open_worker([&](const OpenJob& job) {
    // Linux limits a thread's name to 16 bytes with its terminator, so this buffer fits any name.
    // "open-worker" takes 12.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    {
      // The job runs on the worker's thread while the test reads the list on its own.
      std::scoped_lock lock(mutex);
      ran.push_back(std::string(name) + " " + job.window + " " + job.path.string());
    }
    changed.notify_all();
  });
  ASSERT_TRUE(worker.has_value());
  for (const char* path : {"/1.pdf", "/2.pdf", "/3.pdf"}) EXPECT_TRUE((*worker)->send({"w", path}));
  std::unique_lock lock(mutex);
  // The result of the wait is not checked: after a timeout the comparison below fails and prints
  // the jobs that did run.
  changed.wait_for(lock, 20s, [&] { return ran.size() == 3; });
  EXPECT_EQ(ran, (std::vector<std::string>{"open-worker w /1.pdf", "open-worker w /2.pdf", "open-worker w /3.pdf"}));
}

// The road into windows, with the worker's jobs recorded in place of opening them.
struct OpenRoadTest : ::testing::Test {
  TestEngines engines{OSMIRA_ENGINE_PROGRAM};
  StateRegistry registry;
  osmirapdf::testing::TempDir config;
  // Members are built in the order they are declared, so the registry and the folder must come
  // before the state that is given them.
  OpenerState state{registry, config.path()};
  OpenerShell shell;
  Windows windows;
  WindowContext context{shell, windows, [] { return Theme::system; }};
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by the mutex: the worker's thread adds to it and the test reads it.
  std::vector<std::string> jobs;

  void SetUp() override {
    registry.manage(engines.engines().shared_from_this());
    // This worker just notes "window path" for each job, so the tests see where a file was sent
    // without an engine opening it.
    auto worker = start_open_worker([this](const OpenJob& job) {
      {
        std::scoped_lock lock(mutex);
        jobs.push_back(job.window + " " + job.path.string());
      }
      changed.notify_all();
    });
    ASSERT_TRUE(worker.has_value());
    // Puts the recording worker where the functions under test look up their worker, so
    // take_pending_opens and a ready window's opens reach it.
    registry.manage(std::shared_ptr<OpenWorker>(std::move(*worker)));
  }
  // Returns a copy made under the lock, after a timeout with whatever has arrived. The list is
  // never cleared, so the count includes the jobs of earlier calls.
  std::vector<std::string> wait_for_jobs(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 20s, [&] { return jobs.size() >= count; });
    return jobs;
  }
};

TEST_F(OpenRoadTest, TabsTakeEachFileOnceWhenTheFrontEndIsReady) {
  // Four paths but two files: "/a//b.pdf" and "/a/./b.pdf" name the same file as "/a/b.pdf", and
  // the first spelling is the one kept.
  open_in_window(registry, context, "main", {"/a/b.pdf", "/c.pdf", "/a//b.pdf", "/a/./b.pdf"});
  // Files that are still waiting do not bring the window to the front. That happens when they are
  // taken, as the check after the jobs shows.
  EXPECT_TRUE(shell.forward().empty());
  take_pending_opens(registry, shell, "main");
  EXPECT_EQ(wait_for_jobs(2), (std::vector<std::string>{"main /a/b.pdf", "main /c.pdf"}));
  EXPECT_EQ(shell.forward(), std::vector<std::string>{"main"});
  // A second take finds nothing, and the window stays ready.
  take_pending_opens(registry, shell, "main");
  open_in_window(registry, context, "main", {"/d.pdf"});
  EXPECT_EQ(wait_for_jobs(3).back(), "main /d.pdf");
  // With the default preferences the files become tabs of the window that was asked, and no window
  // is built.
  EXPECT_TRUE(shell.built().empty());
}

TEST_F(OpenRoadTest, WindowsGiveEveryFileAWindowAndEachWindowOneFirstDocument) {
  state.set([](Preferences& p) { p.open_in = OpenIn::windows; });
  open_in_window(registry, context, "main", {"/1.pdf", "/2.pdf", "/3.pdf"});
  // Three files need two new windows: main takes "/1.pdf" itself, and the other two get doc-1 and
  // doc-2.
  EXPECT_EQ(shell.built(), (std::vector<std::string>{"doc-1", "doc-2"}));
  // main was claimed, and doc-1 has a file waiting: neither takes another first one.
  open_in_window(registry, context, "main", {"/4.pdf"});
  open_in_window(registry, context, "doc-1", {"/5.pdf"});
  EXPECT_EQ(shell.built(), (std::vector<std::string>{"doc-1", "doc-2", "doc-3", "doc-4"}));
  // Every window, new or old, has to take its files before any of them becomes a job.
  for (const char* label : {"main", "doc-1", "doc-2", "doc-3", "doc-4"}) take_pending_opens(registry, shell, label);
  auto ran = wait_for_jobs(5);
  // Sorted, so the comparison is about which window got which file and not about the order of the
  // takes above.
  std::ranges::sort(ran);
  EXPECT_EQ(ran, (std::vector<std::string>{"doc-1 /2.pdf", "doc-2 /3.pdf", "doc-3 /4.pdf", "doc-4 /5.pdf",
                                           "main /1.pdf"}));
}

TEST_F(OpenRoadTest, DropsCountWhatEntersAndOpenOnlyThePdfs) {
  const fs::path folder = config.path() / "folder.pdf";
  // A folder whose name ends in ".pdf" tells a check by name alone from one that also looks at the
  // disk.
  fs::create_directory(folder);
  const std::vector<fs::path> dragged = {"/x/Report.PDF", "/x/notes.txt", folder};
  using window_event::DragKind;
  using window_event::FileDrag;
  // A drag that carries no paths, and a mere movement over the window, tell the front end nothing.
  emit_open_drag_event(registry, context, "main", FileDrag{DragKind::enter, {}, 0, 0});
  emit_open_drag_event(registry, context, "main", FileDrag{DragKind::over, {}, 0, 0});
  EXPECT_TRUE(shell.sent().empty());
  emit_open_drag_event(registry, context, "main", FileDrag{DragKind::enter, dragged, 0, 0});
  emit_open_drag_event(registry, context, "main", FileDrag{DragKind::leave, {}, 0, 0});
  // Makes main ready, so the drop further on goes to the worker at once instead of being held
  // back.
  take_pending_opens(registry, shell, "main");
  emit_open_drag_event(registry, context, "main", FileDrag{DragKind::drop, dragged, 0, 0});
  // Entering reports counts, one PDF and two others, and dropping reports the refused files by
  // name. The second drag-leave comes from the drop itself, ahead of the refusal.
  EXPECT_EQ(shell.sent(), (std::vector<OpenerShell::Sent>{
                              {"main", "open://drag-enter", R"({"pdfs":1,"others":2})"},
                              {"main", "open://drag-leave", "null"},
                              {"main", "open://drag-leave", "null"},
                              {"main", "open://refused", R"(["notes.txt","folder.pdf"])"},
                          }));
  // Only the PDF of the three dropped paths became a job. Its extension matches in any case.
  EXPECT_EQ(wait_for_jobs(1), std::vector<std::string>{"main /x/Report.PDF"});
}

TEST(DroppedPathsTest, PdfsByNameUnlessFolders) {
  osmirapdf::testing::TempDir dir;
  fs::create_directory(dir.path() / "y.pdf");
  // "/a/.pdf" and "/a/pdf" have no extension, and the path ending in ".." and the root have no
  // name to show, so they are listed as "". "/gone/c.pdf" is a PDF although nothing is there: a
  // path is refused as a folder only if it exists as one.
  const DroppedPaths split = split_dropped_paths(
      {"/a/Report.PDF", "/a/notes.txt", dir.path() / "y.pdf", "/a/.pdf", "/a/pdf", "/a/b.pdf/..", "/", "/gone/c.pdf"});
  EXPECT_EQ(split.pdfs, (std::vector<fs::path>{"/a/Report.PDF", "/gone/c.pdf"}));
  EXPECT_EQ(split.others, (std::vector<std::string>{"notes.txt", "y.pdf", ".pdf", "pdf", "", ""}));
}

TEST(DocumentOpenerTest, EachFileArrivesOpenedOrWithWhyItDidNot) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  osmirapdf::testing::TempDir dir;
  const fs::path broken = dir.path() / "broken.pdf";
  osmirapdf::testing::write_file(broken, "this is no PDF at all");
  const fs::path fifo = dir.path() / "x.pdf";
  // Opening a FIFO for reading normally blocks until someone writes to it, so this also checks
  // that the opener is not held up by a path that is no regular file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  OpenerShell shell;
  StateRegistry registry;
  registry.manage(engines.engines().shared_from_this());
  OpenerState state(registry, dir.path());
  const fs::path good = small_pdf();
  // The order matters, as the checks below go by index: 0 the good file, 1 missing, 2 no PDF, 3 a
  // folder, 4 the FIFO.
  for (const fs::path& path : {good, dir.path() / "gone.pdf", broken, dir.path(), fifo}) {
    // Called directly and not through the worker, so every event has been sent when the loop ends
    // and no waiting is needed.
    open_requested_document(registry, shell, OpenJob{"main", path});
  }
  const auto sent = shell.sent();
  ASSERT_EQ(sent.size(), 5u);
  for (const auto& s : sent) EXPECT_EQ((s.window + " " + s.event), "main open://document");

  const json::Value opened = opener_json(sent[0].payload);
  EXPECT_EQ(opener_text(opened, {"name"}), good.filename().string());
  EXPECT_EQ(opener_text(opened, {"document", "name"}), good.filename().string());
  const std::optional<std::uint64_t> doc = opened_doc(opened);
  ASSERT_TRUE(doc.has_value()) << sent[0].payload;
  // The id in the payload is the engine's own id of the document, registered to the window that
  // asked.
  EXPECT_TRUE(engines.opened().belongs_to(static_cast<protocol::DocId>(*doc), "main"));
  // Watched for its window once open.
  const auto watched = state.watch_commands();
  // Five files were tried and one watch was asked for, so a failed open leaves no watch behind.
  ASSERT_EQ(watched.size(), 1u);
  const auto* watch = std::get_if<watch_command::Watch>(&watched[0]);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ((watch->window + " " + std::to_string(watch->doc)), "main " + std::to_string(*doc));

  // No regular file: each with its own reason, the system's where it has one.
  const std::pair<std::size_t, std::string> reasons[] = {
      {1, "the file could not be opened: " + errno_description(ENOENT) + " (os error 2)"},
      {3, "the file could not be opened: " + errno_description(EISDIR) + " (os error 21)"},
      {4, "the file could not be opened: not a regular file"},
  };
  // The missing file and the folder carry the system's text and number, as in "(os error 2)". The
  // FIFO has no such error and gets a plain reason. All three are of kind "io".
  for (const auto& [i, message] : reasons) {
    const json::Value failed = opener_json(sent[i].payload);
    EXPECT_EQ(opener_text(failed, {"error", "kind"}), "io") << sent[i].payload;
    EXPECT_EQ(opener_text(failed, {"error", "message"}), message);
  }
  // A failure still carries the file's name, so the front end can say which file it was.
  EXPECT_EQ(opener_text(opener_json(sent[4].payload), {"name"}), "x.pdf");
  // The engine refused it as no PDF: the registration is gone again.
  EXPECT_EQ(opener_text(opener_json(sent[2].payload), {"error", "kind"}), "not-pdf");
  // One entry, the good file: none of the four failures is left in main's list.
  EXPECT_EQ(engines.opened().reopen_list("main").size(), 1u);
  // Only the file that opened is remembered, with the engine's page count.
  const auto recent = registry.state<RecentFiles>().list();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].name, good.filename().string());
  EXPECT_EQ(recent[0].size, fs::file_size(good));
  // Compared with the count in the payload, so the remembered number and the one shown to the
  // window must agree.
  EXPECT_EQ(recent[0].pages, static_cast<std::uint32_t>(*opened.find("document")->find("pageCount")->as_uint()));

  // A window closed meanwhile gets nothing.
  shell.close("main");
  open_requested_document(registry, shell, OpenJob{"main", good});
  // Still the five events from before: the open for the closed window sent neither a document nor
  // an error.
  EXPECT_EQ(shell.sent().size(), 5u);
}

TEST(DocumentOpenerTest, AnOpenFileShowsItsTabUnlessDuplicatesAreAllowed) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  osmirapdf::testing::TempDir dir;
  OpenerShell shell({"main", "doc-1"});
  StateRegistry registry;
  registry.manage(engines.engines().shared_from_this());
  OpenerState state(registry, dir.path());
  const fs::path good = small_pdf();
  open_requested_document(registry, shell, OpenJob{"main", good});
  const std::optional<std::uint64_t> doc = opened_doc(opener_json(shell.sent().at(0).payload));
  ASSERT_TRUE(doc.has_value());
  // Named another way, from another window: main shows its tab, and nothing opens.
  open_requested_document(registry, shell, OpenJob{"doc-1", good.parent_path() / "." / good.filename()});
  // The event goes to main, which has the document, and not to doc-1, which asked. Its payload is
  // the bare document id.
  EXPECT_EQ(shell.sent().back(), (OpenerShell::Sent{"main", "tab://activate", std::to_string(*doc)}));
  EXPECT_EQ(shell.sent_of("open://document").size(), 1u);
  EXPECT_EQ(shell.forward(), std::vector<std::string>{"main"});

  // Changed through the state between two opens: the next one already follows the new preference.
  state.set([](Preferences& p) { p.allow_duplicates = true; });
  open_requested_document(registry, shell, OpenJob{"doc-1", good});
  const auto opened = shell.sent_of("open://document");
  ASSERT_EQ(opened.size(), 2u);
  const std::optional<std::uint64_t> second = opened_doc(opener_json(opened[1].payload));
  ASSERT_TRUE(second.has_value()) << opened[1].payload;
  // The second opening is a document of its own with a new id, although the file is the same.
  EXPECT_NE(*second, *doc);
  EXPECT_EQ(opened[1].window, "doc-1");
}

// The commands are called as a page would call them, through the bridge's table, with the real
// open worker behind them. Results of opens therefore arrive from another thread and have to be
// waited for.
struct DocumentCommandsTest : ::testing::Test {
  TestEngines engines{OSMIRA_ENGINE_PROGRAM};
  StateRegistry registry;
  CommandTable table;
  OpenerShell shell;
  osmirapdf::testing::TempDir config;
  OpenerState state{registry, config.path()};
  Windows windows;
  WindowContext context{shell, windows, [] { return Theme::system; }};

  void SetUp() override {
    registry.manage(engines.engines().shared_from_this());
    // Unlike the recording worker of OpenRoadTest, this one really opens the files and reports to
    // the shell.
    ASSERT_TRUE(manage_open_worker(registry, shell).has_value());
    register_document_commands(table, registry, shell);
  }

  // The answer holds the result under "ok" or the failure under "err", so tests tell the two apart
  // by which key is there.
  json::Value call(std::string_view window, std::string_view message) {
    return opener_json(answer_bridge_call(table, window, kAppPage, message));
  }
};

TEST_F(DocumentCommandsTest, FilesWaitForTheFrontEndThenArriveInOrder) {
  const fs::path file = small_pdf();
  // The second file does not exist. Its failure must still arrive, and after the first file's
  // result.
  open_in_window(registry, context, "main", {file, "/nowhere/second.pdf"});
  // The command itself answers null. The documents come later, as events, once the worker has
  // opened them.
  EXPECT_EQ(call("main", R"({"cmd":"take_pending_opens"})").find("ok")->is_null(), true);
  auto sent = shell.wait_for("open://document", 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(opener_text(opener_json(sent[0].payload), {"name"}), file.filename().string());
  EXPECT_EQ(opener_text(opener_json(sent[1].payload), {"error", "kind"}), "io");
  // The window is ready now: a later file opens at once (a second document of it).
  state.set([](Preferences& p) { p.allow_duplicates = true; });
  open_in_window(registry, context, "main", {file});
  sent = shell.wait_for("open://document", 3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NE(opener_text(opener_json(sent[2].payload), {"document", "name"}), "<none>");
}

TEST_F(DocumentCommandsTest, UnlockAndCloseServeOnlyTheCallingWindow) {
  osmirapdf::testing::TempDir dir;
  const fs::path locked = dir.path() / "locked.pdf";
  // Needs the qpdf program. The file gets the user password "u" and the owner password "o", so it
  // cannot be read without one of them.
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(osmirapdf::testing::run_command(
      {"qpdf", "--encrypt", "u", "o", "256", "--", small_pdf().string(), locked.string()})));
  auto opened = open_file_for_window(registry, shell, "main", locked);
  // Reading the commands also takes them out. This drops the ones from opening the file, so the
  // later checks see just what closing adds.
  state.watch_commands();
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  // An encrypted file opens successfully and gets its id, but has to be unlocked before its pages
  // are known.
  ASSERT_TRUE(opened->needs_password);
  const std::string doc = std::to_string(opened->doc);
  // Remembered without a page count: it asked for its password.
  const auto recent = registry.state<RecentFiles>().list();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].pages, std::nullopt);

  EXPECT_EQ(opener_text(call("main", R"({"cmd":"unlock_document","args":{"doc":)" + doc + R"(,"password":"x"}})"),
                    {"err", "kind"}),
            "wrong-password");
  // The password is right but the window is not the owner. The answer is the one for an id that
  // does not exist, as after the close at the end.
  EXPECT_EQ(opener_text(call("doc-7", R"({"cmd":"unlock_document","args":{"doc":)" + doc + R"(,"password":"u"}})"),
                    {"err", "kind"}),
            "unknown-document");
  const json::Value unlocked =
      call("main", R"({"cmd":"unlock_document","args":{"doc":)" + doc + R"(,"password":"u"}})");
  ASSERT_NE(unlocked.find("ok"), nullptr) << opener_text(unlocked, {"err", "message"});
  EXPECT_EQ(*unlocked.find("ok")->find("needsPassword"), json::Value(false));
  const std::uint64_t* pages = unlocked.find("ok")->find("pageCount")->as_uint();
  ASSERT_NE(pages, nullptr);
  EXPECT_GT(*pages, 0u);
  // The page list must have one entry for each page counted, so both come complete from the same
  // answer.
  EXPECT_EQ(unlocked.find("ok")->find("pages")->as_array()->size(), *pages);
  // Without a password the call has to fail. Just the presence of "err" is checked, not its kind.
  EXPECT_NE(opener_text(call("main", R"({"cmd":"unlock_document","args":{"doc":)" + doc + "}}"), {"err"}), "<none>");

  EXPECT_EQ(opener_text(call("doc-7", R"({"cmd":"close_document","args":{"doc":)" + doc + "}}"), {"err", "kind"}),
            "unknown-document");
  EXPECT_TRUE(engines.opened().belongs_to(opened->doc, "main"));
  // The refused close left the document with main and, as the empty list shows, did not end its
  // watch.
  EXPECT_TRUE(state.watch_commands().empty());
  EXPECT_TRUE(call("main", R"({"cmd":"close_document","args":{"doc":)" + doc + "}}").find("ok")->is_null());
  EXPECT_FALSE(engines.opened().belongs_to(opened->doc, "main"));
  // Closing adds exactly one command, which ends the watch for this window and document.
  EXPECT_EQ(state.watch_commands(), (std::vector<WatchCommand>{watch_command::Unwatch{"main", opened->doc}}));
  // A second close finds nothing: the id is no longer known once the first has succeeded.
  EXPECT_EQ(opener_text(call("main", R"({"cmd":"close_document","args":{"doc":)" + doc + "}}"), {"err", "kind"}),
            "unknown-document");
}

}  // namespace
}  // namespace osmirapdf::desktop
