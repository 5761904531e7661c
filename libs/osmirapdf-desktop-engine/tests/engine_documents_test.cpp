// Opening, unlocking, describing and closing documents through the real engine
// program over pipes, its file bytes served range by range, on the corpus and on
// variants qpdf makes of it, against what qpdf and pdfinfo report.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/services/services.hpp"
#include "osmirapdf/engine/session/worker_document.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/pdfinfo.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "support/engine_process.hpp"
#include "support/event_log.hpp"

namespace osmirapdf::engine {
namespace {

namespace fs = std::filesystem;
namespace event = protocol::event;
namespace request = protocol::request;
using Kind = protocol::ErrorKind;
using testing::EngineProcess;
using testing::kind_of_failure_named;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;

// Each test gets its own fixture and so its own engine process, which is why every test can number
// its documents from 1 again.
class EngineDocumentsTest : public ::testing::Test {
 protected:
  // The handshake is done before a test body runs, so the first event a test reads belongs to a
  // request of its own.
  void SetUp() override { engine.handshake(); }

  // Serves the file under `doc` and opens it: the answer, whatever it is.
  protocol::EngineEvent open(protocol::DocId doc, const fs::path& file) {
    // The file is registered before the request goes out, because the engine asks for bytes while
    // it opens. A document that was never registered has its reads refused, which
    // FailingReadsFailTheOpenWithTheSourceCode relies on.
    engine.serve_file(doc, file.string());
    // Tests that compare the whole answer find the id used here as next_req - 1, so nothing may
    // take another id between the open and that comparison.
    const auto req = next_req++;
    engine.send(request::Open{req, doc, fs::file_size(file)});
    return answer();
  }
  protocol::EngineEvent answer() {
    auto event = engine.next_event();
    EXPECT_TRUE(event.has_value()) << "no answer";
    // With no event the failure is already recorded above. The Heartbeat only gives the callers
    // something to hold: it matches none of the answers they look for, so their own checks fail
    // instead of reading an empty optional.
    return event ? std::move(*event) : protocol::EngineEvent{event::Heartbeat{}};
  }
  // Fits only requests that get exactly one answer. Close gets none, so it goes through
  // engine.send; asking it would take the next request's answer or wait for nothing.
  protocol::EngineEvent ask(const protocol::EngineRequest& message) {
    engine.send(message);
    return answer();
  }

  // What every opened file must show: the page count and page sizes of the tools, and
  // ranges asked in whole chunks.
  void check_against_tools(protocol::DocId doc, const fs::path& file,
                           const std::string& password = "") {
    SCOPED_TRACE(file.filename().string());
    const int pages = osmirapdf::testing::qpdf_page_count(file, password);
    // A negative count would turn into a huge number in the cast to size_t below. The ASSERT lines
    // here leave this helper only; the calling test goes on.
    ASSERT_GE(pages, 0);
    const auto described = ask(request::DescribePages{next_req++, doc});
    const auto* info = std::get_if<event::PageInfo>(&described);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->sizes.size(), static_cast<std::size_t>(pages));
    // Sizes and ids are parallel lists, read with the same index in the loop.
    ASSERT_EQ(info->ids.size(), info->sizes.size());
    const auto tool = osmirapdf::testing::pdfinfo_pages(file, info->sizes.size(), password);
    ASSERT_EQ(tool.size(), info->sizes.size());
    for (std::size_t i = 0; i < info->sizes.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      // The tool numbers its pages from 1 while the engine's lists start at 0, so index 0 is
      // compared with page 1.
      const auto& page = tool.at(static_cast<int>(i + 1));
      const auto shown = osmirapdf::testing::shown_size(page);
      EXPECT_EQ(info->sizes[i].rotate, page.rotation);
      // Two decimals per coordinate as printed.
      EXPECT_NEAR(info->sizes[i].width, shown.width, 0.0101);
      // A side is the difference of two coordinates, each off by at most 0.005 after rounding to
      // two decimals, so together by 0.01. The last 0.0001 leaves room for single precision.
      EXPECT_NEAR(info->sizes[i].height, shown.height, 0.0101);
      EXPECT_FALSE(info->ids[i].empty());
    }
    const auto size = fs::file_size(file);
    // The list covers the whole life of the process, with the ranges of earlier documents still in
    // it, hence the filter on the id.
    for (const auto& range : engine.ranges_asked()) {
      if (range.doc != doc) continue;
      EXPECT_EQ(range.offset % kRemoteChunkSize, 0u);
      // Only the range at the end of the file may be shorter than a chunk. With chunks of 4 bytes
      // and a file of 10, the ranges allowed are 0 to 4, 4 to 8, and 8 to 10 with a length of 2.
      EXPECT_EQ(range.len, std::min<std::uint64_t>(kRemoteChunkSize, size - range.offset));
    }
  }

