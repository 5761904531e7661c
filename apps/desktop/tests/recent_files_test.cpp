// The recent files list: ids that follow the path as written, one entry per path,
// at most 20 after a remember, and recent.json rewritten whole on each change (with
// the entries it can hold as JSON text).

#include "osmirapdf/desktop/recent/recent_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "log_capture.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::read_file;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;

// The id walk in Python, hashed by Python's own bytes hash, which with
// PYTHONHASHSEED=0 is SipHash-1-3 under a zero key. Paths arrive in hexadecimal.
constexpr std::string_view kPythonIds = R"(
import sys
M = (1 << 64) - 1
def walk(p):
    out, c, start = b'', 0, 0
    def take(seg):
        nonlocal out, c
        out += seg
        c = (c + len(seg)) & M
        c = ((c >> 2) | (c << 62)) & M
    for i, b in enumerate(p):
        if b == 0x2f:
            if i > start:
                take(p[start:i])
            start = i + 1
            rest = p[start:]
            if rest == b'.' or rest.startswith(b'./'):
                start += 1
    if start < len(p):
        take(p[start:])
    return out + c.to_bytes(8, 'little')
for arg in sys.argv[1:]:
    print('%016x' % (hash(walk(bytes.fromhex(arg))) & M))
)";

// Two lowercase digits for each byte, the form Python's bytes.fromhex reads. The casts matter
// where char is signed: 0xff would be -1, and shifting it would give an index outside the digits,
// whereas as 255 it gives 15 and 15, so "ff".
std::string hex(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    text += kDigits[static_cast<unsigned char>(c) >> 4];
    text += kDigits[static_cast<unsigned char>(c) & 0xf];
  }
  return text;
}

// One Python run hashes all the paths. The hash seed is read when the interpreter starts, so it
// has to be set through env and not in the script. Hexadecimal carries bytes that are no valid
// UTF-8 through the arguments unchanged, and an empty path stays an empty argument.
std::vector<std::string> python_ids(const std::vector<std::string>& paths) {
  std::vector<std::string> argv{"env", "PYTHONHASHSEED=0", testing::python3(), "-c", std::string(kPythonIds)};
  for (const auto& path : paths) argv.push_back(hex(path));
  const auto result = testing::run_command(argv);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  std::vector<std::string> ids;
  std::istringstream lines(result.output);
  // The script prints each id as 16 digits on a line of its own, so reading word by word gives one
  // id per path, in the order of the arguments.
  for (std::string id; lines >> id;) ids.push_back(id);
  return ids;
}

