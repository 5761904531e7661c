/*
 * Checks how crash dumps are kept on disk: which files count as dumps, how they are named, and how
 * a dump moves from a .tmp file to a .dmp file or disappears. prepare_dump_folder sets up the
 * folder and clears leftovers, store_crash_dump opens a pending dump if the limits allow it, and
 * finish_crash_dump completes or discards it. Two limits are covered, the number of dumps lying in
 * the folder and the number begun within a minute, the latter with a clock moved by hand.
 */
#include "osmirapdf/crash/storage.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::crash {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The stream is a temporary, so the file is written and closed before the function returns.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

mode_t mode_of(const fs::path& path) {
  // Zeroed first, so that a failed lstat records the failure and then gives mode 0 instead of
  // garbage.
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(DumpStorageTest, ExtensionsAreTheTextAfterTheLastDotExactly) {
  testing::TempDir dir;
  // Among these files only a.dmp and a.b.dmp match: a leading dot starts a name and not an
  // extension, case counts, and c.dmp.tmp belongs to tmp, where it makes two with b.tmp.
  for (const char* name : {"a.dmp", "a.b.dmp", "x.DMP", ".dmp", "dmp", "b.tmp", "c.dmp.tmp"}) touch(dir.path() / name);
  fs::create_directory(dir.path() / "folder.dmp");  // an entry of any type counts
  std::set<std::string> found;
  for (const auto& path : files_with_extension(dir.path(), "dmp")) {
    EXPECT_EQ(path.parent_path(), dir.path());
    found.insert(path.filename().string());
  }
  EXPECT_EQ(found, (std::set<std::string>{"a.dmp", "a.b.dmp", "folder.dmp"}));
  EXPECT_EQ(files_with_extension(dir.path(), "tmp").size(), 2u);
  EXPECT_TRUE(files_with_extension(dir.path() / "absent", "dmp").empty());
}

TEST(DumpStorageTest, NamesCarryPidTimeMixAndOneCounter) {
  const std::regex form("osmira-([0-9]+)-([0-9a-f]{8})-([0-9]+)\\.(.*)");
  std::smatch first, second;
  const std::string a = unique_crash_name("tmp"), b = unique_crash_name("main.sock");
  ASSERT_TRUE(std::regex_match(a, first, form)) << a;
  ASSERT_TRUE(std::regex_match(b, second, form)) << b;
  EXPECT_EQ(first[1], std::to_string(::getpid()));
  EXPECT_EQ(first[4], "tmp");
  EXPECT_EQ(second[4], "main.sock");
  // The counter does not depend on the label, so two calls in a row differ by exactly one.
  EXPECT_EQ(std::stoul(second[3]), std::stoul(first[3]) + 1);

  using std::chrono::system_clock;
  EXPECT_EQ(crash_time_mix(system_clock::time_point(-1s)), 0u);  // before the epoch
  // Seconds and nanoseconds are combined by exclusive or: 5 and 3 give 6.
  EXPECT_EQ(crash_time_mix(system_clock::time_point(5s + 3ns)), 5u ^ 3u);
  EXPECT_EQ(crash_time_mix(system_clock::time_point((std::int64_t{1} << 32) * 1s + 7s)), 7u);  // low 32 bits
}

TEST(DumpStorageTest, PreparedFolderIsTheOwnersWithoutLeftovers) {
  testing::TempDir dir;
  const fs::path dumps = dir.path() / "crashes" / "dumps" / "main";
  ASSERT_TRUE(prepare_dump_folder(dumps).has_value());
  EXPECT_EQ(mode_of(dumps), 0700u);
  touch(dumps / "old.tmp");
  touch(dumps / "kept.dmp");
  ::chmod(dumps.c_str(), 0755);
  // A second run on an existing folder puts the mode back to 0700, deletes the .tmp file and keeps
  // the finished dump.
  ASSERT_TRUE(prepare_dump_folder(dumps).has_value());
  EXPECT_EQ(mode_of(dumps), 0700u);
  EXPECT_EQ(names_in(dumps), (std::set<std::string>{"kept.dmp"}));

  touch(dir.path() / "file");
  const auto under_a_file = prepare_dump_folder(dir.path() / "file" / "main");
  ASSERT_FALSE(under_a_file.has_value());
  EXPECT_NE(under_a_file.error().os_error, 0);
}

TEST(DumpStorageTest, DumpLivesAsTmpAndEndsAsDmpOrGone) {
  testing::TempDir dir;
  DumpFolder folder(dir.path());
  auto stored = store_crash_dump(folder);
  ASSERT_TRUE(stored.has_value()) << stored.error().text;
  EXPECT_EQ(stored->path.extension(), ".tmp");
  EXPECT_EQ(mode_of(stored->path), 0600u);
  ASSERT_EQ(::write(stored->file.get(), "MDMP", 4), 4);
  const fs::path tmp = stored->path;
  finish_crash_dump(folder, std::move(*stored));
  fs::path dmp = tmp;
  // The name before the extension stays the same; only .tmp becomes .dmp.
  dmp.replace_extension("dmp");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{dmp.filename().string()}));
  EXPECT_EQ(fs::file_size(dmp), 4u);

  // A failed dump leaves nothing; a finish without a pending dump changes nothing.
  auto failed = store_crash_dump(folder);
  ASSERT_TRUE(failed.has_value());
  // Nothing is handed in here, so the folder object itself has to know which .tmp file is pending
  // in order to remove it.
  finish_crash_dump(folder, std::nullopt);
  finish_crash_dump(folder, std::nullopt);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{dmp.filename().string()}));
}

