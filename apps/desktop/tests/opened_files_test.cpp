/*
 * Checks OpenedFiles, which numbers opened documents and keeps for each its window, path, length
 * at opening and password. Each test builds its own instance, calls register_file and passes the
 * doc number it gets to reads, lookups, password calls or window moves. Some files are then cut,
 * replaced or rebound on disk, to show that reads stay tied to the file as opened while
 * changed_on_disk also notices a new file under the old path.
 */
#include "osmirapdf/desktop/client/opened_files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <limits>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

// Gives success and refusal one text form, so that a case table can hold either; a success shows
// the byte count, not the content.
std::string refusal_of(const std::expected<syntax::Bytes, SystemError>& read) {
  return read ? std::string("read ") + std::to_string(read->size()) + " bytes" : read.error().text();
}

std::string secret_text(const std::optional<syntax::SecretBytes>& secret) {
  return secret ? std::string(secret->view()) : std::string("none");
}

TEST(OpenedFilesTest, IdsStartAtOneAndAreNeverReused) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "a.pdf", "aaaa");
  OpenedFiles files;
  const auto first = files.register_file(dir.path() / "a.pdf", "main");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->doc, 1u);
  EXPECT_EQ(first->len, 4u);
  // remove answers whether the number was known, so the second call is false. Number 1 stays
  // retired even when the same path is registered again.
  EXPECT_TRUE(files.remove(1));
  EXPECT_FALSE(files.remove(1));
  const auto second = files.register_file(dir.path() / "a.pdf", "main");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->doc, 2u);
}

TEST(OpenedFilesTest, ReadsAreBoundedByTheLengthWhenOpened) {
  testing::TempDir dir;
  const std::string content(100, 'x');
  testing::write_file(dir.path() / "doc.pdf", content);
  OpenedFiles files;
  const auto doc = files.register_file(dir.path() / "doc.pdf", "main")->doc;
  // Offsets near the top of the range test the bound against wrap-around: kFar - 50 plus 100 comes
  // to 49 in 64 bits, which a plain sum would take for a place inside the 100-byte file.
  constexpr auto kFar = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::string_view window;
    protocol::DocId doc;
    std::uint64_t offset;
    std::uint32_t length;
    std::string outcome;
  };
  // A read that starts inside the file is clipped: offset 90 with length 100 gives 10 bytes. At
  // offset 100 an empty read is allowed, at 101 it is not. The size limit applies to the length
  // asked for, not to the clipped one, so kMaxFileRead + 1 is refused although the file has 100
  // bytes. Another window gets the same answer as an unknown number.
  const std::vector<Case> cases = {
      {"main", doc, 0, 100, "read 100 bytes"},
      {"main", doc, 90, 100, "read 10 bytes"},
      {"main", doc, 100, 0, "read 0 bytes"},
      {"main", doc, 100, 1, "read past the end of the file"},
      {"main", doc, 101, 0, "read past the end of the file"},
      {"main", doc, kFar, 1, "read past the end of the file"},
      {"main", doc, kFar - 50, 100, "read past the end of the file"},
      {"main", doc, 0, kMaxFileRead, "read 100 bytes"},
      {"main", doc, 0, kMaxFileRead + 1, "read too large"},
      {"other", doc, 0, 1, "no such document"},
      {"main", doc + 1, 0, 1, "no such document"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal_of(files.read_range(c.window, c.doc, c.offset, c.length)), c.outcome)
        << c.window << " " << c.doc << " " << c.offset << " " << c.length;
  }
}

TEST(OpenedFilesTest, CorpusReadsEqualWhatDdReads) {
  OpenedFiles files;
  for (const auto& pdf : testing::corpus_files()) {
    const auto registered = files.register_file(pdf, "main");
    ASSERT_TRUE(registered) << pdf;
    const std::uint64_t len = registered->len;
    ASSERT_EQ(len, std::filesystem::file_size(pdf));
    // For a file of 9000 bytes these are 0, 3000 and 8000, and the last read is clipped from 4096
    // to 1000 bytes. A file of 1000 bytes or fewer is read from 0 twice.
    for (const std::uint64_t offset : {std::uint64_t{0}, len / 3, len > 1000 ? len - 1000 : 0}) {
      const auto read = files.read_range("main", registered->doc, offset, 4096);
      ASSERT_TRUE(read) << pdf;
      // bs=1 makes skip and count mean bytes, and dd stops at the end of the file just as
      // read_range clips.
      const auto dd = testing::run_command({"dd", "if=" + pdf.string(), "bs=1", "skip=" + std::to_string(offset),
                                            "count=4096", "status=none"});
      EXPECT_EQ(*read, dd.output) << pdf << " at " << offset;
    }
  }
}