  EngineProcess engine;
  // An id can be used again once its request was answered: the encryption test sends 50 to 54 for
  // each of its files.
  protocol::ReqId next_req = 1;
};

TEST_F(EngineDocumentsTest, CorpusFilesAndTheirVariantsOpenAsTheToolsReadThem) {
  protocol::DocId doc = 1;
  const auto files = corpus_files();
  for (std::size_t n = 0; n < files.size(); ++n) {
    std::vector<fs::path> variants{files[n]};
    // The rewritten forms of a few files: object streams and linearized (the copies
    // the reader's corpus suite reads too).
    if (n % 8 == 0) {
      for (const char* option : {"--object-streams=generate", "--linearize"}) {
        const auto made = osmirapdf::testing::qpdf_copy(files[n], {"--static-id", option});
        // A file qpdf cannot rewrite just loses that variant; the file itself is still tested.
        if (osmirapdf::testing::qpdf_succeeded(made.made) && !made.path.empty())
          variants.push_back(made.path);
      }
    }
    for (const auto& file : variants) {
      const auto opened = open(doc, file);
      const auto* answer = std::get_if<event::Opened>(&opened);
      ASSERT_NE(answer, nullptr) << file;
      EXPECT_EQ(answer->page_count, osmirapdf::testing::qpdf_page_count(file)) << file;
      // This also holds the corpus to files that open without a password: one that needs it would
      // fail here.
      EXPECT_FALSE(answer->encrypted || answer->needs_password) << file;
      check_against_tools(doc, file);
      // Sent after the checks, which need the document open. Nothing comes back, so the next event
      // read belongs to the next open.
      engine.send(request::Close{doc});
      ++doc;
    }
  }
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineDocumentsTest, EncryptedFilesWaitForTheirPasswordAndStayLockedWhenItIsWrong) {
  TempDir dir;
  const fs::path source = osmirapdf::testing::corpus_file("README.pdf");
  // One entry for each key length: 256, 128 and 40 bits. In qpdf's arguments "u" is the user
  // password and "o" the owner password, and "--" ends the encryption options. qpdf wants
  // --allow-weak-crypto before it writes the 40-bit form.
  const std::vector<std::vector<std::string>> encryptions = {
      {"--encrypt", "u", "o", "256", "--"},
      {"--encrypt", "u", "o", "128", "--use-aes=y", "--"},
      {"--allow-weak-crypto", "--encrypt", "u", "o", "40", "--"},
  };
  protocol::DocId doc = 1;
  for (const auto& encryption : encryptions) {
    const fs::path file = dir.path() / (std::to_string(doc) + ".pdf");
    std::vector<std::string> argv{"qpdf"};
    argv.insert(argv.end(), encryption.begin(), encryption.end());
    argv.insert(argv.end(), {source.string(), file.string()});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(run_command(argv)));
    // The argument before the closing "--" names the case in a failure: "256", "--use-aes=y" or
    // "40".
    SCOPED_TRACE(encryption[encryption.size() - 2]);

    const auto opened = open(doc, file);
    // A locked document does open, but with 0 pages and with both encrypted and needs_password
    // set; the real count comes with Unlocked.
    EXPECT_EQ(opened, (protocol::EngineEvent{event::Opened{next_req - 1, doc, 0, true, true, false}}));
    // Describing a locked document is answered with NeedsPassword and not with an Error, and the
    // document stays open for the unlock attempts that follow.
    EXPECT_EQ(ask(request::DescribePages{50, doc}),
              (protocol::EngineEvent{event::NeedsPassword{50, doc}}));
    EXPECT_EQ(ask(request::Unlock{51, doc, syntax::SecretBytes("wrong")}),
              (protocol::EngineEvent{event::Error{51, Kind::WrongPassword, "wrong-password"}}));
    EXPECT_EQ(ask(request::Unlock{52, doc, syntax::SecretBytes("")}),
              (protocol::EngineEvent{event::Error{52, Kind::WrongPassword, "wrong-password"}}));
    const auto pages = static_cast<std::uint32_t>(osmirapdf::testing::qpdf_page_count(file, "u"));
    // This comes after the failed attempts on purpose: it shows that a wrong password neither
    // closes the document nor blocks the right one.
    const auto unlocked = ask(request::Unlock{53, doc, syntax::SecretBytes("u")});
    const auto* answer = std::get_if<event::Unlocked>(&unlocked);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->page_count, pages);
    // Unlocking an open document answers the same again, whatever the password.
    EXPECT_EQ(ask(request::Unlock{54, doc, syntax::SecretBytes("anything")}),
              (protocol::EngineEvent{event::Unlocked{54, doc, pages, answer->repaired}}));
    // Has to follow the unlock, since DescribePages on a locked document brings no PageInfo. The
    // password given here is for qpdf and pdfinfo only.
    check_against_tools(doc, file, "u");
    ++doc;
  }
  // Closing forgets the document and answers nothing, however often it is closed.
  engine.send(request::Close{1});
  engine.send(request::Close{1});
  engine.send(request::Close{99});
  // That the very next event is the answer to request 60 shows that none of the three closes above
  // sent anything.
  EXPECT_EQ(ask(request::DescribePages{60, 1}),
            (protocol::EngineEvent{event::Error{60, Kind::UnknownDocument, "no such document"}}));
  EXPECT_EQ(ask(request::Unlock{61, 1, syntax::SecretBytes("u")}),
            (protocol::EngineEvent{event::Error{61, Kind::UnknownDocument, "no such document"}}));
  EXPECT_TRUE(engine.wait().lines.empty());
}

