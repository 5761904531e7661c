// The automation build's dialog script against GTK's own choosers, under Xvfb: each
// chooser is found, told what the script says and answered, and what it showed is
// written beside the script. GTK's overwrite question is answered both ways.

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file_chooser.hpp"
#include "osmirapdf/desktop/open/file_dialogs.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "test_dialogs.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// Each test queues its answers with answer(), runs the choosers with run() and then reads with
// seen() what TestDialogs wrote about them. The script file, the parent window and the TestDialogs
// are made anew for each test.
class DialogScriptTest : public ::testing::Test {
 protected:
  // gtk_init_check reports a missing display, where gtk_init would end the whole test program.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  void SetUp() override {
    // Creates the script empty, before the TestDialogs is given its path.
    std::ofstream(script_).flush();
    parent_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent_);
    // The callback names the window a dialog belongs to. The parent is "check", which the tests
    // look for under "parent", and any other window gets an empty name.
    dialogs_ = std::make_unique<TestDialogs>(
        script_, [this](GtkWindow* window) { return window == GTK_WINDOW(parent_) ? std::string("check") : ""; });
  }
  void TearDown() override {
    // Goes before the window does, since its callback compares against parent_.
    dialogs_.reset();
    gtk_widget_destroy(parent_);
  }

  // The temporary stream closes at the end of the statement, so the line is in the file before the
  // next chooser runs. Lines are used up in order, one for each chooser.
  void answer(std::string_view line) { std::ofstream(script_, std::ios::app) << line << "\n"; }
  // A cancelled chooser is a success with no paths. An error also returns no paths but fails the
  // test, so the two cannot be confused.
  Paths run(const ChooserSpec& spec) {
    auto chosen = run_chooser(GTK_WINDOW(parent_), spec);
    EXPECT_TRUE(chosen) << chosen.error();
    return chosen ? *chosen : Paths{};
  }
  // The record lies beside the script, as "dialogs.jsonl.seen", with one JSON value to a line.
  std::vector<json::Value> seen() const {
    std::vector<json::Value> lines;
    std::ifstream in(script_.string() + ".seen");
    for (std::string line; std::getline(in, line);) lines.push_back(*json::parse(line));
    return lines;
  }
  // A missing key and a value that is not text both give "(none)", so a comparison fails with
  // something readable instead of following a null pointer.
  static std::string text(const json::Value& line, std::string_view key) {
    const json::Value* value = line.find(key);
    return value != nullptr && value->as_text() != nullptr ? std::string(value->as_text()->view()) : "(none)";
  }
  // The file has just a PDF header line. These tests choose files by name and never open them as
  // documents.
  fs::path file(std::string_view name) {
    const fs::path path = dir_.path() / name;
    std::ofstream(path) << "%PDF-1.4\n";
    return path;
  }

  // Declared before script_, whose initializer uses it. Members are destroyed in reverse, so the
  // folder also outlasts the dialogs.
  testing::TempDir dir_;
  fs::path script_ = dir_.path() / "dialogs.jsonl";
  GtkWidget* parent_ = nullptr;
  std::unique_ptr<TestDialogs> dialogs_;
};

// The program's save dialog of a PDF.
ChooserSpec save_spec(std::string_view suggested = "Suggested.pdf") {
  return save_chooser(suggested, kPdfFilterName, {std::string(kPdfExtension)});
}

TEST_F(DialogScriptTest, OpenChoosersAreAnsweredAndWhatTheyShowedIsWritten) {
  const fs::path one = file("one.pdf");
  const fs::path two = file("Two.PDF");
  answer(R"({"pick": [")" + one.string() + R"("]})");
  // The path is pasted into the JSON as it stands, so it must hold no quote or backslash. The two
  // files are named in the reverse of the order they were made.
  answer(R"({"pick": [")" + two.string() + R"(", ")" + one.string() + R"("]})");
  EXPECT_EQ(run(pdf_chooser(false)), Paths{one});
  // The filter takes the extension in any case.
  const Paths both = run(pdf_chooser(true));
  // Compared as sets, because the order in which the chooser returns several files is not part of
  // what is tested.
  EXPECT_EQ(std::set<fs::path>(both.begin(), both.end()), (std::set<fs::path>{one, two}));
  const auto lines = seen();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(text(line, "dialog"), "chooser");
    EXPECT_EQ(text(line, "action"), "open");
    EXPECT_EQ(text(line, "parent"), "check");
    ASSERT_NE(line.find("filters"), nullptr);
    EXPECT_EQ(*line.find("filters"), *json::parse(R"(["PDF"])"));
    // An "error" key is written just for a line that could not be followed, so its absence shows
    // that the answer was carried out.
    EXPECT_EQ(line.find("error"), nullptr) << text(line, "error");
  }
  EXPECT_EQ(*lines[0].find("selectMultiple"), json::Value(false));
  EXPECT_EQ(*lines[1].find("selectMultiple"), json::Value(true));
}

