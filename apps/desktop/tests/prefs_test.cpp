// The preferences held by the program: the two commands, the file they rewrite and
// what follows a change.

#include "osmirapdf/desktop/commands/prefs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json_check.hpp"
#include "log_capture.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "recording_sink.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

// Puts raw JSON text under the key value. The text must be well formed, as the parse result is
// dereferenced unchecked; unknown variants and repeated fields pass here and are refused by
// set_preferences.
CommandArgs value_args(std::string_view value) {
  return *CommandArgs::parse(std::string(R"({"value":)") + std::string(value) + "}");
}

class PrefsTest : public ::testing::Test {
 protected:
  // What the hooks were asked to do, in order.
  std::vector<std::string> done_;
  // Each hook notes its call in done_. delete_session also removes the file, so tests can see the
  // effect on disk. The lambdas capture this and must not outlive the fixture.
  PrefsHooks hooks() {
    return {
        .apply_theme = [this](Theme theme) { done_.push_back(theme == Theme::dark ? "theme dark" : "theme other"); },
        .clear_recent = [this] { done_.push_back("clear recent"); },
        .mark_session_changed = [this] { done_.push_back("mark session"); },
        .delete_session =
            [this] {
              done_.push_back("delete session");
              delete_session_file(config_ / kSessionFile);
            },
    };
  }
  void set(Prefs& prefs, std::string_view value) {
    // A fatal failure here ends only this helper, not the test that called it.
    ASSERT_TRUE(set_preferences(prefs, value_args(value), sink_, hooks()));
  }

  testing::TempDir dir_;
  // Two folders deep and not created, so the first save has to make both. It is initialised from
  // dir_ and must stay declared after it.
  fs::path config_ = dir_.path() / "config" / "org.osmira.pdf";
  RecordingSink sink_;
};

TEST_F(PrefsTest, NoFileGivesTheDefaultsAndTheFirstSaveMakesFolderAndFile) {
  Prefs prefs = Prefs::load(config_);
  EXPECT_EQ(prefs.preferences(), Preferences{});
  EXPECT_EQ(preferences_command(prefs),
            R"({"rememberRecent":true,"reloadOnChange":true,"openIn":"tabs","allowDuplicates":false,)"
            R"("reopenLast":true,"theme":"system","accent":"teal","pageAppearance":null,"motion":"system",)"
            R"("singleKeys":true,"graphics":"automatic"})");
  EXPECT_FALSE(fs::exists(config_));

  set(prefs, R"({"theme":"dark"})");
  Preferences dark;
  dark.theme = Theme::dark;
  EXPECT_EQ(prefs.preferences(), dark);
  const std::string text = testing::read_file(config_ / "preferences.json");
  EXPECT_EQ(Prefs::load(config_).preferences(), dark);
  expect_python_reads({}, {text});
  ASSERT_EQ(sink_.sent.size(), 1U);
  // The event carries the same text that preferences_command returns, so a window gets the whole
  // record and not just the changed key.
  EXPECT_EQ(sink_.sent[0], (RecordingSink::Sent{std::string(kEveryWindow), "preferences://changed",
                                                preferences_command(prefs)}));
  EXPECT_EQ(done_, std::vector<std::string>{"theme dark"});
  EXPECT_FALSE(fs::exists(config_ / "preferences.json.tmp"));
}

TEST_F(PrefsTest, UnchangedRecordIsWrittenAndAnnouncedButTheThemeLeftAlone) {
  Prefs prefs = Prefs::load(config_);
  set(prefs, "{}");
  // The file is removed between the two calls, so its return shows that a record equal to the
  // current one is still written. Both {} and [] read as the defaults here.
  fs::remove(config_ / "preferences.json");
  set(prefs, "[]");
  EXPECT_TRUE(fs::exists(config_ / "preferences.json"));
  EXPECT_EQ(sink_.sent.size(), 2U);
  EXPECT_TRUE(done_.empty());
}

TEST_F(PrefsTest, RecentListAndSessionFollowTheirTwoKeys) {
  Prefs prefs = Prefs::load(config_);
  const fs::path session = config_ / kSessionFile;
  fs::create_directories(config_);

  testing::write_file(session, "{}");
  set(prefs, R"({"reopenLast":false})");
  EXPECT_EQ(done_, std::vector<std::string>{"delete session"});
  EXPECT_FALSE(fs::exists(session));

  // Every call with the session off deletes it again; a missing file is no failure.
  done_.clear();
  testing::write_file(session, "{}");
  set(prefs, R"({"reopenLast":false,"rememberRecent":false})");
  EXPECT_EQ(done_, (std::vector<std::string>{"clear recent", "delete session"}));
  EXPECT_FALSE(fs::exists(session));

  // An empty object stands for the defaults, not for no change, so the next call turns both keys
  // back on. The session gets a hook call for that, the recent list does not. The second empty
  // object finds nothing changed.
  done_.clear();
  set(prefs, "{}");
  EXPECT_EQ(done_, std::vector<std::string>{"mark session"});
  done_.clear();
  set(prefs, "{}");
  EXPECT_TRUE(done_.empty());
}

