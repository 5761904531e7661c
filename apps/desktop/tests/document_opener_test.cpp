// Files opened from outside the front end: held back until the window's front end
// is ready, opened on the open worker in the window's engine (the real engine
// program), and handed to the window as "open://document"; and the commands over
// the window's documents.

#include "osmirapdf/desktop/document_opener.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "engine_harness.hpp"
#include "osmirapdf/desktop/bridge.hpp"
#include "osmirapdf/desktop/document_commands.hpp"
#include "osmirapdf/desktop/pending_opens.hpp"
#include "osmirapdf/desktop/prefs.hpp"
#include "osmirapdf/desktop/recent_files.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "recording_sink.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine_test::small_pdf;
using engine_test::TestEngines;

constexpr std::string_view kAppPage = "osmira-app://localhost/index.html";

json::Value opener_json(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

std::string opener_text(const json::Value& value, std::initializer_list<std::string_view> path) {
  const json::Value* at = &value;
  for (std::string_view key : path) {
    at = at->find(key);
    if (at == nullptr) return "<none>";
  }
  const json::Text* text = at->as_text();
  return text != nullptr ? std::string(text->view()) : "<not a text>";
}

// What recording an open needs: the preferences and the recent list, kept in `folder`.
void manage_recent_lists(StateRegistry& registry, const fs::path& folder) {
  registry.manage(std::make_shared<Prefs>(folder / kPreferencesFile, Preferences{}));
  registry.manage(RecentFiles::load(folder / kRecentFile));
}

// The events the worker thread sends, waited for by the test.
class WaitingSink final : public EventSink {
 public:
  std::expected<void, ShellError> emit_to(std::string_view window, std::string_view event,
                                          std::string_view payload) override {
    {
      std::scoped_lock lock(mutex_);
      sent_.push_back({std::string(window), std::string(event), std::string(payload)});
    }
    changed_.notify_all();
    return {};
  }
  std::expected<void, ShellError> emit_all(std::string_view event, std::string_view payload) override {
    return emit_to(kEveryWindow, event, payload);
  }
  std::vector<RecordingSink::Sent> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 60s, [&] { return sent_.size() >= count; });
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordingSink::Sent> sent_;
};

TEST(PendingOpensTest, AWindowsOpensWaitUntilItsFrontEndTakesThem) {
  PendingOpens pending;
  EXPECT_TRUE(pending.queue_or_pass("main", {"/a.pdf"}).empty());
  EXPECT_TRUE(pending.queue_or_pass("main", {"/b.pdf", "/c.pdf"}).empty());
  EXPECT_TRUE(pending.queue_or_pass("other", {"/d.pdf"}).empty());
  EXPECT_EQ(pending.take_for_window("main"), (std::vector<fs::path>{"/a.pdf", "/b.pdf", "/c.pdf"}));
  // Ready for good: later files pass straight through, and a second take finds none.
  EXPECT_EQ(pending.queue_or_pass("main", {"/e.pdf"}), (std::vector<fs::path>{"/e.pdf"}));
  EXPECT_TRUE(pending.take_for_window("main").empty());
  EXPECT_TRUE(pending.queue_or_pass("other", {"/f.pdf"}).empty());
  // A window made again under a destroyed one's label starts over.
  pending.forget_window("main");
  EXPECT_TRUE(pending.queue_or_pass("main", {"/g.pdf"}).empty());
}

TEST(OpenWorkerTest, RunsTheJobsInOrderOnItsOwnThread) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> ran;
  auto worker = start_open_worker([&](const OpenJob& job) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    {
      std::scoped_lock lock(mutex);
      ran.push_back(std::string(name) + " " + job.window + " " + job.path.string());
    }
    changed.notify_all();
  });
  ASSERT_TRUE(worker.has_value());
  for (const char* path : {"/1.pdf", "/2.pdf", "/3.pdf"}) EXPECT_TRUE((*worker)->send({"w", path}));
  std::unique_lock lock(mutex);
  changed.wait_for(lock, 20s, [&] { return ran.size() == 3; });
  EXPECT_EQ(ran, (std::vector<std::string>{"open-worker w /1.pdf", "open-worker w /2.pdf", "open-worker w /3.pdf"}));
}

