// Picked attachments measured against the limit, and the desktop's motion setting
// read from a settings tool found along the search path.

#include "osmirapdf/desktop/open/open_commands.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <tuple>

#include "engine_harness.hpp"
#include "opener_shell.hpp"
#include "osmirapdf/desktop/app/system_motion.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "scripted_dialogs.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void put_attachment_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(AttachmentLimitTest, TheEnginesNumberIsCappedAndOtherTextIsInternal) {
  // Two different numbers come back as the same cap, so kAttachmentCap is at most 67107841, the
  // smaller of them.
  EXPECT_EQ(attachment_limit("104857600"), kAttachmentCap);
  EXPECT_EQ(attachment_limit("67107841"), kAttachmentCap);
  EXPECT_EQ(attachment_limit(" 1000\n"), 1000u);
  // Trailing letters, a sign, a fraction, a quoted number and no text at all are refused with one
  // error kind; none of them falls back to a default limit.
  for (const char* text : {"12abc", "-1", "1.5", "\"12\"", ""}) {
    const auto limit = attachment_limit(text);
    ASSERT_FALSE(limit) << text;
    EXPECT_EQ(command_error_kind(limit.error()), "internal") << text;
    EXPECT_TRUE(app_error_text(limit.error()).starts_with("the desktop shell failed: ")) << text;
  }
  // The reader's own description, with where it stopped.
  EXPECT_NE(app_error_text(attachment_limit("12abc").error()).find("line 1 column 3"), std::string::npos)
      << app_error_text(attachment_limit("12abc").error());
}

TEST(MeasureAttachmentTest, AFileUpToTheLimitIsReadAndOneByteMoreIsTooLarge) {
  testing::TempDir dir;
  const fs::path fits = dir.path() / "fits.bin";
  const fs::path over = dir.path() / "über.bin";
  put_attachment_bytes(fits, std::string(16, 'a'));
  put_attachment_bytes(over, std::string(17, 'b'));
  struct stat status {};
  // The expected time comes from the file's own status. Integer division drops what is below a
  // millisecond: 5 s and 1,999,999 ns give 5001, not 5002.
  ASSERT_EQ(::stat(fits.c_str(), &status), 0);

  // What `stat -c %.3Y` shows, times 1000.
  const std::uint64_t modified_ms = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000 +
                                    static_cast<std::uint64_t>(status.st_mtim.tv_nsec) / 1'000'000;
  // The limit is inclusive: 16 bytes against a limit of 16 are returned, and too_large stays
  // false.
  const auto read = measure_attachment(fits, 16);
  ASSERT_TRUE(read) << app_error_text(read.error());
  EXPECT_EQ(read->bytes, std::string(16, 'a'));
  EXPECT_EQ(read->record, (PickedAttachment{.name = "fits.bin", .size = 16, .modified_ms = modified_ms,
                                            .blob = std::nullopt, .too_large = false, .limit = 16}));

  // A file over the limit is a successful answer, not an error: the record carries the true size
  // of 17 and too_large, while bytes holds nothing.
  const auto large = measure_attachment(over, 16);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->bytes, std::nullopt);
  EXPECT_EQ(std::tuple(large->record.name, large->record.size, large->record.too_large),
            std::tuple(std::string("über.bin"), std::uint64_t{17}, true));

  // A file that holds more than its metadata says, as if it grew after: read only
  // up to one byte past the limit.
  const auto grown = measure_attachment("/proc/self/maps", 16);
  // The size here is the 17 bytes read, 16 + 1, not the true length. The one extra byte is enough
  // to tell that the file went over.
  ASSERT_TRUE(grown) << app_error_text(grown.error());
  EXPECT_EQ(grown->bytes, std::nullopt);
  EXPECT_EQ(std::tuple(grown->record.size, grown->record.too_large), std::tuple(std::uint64_t{17}, true));
  // The same file is read whole when the limit allows it.
  const auto whole = measure_attachment("/proc/self/maps", kAttachmentCap);
  // Both levels must hold a value before bytes is dereferenced. The size stays the 0 that the
  // metadata gave, so record.size cannot be taken as the length of bytes.
  ASSERT_TRUE(whole && whole->bytes);
  EXPECT_GT(whole->bytes->size(), 16u);
  EXPECT_EQ(whole->record.size, 0u);
}