// A small document; `broken_xref` points its table's entries off by a few bytes,
// which the reader repairs.
std::string fixture_pdf(bool broken_xref) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.3 841.9] /Rotate 90 >>");
  // Written after the objects, whose offsets it lists. /Size is the highest object number plus
  // one, here 3 + 1.
  pdf.table("/Size 4 /Root 1 0 R");
  std::string bytes = pdf.bytes();
  if (broken_xref) {
    // A table entry holds its offset as ten digits, so object 3 is found by that text. If it
    // starts at 120, "0000000120" becomes "0000000125". The length stays the same, so nothing else
    // in the file moves. Were the text absent, replace would throw.
    const auto at = bytes.find(osmirapdf::testing::PdfFixture::pad(pdf.offset_of(3), 10));
    bytes.replace(at, 10, osmirapdf::testing::PdfFixture::pad(pdf.offset_of(3) + 5, 10));
  }
  return bytes;
}

TEST_F(EngineDocumentsTest, PagesAreAnsweredInSinglePrecisionAndRepairsAreNoted) {
  TempDir dir;
  for (const bool broken : {false, true}) {
    const fs::path file = dir.path() / (broken ? "broken.pdf" : "clean.pdf");
    write_file(file, fixture_pdf(broken));
    const protocol::DocId doc = broken ? 2 : 1;
    const auto opened = open(doc, file);
    // The last field is the repaired flag: false for the clean file and true for the one with the
    // wrong offset, while both show their one page.
    EXPECT_EQ(opened,
              (protocol::EngineEvent{event::Opened{next_req - 1, doc, 1, false, false, broken}}));
    const auto described = ask(request::DescribePages{20, doc});
    const auto* info = std::get_if<event::PageInfo>(&described);
    ASSERT_NE(info, nullptr);
    // Turned a quarter: the width is the box's height, each the nearest float.
    EXPECT_EQ(info->sizes, (std::vector<records::PageDimensions>{{841.9f, 595.3f, 90}}));
    // Comparing the list with its own first entry asks for exactly one id without fixing what it
    // is.
    EXPECT_EQ(info->ids, (std::vector<std::string>{info->ids.at(0)}));
    // A repaired file answers its queries too.
    EXPECT_EQ(ask(request::Query{21, doc, protocol::query::Outline{}}),
              (protocol::EngineEvent{event::Answer{21, doc, "[]"}}));
  }
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineDocumentsTest, FailingReadsFailTheOpenWithTheSourceCode) {
  TempDir dir;
  const fs::path file = dir.path() / "clean.pdf";
  write_file(file, fixture_pdf(false));
  const auto size = fs::file_size(file);
  // Refused by the desktop program.
  engine.send(request::Open{1, 1, size});
  EXPECT_EQ(answer(), (protocol::EngineEvent{event::Error{1, Kind::Io, "source"}}));
  // One byte short.
  engine.serve_file(2, file.string());
  // The hook answers the range itself, with one byte fewer than asked, so the reply arrives but
  // does not fill the request.
  engine.hook_ranges([&](const event::ReadRange& range) {
    engine.send(request::RangeData{range.req, range.offset},
                read_file(file).substr(range.offset, range.len - 1));
    return true;
  });
  engine.send(request::Open{2, 2, size});
  EXPECT_EQ(answer(), (protocol::EngineEvent{event::Error{2, Kind::Io, "source"}}));
  // The hook refers to locals of this test, while the engine belongs to the fixture and outlives
  // them.
  engine.hook_ranges(nullptr);
  // An empty file asks nothing and fails with the reader's own code.
  const auto asked = engine.ranges_asked().size();
  const auto empty = ask(request::Open{3, 3, 0});
  const auto* failed = std::get_if<event::Error>(&empty);
  ASSERT_NE(failed, nullptr);
  // The exact code is left open; the kind only has to be the one that belongs to the code in the
  // message.
  EXPECT_EQ(failed->kind, kind_of_failure_named(failed->message));
  EXPECT_NE(failed->message, "source");
  EXPECT_EQ(engine.ranges_asked().size(), asked);
  const auto exit = engine.wait();
  // The answers say only "source"; the cause stands in the lines the process leaves behind. The
  // small file is asked for in one range, so for 400 bytes the second line would read "asked for
  // 400 bytes at 0, got 399".
  EXPECT_TRUE(exit.has("document 1: bytes at 0 failed: out of the file")) << exit;
  EXPECT_TRUE(exit.has(fmt::format("document 2: asked for {} bytes at 0, got {}", size, size - 1)))
      << exit;
}