TEST(RecentIdTest, IdsMatchThePythonWalkOfThePathAsWritten) {
  // The walk joins the segments without separators and appends a counter that adds each length and
  // rotates right by two bits. For "/home/u/Versions.pdf" the counter goes from 4 to 1, from 2 to
  // 2^63, then from 2^63+12 to 2^61+3. The counter keeps "/ab/c" and "/a/bc" apart although their
  // joined bytes are equal. "/" and "" have no segments and so share an id, while ".." and "..."
  // stay as ordinary segments.
  const std::vector<std::string> paths = {
      "/home/u/Versions.pdf", "/home//u/Versions.pdf", "/home/./u/Versions.pdf", "/home/u/Versions.pdf/",
      "/home/u/../u/Versions.pdf", "/home/u/caf\xff.pdf", "/./a", "a/.", "/a/.hidden/./b", "relative/x.pdf",
      "/", "", "/a/..", "/a/.../b", std::string(300, 'x') + "/y"};
  const auto expected = python_ids(paths);
  // A short list from a failed run would make the loop index past its end.
  ASSERT_EQ(expected.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(recent_entry_id(paths[i]), expected[i]) << hex(paths[i]);
}

// The comparison works on the written path and never touches the disk: none of these files exist.
// ".." therefore can't be resolved, as the folder before it could be a link.
TEST(RecentIdTest, SamePathIgnoresRepeatedAndTrailingSeparatorsAndDotsButNotDotDot) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  const Case cases[] = {
      {"/a/b.pdf", "/a/b.pdf", true},     {"/a//b.pdf", "/a/b.pdf", true},  {"/a/b/", "/a/b", true},
      {"/a/./b.pdf", "/a/b.pdf", true},   {"/a/b/.", "/a/b", true},         {"/a/../b.pdf", "/b.pdf", false},
      {"/a/b.pdf", "a/b.pdf", false},     {"/a/b.pdf", "/a/c.pdf", false},  {"/a/b", "/a/b/c", false},
      {"/a/\xff", "/a//\xff", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " " << c.b;
    // Checked both ways round, so that a path which is only the beginning of the other differs in
    // either order.
    EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " " << c.a;
    // Paths the comparison takes as one also get one id.
    if (c.same) {
      // Only this direction holds. By the walk above, "/a/b.pdf" and "a/b.pdf" have the same
      // segments and thus the same id, though they are different paths.
      EXPECT_EQ(recent_entry_id(c.a), recent_entry_id(c.b)) << c.a;
    }
  }
}

struct RecentFilesTest : ::testing::Test {
  TempDir dir;
  // The config folder doesn't exist yet, so the first save has to create it. The member stands
  // after dir because its initializer uses it.
  fs::path store = dir.path() / "config" / "recent.json";

  fs::path file(std::string_view name, std::string_view bytes = "%PDF-1.4 x") {
    const fs::path path = dir.path() / name;
    write_file(path, bytes);
    return path;
  }
  // Size, pages and fingerprint are fixed values that nobody measures from the file, so a test
  // sees exactly what it handed in.
  static RememberedFile remembered(const fs::path& path, std::uint64_t time) {
    return RememberedFile{.path = path, .name = path.filename().string(), .size = 10, .pages = 3,
                          .fingerprint = "fp1:ab", .time = time};
  }
  // Names in list order, the most recently remembered first.
  std::vector<std::string> names(const RecentFiles& recent) const {
    std::vector<std::string> found;
    for (const auto& view : recent.list()) found.push_back(view.name);
    return found;
  }
  // Reads the file on disk again, so it shows what was saved and not what the object holds in
  // memory.
  std::vector<RecentEntry> stored() const { return read_recent_file(store); }
};

// The file is first remembered through a link and then by its real path; both must lead to one
// entry.
TEST_F(RecentFilesTest, RememberingAFileAgainMovesItFirstUnderItsIdWithTheNewValues) {
  const fs::path a = file("a.pdf");
  const fs::path b = file("b.pdf");
  fs::create_symlink(a, dir.path() / "link.pdf");
  RecentFiles recent(store, {});
  const std::string id = recent.remember(remembered(dir.path() / "link.pdf", 1));
  recent.remember(remembered(b, 2));
  const std::string again = recent.remember(RememberedFile{
      .path = a, .name = "renamed", .size = 99, .pages = std::nullopt, .fingerprint = std::nullopt, .time = 3});
  EXPECT_EQ(again, id);
  // The id comes from the path after links are resolved, which is why the link and its target
  // share it.
  EXPECT_EQ(id, recent_entry_id(fs::canonical(a).native()));
  const auto views = recent.list();
  ASSERT_EQ(views.size(), 2u);
  // The new values replace the old ones entirely: the second call has no pages or fingerprint, and
  // the 3 and "fp1:ab" of the first are not carried over.
  EXPECT_EQ(views[0], (RecentView{.id = id, .name = "renamed", .size = 99, .last_opened = 3, .pages = std::nullopt,
                                  .fingerprint = std::nullopt, .has_handle = true, .missing = false}));
  EXPECT_EQ(views[1].name, "b.pdf");
  // Stored under the resolved path, through the link or not.
  EXPECT_EQ(recent.reopen_path(id), fs::canonical(a));
  // The exact text is fixed, down to the missing final newline. An absent page count or
  // fingerprint is written as null, while has_handle and missing belong to the view and aren't
  // stored.
  EXPECT_EQ(read_file(store), R"({
  "version": 1,
  "entries": [
    {
      "id": ")" + id + R"(",
      "path": ")" + fs::canonical(a).string() + R"(",
      "name": "renamed",
      "size": 99,
      "lastOpened": 3,
      "pages": null,
      "fingerprint": null
    },
    {
      "id": ")" + views[1].id + R"(",
      "path": ")" + fs::canonical(b).string() + R"(",
      "name": "b.pdf",
      "size": 10,
      "lastOpened": 2,
      "pages": 3,
      "fingerprint": "fp1:ab"
    }
  ]
})");
}

TEST_F(RecentFilesTest, TwentyOneFilesLeaveTheNewestTwentyAndAReturningFileKeepsItsId) {
  RecentFiles recent(store, {});
  std::vector<std::string> ids;
  // The files f0 to f20 are remembered in turn, so f0 is the oldest and the one dropped.
  for (int i = 0; i < 21; ++i) ids.push_back(recent.remember(remembered(file("f" + std::to_string(i) + ".pdf"), i)));
  const auto views = recent.list();
  ASSERT_EQ(views.size(), 20u);
  EXPECT_EQ(views.front().name, "f20.pdf");
  EXPECT_EQ(views.back().name, "f1.pdf");
  EXPECT_EQ(stored().size(), 20u);

  EXPECT_EQ(recent.remove(ids[5]), fs::canonical(dir.path() / "f5.pdf"));
  EXPECT_EQ(recent.reopen_path(ids[5]), std::nullopt);
  // The entry was removed, so the id can't come from the list: it is worked out again from the
  // path.
  EXPECT_EQ(recent.remember(remembered(dir.path() / "f5.pdf", 30)), ids[5]);
  EXPECT_EQ(recent.list().front().id, ids[5]);
}

