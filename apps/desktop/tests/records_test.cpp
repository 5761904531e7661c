// The desktop's own records: update, network, crash, session and front-end records,
// written in both layouts and read back through the record tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_check.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/crash/crash_records.hpp"
#include "osmirapdf/desktop/network/network_records.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/store/session_records.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/desktop/update/update_records.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/read.hpp"

namespace osmirapdf::desktop {
namespace {

// Writes a record in the one-line layout. A failed write is a non-fatal failure that prints the
// writer's message and gives an empty string, so the caller's comparison fails as well but the
// rest of the test still runs.
template <class T>
std::string compact(const T& record) {
  auto text = json::record_text(record, json::Layout::compact);
  EXPECT_TRUE(text) << text.error().message;
  return text.value_or("");
}

// The same for the indented layout, the one the stored files are compared in. It falls back to an
// empty string on failure too, so a caller can index or compare the result without a check.
template <class T>
std::string pretty(const T& record) {
  auto text = json::record_text(record, json::Layout::pretty);
  EXPECT_TRUE(text) << text.error().message;
  return text.value_or("");
}

// Turns literal JSON into the free-form value a tab's view holds. Text that does not parse fails
// the test and yields a default value.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(json::Value());
}

// The fields are filled by position, and several neighbours are plain bools, so a reordered struct
// would still compile. The expected text in the first case below is what ties each position to its
// key.
UpdateInfo sample_info() {
  return {update_status::Downloading{"2.1.0", std::nullopt}, "2.0.3", UpdateChannel::beta, false, true,
          std::nullopt, false, true, true, 1765843200};
}

// Whole strings are compared, so key order, spelling and number form all count. Absent values come
// in two forms that must not be mixed up: UpdateInfo writes "off" and "lastChecked" as null, while
// PickedAttachment leaves "modifiedMs" and "blob" out altogether.
TEST(DesktopRecordsTest, CompactRecordsWriteTheirKeysInOrder) {
  // Each pair is the written text and the text expected. Key style differs by record: most
  // multi-word keys are camel case, such as "timeMs", but Module has "debug_id". Enum values are
  // hyphenated, so package_manager becomes "package-manager".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {compact(sample_info()),
       R"({"state":{"state":"downloading","version":"2.1.0","percent":null},"current":"2.0.3","channel":"beta",)"
       R"("nightly":false,"enabled":true,"off":null,"managed":false,"canCheck":true,"stableAvailable":true,)"
       R"("lastChecked":1765843200})"},
      {compact(UpdateInfo{update_status::Idle{}, "1", UpdateChannel::nightly, true, false, UpdatesOff::package_manager,
                          true, false, false, std::nullopt}),
       R"({"state":{"state":"idle"},"current":"1","channel":"nightly","nightly":true,"enabled":false,)"
       R"("off":"package-manager","managed":true,"canCheck":false,"stableAvailable":false,"lastChecked":null})"},
      {compact(UpdateStatus{update_status::Ready{"3.0", "fixes"}}), R"({"state":"ready","version":"3.0","notes":"fixes"})"},
      {compact(UpdateStatus{update_status::Downloading{"3.0", 42}}),
       R"({"state":"downloading","version":"3.0","percent":42})"},
      {compact(NetworkLog{9, false,
                          {{NetworkActivityKind::crash_report, "crash.example", 1700000000000, NetworkOutcome::refused, 0},
                           {NetworkActivityKind::update_check, "up.example", 1, NetworkOutcome::ok, 512}}}),
       R"({"seq":9,"storeBuild":false,"entries":[{"kind":"crash-report","host":"crash.example","timeMs":1700000000000,)"
       R"("outcome":"refused","bytes":0},{"kind":"update-check","host":"up.example","timeMs":1,"outcome":"ok","bytes":512}]})"},
      {compact(SeveralQuestion{4, {"a.pdf", "b.pdf"}}), R"({"request":4,"names":["a.pdf","b.pdf"]})"},
      {json::compact_text(std::vector<WindowListEntry>{{"main", "Report"}}), R"([{"label":"main","title":"Report"}])"},
      {compact_strings({}), "[]"},
      {compact(PickedAttachment{"n.txt", 3, std::nullopt, std::nullopt, false, 100}),
       R"({"name":"n.txt","size":3,"tooLarge":false,"limit":100})"},
      {compact(PickedAttachment{"n.txt", 3, 1234, "ab", true, 100}),
       R"({"name":"n.txt","size":3,"modifiedMs":1234,"blob":"ab","tooLarge":true,"limit":100})"},
      {compact(DraggedFiles{2, 1}), R"({"pdfs":2,"others":1})"},
      {compact(PrintProgress{1, 5}), R"({"done":1,"total":5})"},
      {compact(ChosenFolder{3, "Docs"}), R"({"id":3,"name":"Docs"})"},
      {compact(CrashSettingsState{true, false}), R"({"enabled":true,"available":false})"},
      {compact(CrashQuestion{"r1", ProcessKind::engine, "text"}), R"({"id":"r1","process":"engine","report":"text"})"},
      {compact(Module{"libc", std::nullopt, "ab"}), R"({"name":"libc","version":null,"debug_id":"ab"})"},
      {compact(Location{"a.cpp", 3, 9}), R"({"file":"a.cpp","line":3,"column":9})"},
  };
  // The texts are gathered first and handed to the Python check in one call. The comparison in the
  // loop is non-fatal, so one wrong record does not keep the others from being compared and
  // collected.
  std::vector<std::string> written;
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(text, expected);
    written.push_back(text);
  }
  expect_python_reads(written);
}