TEST(DocumentOpenerTest, EachFileArrivesOpenedOrWithWhyItDidNot) {
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  osmirapdf::testing::TempDir dir;
  const fs::path broken = dir.path() / "broken.pdf";
  osmirapdf::testing::write_file(broken, "this is no PDF at all");
  RecordingSink sink;
  StateRegistry registry;
  registry.manage(engines.engines().shared_from_this());
  manage_recent_lists(registry, dir.path());
  const fs::path good = small_pdf();
  for (const fs::path& path : {good, dir.path() / "gone.pdf", broken, dir.path()}) {
    open_requested_document(registry, sink, OpenJob{"main", path});
  }
  ASSERT_EQ(sink.sent.size(), 4u);
  for (const auto& sent : sink.sent) EXPECT_EQ((sent.window + " " + sent.event), "main open://document");

  const json::Value opened = opener_json(sink.sent[0].payload);
  EXPECT_EQ(opener_text(opened, {"name"}), good.filename().string());
  EXPECT_EQ(opener_text(opened, {"document", "name"}), good.filename().string());
  ASSERT_NE(opened.find("document"), nullptr) << sink.sent[0].payload;
  const std::uint64_t* doc = opened.find("document")->find("doc")->as_uint();
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(engines.opened().belongs_to(static_cast<protocol::DocId>(*doc), "main"));

  const json::Value gone = opener_json(sink.sent[1].payload);
  EXPECT_EQ(opener_text(gone, {"name"}), "gone.pdf");
  EXPECT_EQ(opener_text(gone, {"error", "kind"}), "io");
  EXPECT_EQ(opener_text(opener_json(sink.sent[3].payload), {"error", "kind"}), "io");
  // The engine refused it: the registration is gone again.
  const json::Value refused = opener_json(sink.sent[2].payload);
  EXPECT_NE(opener_text(refused, {"error", "kind"}), "<none>");
  EXPECT_EQ(engines.opened().reopen_list("main").size(), 1u);
  // Only the file that opened is remembered, with the engine's page count.
  const auto recent = registry.state<RecentFiles>().list();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].name, good.filename().string());
  EXPECT_EQ(recent[0].size, fs::file_size(good));
  EXPECT_EQ(recent[0].pages, static_cast<std::uint32_t>(*opened.find("document")->find("pageCount")->as_uint()));

  // A window closed meanwhile gets nothing.
  engines.engines().close_window("main");
  open_requested_document(registry, sink, OpenJob{"main", good});
  EXPECT_EQ(sink.sent.size(), 4u);
}

struct DocumentCommandsTest : ::testing::Test {
  TestEngines engines{OSMIRA_ENGINE_PROGRAM};
  StateRegistry registry;
  CommandTable table;
  WaitingSink sink;
  osmirapdf::testing::TempDir config;

  void SetUp() override {
    registry.manage(engines.engines().shared_from_this());
    manage_recent_lists(registry, config.path());
    registry.manage(std::make_shared<PendingOpens>());
    ASSERT_TRUE(manage_open_worker(registry, sink).has_value());
    register_document_commands(table, registry);
  }

  json::Value call(std::string_view window, std::string_view message) {
    return opener_json(answer_bridge_call(table, window, kAppPage, message));
  }
};

TEST_F(DocumentCommandsTest, FilesWaitForTheFrontEndThenArriveInOrder) {
  const fs::path file = small_pdf();
  open_documents(registry, "main", {file, "/nowhere/second.pdf"});
  EXPECT_EQ(call("main", R"({"cmd":"take_pending_opens"})").find("ok")->is_null(), true);
  auto sent = sink.wait_for(2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(opener_text(opener_json(sent[0].payload), {"name"}), file.filename().string());
  EXPECT_EQ(opener_text(opener_json(sent[1].payload), {"error", "kind"}), "io");
  // The window is ready now: a later file opens at once.
  open_documents(registry, "main", {file});
  sent = sink.wait_for(3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NE(opener_text(opener_json(sent[2].payload), {"document", "name"}), "<none>");
}

TEST_F(DocumentCommandsTest, UnlockAndCloseServeOnlyTheCallingWindow) {
  osmirapdf::testing::TempDir dir;
  const fs::path locked = dir.path() / "locked.pdf";
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(osmirapdf::testing::run_command(
      {"qpdf", "--encrypt", "u", "o", "256", "--", small_pdf().string(), locked.string()})));
  auto opened = open_file_for_window(registry, "main", locked);
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  ASSERT_TRUE(opened->needs_password);
  const std::string doc = std::to_string(opened->doc);
  // Remembered without a page count: it asked for its password.
  const auto recent = registry.state<RecentFiles>().list();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].pages, std::nullopt);

  EXPECT_EQ(opener_text(call("main", R"({"cmd":"unlock_document","args":{"doc":)" + doc + R"(,"password":"x"}})"),
                    {"err", "kind"}),
            "wrong-password");
  EXPECT_EQ(opener_text(call("doc-7", R"({"cmd":"unlock_document","args":{"doc":)" + doc + R"(,"password":"u"}})"),
                    {"err", "kind"}),
            "unknown-document");
  const json::Value unlocked =
      call("main", R"({"cmd":"unlock_document","args":{"doc":)" + doc + R"(,"password":"u"}})");
  ASSERT_NE(unlocked.find("ok"), nullptr) << opener_text(unlocked, {"err", "message"});
  EXPECT_EQ(*unlocked.find("ok")->find("needsPassword"), json::Value(false));
  const std::uint64_t* pages = unlocked.find("ok")->find("pageCount")->as_uint();
  ASSERT_NE(pages, nullptr);
  EXPECT_GT(*pages, 0u);
  EXPECT_EQ(unlocked.find("ok")->find("pages")->as_array()->size(), *pages);
  EXPECT_NE(opener_text(call("main", R"({"cmd":"unlock_document","args":{"doc":)" + doc + "}}"), {"err"}), "<none>");

  EXPECT_EQ(opener_text(call("doc-7", R"({"cmd":"close_document","args":{"doc":)" + doc + "}}"), {"err", "kind"}),
            "unknown-document");
  EXPECT_TRUE(engines.opened().belongs_to(opened->doc, "main"));
  EXPECT_TRUE(call("main", R"({"cmd":"close_document","args":{"doc":)" + doc + "}}").find("ok")->is_null());
  EXPECT_FALSE(engines.opened().belongs_to(opened->doc, "main"));
  EXPECT_EQ(opener_text(call("main", R"({"cmd":"close_document","args":{"doc":)" + doc + "}}"), {"err", "kind"}),
            "unknown-document");
}

}  // namespace
}  // namespace osmirapdf::desktop
