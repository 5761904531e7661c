// The configuration folder and the stored JSON files: atomic writes through a
// reused temporary file, and reads that fall back to nothing with their warnings.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "error/log.hpp"
#include "json_check.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/store/config_dir.hpp"
#include "osmirapdf/desktop/store/preferences.hpp"
#include "osmirapdf/desktop/store/recent_records.hpp"
#include "osmirapdf/desktop/store/session_records.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/desktop/update/update_records.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

TEST(ConfigDirTest, XdgConfigHomeWhenAbsoluteElseHomeConfig) {
  using Path = std::optional<fs::path>;
  struct Case {
    std::optional<std::string_view> xdg, home;
    Path expected;
  };
  // XDG wins only when it is absolute and valid UTF-8: relative/config, the empty string and the
  // byte ff all fall through to .config under home. Home itself may be relative, but an empty one,
  // or one ending in the lone lead byte c3, gives no folder at all.
  const Case cases[] = {
      {"/x/config", "/home/u", fs::path("/x/config/org.osmira.pdf")},
      {"relative/config", "/home/u", fs::path("/home/u/.config/org.osmira.pdf")},
      {"", "/home/u", fs::path("/home/u/.config/org.osmira.pdf")},
      {"/x/\xff", "/home/u", fs::path("/home/u/.config/org.osmira.pdf")},
      {std::nullopt, "home", fs::path("home/.config/org.osmira.pdf")},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, "/home/\xc3", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config_dir_from("org.osmira.pdf", c.xdg, c.home), c.expected) << c.xdg.value_or("(unset)");
  }
}

class StoredJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ring keeps the latest 16 messages and drops older ones, so a test that compares counts
    // of warnings must stay within that.
    sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    sink_->set_pattern("%v");
    // spdlog does not lock this vector, so it is changed before a test starts threads and after
    // they are joined. TearDown takes off the last sink, which is this one only if the test leaves
    // no other behind it.
    logger(kStoreLogTarget)->sinks().push_back(sink_);
  }
  void TearDown() override { logger(kStoreLogTarget)->sinks().pop_back(); }
  std::vector<std::string> warnings() const {
    auto lines = sink_->last_formatted();
    for (auto& line : lines) {
      if (!line.empty() && line.back() == '\n') line.pop_back();
    }
    return lines;
  }

  testing::TempDir dir_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

TEST_F(StoredJsonTest, WritesPrettyTextIntoNewFoldersLeavingNoTemporaryFile) {
  const fs::path target = dir_.path() / "a" / "b" / "updates.json";
  const UpdateSettings settings{false, UpdateChannel::beta, 1765843200, std::nullopt};
  ASSERT_TRUE(write_json_file(target, settings));
  const std::string text = testing::read_file(target);
  // The text is fixed to the byte: two spaces of indent, no newline at the end, and an absent
  // installId written as null rather than left out.
  EXPECT_EQ(text,
            "{\n  \"enabled\": false,\n  \"channel\": \"beta\",\n  \"lastCheck\": 1765843200,\n"
            "  \"installId\": null\n}");
  EXPECT_FALSE(fs::exists(dir_.path() / "a" / "b" / "updates.json.tmp"));
  expect_python_reads({}, {text});
  EXPECT_EQ(load_stored_json<UpdateSettings>(target, "update settings"), settings);
}

// A save cut short leaves its temporary file; the next save reuses it.
TEST_F(StoredJsonTest, StaleTemporaryFileDoesNotBlockTheNextSave) {
  const fs::path target = dir_.path() / "graphics-starts.json";
  // The stale file has 5000 bytes and the new text 41, so a write that did not cut the old content
  // short would leave a tail of x and fail the exact comparison.
  testing::write_file(dir_.path() / "graphics-starts.json.tmp", std::string(5000, 'x'));
  ASSERT_TRUE(write_json_file(target, GraphicsStarts{2, true}));
  EXPECT_EQ(testing::read_file(target), "{\n  \"unfinished\": 2,\n  \"fellBack\": true\n}");
  EXPECT_FALSE(fs::exists(dir_.path() / "graphics-starts.json.tmp"));
}

TEST_F(StoredJsonTest, FailedRenameLeavesTheTargetAndReportsTheError) {
  const fs::path target = dir_.path() / "recent.json";
  // A file cannot be renamed over a folder, so the last step of the write fails, for root as well.
  // The file inside shows that the folder was not cleared away.
  fs::create_directory(target);
  testing::write_file(target / "kept", "k");
  const auto written = write_json_file(target, GraphicsStarts{});
  ASSERT_FALSE(written);
  EXPECT_NE(store_error_text(written.error()).find("os error"), std::string::npos);
  EXPECT_EQ(testing::read_file(target / "kept"), "k");
}

