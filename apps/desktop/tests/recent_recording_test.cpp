// Recording opened and saved files in the program's recent list and the desktop's,
// the fingerprint of a file's first revision, and the recent commands.

#include "osmirapdf/desktop/recent/recent_recording.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "json_check.hpp"
#include "log_capture.hpp"
#include "osmirapdf/desktop/commands/prefs.hpp"
#include "osmirapdf/desktop/recent/recent_commands.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;

// The fingerprint as Python's hashlib computes it.
constexpr std::string_view kHashlibFingerprint = R"(
import hashlib, sys
for name in sys.argv[1:]:
    b = open(name, 'rb').read(65536)
    i = b.find(b'%%EOF')
    b = b if i < 0 else b[:i + 5]
    print('fp1:' + hashlib.sha256(b'osmirapdf.fp/1\0' + b).hexdigest())
)";

// The fixed seed gives the same bytes on each run. Only lowercase letters are used, so the text
// can't contain the end-of-file marker by chance.
std::string letters(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>('a' + generator() % 26);
  return bytes;
}

TEST(FingerprintTest, MatchesHashlibOverTheFirstRevisionOfTheFirst64KiB) {
  TempDir dir;
  const std::string versions = testing::read_file(testing::corpus_file("Versions.pdf"));
  // The cases sit on the edges of the rule. "%%EO" is no marker, so the whole content counts. In
  // eof-past-span the letters leave two bytes of the span free, so the span ends on "%%" and the
  // marker is never seen. The appended file gets a second marker, but hashing stops at the first.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty", ""},
      {"four", "%%EO"},
      {"five", "%%EOF"},
      {"span", letters(kFingerprintSpan, 1)},
      {"eof-past-span", letters(kFingerprintSpan - 2, 2) + "%%EOF"},
      {"versions", versions},
      {"appended", versions + "\n1 0 obj (more) endobj\n%%EOF\n"},
  };
  std::vector<std::string> argv{testing::python3(), "-c", std::string(kHashlibFingerprint)};
  for (const auto& [name, bytes] : files) {
    write_file(dir.path() / name, bytes);
    argv.push_back((dir.path() / name).string());
  }
  // Linearizing rewrites the file from its beginning, so the first revision itself changes.
  const auto linearized = testing::qpdf_copy(testing::corpus_file("Versions.pdf"), {"--linearize"});
  argv.push_back(linearized.path.string());
  const auto python = testing::run_command(argv);
  ASSERT_EQ(python.exit_code, 0) << python.output;
  std::istringstream lines(python.output);
  // The first three arguments are the interpreter, -c and the script; the files start at index 3,
  // and Python prints their fingerprints in the same order.
  for (std::size_t i = 3; i < argv.size(); ++i) {
    std::string expected;
    // If the output is too short, expected stays empty and the comparison fails.
    lines >> expected;
    EXPECT_EQ(file_fingerprint(argv[i]), expected) << argv[i];
  }
  // Bytes appended after the first revision leave it as it was.
  EXPECT_EQ(file_fingerprint(dir.path() / "versions"), file_fingerprint(dir.path() / "appended"));
  EXPECT_NE(file_fingerprint(dir.path() / "versions"), file_fingerprint(linearized.path));
}

TEST(FingerprintTest, AFileThatCannotBeReadOrIsNoRegularFileHasNone) {
  TempDir dir;
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a fingerprint
  // that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.pdf").c_str(), 0600), 0);
  EXPECT_EQ(file_fingerprint(dir.path() / "fifo.pdf"), std::nullopt);
  EXPECT_EQ(file_fingerprint(dir.path() / "gone.pdf"), std::nullopt);
  EXPECT_EQ(file_fingerprint(dir.path()), std::nullopt);
}

// The desktop's list as a test sees it: tasks wait until the test runs them, as on a
// main thread, and each change is recorded or refused as told.
struct FakeDesktopList {
  std::vector<std::function<void()>> tasks;
  std::vector<std::string> changes;
  bool refuse_posts = false;
  // Compared with the file name alone; while it is empty, no path is refused.
  std::optional<std::string> refuse_path;

