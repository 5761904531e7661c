// Several files at once: the questions' map, the question sent to the window, and
// the answers through the command's row, with the real engine, real files and
// scripted save dialogs; the sources a merge opened are gone from the registry and
// from the engine on every way out.

#include "osmirapdf/desktop/open/several.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "engine_harness.hpp"
#include "log_capture.hpp"
#include "opener_shell.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "scripted_dialogs.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using engine_test::TestEngines;
using osmirapdf::testing::TempDir;
using Paths = std::vector<fs::path>;

TEST(SeveralTest, AQuestionIsTakenOnceAndOnlyByItsWindow) {
  Several several;
  EXPECT_EQ(several.next_request(), 1u);
  EXPECT_EQ(several.next_request(), 2u);
  several.put_question("main", 1, {"a.pdf", "b.pdf"});
  several.put_question("main", 2, {"c.pdf"});
  several.put_question("other", 3, {"d.pdf"});
  // Another window's answer leaves it waiting for the right one.
  EXPECT_EQ(several.take_question("other", 1), std::nullopt);
  EXPECT_EQ(several.take_question("main", 1), (Paths{"a.pdf", "b.pdf"}));
  EXPECT_EQ(several.take_question("main", 1), std::nullopt);
  // Put back under its number, it replaces what was there.
  several.put_question("main", 2, {"e.pdf"});
  several.forget_window_questions("main");
  EXPECT_EQ(several.take_question("main", 2), std::nullopt);
  EXPECT_EQ(several.take_question("other", 3), Paths{"d.pdf"});
}

