// Writing a user's file: through an exclusive temporary file renamed over the target,
// or appended in place and cut back on failure. The traced, size-limited and crowded
// cases run the write in a program of their own.

#include "osmirapdf/desktop/files/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "log_capture.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;

// The returned producer owns its bytes through the capture, so a call such as text(random_bytes(n)
// + "tail") may pass a temporary that is gone before the write starts. The writer's own result is
// passed back, so a failed write fails the producer too.
ContentProducer text(std::string bytes) {
  return [bytes = std::move(bytes)](FileWriter& writer) { return writer.write(bytes); };
}

// Writes `before` bytes, more than the buffer holds, then fails.
ContentProducer failing_after(std::size_t before) {
  // Bytes go in one at a time, so the writer's buffer fills and empties on the way when `before`
  // exceeds its size. If a write fails first, that error is returned in place of EIO, which is why
  // tests that expect EIO need these writes to succeed.
  return [before](FileWriter& writer) -> std::expected<void, SystemError> {
    for (std::size_t i = 0; i < before; ++i) {
      if (auto written = writer.write("y"); !written) return written;
    }
    return std::unexpected(SystemError::from_errno(EIO));
  };
}

// Names are sorted because directory_iterator gives no fixed order. It does list names that start
// with a dot, so a temporary file left behind makes the comparison fail.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

unsigned mode_of(const fs::path& file) {
  struct stat status {};
  EXPECT_EQ(::stat(file.c_str(), &status), 0);
  // st_mode also carries the file type. The mask keeps the permission, set-id and sticky bits, so
  // a regular file with mode 0640 compares equal to 0640. If stat fails, the zeroed struct gives
  // 0.
  return status.st_mode & 07777;
}

std::string random_bytes(std::size_t size) {
  // The fixed seed makes two calls with the same size return the same bytes. Tests rely on this
  // when they build the expected content by calling again instead of keeping a copy.
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

TEST(AtomicWriteTest, TemporaryFileIsNamedAfterTargetProcessAndCounter) {
  // The pieces are a dot, the target's name, a dot, the process number, a hyphen, the counter and
  // the suffix.
  EXPECT_EQ(temporary_file_name("report.pdf", 4242, 7), ".report.pdf.4242-7.osmira-save");
}

TEST(AtomicWriteTest, TargetWithoutFolderOrFileNameIsInvalidInputAndTouchesNothing) {
  TempDir dir;
  bool produced = false;
  const ContentProducer produce = [&](FileWriter&) -> std::expected<void, SystemError> {
    produced = true;
    return {};
  };
  // The root and the path ending in a slash have an empty file name, and the bare name has an
  // empty parent path. The last one has the file name "..", which names a folder and must be
  // refused as well.
  for (const fs::path& target : {fs::path("/"), fs::path("bare.pdf"), dir.path() / "folder/", dir.path() / ".."}) {
    const auto written = write_atomically(target, {}, produce);
    ASSERT_FALSE(written.has_value()) << target;
    EXPECT_EQ(written.error().kind(), IoKind::invalid_input);
    EXPECT_EQ(written.error().text(), "invalid input");
  }
  // The flag shows that the refusal comes before the producer is asked for content, not after some
  // of it was written.
  EXPECT_FALSE(produced);
  EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(AtomicWriteTest, WritesSourceThenProducedBytesWithTheModeGiven) {
  TempDir dir;
  // Three full buffers and 11 more bytes make the copy of the source end on a partly filled
  // buffer, so a lost last piece would show.
  const std::string source_bytes = random_bytes(3 * FileWriter::kBufferSize + 11);
  write_file(dir.path() / "source.pdf", source_bytes);
  write_file(dir.path() / "out.pdf", "old");
  const AtomicWrite how{.mode = 0600, .source = dir.path() / "source.pdf", .no_replace = false};
  const auto written = write_atomically(dir.path() / "out.pdf", how,
                                        text(random_bytes(FileWriter::kBufferSize * 2) + "tail"));
  ASSERT_TRUE(written.has_value()) << written.error().text();
  // The middle part is generated again from the same seed and size, so it equals what the producer
  // wrote. The source must come first and the produced bytes directly after it.
  EXPECT_EQ(read_file(dir.path() / "out.pdf"), source_bytes + random_bytes(FileWriter::kBufferSize * 2) + "tail");
  EXPECT_EQ(mode_of(dir.path() / "out.pdf"), 0600u);
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"out.pdf", "source.pdf"}));
}