TEST_F(PrefsTest, ValueThatDoesNotReadChangesNothing) {
  Prefs prefs = Prefs::load(config_);
  const auto refused = set_preferences(prefs, value_args(R"({"openIn":"tab"})"), sink_, hooks());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "invalid args `value` for command `set_preferences`: unknown variant `tab`, expected `tabs` or "
            "`windows`");
  // The argument parser lets the repeated key through; reading it into the record refuses it, even
  // though the two values agree.
  const auto twice = set_preferences(prefs, value_args(R"({"theme":"dark","theme":"dark"})"), sink_, hooks());
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().message.find("duplicate field `theme`"), std::string::npos);
  const auto absent = set_preferences(prefs, *CommandArgs::parse("{}"), sink_, hooks());
  ASSERT_FALSE(absent);
  EXPECT_EQ(prefs.preferences(), Preferences{});
  EXPECT_FALSE(fs::exists(config_));
  EXPECT_TRUE(sink_.sent.empty());
  EXPECT_TRUE(done_.empty());
}

TEST_F(PrefsTest, FailedSaveAndFailedEventAreLoggedAndTheChangeStays) {
  const LogCapture prefs_log(kPrefsLogTarget);
  const LogCapture commands_log(kCommandsLogTarget);
  Prefs prefs = Prefs::load(config_);
  // A folder in the file's place makes the save fail, and refuse makes the event fail. The call
  // still counts as a success, and the event is tried although the save failed.
  fs::create_directories(config_ / "preferences.json");
  sink_.refuse = true;
  set(prefs, R"({"accent":"plum"})");
  EXPECT_EQ(prefs.preferences().accent, Accent::plum);
  ASSERT_EQ(prefs_log.lines().size(), 1U);
  EXPECT_TRUE(prefs_log.lines()[0].starts_with("warning could not save the preferences: ")) << prefs_log.lines()[0];
  EXPECT_EQ(commands_log.lines(),
            std::vector<std::string>{"warning could not tell the windows the preferences changed: window is gone"});
}

TEST_F(PrefsTest, StaleTemporaryFileOfAnInterruptedSaveIsReused) {
  Prefs prefs = Prefs::load(config_);
  fs::create_directories(config_);
  // The leftover is longer than the record that replaces it, so a save that did not truncate would
  // leave braces behind the new text.
  testing::write_file(config_ / "preferences.json.tmp", std::string(3000, '{'));
  set(prefs, R"({"motion":"reduce"})");
  EXPECT_EQ(Prefs::load(config_).preferences().motion, Motion::reduce);
  EXPECT_FALSE(fs::exists(config_ / "preferences.json.tmp"));
}

// The temporary file is written, synced and renamed over the target, in that order.
TEST(PrefsSaveTraceTest, TemporaryFileIsWrittenSyncedThenRenamed) {
  if (testing::run_command({"strace", "-V"}).exit_code != 0) GTEST_SKIP() << "no strace";
  testing::TempDir dir;
  const fs::path trace = dir.path() / "trace";
  // The leak checker cannot run under a tracer.
  const auto run = testing::run_command(
      {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", trace.string(), "-e", "trace=openat,write,fsync,rename", OSMIRA_PREFS_SAVE_CHECK,
       dir.path().string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string text = testing::read_file(trace);
  const std::string tmp = (dir.path() / "preferences.json.tmp").string();
  const std::string target = (dir.path() / "preferences.json").string();
  // Starting from the temporary file's open for writing skips the opens that come earlier in the
  // trace.
  const std::size_t open = text.find("openat(AT_FDCWD, \"" + tmp + "\", O_WRONLY");
  ASSERT_NE(open, std::string::npos) << text;
  // The descriptor is what follows the four characters ") = " up to the line's end: ") = 3" gives
  // "3". A failed open would give text starting with -1, which matches no later write.
  const std::size_t result = text.find(") = ", open);
  const std::string fd = text.substr(result + 4, text.find('\n', result) - result - 4);
  // Each step after the one before it.
  std::size_t at = open;
  // The trace prints newlines and quotes escaped, hence the doubled backslashes. strace cuts
  // strings at 32 characters by default, and the 27 looked for here fit within that.
  for (const std::string& step : {"write(" + fd + ", \"{\\n  \\\"rememberRecent\\\": true,", "fsync(" + fd + ")",
                                  "rename(\"" + tmp + "\", \"" + target + "\")"}) {
    // Searching from the previous match enforces the order: a rename that came only before the
    // fsync would not be found.
    const std::size_t found = text.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << " after " << at << " in\n" << text;
    const std::size_t end = text.find('\n', found);
    // fsync and rename must return 0; write returns its byte count, so it is exempt.
    EXPECT_TRUE(text.substr(found, end - found).ends_with(" = 0") || step.starts_with("write")) << step;
    at = found;
  }
}

}  // namespace
}  // namespace osmirapdf::desktop