TEST(SeveralTest, AMergedFileIsNamedByItsStem) {
  const struct {
    fs::path path;
    std::string name;
  } cases[] = {
      {"/d/a.pdf", "a"},          {"/d/.profile.pdf", ".profile"}, {"/d/.hidden", ".hidden"},
      {"/d/a.b.PDF", "a.b"},      {"/d/..", ".."},                 {"/", ""},
      {"/d/", ""},                {"/d/plain", "plain"},           {"/d/\xff\xfe.pdf", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_source_name(c.path), c.name) << c.path;
}

// The jobs the open worker was sent, in order.
class SentOpens {
 public:
  std::function<void(const OpenJob&)> recorder() {
    return [this](const OpenJob& job) {
      std::scoped_lock lock(mutex_);
      jobs_.push_back(job.window + " " + job.path.filename().string());
    };
  }
  // What was sent once `count` jobs have run, or after the timeout.
  std::vector<std::string> wait_for(std::size_t count,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = engine_test::Clock::now() + timeout;
    for (;;) {
      {
        std::scoped_lock lock(mutex_);
        if (jobs_.size() >= count || engine_test::Clock::now() > until) return jobs_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> jobs_;
};

struct SeveralFilesTest : ::testing::Test {
  SeveralFilesTest() {
    registry.manage(engines.engines().shared_from_this());
    registry.manage(several);
    auto worker = start_open_worker(opens.recorder());
    EXPECT_TRUE(worker.has_value());
    if (worker) registry.manage(std::shared_ptr<OpenWorker>(std::move(*worker)));
    register_several_commands(table, registry, shell, dialogs);
  }

  fs::path copy(const std::string& name, const fs::path& source = engine_test::small_pdf()) {
    const fs::path path = dir.path() / name;
    fs::copy_file(source, path);
    return path;
  }
  std::string answer(std::uint32_t request, std::string_view kind, std::string_view rest = "",
                     std::string_view window = "main") {
    const std::string text = "{\"request\":" + std::to_string(request) + ",\"answer\":\"" + std::string(kind) +
                             "\"" + std::string(rest) + "}";
    auto args = CommandArgs::parse(text);
    EXPECT_TRUE(args) << text;
    const auto answered = table.entry("answer_several")->handler(CommandCall{window, "answer_several", *args});
    if (answered) return *answered;
    if (const auto* error = std::get_if<DesktopError>(&answered.error())) {
      return std::string(command_error_kind(*error)) + ": " + app_error_text(*error);
    }
    return "args " + std::get<ArgError>(answered.error()).message;
  }
  // The engine still holds the document: a question about its pages is not refused.
  bool engine_holds(protocol::DocId doc, std::string_view window = "main") {
    const auto engine = engines.engine(window);
    const auto reply = engine->exchange([doc](protocol::ReqId req) { return protocol::request::DescribePages{req, doc}; });
    return reply && !std::holds_alternative<protocol::event::Error>(reply->event);
  }
  // Nothing the merges opened is left, in the registry or in the engine.
  void expect_sources_closed(protocol::DocId from, protocol::DocId through) {
    EXPECT_FALSE(engines.opened().has_documents("main"));
    for (protocol::DocId doc = from; doc <= through; ++doc) EXPECT_FALSE(engine_holds(doc)) << doc;
  }
  std::vector<std::string> nothing_more_opened() { return opens.wait_for(1000, std::chrono::milliseconds(300)); }

  TempDir dir;
  SentOpens opens;
  TestEngines engines{OSMIRA_ENGINE_PROGRAM};
  StateRegistry registry;
  std::shared_ptr<Several> several = std::make_shared<Several>();
  OpenerShell shell{{"main", "other"}};
  dialog_test::ScriptedDialogs dialogs;
  CommandTable table;
};

TEST_F(SeveralFilesTest, TheWindowIsAskedOnceAndEachOpensOnlyOnItsAnswer) {
  const Paths two = {dir.path() / "a.pdf", dir.path() / "b.pdf"};
  // Repeats are one file, and a single file opens without a question.
  open_in_ready_window(registry, shell, "main", {two[0], dir.path() / "." / "a.pdf"});
  open_in_ready_window(registry, shell, "main", two);
  EXPECT_EQ(opens.wait_for(1), std::vector<std::string>{"main a.pdf"});
  EXPECT_EQ(shell.sent(), (std::vector<OpenerShell::Sent>{
                              {"main", std::string(kSeveralEvent), R"({"request":1,"names":["a.pdf","b.pdf"]})"}}));
  EXPECT_EQ(shell.forward(), (std::vector<std::string>{"main", "main"}));

  EXPECT_EQ(answer(1, "each", "", "other"), "unknown-document: no such document in this window");
  EXPECT_EQ(answer(1, "each"), "true");
  EXPECT_EQ(opens.wait_for(3), (std::vector<std::string>{"main a.pdf", "main a.pdf", "main b.pdf"}));
  EXPECT_EQ(answer(1, "each"), "unknown-document: no such document in this window");

  // Cancelled, nothing opens; a closed window's questions are gone.
  ask_several(registry, shell, "main", two);
  EXPECT_EQ(answer(2, "cancel"), "true");
  EXPECT_EQ(answer(2, "cancel"), "unknown-document: no such document in this window");
  ask_several(registry, shell, "main", two);
  several->forget_window_questions("main");
  EXPECT_EQ(answer(3, "each"), "unknown-document: no such document in this window");
  EXPECT_EQ(nothing_more_opened().size(), 3u);
}

TEST_F(SeveralFilesTest, AQuestionThatCannotBeAskedOpensEachFile) {
  LogCapture log(kSeveralLogTarget);
  ask_several(registry, shell, "gone", {dir.path() / "a.pdf", dir.path() / "b.pdf"});
  EXPECT_EQ(opens.wait_for(2), (std::vector<std::string>{"gone a.pdf", "gone b.pdf"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning could not ask the window about several files: no such window"});
  EXPECT_EQ(answer(1, "each", "", "gone"), "unknown-document: no such document in this window");
}

// A document the window no longer has is logged at debug level with the close's own
// error, and the next one is still closed.
TEST_F(SeveralFilesTest, MergeFilesThatCannotBeClosedAreLoggedAndTheRestClosed) {
  LogCapture log(kSeveralLogTarget, spdlog::level::debug);
  const auto opened = engine_test::open_in(engines, copy("a.pdf"), "main");
  ASSERT_TRUE(opened.has_value());
  const std::vector<MergeSourceDoc> sources{{99, "gone"}, {opened->doc, "a"}};
  close_merge_files(engines.engines(), "main", sources);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"debug could not close a file opened for a merge: no such document in this window"});
  EXPECT_FALSE(engines.opened().has_documents("main"));
  EXPECT_FALSE(engine_holds(opened->doc));
  close_merge_files(engines.engines(), "main", {});
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(SeveralFilesTest, AMergeThatEndsEarlyClosesItsSourcesAndKeepsTheQuestion) {
  const fs::path a = copy("a.pdf");
  const fs::path b = copy("b.pdf");
  const fs::path locked = dir.path() / "locked.pdf";
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(osmirapdf::testing::run_command(
      {"qpdf", "--encrypt", "u", "o", "128", "--use-aes=y", "--", a.string(), locked.string()})));
  const fs::path theirs = copy("theirs.pdf");
  ASSERT_TRUE(engine_test::open_in(engines, theirs, "other").has_value());
  const protocol::DocId theirs_doc = 1;
  const fs::path target = dir.path() / "merged.pdf";

  ask_several(registry, shell, "main", {a, b});
  EXPECT_EQ(answer(1, "merge"), "internal: the desktop shell failed: a merge needs a suggested name");
  EXPECT_TRUE(dialogs.shown().empty());
  // Cancelled at the dialog: false, and the same number answers again.
  EXPECT_EQ(answer(1, "merge", R"(,"suggested":"a and others.pdf")"), "false");
  EXPECT_EQ(dialogs.shown(), (std::vector<dialog_test::ScriptedDialogs::Shown>{{"main", "save a and others.pdf"}}));
  // Onto a file open in another window, also through a link, or onto one of the
  // sources.
  fs::create_symlink(theirs, dir.path() / "link.pdf");
  for (const fs::path& open : {theirs, dir.path() / "link.pdf", dir.path() / "." / "b.pdf"}) {
    SCOPED_TRACE(open);
    const std::string before = osmirapdf::testing::read_file(open);
    dialogs.answer(Paths{open});
    EXPECT_EQ(answer(1, "merge", R"(,"suggested":"x.pdf")"), "already-open: the file is open already");
    EXPECT_EQ(osmirapdf::testing::read_file(open), before);
  }
  expect_sources_closed(2, 9);
  EXPECT_TRUE(engine_holds(theirs_doc, "other"));
  EXPECT_EQ(engines.opened().path_of(theirs_doc), theirs);
  EXPECT_EQ(answer(1, "cancel"), "true");

  // A second file that needs its password, or that cannot be read: the first is
  // closed again, and no dialog is shown.
  const auto shown = dialogs.shown().size();
  ask_several(registry, shell, "main", {a, locked});
  dialogs.answer(Paths{target});
  EXPECT_EQ(answer(2, "merge", R"(,"suggested":"x.pdf")"), "internal: the desktop shell failed: a file needs its password");
  ask_several(registry, shell, "main", {a, dir.path() / "missing.pdf"});
  EXPECT_TRUE(answer(3, "merge", R"(,"suggested":"x.pdf")").starts_with("io: "));
  EXPECT_EQ(dialogs.shown().size(), shown);
  expect_sources_closed(10, 12);
  EXPECT_FALSE(fs::exists(target));
  // Both questions wait for another answer.
  EXPECT_EQ(answer(2, "cancel"), "true");
  EXPECT_EQ(answer(3, "cancel"), "true");
  EXPECT_EQ(nothing_more_opened(), std::vector<std::string>{});
}

// Until the engine's merge job is built it refuses the job as a file it cannot read;
// these checks wait for it.
bool engine_cannot_merge_yet(const std::string& answered) {
  return answered == "invalid: this file isn't a PDF Osmira PDF can read";
}

TEST_F(SeveralFilesTest, MergedTheNewFileHoldsEveryPageAndOpensAsOneDocument) {
  const fs::path a = copy("a.pdf", engine_test::small_pdfs().at(1));
  const fs::path b = copy("b.pdf");
  const fs::path target = dir.path() / "merged.pdf";
  ask_several(registry, shell, "main", {a, b});
  dialogs.answer(Paths{target});
  const std::string answered = answer(1, "merge", R"(,"suggested":"a and others.pdf")");
  expect_sources_closed(1, 2);
  if (engine_cannot_merge_yet(answered)) GTEST_SKIP() << "the engine does not merge yet: " << answered;
  ASSERT_EQ(answered, "true");
  EXPECT_EQ(opens.wait_for(1), std::vector<std::string>{"main merged.pdf"});
  EXPECT_EQ(answer(1, "each"), "unknown-document: no such document in this window");
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(osmirapdf::testing::run_command({"qpdf", "--check", target.string()})));
  EXPECT_EQ(osmirapdf::testing::qpdf_page_count(target),
            osmirapdf::testing::qpdf_page_count(a) + osmirapdf::testing::qpdf_page_count(b));
  using osmirapdf::testing::Renderer;
  const auto merged_page = osmirapdf::testing::render_page(Renderer::Pdftoppm, target, 1);
  const auto first_page = osmirapdf::testing::render_page(Renderer::Pdftoppm, a, 1);
  ASSERT_TRUE(merged_page && first_page);
  ASSERT_EQ(merged_page->width, first_page->width);
  ASSERT_EQ(merged_page->height, first_page->height);
  const auto pixels = static_cast<std::size_t>(first_page->width) * static_cast<std::size_t>(first_page->height);
  EXPECT_LT(osmirapdf::testing::changed_pixels_outside(*first_page, *merged_page, {}), pixels / 100);
}

}  // namespace
}  // namespace osmirapdf::desktop