TEST(AtomicWriteTest, AnOpenSourceGivesTheBytesItWasOpenedWithWhateverThePathNowNames) {
  TempDir dir;
  const fs::path path = dir.path() / "base.pdf";
  const std::string base = random_bytes(5 * FileWriter::kBufferSize + 3);
  // The file is longer than base, but base.size() is the length given with the descriptor below.
  // The copy must stop there and leave out "appended later".
  write_file(path, base + "appended later");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Another application puts a file of its own at the path.
  write_file(dir.path() / "theirs", "another file");
  // A rename changes which file the path names, while the open descriptor still refers to the old
  // one. A source reopened by path would yield "another file" instead.
  fs::rename(dir.path() / "theirs", path);
  const AtomicWrite from_base{.mode = std::nullopt, .source = OpenFileBytes{fd, base.size()}, .no_replace = false};
  ASSERT_TRUE(write_atomically(dir.path() / "out.pdf", from_base, text("update")).has_value());
  // Comparing inside EXPECT_TRUE keeps a failure from printing several buffers of binary data.
  EXPECT_TRUE(read_file(dir.path() / "out.pdf") == base + "update");
  ::close(fd);

  // A kept file cut shorter than its recorded length fails the write.
  const int cut = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(cut, 0);
  // The path now names "another file", which is 12 bytes long. The descriptor was opened at that
  // length and is passed with 12 below, but only 4 bytes can be read, so the copy must fail
  // instead of writing a short file.
  fs::resize_file(path, 4);
  const AtomicWrite from_cut{.mode = std::nullopt, .source = OpenFileBytes{cut, 12}, .no_replace = false};
  const auto refused = write_atomically(dir.path() / "out.pdf", from_cut, text("update"));
  ::close(cut);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "the file is shorter than when it was opened");
  // The earlier successful output is still there, since the failed copy never reached the rename.
  EXPECT_TRUE(read_file(dir.path() / "out.pdf") == base + "update");
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"base.pdf", "out.pdf"}));
}

TEST(AtomicWriteTest, AFailureAfterTheTemporaryLeavesTheOldTargetAndNoTemporary) {
  // One way to fail and the error kind it must give. An empty check means there is no final check,
  // and an empty source means only the producer supplies bytes.
  struct Case {
    std::string_view what;
    ContentProducer produce;
    FinalCheck check;
    std::optional<fs::path> source;
    IoKind kind;
  };
  TempDir dir;
  const Case cases[] = {
      {"producer", failing_after(3 * FileWriter::kBufferSize), {}, std::nullopt, IoKind::other},
      {"final check", text("new"),
       [] { return std::expected<void, SystemError>(std::unexpected(SystemError::changed())); }, std::nullopt,
       IoKind::other},
      {"source", text("new"), {}, dir.path() / "no-such-source.pdf", IoKind::not_found},
  };
  for (const Case& c : cases) {
    // The target is written anew in each round, so a case that damaged it cannot affect the next
    // one.
    write_file(dir.path() / "kept.pdf", "the old bytes");
    const AtomicWrite how{.mode = std::nullopt, .source = c.source, .no_replace = false};
    const auto written = write_atomically(dir.path() / "kept.pdf", how, c.produce, c.check);
    ASSERT_FALSE(written.has_value()) << c.what;
    EXPECT_EQ(written.error().kind(), c.kind) << c.what;
    EXPECT_EQ(read_file(dir.path() / "kept.pdf"), "the old bytes") << c.what;
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"kept.pdf"}) << c.what;
  }
  // A rename that fails: the target is a folder with something in it.
  fs::create_directories(dir.path() / "taken" / "inside");
  // Here the content is complete and only the last step fails, so the listing below shows that the
  // temporary file is removed after a failed rename too.
  ASSERT_FALSE(write_atomically(dir.path() / "taken", {}, text("new")).has_value());
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"kept.pdf", "taken"}));
}

TEST(AtomicWriteTest, ReplacingKeepsTheModeAndRefusesAFileNoOneMayWrite) {
  TempDir dir;
  const fs::path file = dir.path() / "doc.pdf";
  write_file(file, "old");
  // 0640 differs from the 0644 a new file usually gets under umask 022, so the check below can
  // tell a kept mode from a default one.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(replace_keeping_mode(file, text("new")).has_value());
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(mode_of(file), 0640u);

  // A rename needs write permission on the folder, not on the file it replaces, so it would
  // succeed here. The refusal has to come from looking at the target's own mode.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const auto refused = replace_keeping_mode(file, text("newer"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), IoKind::permission_denied);
  EXPECT_EQ(refused.error().text(), "permission denied");
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(mode_of(file), 0444u);

  // With no file there is no mode to keep, so the call reports not_found and must not create the
  // file.
  const auto missing = replace_keeping_mode(dir.path() / "gone.pdf", text("x"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), IoKind::not_found);
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"doc.pdf"});
}