// Saving to a free name shows one dialog, and saving over an existing file shows two, the chooser
// and then the question. Three runs so write 1 + 2 + 2 = 5 lines, with the questions at 2 and 4.
TEST_F(DialogScriptTest, TheOverwriteQuestionIsAnsweredAsTheScriptSays) {
  const fs::path fresh = dir_.path() / "fresh.pdf";
  const fs::path taken = file("taken.pdf");
  answer(R"({"save": ")" + fresh.string() + R"("})");
  answer(R"({"save": ")" + taken.string() + R"(", "replace": true})");
  answer(R"({"save": ")" + taken.string() + R"(", "replace": false})");
  EXPECT_EQ(run(save_spec()), Paths{fresh});
  EXPECT_EQ(run(save_spec()), Paths{taken});
  // Declining to replace the file ends the save with nothing chosen, just as a cancel does.
  EXPECT_EQ(run(save_spec()), Paths{});
  const auto lines = seen();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(text(lines[0], "action"), "save");
  EXPECT_EQ(text(lines[0], "currentName"), "Suggested.pdf");
  for (const std::size_t question : {2u, 4u}) {
    EXPECT_EQ(text(lines[question], "dialog"), "question");
    EXPECT_NE(text(lines[question], "text").find("taken.pdf"), std::string::npos) << text(lines[question], "text");
  }
  EXPECT_EQ(*lines[2].find("replace"), json::Value(true));
  EXPECT_EQ(*lines[4].find("replace"), json::Value(false));
}

TEST_F(DialogScriptTest, TheSaveDialogOfAPdfProposesTheNameAndFiltersPdfs) {
  const fs::path chosen = dir_.path() / "Saved as.pdf";
  answer(R"({"save": ")" + chosen.string() + R"("})");
  answer(R"({"cancel": true})");
  EXPECT_EQ(run(save_spec("Versions.pdf")), Paths{chosen});
  // The second script line cancels, yet the dialog was shown, so it still leaves a line with the
  // same name, filter and parent.
  EXPECT_EQ(run(save_spec("Versions.pdf")), Paths{});
  const auto lines = seen();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(text(line, "action"), "save");
    EXPECT_EQ(text(line, "currentName"), "Versions.pdf");
    EXPECT_EQ(text(line, "parent"), "check");
    EXPECT_EQ(*line.find("filters"), *json::parse(R"(["PDF"])"));
    EXPECT_EQ(line.find("error"), nullptr);
  }
}

TEST_F(DialogScriptTest, FolderChoosersTakeTheFolder) {
  const fs::path folder = dir_.path() / "parts";
  fs::create_directory(folder);
  answer(R"({"folder": ")" + folder.string() + R"("})");
  const ChooserSpec spec{.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, .select_multiple = false,
                         .filter_name = {}, .extensions = {}, .folder = {}, .current_name = {}};
  EXPECT_EQ(run(spec), Paths{folder});
  // at() throws if nothing was written, where an index would read past the end.
  EXPECT_EQ(text(seen().at(0), "action"), "select-folder");
}

TEST_F(DialogScriptTest, ALineThatCannotBeFollowedCancelsAndSaysWhy) {
  const fs::path gone = dir_.path() / "gone.pdf";
  answer(R"({"pick": [")" + gone.string() + R"("]})");
  answer(R"({"save": ")" + gone.string() + R"("})");
  answer("not json");
  answer(R"({"cancel": true})");
  // Five choosers meet four script lines, so the last one finds the script used up. Each of them
  // must still close and return no paths instead of waiting for an answer.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(run(pdf_chooser(false)), Paths{}) << i;
  const auto lines = seen();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(text(lines[0], "error"), "no file at " + gone.string());
  // The kind of answer is checked against the dialog: "save" does not fit a chooser that opens
  // files.
  EXPECT_EQ(text(lines[1], "error"), "a save answer for the open dialog");
  EXPECT_TRUE(text(lines[2], "error").starts_with("the line is not JSON: ")) << text(lines[2], "error");
  // A cancel that the script asked for is a followed line and carries no error, unlike the other
  // four.
  EXPECT_EQ(lines[3].find("error"), nullptr);
  EXPECT_EQ(text(lines[4], "error"), "the script has no line for chooser 5");
}

}  // namespace
}  // namespace osmirapdf::desktop