TEST_F(RecentFilesTest, AnUnknownIdChangesNothingAndClearingWritesEvenAnEmptyList) {
  RecentFiles recent(store, {});
  EXPECT_EQ(recent.remove("0123456789abcdef"), std::nullopt);
  EXPECT_EQ(recent.reopen_path("0123456789abcdef"), std::nullopt);
  // Removing or looking up an unknown id doesn't write, so the file has still not been created.
  EXPECT_FALSE(fs::exists(store));
  // Clearing writes even when there was nothing to clear, and this is what creates the file and
  // its folder.
  EXPECT_TRUE(recent.clear().empty());
  EXPECT_EQ(read_file(store), "{\n  \"version\": 1,\n  \"entries\": []\n}");

  const fs::path a = file("a.pdf");
  const fs::path b = file("b.pdf");
  recent.remember(remembered(a, 1));
  recent.remember(remembered(b, 2));
  // The cleared paths come back in list order, newest first.
  EXPECT_EQ(recent.clear(), (std::vector<fs::path>{fs::canonical(b), fs::canonical(a)}));
  EXPECT_TRUE(recent.list().empty());
  EXPECT_TRUE(stored().empty());
}

TEST_F(RecentFilesTest, AGoneFileOrAFolderInItsPlaceIsListedMissingAndStillReopenable) {
  RecentFiles recent(store, {});
  const fs::path gone = file("gone.pdf");
  const fs::path folder = file("folder.pdf");
  const std::string gone_id = recent.remember(remembered(gone, 1));
  recent.remember(remembered(folder, 2));
  recent.remember(remembered(file("here.pdf"), 3));
  fs::remove(gone);
  fs::remove(folder);
  fs::create_directory(folder);
  // Pairs of has_handle and missing, newest first: the present file, the folder standing in a
  // file's place, then the deleted file.
  std::vector<std::pair<bool, bool>> flags;
  for (const auto& view : recent.list()) flags.emplace_back(view.has_handle, view.missing);
  EXPECT_EQ(flags, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {false, true}}));
  // The expected path is put together by hand because fs::canonical throws for a file that no
  // longer exists.
  EXPECT_EQ(recent.reopen_path(gone_id), fs::path(dir.path() / "gone.pdf"));
}

TEST_F(RecentFilesTest, LoadingTakesAUsableFileAsItStandsAndStartsAfreshOtherwise) {
  // Without pages and fingerprint, which may be left out of an entry; size may not, as a case
  // below shows.
  const std::string entry = R"({"id": "i1", "path": "/p/one.pdf", "name": "one.pdf", "size": 5, "lastOpened": 7})";
  const auto entries = [](const std::string& inner) { return R"({"version": 1, "entries": [)" + inner + "]}"; };
  std::string many;
  for (int i = 0; i < 25; ++i) {
    many += (i ? "," : "") + std::string(R"({"id": "i)") + std::to_string(i) + R"(", "path": "/p/)" +
            std::to_string(i) + R"(.pdf", "name": "n", "size": 1, "lastOpened": 0, "pages": null})";
  }
  // An optional text lets one table describe three states of the disk: no file, a folder, or a
  // file with this content.
  struct Case {
    std::string_view what;
    std::optional<std::string> text;  // none: no file; "": a folder in its place
    std::size_t listed;
    std::string_view warning;
  };
  // A file of another version is dropped without a warning, unlike a damaged one. One bad entry
  // discards the whole list. The limit of 20 and the rule of one entry per path aren't applied on
  // loading, so 25 entries and a doubled path stay as they are.
  const Case cases[] = {
      {"absent", std::nullopt, 0, ""},
      {"unreadable", "", 0, "warning could not read the recent files list; starting afresh: "},
      {"not JSON", "{", 0, "warning the recent files list was damaged; starting afresh: "},
      {"no size", entries(R"({"id": "i", "path": "/p", "name": "n", "lastOpened": 7})"), 0,
       "warning the recent files list was damaged; starting afresh: "},
      {"negative size", entries(R"({"id": "i", "path": "/p", "name": "n", "size": -1, "lastOpened": 7})"), 0,
       "warning the recent files list was damaged; starting afresh: "},
      {"version 2", R"({"version": 2, "entries": [)" + entry + "]}", 0, ""},
      {"a bookmark and unknown keys", entries(R"({"id": "i1", "path": "/p/one.pdf", "name": "one.pdf", "size": 5,
          "lastOpened": 7, "pages": 2, "fingerprint": null, "bookmark": "b", "extra": [1]})"), 1, ""},
      {"25 entries", entries(many), 25, ""},
      {"two for one path", entries(entry + "," + entry), 2, ""},
  };
  for (const Case& c : cases) {
    // The case before may have left a file or a folder here; remove_all takes either, and nothing
    // at all.
    fs::remove_all(store);
    fs::create_directories(store.parent_path());
    // A folder can't be read as a file by any user, root included, which makes the read fail
    // reliably.
    if (c.text && c.text->empty()) fs::create_directory(store);
    if (c.text && !c.text->empty()) write_file(store, *c.text);
    // Capturing starts before the load, and a new capture for each case keeps one case's lines out
    // of the next.
    LogCapture log(kStoreLogTarget);
    const auto recent = RecentFiles::load(store);
    EXPECT_EQ(recent->list().size(), c.listed) << c.what;
    const auto lines = log.lines();
    if (c.warning.empty()) {
      EXPECT_TRUE(lines.empty()) << c.what << ": " << (lines.empty() ? "" : lines[0]);
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      // Only the beginning is compared, because the reason that follows comes from the system or
      // the parser.
      EXPECT_TRUE(lines[0].starts_with(c.warning)) << c.what << ": " << lines[0];
    }
  }
}