TEST(AtomicWriteTest, NoReplaceRefusesATargetThatAppearedMeanwhile) {
  TempDir dir;
  const fs::path target = dir.path() / "part-1.pdf";
  const AtomicWrite no_replace{.mode = std::nullopt, .source = std::nullopt, .no_replace = true};
  ASSERT_TRUE(write_atomically(target, no_replace, text("first")).has_value());
  fs::remove(target);
  // The final check runs after the content is produced and before the target gets its name.
  // Creating the file there puts it in the gap that a test for existence at the start would miss,
  // so the last step itself must refuse with EEXIST.
  const auto refused = write_atomically(target, no_replace, text("mine"), [&] {
    write_file(target, "theirs");
    return std::expected<void, SystemError>();
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().os_error(), EEXIST);
  EXPECT_EQ(read_file(target), "theirs");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"part-1.pdf"});
}

TEST(AppendInPlaceTest, AppendsAtTheKnownLengthOnly) {
  TempDir dir;
  const fs::path file = dir.path() / "doc.pdf";
  write_file(file, "abc");
  // The known length 3 matches "abc", so the new bytes start at offset 3.
  ASSERT_TRUE(append_in_place(file, 3, text("def")).has_value());
  EXPECT_EQ(read_file(file), "abcdef");

  // Another application grew the file since: nothing is written.
  const auto changed = append_in_place(file, 3, text("ghi"));
  ASSERT_FALSE(changed.has_value());
  // The file is 6 bytes long by now while the call still passes 3. Writing at offset 3 would
  // overwrite "def", and cutting back to 3 would lose it.
  EXPECT_TRUE(changed.error().is_changed());
  EXPECT_EQ(changed.error().text(), "another app changed the file while it saved");
  EXPECT_EQ(read_file(file), "abcdef");

  // Even with a known length of 0, a missing file is an error. An append must not create it.
  const auto missing = append_in_place(dir.path() / "gone.pdf", 0, text("x"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), IoKind::not_found);
  EXPECT_FALSE(fs::exists(dir.path() / "gone.pdf"));
}

TEST(AppendInPlaceTest, AFailedAppendIsCutBackToTheOldLength) {
  TempDir dir;
  const fs::path file = dir.path() / "doc.pdf";
  write_file(file, "abc");
  LogCapture log(kSaveWriteLogTarget);
  // Five buffers' worth of bytes is more than the writer can hold back, so part of it has reached
  // the file when the producer fails, and the old content returns only if the file is cut.
  const auto failed = append_in_place(file, 3, failing_after(5 * FileWriter::kBufferSize));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().os_error(), EIO);
  EXPECT_EQ(read_file(file), "abc");
  // The log gets a line only when cutting back fails, and here it worked.
  EXPECT_TRUE(log.lines().empty());
}

// The write program's result: its exit code and what it printed.
testing::CommandResult write_check(std::vector<std::string> argv) {
  // argv is taken by value, so putting the program's path in front leaves the caller's list alone.
  argv.insert(argv.begin(), OSMIRA_WRITE_CHECK);
  return run_command(argv);
}

TEST(AppendInPlaceTest, AnAppendPastTheFileSizeLimitLeavesTheOldLength) {
  if (run_command({"prlimit", "--version"}).exit_code != 0) GTEST_SKIP() << "no prlimit";
  TempDir dir;
  const fs::path file = dir.path() / "doc.pdf";
  const std::string old = random_bytes(1000);
  write_file(file, old);
  // The old length is 1000, and 20000 more bytes would reach 21000, past the limit of 5000. The
  // limit binds the program that prlimit starts and not this test process.
  const auto run =
      run_command({"prlimit", "--fsize=5000", OSMIRA_WRITE_CHECK, "append", file.string(), "1000", "20000"});
  // Crossing the limit raises SIGXFSZ, which ends a process by default. Exit code 1 with the
  // error's text shows the program received the failed write and went on to handle it.
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("File too large"), std::string::npos) << run.output;
  EXPECT_EQ(read_file(file), old);
}