TEST_F(EngineDocumentsTest, AFailedOpenDropsTheDocumentThatHadItsId) {
  TempDir dir;
  const fs::path file = dir.path() / "clean.pdf";
  write_file(file, fixture_pdf(false));
  ASSERT_TRUE(std::holds_alternative<event::Opened>(open(1, file)));
  // A size of 0 makes this open fail without a read, under the id of the document opened just
  // before.
  const auto failed = ask(request::Open{10, 1, 0});
  ASSERT_TRUE(std::holds_alternative<event::Error>(failed));
  // The earlier document does not come back when the new open fails: the id is unknown afterwards.
  EXPECT_EQ(ask(request::DescribePages{11, 1}),
            (protocol::EngineEvent{event::Error{11, Kind::UnknownDocument, "no such document"}}));
}

TEST_F(EngineDocumentsTest, DamagedCorpusCopiesOpenRepairedOrFailWithTheirCode) {
  TempDir dir;
  const auto files = corpus_files();
  protocol::DocId doc = 1;
  for (std::size_t n = 0; n < files.size(); n += 4) {
    const std::string bytes = read_file(files[n]);
    std::string damaged = bytes;
    // Changes single bytes from a third of the way in, a seventh of the size apart: in 2100 bytes
    // those at 700, 1000, 1300, 1600 and 1900. The xor is with a nonzero value, so each byte
    // touched really changes.
    for (std::size_t at = damaged.size() / 3; at < damaged.size(); at += damaged.size() / 7)
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
    // The flipped copy keeps its full length, which is how the size check below tells it from the
    // half.
    for (const std::string& copy : {bytes.substr(0, bytes.size() / 2), damaged}) {
      SCOPED_TRACE(files[n].filename().string() + " " + std::to_string(copy.size()));
      const fs::path file = dir.path() / (std::to_string(doc) + ".pdf");
      write_file(file, copy);
      const auto opened = open(doc, file);
      if (const auto* answer = std::get_if<event::Opened>(&opened)) {
        // Without its end the cross-reference data is rebuilt; flipped bytes may lie
        // in data the open does not read.
        if (copy.size() < bytes.size()) {
          EXPECT_TRUE(answer->repaired);
        }
      } else {
        const auto* failed = std::get_if<event::Error>(&opened);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->kind, kind_of_failure_named(failed->message));
      }
      ++doc;
    }
  }
}