TEST(DumpStorageTest, LimitsRefuseNewDumps) {
  struct Case {
    std::string name;
    std::vector<std::string> files;  // already in the folder
    bool accepted;
  };
  // Finished and unfinished dumps count together and the fourth closes the folder: three .dmp
  // files and one .tmp are refused like four .dmp files.
  const std::vector<Case> cases = {
      {"four finished", {"1.dmp", "2.dmp", "3.dmp", "4.dmp"}, false},
      {"three finished and a leftover", {"1.dmp", "2.dmp", "3.dmp", "4.tmp"}, false},
      {"three finished", {"1.dmp", "2.dmp", "3.dmp"}, true},
      {"names that do not count", {"1.dmp", "2.dmp", "3.dmp", "x.DMP", ".dmp", "a.json"}, true},
      {"a name with two dots counts", {"1.dmp", "2.dmp", "3.dmp", "a.b.dmp"}, false},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    for (const auto& name : c.files) touch(dir.path() / name);
    DumpFolder folder(dir.path());
    auto stored = store_crash_dump(folder);
    EXPECT_EQ(stored.has_value(), c.accepted) << c.name;
    if (!stored) {
      EXPECT_EQ(stored.error().text, "too many crash dumps") << c.name;
      EXPECT_EQ(names_in(dir.path()).size(), c.files.size()) << c.name;
    }
  }
  // After a restart the leftover goes and the next dump is accepted.
  testing::TempDir dir;
  for (const char* name : {"1.dmp", "2.dmp", "3.dmp", "4.tmp"}) touch(dir.path() / name);
  ASSERT_TRUE(prepare_dump_folder(dir.path()).has_value());
  DumpFolder folder(dir.path());
  EXPECT_TRUE(store_crash_dump(folder).has_value());
}

TEST(DumpStorageTest, SixDumpsAMinuteAtMost) {
  testing::TempDir dir;
  auto now = std::chrono::steady_clock::time_point(1h);
  // The clock reads now by reference, so advancing the variable moves the folder's time without
  // waiting.
  DumpFolder folder(dir.path(), [&now] { return now; });
  const auto dump_and_read = [&] {
    auto stored = store_crash_dump(folder);
    if (!stored) return false;
    finish_crash_dump(folder, std::move(*stored));
    // The reader takes the finished dumps away: only the rate limit is left.
    for (const auto& path : files_with_extension(dir.path(), "dmp")) fs::remove(path);
    return true;
  };
  const auto first = now;
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(dump_and_read()) << i;
    now += 1s;
  }
  // Six dumps were begun at 0s to 5s; this attempt at 6s would be the seventh.
  EXPECT_FALSE(dump_and_read());
  now = first + 60s;  // exactly a minute after the oldest: not yet more than a minute
  EXPECT_FALSE(dump_and_read());
  now = first + 60s + 1ns;
  // The dump from 0s has dropped out, leaving five. The refused attempts at 6s and 60s do not
  // count, or this one would be refused too.
  EXPECT_TRUE(dump_and_read());
  EXPECT_FALSE(dump_and_read());  // the second oldest is still within the minute
}

}  // namespace
}  // namespace osmirapdf::crash