// The variant is flattened into one object with "state" as its tag. Only Asked has a "send" key;
// the other two leave it out instead of writing null or false. Inside CrashSettings the same
// object sits under "consent", indented two spaces a level.
TEST(DesktopRecordsTest, ConsentCarriesSendOnlyWhenAsked) {
  EXPECT_EQ(compact(ConsentState{consent::Asked{true}}), R"({"state":"asked","send":true})");
  EXPECT_EQ(compact(ConsentState{consent::NotAsked{}}), R"({"state":"notAsked"})");
  EXPECT_EQ(compact(ConsentState{consent::Always{}}), R"({"state":"always"})");
  EXPECT_EQ(pretty(CrashSettings{consent::Asked{false}}),
            "{\n  \"consent\": {\n    \"state\": \"asked\",\n    \"send\": false\n  }\n}");
}

// Stored files in the pretty layout: exactly what Python writes back, and the record
// back through its reader.
TEST(DesktopRecordsTest, StoredFilesArePrettyAndReadBack) {
  const UpdateSettings updates{false, UpdateChannel::nightly, 17, "id-1"};
  const CrashSettings crash{consent::Asked{true}};
  // The checks below pick entries by index: 0 and 2 are read back, 1, 4 and 5 are compared as
  // text. A new entry belongs at the end, or those indexes must move with it.
  const std::vector<std::string> files = {
      pretty(updates), pretty(UpdateSettings{}), pretty(crash), pretty(GraphicsStarts{2, true}),
      pretty(WindowRecord{"main", {}, std::nullopt}),
      pretty(WindowRecord{"w1",
                          {{"/home/u/caf\xc3\xa9 \"q\".pdf", {10, std::nullopt}, std::nullopt,
                            parsed(R"({"zoom":1.5,"point":{"y":2,"x":1},"rotation":90})")},
                           {"/tmp/b.pdf", {20, 30}, "p3", parsed("[]")}},
                          1})};
  // A default UpdateSettings is enabled and writes its three unset fields as null, so the stored
  // file shows every key.
  EXPECT_EQ(files[1], "{\n  \"enabled\": true,\n  \"channel\": null,\n  \"lastCheck\": null,\n  \"installId\": null\n}");
  // An empty list stays "[]" on one line even in the indented layout.
  EXPECT_EQ(files[4], "{\n  \"label\": \"main\",\n  \"tabs\": [],\n  \"active\": null\n}");
  // The view was given as zoom, point, rotation, with y before x, and comes out sorted by key:
  // point with x before y, then rotation, then zoom. The first tab has no bookmark and the key is
  // left out, whereas its missing mtime is written as null. The accented letter stays as raw UTF-8
  // and only the quotes are escaped.
  EXPECT_EQ(files[5],
            "{\n  \"label\": \"w1\",\n  \"tabs\": [\n    {\n      \"path\": \"/home/u/café \\\"q\\\".pdf\",\n"
            "      \"stamp\": {\n        \"len\": 10,\n        \"mtime\": null\n      },\n"
            "      \"view\": {\n        \"point\": {\n          \"x\": 1,\n          \"y\": 2\n        },\n"
            "        \"rotation\": 90,\n        \"zoom\": 1.5\n      }\n    },\n"
            "    {\n      \"path\": \"/tmp/b.pdf\",\n      \"stamp\": {\n        \"len\": 20,\n"
            "        \"mtime\": 30\n      },\n      \"bookmark\": \"p3\",\n      \"view\": []\n    }\n  ],\n"
            "  \"active\": 1\n}");
  // The indented texts go in the second argument, apart from the compact ones, which the first
  // argument takes.
  expect_python_reads({}, files);
  EXPECT_EQ(json::read_text<UpdateSettings>(files[0]), updates);
  EXPECT_EQ(json::read_text<CrashSettings>(files[2]), crash);
}

// A path is bytes on disk and need not be UTF-8, but JSON text must be. The writer refuses the
// record instead of replacing the 0xff byte, since a replaced path would name another file.
TEST(DesktopRecordsTest, PathThatIsNotUtf8FailsTheWholeRecord) {
  const WindowRecord window{"w", {{"/tmp/bad\xff.pdf", {}, std::nullopt, json::Value()}}, std::nullopt};
  const auto text = json::record_text(window, json::Layout::pretty);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "path contains invalid UTF-8 characters");
}

