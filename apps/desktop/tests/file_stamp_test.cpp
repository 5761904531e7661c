/*
 * Checks how a file on disk is stamped and how stamps decide whether it has changed. One kind of
 * stamp holds identity, modification time, length and a fingerprint, which is compared with the
 * hash that Python computes. The settle tests feed a series of such stamps to settle_file_look,
 * which carries a pending look from call to call. The session tests at the end cover a smaller
 * stamp of length and milliseconds, checked against the stat command. Tests that need files make
 * them in their own temporary directory.
 */
#include "osmirapdf/desktop/files/file_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <random>
#include <sstream>

#include "osmirapdf/desktop/watch/file_settle.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::desktop {
namespace {

// The fingerprint as Python computes it: its bytes hash with PYTHONHASHSEED=0 is
// SipHash-1-3 with zero keys, fed the same length prefix, head and tail.
constexpr std::string_view kPythonFingerprint = R"(
import sys
for name in sys.argv[1:]:
    data = open(name, 'rb').read()
    n = len(data)
    fed = n.to_bytes(8, 'little') + data[:65536]
    if n > 65536:
        fed += data[max(n - 65536, 65536):]
    print(hash(fed) & (2**64 - 1))
)";

// One fingerprint a file, in one run of Python.
std::vector<std::uint64_t> python_fingerprints(const std::vector<std::filesystem::path>& files) {
  // Python salts the hash of bytes anew in each process unless PYTHONHASHSEED is set, so env fixes
  // it before the interpreter starts.
  std::vector<std::string> argv{"env", "PYTHONHASHSEED=0", testing::python3(), "-c", std::string(kPythonFingerprint)};
  for (const auto& file : files) argv.push_back(file.string());
  const auto result = testing::run_command(argv);
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::uint64_t> fingerprints;
  std::istringstream lines(result.output);
  // Reading stops at the first thing that isn't a number, so the caller has to compare the count
  // with its list of files.
  for (std::uint64_t value = 0; lines >> value;) fingerprints.push_back(value);
  return fingerprints;
}

// The same size and seed give the same bytes in each run, so a failure can be repeated.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Writes one byte in place and puts the modification time back.
void poke_keeping_time(const std::filesystem::path& file, std::uint64_t offset) {
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  char byte = 0;
  ASSERT_EQ(::pread(fd, &byte, 1, static_cast<off_t>(offset)), 1);
  // The XOR is sure to change the byte, and doing it a second time at the same offset brings the
  // old value back.
  byte = static_cast<char>(byte ^ 0x5a);
  ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(offset)), 1);
  // The write moved the modification time, so it is put back afterwards. Identity and length are
  // untouched by a write in place, which leaves the fingerprint as the only part of the stamp that
  // can differ.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

TEST(FileStampTest, EmptyFileHashesEightZeroBytes) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "empty", "");
  const StampResult stamp = take_file_stamp(dir.path() / "empty");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->len, 0u);
  EXPECT_EQ(stamp->fingerprint, 13646096770106105413ull);
  EXPECT_TRUE(stamp->modified);
  EXPECT_TRUE(stamp->identity);
}