TEST(AtomicWriteTest, TheWriteIsExclusiveSyncedRenamedAndItsFolderSynced) {
  if (run_command({"strace", "-V"}).exit_code != 0) GTEST_SKIP() << "no strace";
  TempDir dir;
  const fs::path trace = dir.path() / "trace";
  const fs::path target = dir.path() / "out" / "saved.pdf";
  fs::create_directories(target.parent_path());
  // The leak checker cannot run under a tracer.
  const auto run = run_command({"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", trace.string(), "-e",
                                "trace=openat,write,fsync,rename,renameat2", OSMIRA_WRITE_CHECK, "write",
                                target.string(), "%PDF-1.7 the content"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string text = read_file(trace);
  const std::string folder = target.parent_path().string();
  // The process number and counter in the name are not known here, so the search stops at the
  // prefix. It starts at the call's name, which skips the process number strace -f puts at the
  // start of a line.
  const std::size_t open = text.find("openat(AT_FDCWD, \"" + folder + "/.saved.pdf.");
  ASSERT_NE(open, std::string::npos) << text;
  const std::string line = text.substr(open, text.find('\n', open) - open);
  // O_CREAT with O_EXCL fails when the name is already taken, so a file that exists is never
  // opened and overwritten. The mode 0666 is the value passed, before the umask applies.
  EXPECT_NE(line.find(".osmira-save\", O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC, 0666) = "), std::string::npos) << line;
  const std::size_t name_at = line.find('"') + 1;
  const std::string temporary = line.substr(name_at, line.find('"', name_at) - name_at);
  // The text after the last " = " is the call's result, here the descriptor number. The write and
  // fsync steps below look for that number.
  const std::string fd = line.substr(line.rfind(" = ") + 3);
  // Each step after the one before it, and each succeeding (strace pads before " = ").
  std::size_t at = open;
  // Searches onward from the last step found, so a call in the wrong order is reported as missing.
  // It returns the call's result, or an empty string when nothing is found. An empty `result`
  // matches any ending, for calls whose return value cannot be known beforehand.
  const auto step = [&](const std::string& call, std::string_view result) {
    const std::size_t found = text.find(call, at);
    EXPECT_NE(found, std::string::npos) << call << " after " << at << " in\n" << text;
    if (found == std::string::npos) return std::string();
    at = found;
    const std::string whole = text.substr(found, text.find('\n', found) - found);
    EXPECT_TRUE(whole.ends_with(result)) << whole;
    return whole.substr(whole.rfind(" = ") + 3);
  };
  // The content is 20 bytes, below the 32 characters strace prints of a string by default, so it
  // appears whole. The result 20 shows that one call wrote it all.
  step("write(" + fd + ", \"%PDF-1.7 the content\", 20)", " = 20");
  // The content has to be on disk before the rename. Otherwise a power loss could leave the
  // target's name on a file whose bytes never arrived.
  step("fsync(" + fd + ")", " = 0");
  step("rename(\"" + temporary + "\", \"" + target.string() + "\")", " = 0");
  const std::string folder_fd = step("openat(AT_FDCWD, \"" + folder + "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY)", "");
  // The rename is an entry in the folder, so the folder needs its own fsync to make it last. Its
  // descriptor may reuse the number of the closed temporary file, and searching from the folder's
  // openat keeps the earlier fsync from matching.
  step("fsync(" + folder_fd + ")", " = 0");
  EXPECT_EQ(read_file(target), "%PDF-1.7 the content");
}

TEST(AtomicWriteTest, ACrashedRunsLeftoverTemporariesAreSteppedOver) {
  TempDir dir;
  const fs::path target = dir.path() / "saved.pdf";
  const auto crowded = write_check({"leftovers", "50", target.string(), "content"});
  EXPECT_EQ(crowded.exit_code, 0) << crowded.output;
  EXPECT_EQ(read_file(target), "content");
  // The 50 leftovers plus the target make 51, so the write stepped over the leftovers and removed
  // none of them.
  EXPECT_EQ(folder_names(dir.path()).size(), 51u);

  fs::remove(target);
  // 50 taken names are passed but 150 are not: the search for a free name has an end, and the
  // write then fails with EEXIST and leaves no target.
  const auto full = write_check({"leftovers", "150", target.string(), "content"});
  EXPECT_EQ(full.exit_code, 1) << full.output;
  EXPECT_NE(full.output.find("File exists"), std::string::npos) << full.output;
  EXPECT_FALSE(fs::exists(target));
}

TEST(AppendInPlaceTest, TheCutBackFailureNamesTheError) {
  LogCapture log(kSaveWriteLogTarget);
  // The event is raised directly, with no save behind it, so this fixes only the log line's level
  // and wording.
  save_write_event(SystemError::from_errno(EIO));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"error a failed save could not cut the file back: " +
                                                  SystemError::from_errno(EIO).text()});
}

}  // namespace
}  // namespace osmirapdf::desktop