  // The functions in the returned list point back to this object, so it must stay where it is for
  // as long as they may be called.
  std::shared_ptr<SystemRecentList> list() {
    // The captured view stays valid because it refers to the string literals passed below.
    const auto change = [this](std::string_view what) {
      return [this, what](const fs::path& path) -> std::expected<void, std::string> {
        if (refuse_path == path.filename()) return std::unexpected("refused " + path.filename().string());
        changes.push_back(std::string(what) + " " + path.filename().string());
        return {};
      };
    };
    return std::make_shared<SystemRecentList>(SystemRecentList{
        .post_to_main = [this](std::function<void()> task) -> std::expected<void, ShellError> {
          // A refused task is dropped, not kept for later.
          if (refuse_posts) return std::unexpected(ShellError{"the event loop has ended"});
          tasks.push_back(std::move(task));
          return {};
        },
        .add = change("add"),
        .remove = change("remove")});
  }
  // The tasks are moved out before the first one runs, so a task that posts another doesn't change
  // the vector being walked; the new one waits for the next call.
  void run_tasks() {
    for (auto& task : std::exchange(tasks, {})) task();
  }
};

struct RecordingTest : ::testing::Test {
  TempDir dir;
  StateRegistry registry;
  FakeDesktopList desktop;
  // The tests keep their own pointers to the preferences and the list, so they can change or read
  // the same objects the code under test finds in the registry. Both need dir to be constructed
  // first.
  std::shared_ptr<Prefs> prefs = std::make_shared<Prefs>(dir.path() / "preferences.json", Preferences{});
  std::shared_ptr<RecentFiles> recent = RecentFiles::load(dir.path() / "recent.json");

  void SetUp() override {
    registry.manage(prefs);
    registry.manage(recent);
    registry.manage(desktop.list());
  }
  // Returns the resolved path, as an opened file would have it. The default content is 15 bytes
  // long, while the tests report 16, so a listed size of 16 comes from the caller and not from the
  // disk.
  fs::path file(std::string_view name, std::string_view bytes = "%PDF-1.4\n%%EOF\n") {
    write_file(dir.path() / name, bytes);
    return fs::canonical(dir.path() / name);
  }
  // Changes the preferences after they were registered, so recording has to read them at each
  // call.
  void remember_off() {
    Preferences off;
    off.remember_recent = false;
    prefs->store(off);
  }
};

TEST_F(RecordingTest, AnOpenedFileGoesIntoBothListsWithItsFingerprintAndTime) {
  const fs::path path = file("a.pdf");
  // Taken before recording, so that the stored time is held between two readings of the clock.
  const std::uint64_t before = wall_clock_milliseconds();
  record_opened(registry, path, "a.pdf", 16, 4);
  record_opened(registry, file("locked.pdf"), "locked.pdf", 16, std::nullopt);
  const auto views = recent->list();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1].pages, 4u);
  // The fingerprint covers the content up to and including the marker, 14 of the 15 bytes; the
  // last newline is outside.
  EXPECT_EQ(views[1].fingerprint, fingerprint_of_head("%PDF-1.4\n%%EOF"));
  EXPECT_GE(views[1].last_opened, before);
  EXPECT_LE(views[1].last_opened, wall_clock_milliseconds());
  // A locked file has no known page count, and it is listed all the same.
  EXPECT_EQ(views[0].pages, std::nullopt);
  // The desktop's list changes only on the main thread.
  EXPECT_TRUE(desktop.changes.empty());
  desktop.run_tasks();
  EXPECT_EQ(desktop.changes, (std::vector<std::string>{"add a.pdf", "add locked.pdf"}));
}

TEST_F(RecordingTest, WithRememberRecentOffNothingIsRecorded) {
  remember_off();
  record_opened(registry, file("a.pdf"), "a.pdf", 16, 1);
  record_saved_file(registry, file("b.pdf"));
  EXPECT_TRUE(recent->list().empty());
  // The desktop's list isn't even asked, so no task is waiting.
  EXPECT_TRUE(desktop.tasks.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "recent.json"));
}

TEST_F(RecordingTest, ASavedFileIsRecordedWithItsSizeAndNoPageCount) {
  // The content is 21 bytes long: 8 for the header, then 13 more.
  const fs::path path = file("saved copy.pdf", "%PDF-1.7 twenty bytes");
  // The size 3 and the 9 pages are wrong on purpose, to show that saving replaces both.
  record_opened(registry, path, "saved copy.pdf", 3, 9);
  record_saved_file(registry, path);
  // A saved file that can't be found is left out, whereas an opened one is still recorded, as the
  // commands test shows.
  record_saved_file(registry, dir.path() / "gone.pdf");
  const auto views = recent->list();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].name, "saved copy.pdf");
  EXPECT_EQ(views[0].size, 21u);
  EXPECT_EQ(views[0].pages, std::nullopt);
}