// The views hold nested arrays, an object inside an array and a null member, so a reader that
// dropped "z" because it is null would fail the comparison. One window has tabs and the other has
// none.
TEST(DesktopRecordsTest, SessionFileReadsBackAsWritten) {
  const SessionFile session{
      kSessionVersion,
      {WindowRecord{"w1",
                    {{"/home/u/caf\xc3\xa9.pdf", {10, std::nullopt}, std::nullopt, parsed(R"({"a":[1,{"b":2}],"z":null})")},
                     {"/tmp/b.pdf", {20, 30}, "p3", parsed("[]")}},
                    1},
       WindowRecord{"w2", {}, std::nullopt}},
      "w2"};
  const std::string text = pretty(session);
  expect_python_reads({compact(session)}, {text});
  EXPECT_EQ(read_session_text(text), session);
  // The reader does not depend on layout: the compact text gives the same session.
  EXPECT_EQ(read_session_text(compact(session)), session);
}

// A save that cannot be written as JSON must not cost the user the session already on disk.
TEST(DesktopRecordsTest, SessionWithAPathThatIsNotUtf8LeavesTheStoredFile) {
  testing::TempDir dir;
  const auto file = dir.path() / "session.json";
  const SessionFile good{kSessionVersion, {WindowRecord{"w", {}, std::nullopt}}, std::nullopt};
  // Fatal, because the next line dereferences the file's bytes without a check.
  ASSERT_TRUE(write_json_file(file, good));
  const std::string before = *read_file_bytes(file);
  // The bad session is the good one plus a single tab, so the path is the only thing that can make
  // the save fail.
  SessionFile bad = good;
  bad.windows[0].tabs.push_back({"/tmp/bad\xff.pdf", {}, "p1", json::Value()});
  const auto saved = write_json_file(file, bad);
  ASSERT_FALSE(saved);
  // The store passes the writer's message on unchanged, the same text record_text gives for such a
  // path.
  EXPECT_EQ(store_error_text(saved.error()), "path contains invalid UTF-8 characters");
  // Raw bytes are compared, so a truncated or partly written file would be noticed too.
  EXPECT_EQ(*read_file_bytes(file), before);
  EXPECT_EQ(read_session_text(before), good);
}

// Covers what a reader forgives, such as unknown keys, any key order and missing optional fields,
// and what it refuses: missing required fields, wrong ranges and unknown names.
TEST(DesktopRecordsTest, StoredRecordsReadWithTheirDefaultsAndChecks) {
  EXPECT_EQ(json::read_text<UpdateSettings>("{}"), UpdateSettings{});
  const auto dev = json::read_text<UpdateSettings>(R"({"channel":"dev"})");
  ASSERT_FALSE(dev);
  // Column 16 is the closing quote of the value: the brace is 1, the key fills 2 to 10, the colon
  // is 11 and "dev" runs from 12 to 16.
  EXPECT_EQ(dev.error().message,
            "unknown variant `dev`, expected one of `stable`, `beta`, `nightly` at line 1 column 16");
  EXPECT_EQ(json::read_text<CrashSettings>(R"({"other":[1,2]})"), CrashSettings{});
  // The tag may follow the fields that depend on it, so the reader cannot decide on a variant from
  // the first key alone.
  EXPECT_EQ(json::read_text<CrashSettings>(R"({"consent":{"send":true,"state":"asked"}})"),
            CrashSettings{consent::Asked{true}});
  // "send" means nothing to Always, so even a value of the wrong type is skipped there.
  EXPECT_EQ(json::read_text<CrashSettings>(R"({"consent":{"state":"always","send":1}})"),
            CrashSettings{consent::Always{}});
  // Version reads just "v" and skips the rest, but "v" itself is required, as the next line shows.
  EXPECT_EQ(json::read_text<Version>(R"({"windows":[],"v":2})"), Version{2});
  EXPECT_FALSE(json::read_text<Version>(R"({"windows":[]})"));
  EXPECT_EQ(json::read_text<Module>(R"({"name":"libc"})"), (Module{"libc", std::nullopt, std::nullopt}));
  EXPECT_FALSE(json::read_text<Module>(R"({"version":"1"})"));
  EXPECT_FALSE(json::read_text<Location>(R"({"file":"a","line":1})"));
  EXPECT_FALSE(json::read_text<Location>(R"({"file":"a","line":-1,"column":1})"));
  // The two channel enums differ: "dev" is a valid ReportChannel but not an UpdateChannel.
  EXPECT_EQ(json::read_text<ReportChannel>(R"("dev")"), ReportChannel::dev);
  EXPECT_FALSE(json::read_text<UpdateChannel>(R"("dev")"));
  EXPECT_EQ(json::read_text<UptimeBucket>(R"("1m_to_10m")"), UptimeBucket::from_1m_to_10m);
  EXPECT_EQ(json::read_text<SeveralAnswer>(R"("each")"), SeveralAnswer::each);
  // Names are matched by exact case.
  EXPECT_FALSE(json::read_text<SeveralAnswer>(R"("Each")"));
}

}  // namespace
}  // namespace osmirapdf::desktop
