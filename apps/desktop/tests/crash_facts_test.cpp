/*
 * Checks how the facts of a crash become the report that may be sent. The facts come from a panic
 * or are filled in by hand, and complete_report adds the identity, a fresh id and the uptime while
 * cutting or replacing what could reveal the user's files. Python serves as an outside judge of
 * the JSON forms and the ids.
 */
#include "osmirapdf/desktop/crash/crash_facts.hpp"

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <vector>

#include "json_check.hpp"
#include "osmirapdf/desktop/system/random_id.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::desktop {
namespace {

// Shared by the tests; the version, system name and channel must appear in the report unchanged.
const ReportIdentity kIdentity{"2.1.0", "Debian GNU/Linux 12 (bookworm)", ReportChannel::beta};

// Whether Python's uuid reads the text as the version-4 UUID it writes back the same.
bool python_says_uuid_v4(const std::string& id) {
  // Python also accepts other spellings of a UUID, so the text is compared with what Python writes
  // back. The `not` turns a match into exit code 0.
  const auto result = testing::run_command(
      {testing::python3(), "-c",
       "import uuid,sys; u=uuid.UUID(sys.argv[1]); sys.exit(not (u.version == 4 and str(u) == sys.argv[1]))", id});
  return result.exit_code == 0;
}

TEST(CrashFactsTest, APanicCompletesIntoAScrubbedReport) {
  // The message has a path with a space in it and one module is given as a path, so both need
  // scrubbing; the source location is one of the program's own and has to survive.
  const protocol::PanicSummary panic{
      "index 7 out of range in /home/ada/Documents/tax 2024.pdf",
      protocol::SourceLocation{"libs/osmirapdf-desktop-engine/src/jobs/edit.cpp", 88, 13},
      {{"osmirapdf-desktop-engine", 0x1c4, "osmirapdf::engine::run_job"}, {"/lib/libc.so.6", 16, "abort"}}};
  const std::vector<protocol::SandboxLayer> sandbox{protocol::layer::Landlock{3, true}, protocol::layer::Seccomp{},
                                                    protocol::layer::Landlock{4, false}};
  const CrashFacts facts = facts_from_panic(panic, ProcessKind::engine, sandbox);
  // The facts still hold the full message with its path. Scrubbing happens only in
  // complete_report, so facts must not be sent as they are.
  EXPECT_EQ(facts.reason, panic.message);
  EXPECT_EQ(facts.kind, ReportKind::panic);

  const Report report = complete_report(facts, kIdentity, 61);
  EXPECT_EQ(report.schema, 1);
  EXPECT_EQ(report.app_version, "2.1.0");
  EXPECT_EQ(report.os_version, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(report.channel, ReportChannel::beta);
  EXPECT_EQ(report.os, Os::linux);
  EXPECT_EQ(report.arch, Arch::x86_64);
  EXPECT_EQ(report.process, ProcessKind::engine);
  EXPECT_EQ(report.kind, ReportKind::panic);
  EXPECT_EQ(report.renderer, ReportRenderer::pdfium);
  // Two Landlock layers with different details become one name: the report lists kinds of layer
  // without repeats or details.
  EXPECT_EQ(report.sandbox, (std::vector{SandboxLayerName::landlock, SandboxLayerName::seccomp}));
  // An uptime of 61 seconds is given only as a range, just past the one-minute bound.
  EXPECT_EQ(report.uptime, UptimeBucket::from_1m_to_10m);
  // The whole path goes, including the part after the space in "tax 2024.pdf".
  EXPECT_EQ(report.reason, "index 7 out of range in <path>");
  EXPECT_EQ(report.location, (Location{"libs/osmirapdf-desktop-engine/src/jobs/edit.cpp", 88, 13}));
  // Offsets are written in hexadecimal, 16 as 0x10. The library's path is replaced by <unknown>,
  // while its symbol is kept.
  EXPECT_EQ(report.frames,
            (std::vector<Frame>{NativeFrame{"osmirapdf-desktop-engine", "0x1c4", "osmirapdf::engine::run_job"},
                                NativeFrame{"<unknown>", "0x10", "abort"}}));
  EXPECT_TRUE(report.modules.empty());
  EXPECT_FALSE(report.native);

  // The report as the upload and the question give it: keys in order, both forms
  // read by Python, the pretty one exactly as Python writes it back.
  const std::string compact = crash_report_to_json(report);
  const std::string pretty = crash_report_json(report);
  expect_python_reads({compact}, {pretty});
  const std::vector<std::string> keys = {"schema", "report_id", "app_version", "channel", "os", "os_version",
                                         "arch", "process", "renderer", "sandbox", "uptime", "kind",
                                         "reason", "location", "frames", "modules"};
  EXPECT_EQ(python_keys(compact), keys);
  EXPECT_EQ(python_keys(pretty), keys);
  EXPECT_TRUE(python_says_uuid_v4(report.report_id)) << report.report_id;
  // The same facts completed again get another id, so reports cannot be linked by it.
  EXPECT_NE(complete_report(facts, kIdentity, 61).report_id, report.report_id);
}

TEST(CrashFactsTest, EveryIdIsAVersionFourUuid) {
  // Even all-zero input shows the fixed bits: the third group starts with 4 for the version and
  // the fourth with 8 for the variant. With all bits set, the fourth starts with b, since only its
  // top two bits are fixed.
  EXPECT_EQ(uuid_v4_text({}), "00000000-0000-4000-8000-000000000000");
  std::array<std::uint8_t, 16> ones{};
  ones.fill(0xff);
  EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  for (const auto& id : {uuid_v4_text({}), uuid_v4_text(ones), random_uuid_v4()}) {
    EXPECT_TRUE(python_says_uuid_v4(id)) << id;
  }
}

TEST(CrashFactsTest, OnlyTheProgramsOwnSourceFilesAreKeptAsLocations) {
  // Completes a report around one file name and returns what is left of it, or nothing if the
  // location was dropped.
  const auto location_of = [](std::string file) {
    CrashFacts facts;
    facts.location = Location{std::move(file), 3, 4};
    const auto report = complete_report(std::move(facts), kIdentity, 0);
    return report.location ? std::optional(report.location->file) : std::nullopt;
  };
  EXPECT_EQ(location_of("apps/desktop/main.cpp"), "apps/desktop/main.cpp");
  EXPECT_EQ(location_of("libs/osmirapdf-json/include/osmirapdf/json/record.hpp"),
            "libs/osmirapdf-json/include/osmirapdf/json/record.hpp");
  // Backslashes are turned into slashes, so one source file has one spelling.
  EXPECT_EQ(location_of(R"(apps\desktop\src\crash\scrub.cpp)"), "apps/desktop/src/crash/scrub.cpp");
  // 5 + 151 + 4 characters make 160, the longest path accepted here.
  const std::string at_limit = "apps/" + std::string(151, 'a') + ".cpp";
  ASSERT_EQ(at_limit.size(), 160u);
  EXPECT_EQ(location_of(at_limit), at_limit);
  // Each name breaks a rule: a parent or hidden folder, an absolute path, another root, an extra
  // dot, another ending, an empty part, a space, or different case.
  for (const std::string& file : std::vector<std::string>{
           "apps/../etc/x.cpp", "apps/.hidden/x.cpp", "/home/ada/apps/x.cpp", "src/x.cpp", "apps/x.test.cpp",
        "apps/x.cc", "apps/.cpp", "apps//x.cpp", "apps/my file.cpp", "apps/x.cpp/", "apps/", at_limit + "x",
        "Apps/x.cpp"}) {
    EXPECT_EQ(location_of(file), std::nullopt) << file;
  }
  // Line and column stay as they were.
  CrashFacts facts;
  facts.location = Location{"apps/a.cpp", 4294967295u, 0};
  EXPECT_EQ(complete_report(facts, kIdentity, 0).location, (Location{"apps/a.cpp", 4294967295u, 0}));
}

TEST(CrashFactsTest, SourceLocationsNameTheProgramsFilesRelativeToTheRepository) {
  const char* file = std::source_location::current().file_name();
  // This depends on the build handing the compiler a path relative to the repository. With
  // absolute paths this check fails, and the program's own locations would be dropped from
  // reports.
  EXPECT_STREQ(file, "apps/desktop/tests/crash_facts_test.cpp");
  EXPECT_TRUE(is_own_source_path(file)) << file;
}

TEST(CrashFactsTest, CompletionCutsTheReasonAndBucketsTheUptime) {
  CrashFacts facts;
  // The euro sign takes three bytes, so the text has 1022 + 3 + 5 = 1030. The cut would fall
  // inside the sign, so the whole sign goes and valid UTF-8 of 1022 bytes remains.
  facts.reason = std::string(1022, 'r') + "\u20ac" + "tails";
  ASSERT_EQ(facts.reason.size(), 1030u);
  facts.native = Native{"SIGSEGV", {}, {}};
  const Report report = complete_report(facts, kIdentity, 0);
  EXPECT_EQ(report.reason, std::string(1022, 'r'));
  EXPECT_EQ(report.native, facts.native);
  EXPECT_TRUE(report.sandbox.empty());
  // Both sides of each bound are tested: a bound belongs to the upper range, so 59 is under a
  // minute and 60 is not. The largest value must not overflow.
  const std::vector<std::pair<std::uint64_t, UptimeBucket>> buckets = {
      {0, UptimeBucket::under_1m},          {59, UptimeBucket::under_1m},
      {60, UptimeBucket::from_1m_to_10m},   {599, UptimeBucket::from_1m_to_10m},
      {600, UptimeBucket::from_10m_to_1h},  {3599, UptimeBucket::from_10m_to_1h},
      {3600, UptimeBucket::over_1h},        {UINT64_MAX, UptimeBucket::over_1h},
  };
  for (const auto& [seconds, bucket] : buckets) EXPECT_EQ(uptime_bucket(seconds), bucket) << seconds;
}

}  // namespace
}  // namespace osmirapdf::desktop
