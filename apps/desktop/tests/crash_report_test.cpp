#include "osmirapdf/desktop/crash_report.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json_check.hpp"
#include "log_capture.hpp"
#include "osmirapdf/desktop/stored_json.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/desktop/json_text.hpp"
#include "osmirapdf/desktop/prefs_names.hpp"
#include "osmirapdf/json/read.hpp"

namespace osmirapdf::desktop {
namespace {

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
  const std::string text = *json::record_text(sample_report(), json::Layout::compact);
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
  report.native = Native{"SIGSEGV", {{"engine", 4096, std::nullopt}, {"libc", 12, "abort"}}, {{"libc", "2.36", "ab"}}};
  const std::string text = *json::record_text(report, json::Layout::pretty);
  expect_python_reads({}, {text});
  EXPECT_EQ(json::read_text<Report>(text), report);
}

TEST(CrashReportTest, FramesAndNamesReadStrictly) {
  const auto frame = json::read_text<Frame>(R"({"file":"a.js","line":1,"column":2})");
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().message, "data did not match any variant of untagged enum Frame at line 1 column 35");
  EXPECT_TRUE(std::holds_alternative<ScriptFrame>(
      *json::read_text<Frame>(R"({"function":"f","column":2,"line":1,"file":"a.js"})")));
  EXPECT_FALSE(json::read_text<Os>(R"("Linux")"));
  EXPECT_FALSE(json::read_text<std::vector<SandboxLayerName>>(R"(["seccomp","chroot"])"));
  EXPECT_EQ(json::read_text<PageAppearance>(R"("high-contrast")"), PageAppearance::high_contrast);
  EXPECT_FALSE(json::read_text<OpenIn>(R"("tab")"));
}

TEST(CrashReportTest, StoredReportFileReadsOrIsSkippedWithTheWarning) {
  const LogCapture log(kStoreLogTarget);
  testing::TempDir dir;
  const auto file = dir.path() / "r-1.json";
  EXPECT_EQ(read_crash_report_file(file), std::nullopt);
  testing::write_file(file, *json::record_text(sample_report(), json::Layout::pretty));
  EXPECT_EQ(read_crash_report_file(file), sample_report());
  EXPECT_TRUE(log.lines().empty());
  testing::write_file(file, R"({"schema":256})");
  EXPECT_EQ(read_crash_report_file(file), std::nullopt);
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_TRUE(log.lines()[0].starts_with("warning the crash report was damaged; starting afresh: ")) << log.lines()[0];
}

}  // namespace
}  // namespace osmirapdf::desktop