TEST(MeasureAttachmentTest, NoTimeBeforeTheEpochAndNoHangOnWhatIsNotAFile) {
  testing::TempDir dir;
  const fs::path old = dir.path() / "old.txt";
  put_attachment_bytes(old, "x");
  // Access and modification time are both set to 1000 seconds before 1970. The expected
  // millisecond count is unsigned, so such a time is left out of the record; the file itself is
  // still read.
  const timespec times[2] = {{-1000, 0}, {-1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
  const auto measured = measure_attachment(old, 16);
  ASSERT_TRUE(measured);
  EXPECT_EQ(measured->record.modified_ms, std::nullopt);
  EXPECT_EQ(measured->bytes, "x");

  // Nothing opens this fifo for writing, so a plain blocking open for reading would wait on it
  // forever.
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socket_path = dir.path() / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the copy stops one byte short of the array, so the path keeps
  // its terminating zero.
  socket_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  struct Case {
    fs::path path;
    IoKind kind;
  };
  // A fifo and a device count as invalid input, a socket falls under other, and an absent path is
  // not_found. /dev/zero could be read without end, yet it must give a refusal and not a too_large
  // record.
  for (const auto& [path, kind] : {Case{fifo, IoKind::invalid_input}, Case{"/dev/zero", IoKind::invalid_input},
                                   Case{socket_path, IoKind::other}, Case{dir.path() / "gone", IoKind::not_found}}) {
    const auto started = std::chrono::steady_clock::now();
    const auto refused = measure_attachment(path, 16);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << path;
    ASSERT_FALSE(refused) << path;
    const auto* io = std::get_if<desktop_error::Io>(&refused.error());
    ASSERT_NE(io, nullptr) << path;
    EXPECT_EQ(io->cause.kind(), kind) << path << ": " << io->cause.text();
  }
  ::close(listener);
}

// The row over the real engine: one file that cannot be read fails the whole call,
// and nothing is shown for a document of another window.
TEST(PickAttachmentsTest, OneFileThatCannotBeReadAnswersNoRecords) {
  engine_test::TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  auto opened = engine_test::open_in(engines, engine_test::small_pdf());
  ASSERT_TRUE(opened) << app_error_text(opened.error());
  StateRegistry registry;
  // The pointer is built from an empty owner, so it refers to the engines without owning them and
  // nothing is deleted through the registry. engines is declared before registry and is therefore
  // destroyed after it.
  registry.manage(std::shared_ptr<EngineClient>(std::shared_ptr<void>(), &engines.engines()));
  dialog_test::ScriptedDialogs dialogs;
  CommandTable table;
  OpenerShell shell;
  register_open_commands(table, registry, shell, dialogs);
  const auto call = [&](std::string window, protocol::DocId doc) {
    const auto args = CommandArgs::parse("{\"doc\":" + std::to_string(doc) + "}");
    return table.entry("pick_attachments")->handler(CommandCall{window, "pick_attachments", *args});
  };

  testing::TempDir dir;
  const fs::path first = dir.path() / "first.txt";
  const fs::path third = dir.path() / "third.txt";
  put_attachment_bytes(first, "one");
  put_attachment_bytes(third, "three");
  const fs::path fifo = dir.path() / "second";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The unreadable path sits between two good ones, so the refusal shows that one bad file
  // discards the records of its neighbours too.
  dialogs.answer(dialog_test::Paths{first, fifo, third});
  const auto refused = call("main", opened->doc);
  ASSERT_FALSE(refused);
  EXPECT_EQ(command_error_kind(std::get<DesktopError>(refused.error())), "io");

  dialogs.answer(dialog_test::Paths{first, third});
  const auto picked = call("main", opened->doc);
  ASSERT_TRUE(picked);
  const auto records = json::parse(*picked);
  ASSERT_TRUE(records && records->as_array() && records->as_array()->size() == 2) << *picked;
  for (const json::Value& record : *records->as_array()) {
    EXPECT_NE(record.find("blob"), nullptr) << *picked;
    EXPECT_NE(record.find("modifiedMs"), nullptr) << *picked;
  }
  // No answer is left in the script for this third dialog, and the command replies with an empty
  // list instead of an error.
  EXPECT_EQ(call("main", opened->doc), CommandAnswer("[]"));
  const auto shown = dialogs.shown().size();
  const auto other = call("other", opened->doc);
  ASSERT_FALSE(other);
  EXPECT_EQ(command_error_kind(std::get<DesktopError>(other.error())), "unknown-document");
  EXPECT_EQ(dialogs.shown().size(), shown);
  // The three dialogs are the refused, the successful and the empty pick. The call from window
  // other added none, so the document's window is checked before a dialog opens.
  EXPECT_EQ(shown, 3u);
}

// A stand-in settings tool in its own folder: the script's body.
fs::path motion_tool_folder(const fs::path& folder, std::string_view body) {
  fs::create_directories(folder);
  const fs::path tool = folder / "gsettings";
  put_attachment_bytes(tool, "#!/bin/sh\n" + std::string(body) + "\n");
  // The owner's execute bit is what lets the script run as the tool; the plain file in the test
  // below is written without it.
  fs::permissions(tool, fs::perms::owner_all);
  return folder;
}

TEST(SystemMotionTest, TheToolsAnswerReadsAsReducedMotionOrUnknown) {
  testing::TempDir dir;
  struct Case {
    std::string body;
    std::optional<bool> reduces;
  };
  // The answer is inverted: animations true means motion is not reduced. Blanks and newlines
  // around the word are ignored, but quotes, capitals, an empty answer, a failing exit, a death by
  // signal and a byte that is not UTF-8 give unknown. In the first case a wrong argument list
  // makes test fail, so nothing is printed and the expected false would not come.
  const Case cases[] = {
      {R"(test "$*" = "get org.gnome.desktop.interface enable-animations" && echo true)", false},
      {"printf 'false'", true},
      {"printf ' \\t false \\n\\n'", true},
      {"echo \"'false'\"", std::nullopt},
      {"true", std::nullopt},
      {"echo TRUE", std::nullopt},
      {"echo false; exit 1", std::nullopt},
      {"echo false; kill -9 $$", std::nullopt},
      {"printf 'fal\\377se'", std::nullopt},
  };
  int n = 0;
  for (const auto& [body, reduces] : cases) {
    const fs::path folder = motion_tool_folder(dir.path() / std::to_string(n++), body);
    // Found along the path, past a folder without one.
    EXPECT_EQ(reduces_motion_with((dir.path() / "none").string() + ":" + folder.string(), kMotionToolLimit), reduces)
        << body;
  }
  EXPECT_EQ(reduces_motion_with((dir.path() / "none").string(), kMotionToolLimit), std::nullopt);
  // A file of that name that cannot be run is not the tool.
  fs::create_directories(dir.path() / "plain");
  put_attachment_bytes(dir.path() / "plain" / "gsettings", "echo false");
  EXPECT_EQ(reduces_motion_with((dir.path() / "plain").string(), kMotionToolLimit), std::nullopt);
  EXPECT_EQ(reduces_motion_from_output("false\n"), true);
}

TEST(SystemMotionTest, AToolThatHangsIsKilledAtTheLimit) {
  testing::TempDir dir;
  // exec replaces the shell with sleep, so the process killed is the sleeping one. The word false
  // is printed before the hang and must not count, since the tool never finished.
  const fs::path folder = motion_tool_folder(dir.path(), "echo false; exec sleep 30");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(reduces_motion_with(folder.string(), 300ms), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - started;
  // The lower bound shows that the tool was given its full limit, the upper one that the 30-second
  // sleep was cut short.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace osmirapdf::desktop