// The pages the library finds reading the bytes itself, held whole: none when it
// cannot open them.
std::optional<std::uint32_t> pages_read_whole(const std::string& bytes) {
  auto opened = open_document(osmirapdf::testing::memory_source(bytes), cos::OpenOptions{}, document_services());
  if (!opened) return std::nullopt;
  const auto pages = opened->page_count();
  // A document that opens but whose page count cannot be read gives none, just like one that does
  // not open.
  return pages ? std::optional<std::uint32_t>(*pages) : std::nullopt;
}

// The pages mutool lists, repairing as it reads: none when it lists none.
std::optional<std::uint32_t> mutool_pages(const fs::path& file) {
  const auto listed = osmirapdf::testing::cached_command({"mutool", "pages", file.string()});
  std::uint32_t pages = 0;
  // Counts the page entries in the text mutool prints. The space in the pattern keeps longer tag
  // names that begin with "page" from being counted.
  for (std::size_t at = listed.output.find("<page "); at != std::string::npos;
       at = listed.output.find("<page ", at + 1))
    ++pages;
  return pages > 0 ? std::optional<std::uint32_t>(pages) : std::nullopt;
}

struct DamagedCopy {
  // More than a label for failures: the test below compares it with "bytes flipped" to choose its
  // checks, so the two texts must stay equal.
  std::string how;
  std::string bytes;
};

// Offsets shifted, the tail cut off, and bytes flipped here and there.
std::vector<DamagedCopy> damaged_copies(const std::string& bytes) {
  std::string shifted = bytes;
  // The added line is a PDF comment of 34 bytes, so the content stays the same while all that
  // follows moves: an object at 1000 now lies at 1034, but the file still says 1000. Without a
  // newline in the bytes, npos + 1 is 0 and the line goes to the front.
  shifted.insert(bytes.find('\n') + 1, "% bytes inserted after the header\n");
  std::string flipped = bytes;
  for (std::size_t at = flipped.size() / 3; at < flipped.size(); at += flipped.size() / 7)
    flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
  // The cut drops a tenth of the size in whole numbers, so 1005 bytes keep 905. It is taken from
  // the untouched bytes, not from the changed copies.
  return {{"shifted", std::move(shifted)},
          {"tail cut", bytes.substr(0, bytes.size() - bytes.size() / 10)},
          {"bytes flipped", std::move(flipped)}};
}

// The engine reads its files in blocks lent to the reader; a damaged file with object
// streams opens with the pages the library finds holding the bytes whole, and those of
// mutool wherever the damage spared the page tree.
TEST_F(EngineDocumentsTest, DamagedCorpusCopiesWithObjectStreamsOpenWithThePagesOfTheirBytes) {
  TempDir dir;
  const auto files = corpus_files();
  protocol::DocId doc = 1;
  const std::size_t count = std::min<std::size_t>(10, files.size());
  for (std::size_t n = 0; n < count; ++n) {
    // Spreads the picks over the corpus: of 25 files, the ten turns take 0, 2, 5 and so on up to
    // 22. With ten files or fewer each is taken once, and with none the loop does not run, so
    // count is never 0 here.
    const fs::path& original = files[n * files.size() / count];
    const auto made = osmirapdf::testing::qpdf_copy(original, {"--static-id", "--object-streams=generate"});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made.made) && !made.path.empty()) << original;
    const std::string bytes = read_file(made.path);
    // Makes sure the rewritten file really has an object stream; without one the damage would not
    // test what this case is about.
    ASSERT_NE(bytes.find("/ObjStm"), std::string::npos) << original;
    const auto intact = pages_read_whole(bytes);
    ASSERT_TRUE(intact.has_value()) << original;
    for (const DamagedCopy& copy : damaged_copies(bytes)) {
      SCOPED_TRACE(original.filename().string() + ", " + copy.how);
      const fs::path file = osmirapdf::testing::kept_file(copy.bytes, "damaged.pdf");
      ASSERT_FALSE(file.empty());
      const auto whole = pages_read_whole(copy.bytes);
      const auto opened = open(doc, file);
      if (const auto* answer = std::get_if<event::Opened>(&opened)) {
        // The engine and the library must agree on the same damaged bytes, in failing as well: if
        // only one of them opens the file, this line or the one in the else branch reports it.
        EXPECT_EQ(std::optional<std::uint32_t>(answer->page_count), whole);
        engine.send(request::Close{doc});
      } else {
        EXPECT_FALSE(whole.has_value()) << testing::answer_text(opened);
      }
      // Neither the shift nor the cut reaches a page.
      if (copy.how != "bytes flipped") {
        // For flipped bytes the page count may differ from the intact file's, so there only the
        // agreement checked above counts.
        EXPECT_EQ(whole, intact);
        EXPECT_EQ(mutool_pages(file), intact);
      }
      ++doc;
    }
  }
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineDocumentsTest, TheMainProcessGoingEndsAWaitingRead) {
  engine.send(request::Open{1, 1, 1000});
  for (;;) {
    // Frames are read raw here, so the range request reaches the test and stays unanswered. Other
    // frames that come first are passed over.
    auto frame = engine.next_frame();
    ASSERT_TRUE(frame.has_value());
    if (std::holds_alternative<event::ReadRange>(frame->message)) break;
  }
  // Called only once the range request was seen, so the engine is known to be waiting for bytes
  // when its peer goes. It must then end by itself with exit code 0.
  const auto exit = engine.wait();
  EXPECT_TRUE(exit.has("document 1: bytes at 0 failed: the main process is gone")) << exit;
  EXPECT_TRUE(exit.exited(0)) << exit;
}

