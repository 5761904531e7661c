// What a change of an open document's file does: the document reloaded through the
// real engine under a new id, or its window told the file is unreadable or gone;
// and the watch list kept in step as documents reload and close.

#include "osmirapdf/desktop/windows/watch_reactions.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "engine_harness.hpp"
#include "log_capture.hpp"
#include "opener_shell.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using engine_test::small_pdf;
using engine_test::TestEngines;

struct WatchReactionsTest : ::testing::Test {
  TestEngines engines{OSMIRA_ENGINE_PROGRAM};
  StateRegistry registry;
  osmirapdf::testing::TempDir dir;
  OpenerState state{registry, dir.path()};
  OpenerShell shell{{"main", "doc-1"}};
  fs::path file = dir.path() / "a.pdf";
  protocol::DocId doc = 0;

  void SetUp() override {
    registry.manage(engines.engines().shared_from_this());
    fs::copy_file(small_pdf(), file);
    auto opened = open_file_for_window(registry, shell, "main", file);
    ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
    doc = opened->doc;
    state.watch_commands();
  }
  void append(std::string_view text) const { std::ofstream(file, std::ios::app) << text; }
  WatchedDocument watched(protocol::DocId id) const { return {"main", id, file}; }
};

TEST_F(WatchReactionsTest, AChangedFileReloadsUnderANewIdWhileReloadingIsOn) {
  const WatchCallbacks reactions = watch_reactions(registry, shell);
  state.set([](Preferences& p) { p.reload_on_change = false; });
  append("%x\n");
  EXPECT_EQ(reactions.changed(watched(doc)).kind, ChangeAnswer::Kind::keep);
  EXPECT_TRUE(shell.sent().empty());

  state.set([](Preferences& p) { p.reload_on_change = true; });
  const ChangeAnswer answer = reactions.changed(watched(doc));
  ASSERT_EQ(answer.kind, ChangeAnswer::Kind::replace);
  EXPECT_NE(answer.doc, doc);
  EXPECT_TRUE(engines.opened().belongs_to(answer.doc, "main"));
  EXPECT_FALSE(engines.opened().belongs_to(doc, "main"));
  const auto sent = shell.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ((sent[0].window + " " + sent[0].event), "main document://reloaded");
  const auto payload = json::parse(sent[0].payload);
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(*payload->find("previous")->as_uint(), doc);
  EXPECT_EQ(*payload->find("document")->find("doc")->as_uint(), answer.doc);
  EXPECT_EQ(*payload->find("document")->find("size")->as_uint(), fs::file_size(file));
}

TEST_F(WatchReactionsTest, ADocumentWithUnsavedEditsIsLeftAloneAndItsWindowToldOfTheConflict) {
  LogCapture log(kWatchLogTarget);
  state.set([](Preferences& p) { p.reload_on_change = true; });
  const std::vector<protocol::DocId> edited{doc};
  state.unsaved->set_window_unsaved("main", true);
  state.unsaved->set_unsaved_docs("main", edited);
  append("%x\n");
  const WatchCallbacks reactions = watch_reactions(registry, shell);
  EXPECT_EQ(reactions.changed(watched(doc)).kind, ChangeAnswer::Kind::keep);
  EXPECT_EQ(shell.sent(), (std::vector<OpenerShell::Sent>{
                              {"main", "document://conflict", R"({"doc":)" + std::to_string(doc) + "}"}}));
  EXPECT_TRUE(engines.opened().belongs_to(doc, "main"));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "info a document with unsaved edits changed on disk window=main doc=" + std::to_string(doc)}));

  // Unsaved with no documents named: the change reloads.
  state.unsaved->set_unsaved_docs("main", {});
  EXPECT_EQ(reactions.changed(watched(doc)).kind, ChangeAnswer::Kind::replace);
}

TEST_F(WatchReactionsTest, AnUnreadableFileKeepsTheOldDocumentAndAGoneOneIsReported) {
  LogCapture log(kWatchLogTarget);
  fs::resize_file(file, 12);
  EXPECT_EQ(file_changed(registry, shell, "main", doc, file).kind, ChangeOutcome::Kind::reload_failed);
  EXPECT_EQ(shell.sent(), (std::vector<OpenerShell::Sent>{
                              {"main", "document://unreadable", R"({"doc":)" + std::to_string(doc) + "}"}}));
  EXPECT_TRUE(engines.opened().belongs_to(doc, "main"));
  ASSERT_FALSE(log.lines().empty());
  EXPECT_TRUE(log.lines()[0].starts_with("warning a changed file didn't reopen; keeping the old view: "))
      << log.lines()[0];

  fs::remove(file);
  watch_reactions(registry, shell).unreadable(watched(doc));
  EXPECT_EQ(shell.sent().back(),
            (OpenerShell::Sent{"main", "document://missing", R"({"doc":)" + std::to_string(doc) + "}"}));
  EXPECT_TRUE(engines.opened().belongs_to(doc, "main"));
}

TEST_F(WatchReactionsTest, AReloadForTheWindowWatchesTheNewDocumentInstead) {
  EXPECT_EQ(reload_for_window(registry, shell, "doc-1", doc).error(), DesktopError(desktop_error::UnknownDocument{}));
  EXPECT_TRUE(state.watch_commands().empty());
  append("%x\n");
  ASSERT_TRUE(reload_for_window(registry, shell, "main", doc).has_value());
  const auto reloaded = shell.sent_of("document://reloaded");
  ASSERT_EQ(reloaded.size(), 1u);
  const protocol::DocId fresh =
      static_cast<protocol::DocId>(*json::parse(reloaded[0].payload)->find("document")->find("doc")->as_uint());
  const auto commands = state.watch_commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], WatchCommand(watch_command::Unwatch{"main", doc}));
  const auto* watch = std::get_if<watch_command::Watch>(&commands[1]);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ((watch->window + " " + std::to_string(watch->doc)), "main " + std::to_string(fresh));

  // Closing another window's document changes nothing, the watch included.
  EngineClient& table = registry.state<EngineClient>();
  EXPECT_EQ(close_document(registry, table, "doc-1", fresh).error(), DesktopError(desktop_error::UnknownDocument{}));
  EXPECT_TRUE(state.watch_commands().empty());
  ASSERT_TRUE(close_document(registry, table, "main", fresh).has_value());
  EXPECT_EQ(state.watch_commands(), (std::vector<WatchCommand>{watch_command::Unwatch{"main", fresh}}));
}

}  // namespace
}  // namespace osmirapdf::desktop