// The loaded file holds one.pdf, then x0 to x23, then one.pdf again: 1 + 24 + 1 = 26 entries.
TEST_F(RecentFilesTest, ARememberTrimsALoadedListAndTakesOutOnlyTheFirstEntryOfItsPath) {
  const fs::path one = fs::canonical(file("one.pdf"));
  std::string listed;
  for (int i = 0; i < 24; ++i) {
    listed += R"(, {"id": "x)" + std::to_string(i) + R"(", "path": "/p/)" + std::to_string(i) +
              R"(", "name": "n", "size": 1, "lastOpened": 0})";
  }
  const std::string twice = R"({"id": "kept", "path": ")" + one.string() +
                            R"(", "name": "one", "size": 1, "lastOpened": 0, "bookmark": "b"})";
  fs::create_directories(store.parent_path());
  write_file(store, R"({"version": 1, "entries": [)" + twice + listed + ", " + twice + "]}");
  const auto recent = RecentFiles::load(store);
  ASSERT_EQ(recent->list().size(), 26u);
  // The id already in the list wins over the one worked out from the path, so ids the page holds
  // stay valid.
  EXPECT_EQ(recent->remember(remembered(one, 9)), "kept");
  const auto saved = stored();
  // The new entry takes the first place and 19 others fit behind it, x0 to x18; the second
  // one.pdf, at the very end, falls off with the rest.
  ASSERT_EQ(saved.size(), 20u);
  EXPECT_EQ(saved[0].id, "kept");
  // The bookmark belonged to the replaced entry and isn't carried over.
  EXPECT_EQ(saved[0].bookmark, std::nullopt);
  EXPECT_EQ(saved[1].id, "x0");
  EXPECT_EQ(saved.back().id, "x18");
}

TEST_F(RecentFilesTest, APathThatIsNotUtf8IsKeptInMemoryAndOutOfTheFileWithOneWarning) {
  RecentFiles recent(store, {});
  LogCapture log(kRecentLogTarget);
  // Linux file names are plain bytes, so 0xff is a legal name though it can't be written as JSON
  // text.
  const fs::path odd = file("caf\xff.pdf");
  const std::string odd_id = recent.remember(remembered(odd, 1));
  recent.remember(remembered(file("plain.pdf"), 2));
  EXPECT_EQ(names(recent), (std::vector<std::string>{"plain.pdf", "caf\xff.pdf"}));
  EXPECT_EQ(recent.reopen_path(odd_id), fs::canonical(odd));
  const auto saved = stored();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].name, "plain.pdf");
  // The list has been saved twice with the odd path in it, and the warning has come once.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning could not keep a recent file: its path is not valid UTF-8"});

  // Gone from the list, it is no longer warned about; back again, it is, once.
  recent.remove(odd_id);
  // This is the second warning; the save for other.pdf right after adds none.
  recent.remember(remembered(odd, 3));
  recent.remember(remembered(file("other.pdf"), 4));
  EXPECT_EQ(log.lines().size(), 2u);
  // Three files are in the list by now, but only plain.pdf and other.pdf can be stored.
  EXPECT_EQ(stored().size(), 2u);
}

}  // namespace
}  // namespace osmirapdf::desktop
