/*
 * Checks the step that turns one name in a folder into a dump entry, and the sink that logs dump
 * summaries. The entry tests make real files or links in a temporary folder and pass its open
 * descriptor together with its path.
 */
#include "osmirapdf/desktop/crash/dump_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

TEST(DumpFilesTest, OnlyTheExactExtensionPasses) {
  testing::TempDir dir;
  // The comparison is exact: capitals, a longer ending or a missing dot fail. ".dmp" fails as
  // well, since nothing stands before the dot.
  const std::vector<std::pair<std::string, bool>> names = {
      {"crash.dmp", true},       {"a.b.dmp", true},  {"crash.DMP", false}, {"crash.dmp.tmp", false},
      {"crash.dmpx", false},     {"crashdmp", false}, {".dmp", false},
  };
  for (const auto& [name, passes] : names) testing::write_file(dir.path() / name, "MDMP");
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const auto& [name, passes] : names) {
    const auto entry = dump_file_entry(folder, dir.path(), name);
    EXPECT_EQ(entry.has_value(), passes) << name;
    if (entry) {
      EXPECT_EQ(entry->path, dir.path() / name);
    }
  }
  // An entry whose metadata cannot be read is left out.
  EXPECT_FALSE(dump_file_entry(folder, dir.path(), "vanished.dmp"));
  ::close(folder);
}

TEST(DumpFilesTest, ALinkPassesWithItsOwnTime) {
  testing::TempDir dir;
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "x.dmp");
  // The second element is the modification time. Since the link's target doesn't exist, following
  // the link would fail, so both the setting and the reading must work on the link itself.
  const timespec times[2] = {{100, 0}, {1'000'000, 250}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "x.dmp").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto entry = dump_file_entry(folder, dir.path(), "x.dmp");
  ::close(folder);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->modified, (FileTime{1'000'000, 250}));
}

TEST(DumpFilesTest, SummaryLinesAreLoggedAtDebugUnchanged) {
  LogCapture log(kCrashLogTarget, spdlog::level::debug);
  const DumpSummaryLogSink sink = make_dump_summary_log_sink();
  (*sink)("frame 0: libpdfium.so +0x1234");
  (*sink)("");
  // LogCapture puts the level before the text, so the empty summary line still appears, as "debug
  // ".
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"debug frame 0: libpdfium.so +0x1234", "debug "}));
}

}  // namespace
}  // namespace osmirapdf::desktop