TEST_F(EngineDocumentsTest, AJobCancelledBehindAWaitingOpenGetsOnlyCancelled) {
  TempDir dir;
  const fs::path file = dir.path() / "clean.pdf";
  write_file(file, fixture_pdf(false));
  engine.serve_file(1, file.string());
  engine.send(request::Open{1, 1, fs::file_size(file)});
  // Sent while the open still lacks its bytes, so this job has to wait behind it.
  engine.send(request::DescribePages{2, 1});
  std::optional<event::ReadRange> held;
  int heartbeats = 0;
  bool cancelled = false;
  // Held back until the cancel was answered and two heartbeats came meanwhile.
  while (!held || !cancelled || heartbeats < 2) {
    auto frame = engine.next_frame();
    ASSERT_TRUE(frame.has_value());
    auto& message = frame->message;
    if (auto* range = std::get_if<event::ReadRange>(&message)) {
      // Kept as a copy, because the frame ends with this turn of the loop and the request id is
      // needed for the late reply.
      held = *range;
      engine.send(request::Cancel{2});
    } else if (std::holds_alternative<event::Heartbeat>(message)) {
      // Only heartbeats after the range request count; they show that the engine keeps beating
      // while the open waits.
      heartbeats += held ? 1 : 0;
    } else {
      // With the bytes held back the open cannot finish, so the only other message allowed is the
      // one that ends request 2.
      ASSERT_EQ(message, (protocol::EngineEvent{event::Error{2, Kind::Cancelled, "cancelled"}}));
      cancelled = true;
    }
  }
  // One reply from offset 0 is enough, as the small file fits in a single range.
  engine.send(request::RangeData{held->req, 0}, read_file(file));
  // The next answer is the open's own, so the cancelled request got no second one, and the
  // document is usable afterwards.
  EXPECT_TRUE(std::holds_alternative<event::Opened>(answer()));
  EXPECT_TRUE(std::holds_alternative<event::PageInfo>(ask(request::DescribePages{3, 1})));
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST(HelloLimitsTest, DefaultsAndSaturatedValues) {
  EXPECT_EQ(reader_limits({}), cos::Limits{});
  EXPECT_EQ(render_limits({}), render::RenderLimits{});
  protocol::HelloLimits hello;
  // Too big for 32 bits, so it must stop at 4294967295. A plain narrowing cast would give
  // 705032704 instead, a much lower limit that looks valid.
  hello.max_object_number = 5'000'000'000u;
  hello.max_render_side = 5'000'000'000u;
  // Zero is a value like any other here: it is passed on as 0 and not replaced by the default.
  hello.max_render_pixels = 0;
  hello.max_warnings = 7;
  const cos::Limits limits = reader_limits(hello);
  EXPECT_EQ(limits.max_object_number, 4'294'967'295u);
  EXPECT_EQ(limits.max_warnings, 7u);
  // max_input_bytes was not set in hello, so its default of 1 GiB is expected next to the two
  // values that were.
  EXPECT_EQ(render_limits(hello),
            (render::RenderLimits{.max_render_pixels = 0,
                                  .max_input_bytes = 1'073'741'824,
                                  .max_render_side = 4'294'967'295u}));
}

}  // namespace
}  // namespace osmirapdf::engine