TEST(FileStampTest, FingerprintMatchesPythonAtTheSpanEdgesAndOnCorpusFiles) {
  testing::TempDir dir;
  std::vector<std::filesystem::path> files;
  // The sizes sit around the 65536-byte head. At 65536 there is no tail; at 65537 the tail is one
  // byte; at 100000 it is the remaining 34464, not a full span that would overlap the head; at
  // 131072 head and tail just cover the file; at 1048576 a middle part is left out.
  for (const std::size_t size : {0u, 1u, 65'536u, 65'537u, 100'000u, 131'071u, 131'072u, 1'048'576u}) {
    files.push_back(dir.path() / ("size-" + std::to_string(size)));
    testing::write_file(files.back(), random_bytes(size, static_cast<unsigned>(size)));
  }
  const auto corpus = testing::corpus_files();
  files.insert(files.end(), corpus.begin(), corpus.end());
  const auto expected = python_fingerprints(files);
  ASSERT_EQ(expected.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const StampResult stamp = take_file_stamp(files[i]);
    ASSERT_TRUE(stamp) << files[i];
    EXPECT_EQ(stamp->len, std::filesystem::file_size(files[i])) << files[i];
    EXPECT_EQ(stamp->fingerprint, expected[i]) << files[i];
  }
}

TEST(FileStampTest, OnlyTheHeadAndTailAreFingerprinted) {
  testing::TempDir dir;
  const auto file = dir.path() / "big";
  testing::write_file(file, random_bytes(1'048'576, 7));
  const StampResult original = take_file_stamp(file);
  ASSERT_TRUE(original);

  // The head ends at byte 65535 and the tail begins at 1048576 - 65536 = 983040, so a change at
  // 524288 goes unseen when the time is kept.
  poke_keeping_time(file, 524'288);
  EXPECT_TRUE(same_stamp(original, take_file_stamp(file)));
  // The last byte of the head counts. The next poke at the same offset restores it, and the stamps
  // match again.
  poke_keeping_time(file, 65'535);
  EXPECT_FALSE(same_stamp(original, take_file_stamp(file)));
  poke_keeping_time(file, 65'535);
  EXPECT_TRUE(same_stamp(original, take_file_stamp(file)));
  // The first byte of the tail counts too.
  poke_keeping_time(file, 1'048'576 - 65'536);
  EXPECT_FALSE(same_stamp(original, take_file_stamp(file)));
}

TEST(FileStampTest, AFileRenamedOverWithTheSameContentHasChanged) {
  testing::TempDir dir;
  const auto file = dir.path() / "doc.pdf";
  testing::write_file(file, "%PDF-1.7 same bytes");
  const StampResult stored = take_file_stamp(file);
  EXPECT_TRUE(check_file_unchanged(stored, file));

  const auto copy = dir.path() / "copy.pdf";
  // cp -p keeps the modification time, and length and content are equal, so after the rename only
  // the file's identity gives the replacement away.
  ASSERT_EQ(testing::run_command({"cp", "-p", file.string(), copy.string()}).exit_code, 0);
  std::filesystem::rename(copy, file);
  const auto checked = check_file_unchanged(stored, file);
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().is_changed());
  EXPECT_EQ(checked.error().text(), "another app changed the file while it saved");
}

TEST(FileStampTest, FailuresMatchOnlyFailures) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "a", "a");
  const StampResult good = take_file_stamp(dir.path() / "a");
  const StampResult failed = take_file_stamp(dir.path() / "missing");
  ASSERT_TRUE(good);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), IoKind::not_found);
  // A file that was missing and still is has not changed, so a failure matches the same failure. A
  // failure against a good stamp is a change in either direction.
  EXPECT_TRUE(same_stamp(failed, failed));
  EXPECT_FALSE(same_stamp(failed, good));
  EXPECT_FALSE(same_stamp(good, failed));
  EXPECT_TRUE(same_stamp(good, good));
  EXPECT_TRUE(check_file_unchanged(failed, dir.path() / "missing"));
  EXPECT_FALSE(check_file_unchanged(failed, dir.path() / "a"));
}

TEST(FileStampTest, AFifoOrDeviceIsRefusedWithoutBlocking) {
  testing::TempDir dir;
  const auto fifo = dir.path() / "named.pdf";
  // Opening a FIFO to read normally blocks until a writer comes, and /dev/zero never ends, so both
  // must be refused before any reading. The FIFO's name ends in .pdf, so it is the type of file
  // that is judged, not the name.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& path : {fifo, std::filesystem::path("/dev/zero")}) {
    const StampResult stamp = take_file_stamp(path);
    ASSERT_FALSE(stamp) << path;
    EXPECT_EQ(stamp.error().kind(), IoKind::invalid_input) << path;
  }
}

// Stamps that differ in one field each.
FileStamp stamp_a() { return FileStamp{FileIdentity{1, 2}, FileTime{10, 0}, 100, 0xa}; }
// Against stamp_a this one has another time and fingerprint but the same identity and length;
// stamp_c differs in the file number, time, length and fingerprint.
FileStamp stamp_b() { return FileStamp{FileIdentity{1, 2}, FileTime{11, 0}, 100, 0xb}; }
FileStamp stamp_c() { return FileStamp{FileIdentity{1, 3}, FileTime{12, 0}, 120, 0xc}; }

TEST(FileSettleTest, TwoAgreeingLooksReportAndTheKnownStateCancels) {
  using Look = std::optional<FileStamp>;
  using look_step::Report;
  using look_step::Unchanged;
  using look_step::Wait;
  const Report changed_b{FileObservation{stamp_b()}};
  const Report changed_c{FileObservation{stamp_c()}};
  const Report unreadable{FileObservation{std::nullopt}};
  struct Case {
    const char* name;
    std::vector<Look> looks;
    std::vector<LookStep> steps;
  };
  // The known state is A. A differing look is only held, and reported when the next one agrees
  // with it, so B, C, C reports C and never B. Seeing A drops the held look, which is why the last
  // B in B, A, B waits again. A file that can't be read counts as a state like the others and also
  // needs two looks.
  const std::vector<Case> cases = {
      {"B, B", {stamp_b(), stamp_b()}, {Wait{}, changed_b}},
      {"B, C, C", {stamp_b(), stamp_c(), stamp_c()}, {Wait{}, Wait{}, changed_c}},
      {"B, A, B", {stamp_b(), stamp_a(), stamp_b()}, {Wait{}, Unchanged{}, Wait{}}},
      {"none, none", {std::nullopt, std::nullopt}, {Wait{}, unreadable}},
      {"none, B, B", {std::nullopt, stamp_b(), stamp_b()}, {Wait{}, Wait{}, changed_b}},
      {"B, none", {stamp_b(), std::nullopt}, {Wait{}, Wait{}}},
      {"A", {stamp_a()}, {Unchanged{}}},
  };
  for (const Case& c : cases) {
    // The pending look lives through one case and starts empty for the next.
    PendingLook pending;
    std::vector<LookStep> steps;
    for (const Look& look : c.looks) steps.push_back(settle_file_look(pending, stamp_a(), look));
    EXPECT_EQ(steps, c.steps) << c.name;
  }
}