TEST_F(RecordingTest, FailuresToReachOrChangeTheDesktopsListAreLoggedAndTheProgramsListStillChanges) {
  LogCapture log(kOpenedLogTarget);
  // The post for a.pdf fails, so the desktop never hears of that file, while the program's list
  // has it.
  desktop.refuse_posts = true;
  record_opened(registry, file("a.pdf"), "a.pdf", 16, 1);
  EXPECT_EQ(recent->list().size(), 1u);
  desktop.refuse_posts = false;
  desktop.refuse_path = "b.pdf";
  record_opened(registry, file("b.pdf"), "b.pdf", 16, 1);
  record_opened(registry, file("c.pdf"), "c.pdf", 16, 1);
  desktop.run_tasks();
  // A removal batch stops at the first refusal.
  clear_recent(registry);
  // The removals run newest first: c.pdf goes, b.pdf is refused, and a.pdf is not tried. That
  // gives the second refusal in the log.
  desktop.run_tasks();
  EXPECT_EQ(desktop.changes, (std::vector<std::string>{"add c.pdf", "remove c.pdf"}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning could not reach the main thread: the event loop has ended",
                                                   "warning the OS's recent list refused a change: refused b.pdf",
                                                   "warning the OS's recent list refused a change: refused b.pdf"}));
  EXPECT_TRUE(recent->list().empty());
}

TEST_F(RecordingTest, TheRecentCommandsListRemoveAndClearBothLists) {
  CommandTable table;
  register_recent_commands(table, registry);
  // Calls go through the bridge as the page's messages do, so argument checks and envelopes are
  // covered too.
  const auto call = [&](std::string_view message) {
    return answer_bridge_call(table, "main", "osmira-app://localhost/index.html", message);
  };
  EXPECT_EQ(call(R"({"cmd":"recent_list"})"), R"({"ok":[]})");
  record_opened(registry, file("a.pdf"), "a.pdf", 16, 2);
  // Gone before it was recorded: no fingerprint, and listed missing.
  const fs::path gone = file("b.pdf");
  fs::remove(gone);
  record_opened(registry, gone, "b.pdf", 16, std::nullopt);
  const auto views = recent->list();
  const std::string listed = call(R"({"cmd":"recent_list"})");
  // An absent page count or fingerprint is left out of the answer, while recent.json stores it as
  // null.
  EXPECT_EQ(listed, R"({"ok":[{"id":")" + views[0].id + R"(","name":"b.pdf","size":16,"lastOpened":)" +
                        std::to_string(views[0].last_opened) + R"(,"hasHandle":false,"missing":true},{"id":")" +
                        views[1].id + R"(","name":"a.pdf","size":16,"lastOpened":)" +
                        std::to_string(views[1].last_opened) + R"(,"pages":2,"fingerprint":")" +
                        *views[1].fingerprint + R"(","hasHandle":true,"missing":false}]})");
  expect_python_reads({listed});
  desktop.run_tasks();

  // The file time shows that removing an unknown id writes nothing, although the answer is the
  // same null as for a real removal.
  const auto written = fs::last_write_time(dir.path() / "recent.json");
  EXPECT_EQ(call(R"({"cmd":"recent_remove","args":{"id":"0000000000000000"}})"), R"({"ok":null})");
  EXPECT_EQ(fs::last_write_time(dir.path() / "recent.json"), written);
  EXPECT_TRUE(desktop.tasks.empty());
  EXPECT_NE(call(R"({"cmd":"recent_remove","args":{}})").find("invalid args `id` for command `recent_remove`"),
            std::string::npos);
  // The id is that of a.pdf, the older entry.
  EXPECT_EQ(call(R"({"cmd":"recent_remove","args":{"id":")" + views[1].id + R"("}})"), R"({"ok":null})");
  desktop.run_tasks();
  EXPECT_EQ(recent->list().size(), 1u);
  EXPECT_EQ(call(R"({"cmd":"recent_clear"})"), R"({"ok":null})");
  desktop.run_tasks();
  EXPECT_TRUE(recent->list().empty());
  // Clearing asks the desktop to remove b.pdf alone, because a.pdf had already left the list.
  EXPECT_EQ(desktop.changes, (std::vector<std::string>{"add a.pdf", "add b.pdf", "remove a.pdf", "remove b.pdf"}));
}

}  // namespace
}  // namespace osmirapdf::desktop