// Writers of one file from several threads never mix their bytes.
TEST_F(StoredJsonTest, ConcurrentWritersOfOneFileLeaveOneWholeText) {
  const fs::path target = dir_.path() / "graphics-starts.json";
  std::vector<std::jthread> writers;
  // Four writers save 50 times each. Their numbers are 0, 1000000, 2000000 and 3000000, and
  // fellBack alternates, so the texts differ in length and a mix of two is likely to show.
  for (std::uint32_t i = 0; i < 4; ++i) {
    writers.emplace_back([&, i] {
      for (int n = 0; n < 50; ++n) EXPECT_TRUE(write_json_file(target, GraphicsStarts{i * 1000000u, i % 2 == 0}));
    });
  }
  // Destroying a jthread joins it, so clearing the vector waits for all the saves before the file
  // is read.
  writers.clear();
  const auto read = load_stored_json<GraphicsStarts>(target, "graphics starts");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->unfinished % 1000000u, 0u);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(StoredJsonTest, MissingUnreadableAndDamagedFilesGiveNothing) {
  EXPECT_EQ(load_stored_json<GraphicsStarts>(dir_.path() / "none.json", "graphics starts"), std::nullopt);
  EXPECT_TRUE(warnings().empty());

  struct Case {
    std::string_view text;
    std::string_view warning;
  };
  // Columns count from 1, and a newline moves on to column 0 of the next line, as in the second
  // text. In the fourth, column 4 is the second opening brace; in the last, column 29 is the colon
  // after the repeated name.
  const Case cases[] = {
      {"", "the graphics starts was damaged; starting afresh: EOF while parsing a value at line 1 column 0"},
      {" \n", "the graphics starts was damaged; starting afresh: EOF while parsing a value at line 2 column 0"},
      {"{", "the graphics starts was damaged; starting afresh: EOF while parsing an object at line 1 column 1"},
      {"{} {}", "the graphics starts was damaged; starting afresh: trailing characters at line 1 column 4"},
      {R"({"unfinished":1,"unfinished":1})",
       "the graphics starts was damaged; starting afresh: duplicate field `unfinished` at line 1 column 29"},
  };
  const fs::path file = dir_.path() / "graphics-starts.json";
  for (const auto& c : cases) {
    testing::write_file(file, std::string(c.text));
    EXPECT_EQ(load_stored_json<GraphicsStarts>(file, "graphics starts"), std::nullopt) << c.text;
    ASSERT_FALSE(warnings().empty());
    EXPECT_EQ(warnings().back(), c.warning);
    EXPECT_EQ(testing::read_file(file), c.text);
  }
  // A field left out takes its default, here 0 for unfinished, and an unknown one is skipped with
  // whatever is nested in it.
  testing::write_file(file, R"({"fellBack":true,"other":[1,{"x":null}]})");
  EXPECT_EQ(load_stored_json<GraphicsStarts>(file, "graphics starts"), (GraphicsStarts{0, true}));

  // A folder in the file's place cannot be read by any user, root included, and is reported as
  // unreadable rather than damaged.
  const fs::path folder = dir_.path() / "crash.json";
  fs::create_directory(folder);
  EXPECT_EQ(load_stored_json<GraphicsStarts>(folder, "crash report settings"), std::nullopt);
  EXPECT_EQ(warnings().back(),
            "could not read the crash report settings; starting afresh: Is a directory (os error 21)");
}

// Capabilities are the calling thread's own: without these two, root meets the file's
// permissions as anyone else does.
void drop_permission_override_on_this_thread() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface passes capabilities as two 32-bit halves, so the kernel fills two
  // of these structs; room for one would be overrun.
  std::array<__user_cap_data_struct, 2> data{};
  ASSERT_EQ(::syscall(SYS_capget, &header, data.data()), 0);
  // Both capabilities are numbered below 32, as 1 and 2, so they lie in the first half and the
  // mask is 6. The other bits go back as capget returned them.
  data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  ASSERT_EQ(::syscall(SYS_capset, &header, data.data()), 0);
}

