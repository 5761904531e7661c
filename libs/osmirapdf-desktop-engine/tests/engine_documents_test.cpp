// Opening, unlocking, describing and closing documents through the real engine
// program over pipes, its file bytes served range by range, on the corpus and on
// variants qpdf makes of it, against what qpdf and pdfinfo report.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "osmirapdf/engine/worker_document.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "support/engine_process.hpp"

namespace osmirapdf::engine {
namespace {

namespace fs = std::filesystem;
namespace event = protocol::event;
namespace request = protocol::request;
using Kind = protocol::ErrorKind;
using testing::EngineProcess;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;

// The page's CropBox size and rotation as pdfinfo prints them.
struct ToolPage {
  double width = 0;
  double height = 0;
  int rotation = 0;
};

std::vector<ToolPage> pdfinfo_pages(const fs::path& file, int pages, const std::string& password) {
  std::vector<std::string> argv{"pdfinfo"};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.insert(argv.end(), {"-f", "1", "-l", std::to_string(pages), "-box", file.string()});
  const auto result = run_command(argv);
  EXPECT_EQ(result.exit_code, 0) << file;
  std::vector<ToolPage> out(static_cast<std::size_t>(pages));
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string page_word, key;
    int page = 0;
    if (!(words >> page_word >> page >> key) || page_word != "Page" || page < 1 || page > pages)
      continue;
    ToolPage& entry = out[static_cast<std::size_t>(page - 1)];
    if (key == "rot:") words >> entry.rotation;
    double x0, y0, x1, y1;
    if (key == "CropBox:" && (words >> x0 >> y0 >> x1 >> y1)) {
      entry.width = x1 - x0;
      entry.height = y1 - y0;
    }
  }
  return out;
}

class EngineDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.handshake(); }

  // Serves the file under `doc` and opens it: the answer, whatever it is.
  protocol::EngineEvent open(protocol::DocId doc, const fs::path& file) {
    engine.serve_file(doc, file.string());
    const auto req = next_req++;
    engine.send(request::Open{req, doc, fs::file_size(file)});
    return answer();
  }
  protocol::EngineEvent answer() {
    auto event = engine.next_event();
    EXPECT_TRUE(event.has_value()) << "no answer";
    return event ? std::move(*event) : protocol::EngineEvent{event::Heartbeat{}};
  }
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
    ASSERT_GE(pages, 0);
    const auto described = ask(request::DescribePages{next_req++, doc});
    const auto* info = std::get_if<event::PageInfo>(&described);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->sizes.size(), static_cast<std::size_t>(pages));
    ASSERT_EQ(info->ids.size(), info->sizes.size());
    const auto tool = pdfinfo_pages(file, pages, password);
    for (std::size_t i = 0; i < tool.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      const bool turned = tool[i].rotation % 180 != 0;
      EXPECT_EQ(info->sizes[i].rotate, tool[i].rotation);
      EXPECT_NEAR(info->sizes[i].width, turned ? tool[i].height : tool[i].width, 0.0101);
      EXPECT_NEAR(info->sizes[i].height, turned ? tool[i].width : tool[i].height, 0.0101);
      EXPECT_FALSE(info->ids[i].empty());
    }
    const auto size = fs::file_size(file);
    for (const auto& range : engine.ranges_asked()) {
      if (range.doc != doc) continue;
      EXPECT_EQ(range.offset % kRemoteChunkSize, 0u);
      EXPECT_EQ(range.len, std::min<std::uint64_t>(kRemoteChunkSize, size - range.offset));
    }
  }

  EngineProcess engine;
  protocol::ReqId next_req = 1;
};

TEST_F(EngineDocumentsTest, CorpusFilesAndTheirVariantsOpenAsTheToolsReadThem) {
  TempDir dir;
  protocol::DocId doc = 1;
  const auto files = corpus_files();
  for (std::size_t n = 0; n < files.size(); ++n) {
    std::vector<fs::path> variants{files[n]};
    // The rewritten forms of a few files: object streams and linearized.
    if (n % 8 == 0) {
      for (const char* option : {"--object-streams=generate", "--linearize"}) {
        const fs::path out = dir.path() / (std::to_string(n) + option + ".pdf");
        if (osmirapdf::testing::qpdf_succeeded(
                run_command({"qpdf", option, files[n].string(), out.string()})))
          variants.push_back(out);
      }
    }
    for (const auto& file : variants) {
      const auto opened = open(doc, file);
      const auto* answer = std::get_if<event::Opened>(&opened);
      ASSERT_NE(answer, nullptr) << file;
      EXPECT_EQ(answer->page_count, osmirapdf::testing::qpdf_page_count(file)) << file;
      EXPECT_FALSE(answer->encrypted || answer->needs_password) << file;
      check_against_tools(doc, file);
      engine.send(request::Close{doc});
      ++doc;
    }
  }
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineDocumentsTest, EncryptedFilesWaitForTheirPasswordAndStayLockedWhenItIsWrong) {
  TempDir dir;
  const fs::path source = osmirapdf::testing::corpus_file("README.pdf");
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
    SCOPED_TRACE(encryption[encryption.size() - 2]);

    EXPECT_EQ(open(doc, file), (protocol::EngineEvent{event::Opened{next_req - 1, doc, 0, true, true, false}}));
    EXPECT_EQ(ask(request::DescribePages{50, doc}),
              (protocol::EngineEvent{event::NeedsPassword{50, doc}}));
    EXPECT_EQ(ask(request::Unlock{51, doc, syntax::SecretBytes("wrong")}),
              (protocol::EngineEvent{event::Error{51, Kind::WrongPassword, "wrong-password"}}));
    EXPECT_EQ(ask(request::Unlock{52, doc, syntax::SecretBytes("")}),
              (protocol::EngineEvent{event::Error{52, Kind::WrongPassword, "wrong-password"}}));
    const auto pages = static_cast<std::uint32_t>(osmirapdf::testing::qpdf_page_count(file, "u"));
    const auto unlocked = ask(request::Unlock{53, doc, syntax::SecretBytes("u")});
    const auto* answer = std::get_if<event::Unlocked>(&unlocked);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->page_count, pages);
    // Unlocking an open document answers the same again, whatever the password.
    EXPECT_EQ(ask(request::Unlock{54, doc, syntax::SecretBytes("anything")}),
              (protocol::EngineEvent{event::Unlocked{54, doc, pages, answer->repaired}}));
    check_against_tools(doc, file, "u");
    ++doc;
  }
  // Closing forgets the document and answers nothing, however often it is closed.
  engine.send(request::Close{1});
  engine.send(request::Close{1});
  engine.send(request::Close{99});
  EXPECT_EQ(ask(request::DescribePages{60, 1}),
            (protocol::EngineEvent{event::Error{60, Kind::UnknownDocument, "no such document"}}));
  EXPECT_EQ(ask(request::Unlock{61, 1, syntax::SecretBytes("u")}),
            (protocol::EngineEvent{event::Error{61, Kind::UnknownDocument, "no such document"}}));
  EXPECT_TRUE(engine.wait().lines.empty());
}

}  // namespace
}  // namespace osmirapdf::engine