TEST(OpenedFilesTest, ATruncatedFileIsShorterAndAReplacedOneIsReadAsOpened) {
  testing::TempDir dir;
  const auto corpus = testing::corpus_files();
  ASSERT_FALSE(corpus.empty());
  const auto pdf = corpus.front();
  const auto truncated = dir.path() / "truncated.pdf";
  const auto replaced = dir.path() / "replaced.pdf";
  std::filesystem::copy_file(pdf, truncated);
  std::filesystem::copy_file(pdf, replaced);
  const std::string original = testing::read_file(pdf);
  OpenedFiles files;
  const auto cut = files.register_file(truncated, "main");
  const auto moved = files.register_file(replaced, "main");
  ASSERT_TRUE(cut && moved);
  EXPECT_TRUE(files.unchanged_since_open(cut->doc));

  // The file is cut in place, so its last ten bytes are still inside the length kept from opening
  // but no longer exist; the read is refused rather than returned short.
  ASSERT_EQ(testing::run_command({"truncate", "-s", std::to_string(cut->len / 2), truncated.string()}).exit_code, 0);
  EXPECT_EQ(refusal_of(files.read_range("main", cut->doc, cut->len - 10, 10)),
            "the file is shorter than when it was opened");
  EXPECT_FALSE(files.unchanged_since_open(cut->doc));
  EXPECT_EQ(files.changed_on_disk(cut->doc), OpenedFiles::DiskState::changed);

  testing::write_file(dir.path() / "other.pdf", "another file entirely");
  // mv puts another file under the same path. The read below still gives the first file's bytes,
  // so it does not go through the path, whereas changed_on_disk reports the swap.
  ASSERT_EQ(testing::run_command({"mv", (dir.path() / "other.pdf").string(), replaced.string()}).exit_code, 0);
  // min keeps the request within kMaxFileRead, so the cast to 32 bits loses nothing.
  const auto read = files.read_range("main", moved->doc, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(moved->len, kMaxFileRead)));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, original.substr(0, read->size()));
  EXPECT_EQ(files.changed_on_disk(moved->doc), OpenedFiles::DiskState::changed);
  EXPECT_EQ(files.changed_on_disk(99), OpenedFiles::DiskState::unknown_document);
}

TEST(OpenedFilesTest, OnlyRegularFilesRegisterAndAFifoDoesNotBlock) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.pdf").c_str(), 0600), 0);
  OpenedFiles files;
  // A plain open of a fifo without a writer would block the test here. Pipe, folder and device
  // share one error kind; an absent file has its own.
  for (const auto& path : {dir.path() / "pipe.pdf", dir.path(), std::filesystem::path("/dev/null")}) {
    const auto registered = files.register_file(path, "main");
    ASSERT_FALSE(registered) << path;
    EXPECT_EQ(registered.error().kind(), IoKind::invalid_input) << path;
  }
  EXPECT_EQ(files.register_file(dir.path() / "missing.pdf", "main").error().kind(), IoKind::not_found);
}

TEST(OpenedFilesTest, WindowsPathsAndPasswords) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "a.pdf", "aa");
  testing::write_file(dir.path() / "b.pdf", "bbb");
  std::filesystem::create_symlink(dir.path() / "b.pdf", dir.path() / "link.pdf");
  OpenedFiles files;
  const auto a = files.register_file(dir.path() / "a.pdf", "main")->doc;
  const auto b = files.register_file(dir.path() / "link.pdf", "main")->doc;

  EXPECT_EQ(files.name_of(b), "link.pdf");
  EXPECT_EQ(files.path_of(b), dir.path() / "link.pdf");
  EXPECT_EQ(files.name_of(99), "");
  // The document was opened through the link, yet the target's path finds it; its name and path
  // stay as given at opening.
  const auto found = files.find_by_path(dir.path() / "b.pdf");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->doc, b);
  EXPECT_FALSE(files.find_by_path(dir.path() / "missing.pdf"));

  files.keep_password(b, SecretBuffer("first"));
  // The second password replaces the first. Its byte 0xff is not UTF-8: kept_password returns the
  // replacement character in its place, while reopen_list hands out the bytes unchanged.
  files.keep_password(b, SecretBuffer("s\xffl"));
  EXPECT_EQ(secret_text(files.kept_password(b)), "s\xef\xbf\xbdl");
  EXPECT_EQ(secret_text(files.kept_password(a)), "none");
  const auto list = files.reopen_list("main");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].doc, a);
  EXPECT_EQ(list[1].len, 3u);
  EXPECT_EQ(secret_text(list[1].password), "s\xffl");
  files.forget_password(b);
  EXPECT_EQ(secret_text(files.kept_password(b)), "none");

  files.move_to_window(a, "other");
  EXPECT_TRUE(files.belongs_to(a, "other"));
  EXPECT_FALSE(files.belongs_to(a, "main"));
  EXPECT_EQ(files.len_of(b), 3u);
  // Removing the window drops b with it; a was moved to the other window before and remains.
  files.remove_window("main");
  EXPECT_FALSE(files.has_documents("main"));
  EXPECT_TRUE(files.has_documents("other"));
  EXPECT_FALSE(files.len_of(b));
}

TEST(OpenedFilesTest, RebindPointsTheDocumentAtTheSavedFile) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "old.pdf", "old");
  testing::write_file(dir.path() / "new.pdf", "newer");
  OpenedFiles files;
  const auto doc = files.register_file(dir.path() / "old.pdf", "main")->doc;
  // A failed rebind leaves the document at its old path. After a good one the length, the path
  // lookup and the comparison with the disk follow the new file: 5 bytes for "newer", and
  // unchanged.
  EXPECT_FALSE(files.rebind(doc, dir.path() / "missing.pdf"));
  EXPECT_EQ(files.path_of(doc), dir.path() / "old.pdf");
  ASSERT_TRUE(files.rebind(doc, dir.path() / "new.pdf"));
  EXPECT_EQ(files.len_of(doc), 5u);
  EXPECT_EQ(refusal_of(files.read_range("main", doc, 0, 5)), "read 5 bytes");
  EXPECT_EQ(files.find_by_path(dir.path() / "new.pdf")->doc, doc);
  EXPECT_EQ(files.changed_on_disk(doc), OpenedFiles::DiskState::unchanged);
  EXPECT_TRUE(files.rebind(99, dir.path() / "new.pdf"));
}

}  // namespace
}  // namespace osmirapdf::desktop