TEST_F(StoredJsonTest, AFileWithoutReadPermissionIsUnreadable) {
  const fs::path file = dir_.path() / "crash.json";
  testing::write_file(file, R"({"fellBack":true})");
  fs::permissions(file, fs::perms::none);
  // Starts out holding a value, so that the nullopt checked at the end can come only from the
  // load.
  std::optional<GraphicsStarts> read = GraphicsStarts{};
  // The dropped capabilities end with this thread, so the main thread keeps its own for the tests
  // that follow. The join comes before read is looked at.
  std::thread([&] {
    drop_permission_override_on_this_thread();
    read = load_stored_json<GraphicsStarts>(file, "crash report settings");
  }).join();
  EXPECT_EQ(read, std::nullopt);
  ASSERT_FALSE(warnings().empty());
  EXPECT_EQ(warnings().back(),
            "could not read the crash report settings; starting afresh: Permission denied (os error 13)");
}

}  // namespace
}  // namespace osmirapdf::desktop

namespace osmirapdf::desktop {
namespace {

TEST(SessionFileTest, VersionFirstThenTheWholeSession) {
  struct Case {
    std::string text;
    std::string outcome;
  };
  std::string deep_view;
  // Five levels already enclose a view: session, windows, window, tabs and tab. With 122 brackets
  // the depth is 127, which is still read; one more makes 128 and is refused at column 207, after
  // the 84 characters before the view and 123 brackets.
  for (int i = 0; i < 122; ++i) deep_view += '[';
  for (int i = 0; i < 122; ++i) deep_view += ']';
  const std::string tab = R"({"path":"/a.pdf","stamp":{"len":4},"view":)";
  const std::string window_open = R"({"v":1,"windows":[{"label":"main","tabs":[)";
  // The version is judged before the rest: version 2 is reported as such though windows is missing
  // too, while version 1 goes on to the missing field. In the list, reading gets past the 1 and
  // stops at column 4, where the second element begins.
  const Case cases[] = {
      {R"({"v":2})", "the session file is version 2, which this version of the app doesn't read"},
      {R"({"v":1})", "the session file is damaged: missing field `windows` at line 1 column 7"},
      {R"({"v":1,"windows":[]})", "(read)"},
      {R"([1,[]])", "the session file is damaged: trailing characters at line 1 column 4"},
      {"", "the session file is damaged: EOF while parsing a value at line 1 column 0"},
      {window_open + tab + deep_view + "}]}]}", "(read)"},
      {window_open + tab + "[" + deep_view + "]}]}]}",
       "the session file is damaged: recursion limit exceeded at line 1 column 207"},
      {window_open + R"({"path":"/a.pdf","stamp":{"len":4}}]}]})",
       "the session file is damaged: missing field `view` at line 1 column 77"},
  };
  for (const auto& c : cases) {
    const auto read = read_session_text(c.text);
    EXPECT_EQ(read ? std::string("(read)") : read.error(), c.outcome) << c.text.substr(0, 60);
  }
  // A view of null counts as present and stays null, whereas a tab with no view at all is damage,
  // as the last case above shows. Bookmark, active and focused may be left out.
  const auto read = read_session_text(window_open + tab + R"(null,"bookmark":"p2"}],"active":0}],"focused":"main"})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->focused, "main");
  EXPECT_EQ(read->windows[0].tabs[0].path, std::filesystem::path("/a.pdf"));
  EXPECT_EQ(read->windows[0].tabs[0].bookmark, "p2");
  EXPECT_TRUE(read->windows[0].tabs[0].view.is_null());
}

TEST_F(StoredJsonTest, SessionAndRecentFilesOnDisk) {
  EXPECT_EQ(read_session_file(dir_.path() / "session.json").value(), std::nullopt);
  fs::create_directory(dir_.path() / "folder");
  EXPECT_EQ(read_session_file(dir_.path() / "folder").error(),
            "the session file could not be read: Is a directory (os error 21)");

  const fs::path recent = dir_.path() / "recent.json";
  // The size is 2 to the power 32, one more than 32 bits can hold, so a narrower field would lose
  // it.
  const std::string entry = R"({"id":"1","path":"/a.pdf","name":"a.pdf","size":4294967296,"lastOpened":5})";
  testing::write_file(recent, R"({"version":2,"entries":[)" + entry + "]}");
  EXPECT_TRUE(read_recent_file(recent).empty());
  EXPECT_TRUE(warnings().empty());
  testing::write_file(recent, R"({"version":1,"entries":[)" + entry + "]}");
  ASSERT_EQ(read_recent_file(recent).size(), 1u);
  EXPECT_EQ(read_recent_file(recent)[0].size, 4294967296u);
  // The file is reported as damaged even though version 2 alone gives an empty list in silence. So
  // a bad entry is noticed whatever the version, unlike in the session file, where the version
  // comes first. Column 69 is the closing brace of the entry.
  testing::write_file(recent, R"({"version":2,"entries":[{"id":"1","name":"a","size":1,"lastOpened":5}]})");
  EXPECT_TRUE(read_recent_file(recent).empty());
  ASSERT_FALSE(warnings().empty());
  EXPECT_EQ(warnings().back(),
            "the recent files list was damaged; starting afresh: missing field `path` at line 1 column 69");
}

}  // namespace
}  // namespace osmirapdf::desktop

namespace osmirapdf::desktop {
namespace {

TEST_F(StoredJsonTest, PreferencesTakeTheirDefaultsAndFallBacks) {
  const fs::path file = dir_.path() / "preferences.json";
  EXPECT_EQ(read_preferences_file(file), Preferences{});
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(warnings().empty());

  Preferences no_recent;
  no_recent.remember_recent = false;
  Preferences dark;
  dark.theme = Theme::dark;
  dark.page_appearance = PageAppearance::sepia;
  struct Case {
    std::string_view text;
    Preferences expected;
    std::string_view warning;  // empty: none
  };
  // What is wrong decides how much is lost. An unknown word for theme, accent, motion, graphics or
  // pageAppearance costs that field alone and is not logged. An unknown openIn, a null theme or a
  // repeated field discards the whole file: rememberRecent, false before the bad openIn, is back
  // at its default. A null pageAppearance is let through, but a number is not. In a list the
  // fields go by position, so a lone false lands in rememberRecent.
  const Case cases[] = {
      {"{}", {}, ""},
      {"[false]", no_recent, ""},
      {R"({"theme":"sepia","accent":"red","motion":"fast","graphics":"gpu","pageAppearance":"neon","x":[{}]})", {}, ""},
      {R"({"theme":{"dark":null},"pageAppearance":"sepia"})", dark, ""},
      {R"({"pageAppearance":null})", {}, ""},
      {"", {}, "the preferences was damaged; starting afresh: EOF while parsing a value at line 1 column 0"},
      {" \t\n", {}, "the preferences was damaged; starting afresh: EOF while parsing a value at line 2 column 0"},
      {"{}{}", {}, "the preferences was damaged; starting afresh: trailing characters at line 1 column 3"},
      {R"({"rememberRecent":false,"openIn":"sideways"})", {},
       "the preferences was damaged; starting afresh: unknown variant `sideways`, expected `tabs` or `windows` at "
       "line 1 column 43"},
      {R"({"theme":null})", {}, "the preferences was damaged; starting afresh: expected value at line 1 column 10"},
      {R"({"pageAppearance":5})", {}, "the preferences was damaged; starting afresh: expected value at line 1 column 19"},
      {R"({"singleKeys":true,"singleKeys":true})", {},
       "the preferences was damaged; starting afresh: duplicate field `singleKeys` at line 1 column 32"},
  };
  for (const auto& c : cases) {
    testing::write_file(file, std::string(c.text));
    // The log is shared by all the cases, so each compares with the count just before it. Seven of
    // them warn, which fits the ring of 16; once it is full the count would stop growing.
    const std::size_t before = warnings().size();
    EXPECT_EQ(read_preferences_file(file), c.expected) << c.text;
    if (c.warning.empty()) {
      EXPECT_EQ(warnings().size(), before) << c.text;
    } else {
      ASSERT_EQ(warnings().size(), before + 1) << c.text;
      EXPECT_EQ(warnings().back(), c.warning);
    }
    EXPECT_EQ(testing::read_file(file), c.text);
  }

  ASSERT_TRUE(write_json_file(file, dark));
  const std::string text = testing::read_file(file);
  // Fields still at their defaults are written too, not just theme and pageAppearance, which
  // differ.
  EXPECT_EQ(text,
            "{\n  \"rememberRecent\": true,\n  \"reloadOnChange\": true,\n  \"openIn\": \"tabs\",\n"
            "  \"allowDuplicates\": false,\n  \"reopenLast\": true,\n  \"theme\": \"dark\",\n  \"accent\": \"teal\",\n"
            "  \"pageAppearance\": \"sepia\",\n  \"motion\": \"system\",\n  \"singleKeys\": true,\n"
            "  \"graphics\": \"automatic\"\n}");
  expect_python_reads({}, {text, testing::read_file(file)});
  EXPECT_EQ(read_preferences_file(file), dark);
}

}  // namespace
}  // namespace osmirapdf::desktop