TEST(FileSettleTest, AnIdentityOnlyOneSideHasIsAChange) {
  FileStamp without = stamp_a();
  // The other fields stay equal to the known stamp, so the missing identity alone has to count as
  // the change.
  without.identity.reset();
  PendingLook pending;
  EXPECT_EQ(settle_file_look(pending, stamp_a(), without), LookStep(look_step::Wait{}));
  EXPECT_EQ(settle_file_look(pending, stamp_a(), without),
            LookStep(look_step::Report{FileObservation{without}}));
}

}  // namespace
}  // namespace osmirapdf::desktop

namespace osmirapdf::desktop {
namespace {

TEST(SessionStampTest, MatchesStatAndDropsTimesItCannotCount) {
  testing::TempDir dir;
  const auto file = dir.path() / "a.pdf";
  testing::write_file(file, "twelve bytes");
  struct Case {
    std::string touch;  // touch -d
    std::optional<std::uint64_t> mtime;
  };
  // Milliseconds are truncated, not rounded: 1700000000.123456789 gives 1700000000123. Half a
  // second before 1970 can't be held in an unsigned count, so the stamp keeps its length and has
  // no time.
  const Case cases[] = {
      {"@1700000000.123456789", 1'700'000'000'123u},
      {"@0", 0u},
      {"1969-12-31 23:59:59.5 UTC", std::nullopt},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(testing::run_command({"touch", "-d", c.touch, file.string()}).exit_code, 0);
    const auto stamp = file_stamp(file);
    ASSERT_TRUE(stamp) << c.touch;
    EXPECT_EQ(stamp->len, 12u);
    EXPECT_EQ(stamp->mtime, c.mtime) << c.touch;
  }
  // A time of nanoseconds: the same as stat's own milliseconds, truncated.
  ASSERT_EQ(testing::run_command({"touch", file.string()}).exit_code, 0);
  // stat prints the size, a space and the seconds with three decimals, so taking out the dot turns
  // 1700000000.123 into the millisecond count 1700000000123.
  const auto shown = testing::run_command({"stat", "-c", "%s %.3Y", file.string()});
  std::string seconds = shown.output.substr(shown.output.find(' ') + 1);
  std::erase(seconds, '.');
  std::erase(seconds, '\n');
  const auto stamp = file_stamp(file);
  ASSERT_TRUE(stamp && stamp->mtime);
  EXPECT_EQ(shown.output.substr(0, shown.output.find(' ')), "12");
  EXPECT_EQ(std::to_string(*stamp->mtime), seconds);

  const auto missing = file_stamp(dir.path() / "gone.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), SystemError::from_errno(ENOENT));
}

TEST(SessionStampTest, MillisecondsOfTheEdges) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(epoch_milliseconds(0, 999'999'999), 999u);
  // This is one nanosecond before 1970, and any negative second is refused, even when the
  // nanoseconds nearly make up for it.
  EXPECT_EQ(epoch_milliseconds(-1, 999'999'999), std::nullopt);
  // Nanoseconds have to lie between 0 and 999999999; a full second's worth is refused, not carried
  // over.
  EXPECT_EQ(epoch_milliseconds(1, 1'000'000'000), std::nullopt);
  EXPECT_EQ(epoch_milliseconds(1, -1), std::nullopt);
  EXPECT_EQ(epoch_milliseconds(kMax, 0), std::nullopt);
  // 18446744073709551 seconds and 615 milliseconds make exactly 2^64 - 1, the last count that
  // fits. One millisecond more has no result, where unsigned arithmetic would wrap round to 0.
  EXPECT_EQ(epoch_milliseconds(18'446'744'073'709'551, 615'000'000), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(epoch_milliseconds(18'446'744'073'709'551, 616'000'000), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::desktop
