/*
 * Checks the JSON form of crash reports in both directions: a report built in memory is written,
 * compacted or indented, and the text is read back and compared with it. Most tests start from one
 * sample report and change a copy of it or edit its text, so a failure points at the single member
 * that was changed. The reading side is tested for what it tolerates, such as unknown keys, as
 * well as for what it refuses. The last test goes through a file on disk and checks which failures
 * are logged.
 */
#include "osmirapdf/desktop/crash/crash_report.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json_check.hpp"
#include "log_capture.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/store/prefs_names.hpp"
#include "osmirapdf/json/read.hpp"

namespace osmirapdf::desktop {
namespace {

// The sample leaves location and native unset and holds one frame of each form, so both optional
// members and both variants are covered by default. Its values also appear literally in the
// expected texts below; a change here must be made there too.
Report sample_report() {
  Report report;
  report.report_id = "r-1";
  report.app_version = "2.0.0";
  report.channel = ReportChannel::nightly;
  report.os_version = "Debian 12";
  report.process = ProcessKind::engine;
  report.sandbox = {SandboxLayerName::no_new_privs, SandboxLayerName::seccomp};
  report.uptime = UptimeBucket::from_10m_to_1h;
  report.kind = ReportKind::signal;
  report.reason = "SIGSEGV";
  report.frames = {NativeFrame{"engine", "0x1f", "parse"}, ScriptFrame{"app.js", 3, 14, "render"}};
  report.modules = {{"libc.so.6", std::nullopt, std::nullopt}};
  return report;
}

TEST(CrashReportTest, LocationIsNullButNativeIsLeftOut) {
  const std::string text = crash_report_to_json(sample_report());
  // The whole text is compared, so the order of the members is fixed as well. schema, os, arch and
  // renderer are written although the sample never sets them. An unset location is written as
  // null, while an unset native has no key at all.
  EXPECT_EQ(text,
            R"({"schema":1,"report_id":"r-1","app_version":"2.0.0","channel":"nightly","os":"linux",)"
            R"("os_version":"Debian 12","arch":"x86_64","process":"engine","renderer":"pdfium",)"
            R"("sandbox":["no_new_privs","seccomp"],"uptime":"10m_to_1h","kind":"signal","reason":"SIGSEGV",)"
            R"("location":null,"frames":[{"module":"engine","offset":"0x1f","function":"parse"},)"
            R"({"file":"app.js","line":3,"column":14,"function":"render"}],)"
            R"("modules":[{"name":"libc.so.6","version":null,"debug_id":null}]})");
  EXPECT_EQ(json::read_text<Report>(text), sample_report());
}

TEST(CrashReportTest, StoredReportIsPrettyAndReadsBack) {
  Report report = sample_report();
  report.channel = ReportChannel::dev;
  report.location = Location{"src/main.cpp", 10, 2};
  // One native frame has a function and the other has none, so both forms of the optional name
  // make the round trip. Offsets are numbers here, unlike the "0x1f" text of a NativeFrame.
  report.native = Native{"SIGSEGV", {{"engine", 4096, std::nullopt}, {"libc", 12, "abort"}}, {{"libc", "2.36", "ab"}}};
  const std::string text = *json::record_text(report, json::Layout::pretty);
  expect_python_reads({}, {text});
  EXPECT_EQ(json::read_text<Report>(text), report);
}

TEST(CrashReportTest, FramesAndNamesReadStrictly) {
  const auto frame = json::read_text<Frame>(R"({"file":"a.js","line":1})");
  ASSERT_FALSE(frame);
  // Column 24 is the closing brace: the text is 24 characters long, and the object is judged only
  // when it is complete. With column and function absent it fits neither kind of frame.
  EXPECT_EQ(frame.error().message, "data did not match any variant of untagged enum Frame at line 1 column 24");
  // Keys may come in any order, and a null function reads as no function.
  EXPECT_EQ(json::read_text<Frame>(R"({"function":null,"column":2,"line":1,"file":"a.js"})"),
            Frame(ScriptFrame{"a.js", 1, 2, std::nullopt}));
  EXPECT_EQ(json::read_text<Frame>(R"({"module":"m","offset":"0x1","function":"f"})"),
            Frame(NativeFrame{"m", "0x1", "f"}));
  EXPECT_FALSE(json::read_text<Os>(R"("Linux")"));
  // One unknown name fails the whole list; it is not dropped from it.
  EXPECT_FALSE(json::read_text<std::vector<SandboxLayerName>>(R"(["seccomp","chroot"])"));
  // The stored name has a hyphen where the enumerator has an underscore.
  EXPECT_EQ(json::read_text<PageAppearance>(R"("high-contrast")"), PageAppearance::high_contrast);
  EXPECT_FALSE(json::read_text<OpenIn>(R"("tab")"));
}

TEST(CrashReportTest, ReportsReadByTheRecordsRules) {
  const std::string text = crash_report_to_json(sample_report());
  // Replaces the first occurrence only, so the searched piece must be distinctive enough to hit
  // the intended member. The EXPECT names a piece that is not in the text before replace throws
  // for the npos position.
  const auto edited = [&](std::string_view from, std::string_view to) {
    std::string out = text;
    const auto at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return out.replace(at, from.size(), to);
  };
  Report no_sandbox = sample_report();
  no_sandbox.sandbox.clear();
  // A case without a report is one whose text must be refused.
  struct Case {
    std::string name;
    std::string text;
    std::optional<Report> report;
  };
  // A report may also be an array with its members by position; there native needs its place, so a
  // null stands last, although the object form leaves the key out. In the object, location and
  // native may be missing, but sandbox may only be empty. The number offset 31 equals 0x1f, so
  // that case fails for its type and not for its value.
  const std::vector<Case> cases = {
      {"the object", text, sample_report()},
      {"white space around it", " \t\r\n" + text + "\n ", sample_report()},
      {"the array of the 17 values",
       R"([1,"r-1","2.0.0","nightly","linux","Debian 12","x86_64","engine","pdfium",["no_new_privs","seccomp"],)"
       R"("10m_to_1h","signal","SIGSEGV",null,[{"module":"engine","offset":"0x1f","function":"parse"},)"
       R"({"file":"app.js","line":3,"column":14,"function":"render"}],)"
       R"([{"name":"libc.so.6","version":null,"debug_id":null}],null])",
       sample_report()},
      {"an unknown key", edited(R"("os":"linux",)", R"("os":"linux","crashpad":{"a":[1,{}]},)"), sample_report()},
      {"no location", edited(R"("location":null,)", ""), sample_report()},
      {"a null native", edited(R"(null}]})", R"(null}],"native":null})"), sample_report()},
      {"an empty sandbox", edited(R"(["no_new_privs","seccomp"])", "[]"), no_sandbox},
      {"a repeated key", edited(R"("schema":1,)", R"("schema":1,"schema":1,)"), std::nullopt},
      {"no sandbox", edited(R"("sandbox":["no_new_privs","seccomp"],)", ""), std::nullopt},
      {"another renderer", edited(R"("pdfium")", R"("skia")"), std::nullopt},
      {"a frame of neither form", edited(R"("offset":"0x1f",)", ""), std::nullopt},
      {"a native frame with a number offset", edited(R"("0x1f")", "31"), std::nullopt},
      {"trailing characters", text + "x", std::nullopt},
      {"an unknown uptime", edited(R"("10m_to_1h")", R"("10m_to_60m")"), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = json::read_text<Report>(c.text);
    // A failed read is turned into an empty optional, so the cases check that a text is refused,
    // not with which message.
    EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.report) << c.name;
  }
  // Each stored name in turn replaces the sample's "10m_to_1h", which ties the four names to their
  // enumerators.
  for (const auto& [name, bucket] : std::vector<std::pair<std::string, UptimeBucket>>{
           {"under_1m", UptimeBucket::under_1m},
           {"1m_to_10m", UptimeBucket::from_1m_to_10m},
           {"10m_to_1h", UptimeBucket::from_10m_to_1h},
           {"over_1h", UptimeBucket::over_1h}}) {
    const auto read = json::read_text<Report>(edited(R"("10m_to_1h")", "\"" + name + "\""));
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(read->uptime, bucket);
  }
}

TEST(CrashReportTest, TheQuestionShowsTheReportIndentedByTwoSpaces) {
  Report report = sample_report();
  report.frames = {ScriptFrame{"assets/app.js", 1, 2, std::nullopt}};
  report.sandbox.clear();
  report.modules.clear();
  // Empty lists stay on one line as [], and the text ends at the brace without a line break.
  EXPECT_EQ(crash_report_json(report),
            "{\n"
            "  \"schema\": 1,\n"
            "  \"report_id\": \"r-1\",\n"
            "  \"app_version\": \"2.0.0\",\n"
            "  \"channel\": \"nightly\",\n"
            "  \"os\": \"linux\",\n"
            "  \"os_version\": \"Debian 12\",\n"
            "  \"arch\": \"x86_64\",\n"
            "  \"process\": \"engine\",\n"
            "  \"renderer\": \"pdfium\",\n"
            "  \"sandbox\": [],\n"
            "  \"uptime\": \"10m_to_1h\",\n"
            "  \"kind\": \"signal\",\n"
            "  \"reason\": \"SIGSEGV\",\n"
            "  \"location\": null,\n"
            "  \"frames\": [\n"
            "    {\n"
            "      \"file\": \"assets/app.js\",\n"
            "      \"line\": 1,\n"
            "      \"column\": 2,\n"
            "      \"function\": null\n"
            "    }\n"
            "  ],\n"
            "  \"modules\": []\n"
            "}");
  EXPECT_EQ(json::read_text<Report>(crash_report_json(report)), report);
}

TEST(CrashReportTest, StoredReportFileReadsOrIsSkippedWithTheWarning) {
  const LogCapture log(kStoreLogTarget);
  testing::TempDir dir;
  const auto file = dir.path() / "r-1.json";
  // The file does not exist yet. That is the ordinary state and gives no report without a warning,
  // as the check for an empty log further down confirms.
  EXPECT_EQ(read_crash_report_file(file), std::nullopt);
  testing::write_file(file, *json::record_text(sample_report(), json::Layout::pretty));
  EXPECT_EQ(read_crash_report_file(file), sample_report());
  EXPECT_TRUE(log.lines().empty());
  // This is well-formed JSON but no report, and it counts as damaged just as broken text would.
  testing::write_file(file, R"({"schema":256})");
  EXPECT_EQ(read_crash_report_file(file), std::nullopt);
  // An ASSERT, because the next line indexes the first entry.
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_TRUE(log.lines()[0].starts_with("warning the crash report was damaged; starting afresh: ")) << log.lines()[0];
}

}  // namespace
}  // namespace osmirapdf::desktop
