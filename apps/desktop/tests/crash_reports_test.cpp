// Crash reporting's state over real folders: the report folders with their limits,
// the consent and its commands over a recording sink, and the panic hook in a child
// process that really terminates.

#include "osmirapdf/desktop/crash/crash_reports.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <thread>

#include "log_capture.hpp"
#include "osmirapdf/desktop/crash/panic_reports.hpp"
#include "osmirapdf/desktop/crash/report_folders.hpp"
#include "osmirapdf/desktop/crash/report_parts.hpp"
#include "osmirapdf/desktop/crash/whole_documents.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "recording_sink.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

// The file's exact bytes after "send once": two-space indent and no line break at the end.
constexpr std::string_view kHeldJson = "{\n  \"consent\": {\n    \"state\": \"asked\",\n    \"send\": true\n  }\n}";

// The file with its folders.
void put_file(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  testing::write_file(file, text);
}

CrashFacts facts_of(std::string reason, ReportKind kind = ReportKind::panic) {
  CrashFacts facts;
  facts.reason = std::move(reason);
  facts.kind = kind;
  return facts;
}

// The id is overwritten so that a test knows the file name in advance. The other inputs are fixed,
// so tests can build the same report a second time and compare it with what was stored.
Report report_with_id(std::string id) {
  ReportIdentity identity;
  identity.app_version = "1.0";
  Report report = complete_report(facts_of("boom"), identity, 0);
  report.report_id = std::move(id);
  return report;
}

// The number is padded with zeros to twelve digits: 7 gives 00000000-0000-4000-8000-000000000007.
std::string fresh_id(int n) { return fmt::format("00000000-0000-4000-8000-{:012}", n); }

// Only the modification time is set; UTIME_OMIT leaves the access time alone. A symbolic link
// would be stamped itself, not its target. The ASSERT leaves only this helper, so the calling test
// goes on after a failure.
void set_mtime(const fs::path& file, timespec when) {
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// Keeps the order of list_report_files, which is newest first; the tests on front and back depend
// on it.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& file : list_report_files(folder)) names.push_back(file.path.filename().string());
  return names;
}

// A loaded crash state over its own temporary folder. state is declared after dir, so this fixture
// lets go of the state before the folder is removed.
struct Reports {
  testing::TempDir dir;
  RecordingSink sink;
  std::shared_ptr<CrashReports> state;

  // Uploads are started, never run: nothing leaves the machine.
  explicit Reports(std::string_view crash_json = {},
                   std::function<void(std::function<void()>)> spawn = [](std::function<void()>) {}) {
    // Must be written before the load below, which is where the consent is read. Without a text
    // there is no file, and the state starts as not asked.
    if (!crash_json.empty()) put_file(dir.path() / "config" / "crash.json", crash_json);
    state = crash_settings_load(dir.path() / "config", dir.path() / "data", "0.1.0", nullptr, "https://example.org/crash",
                                dir.path() / "no-os-release", UploadRuntime{.spawn = std::move(spawn)});
  }
  fs::path folder(ReportFolder which) const { return folder_path(state->crash_dir, which); }
  std::size_t count(ReportFolder which) const { return list_report_files(folder(which)).size(); }
  // Read from the disk each time, so a test can tell a change in memory from one that was stored.
  std::string settings_file() const { return testing::read_file(dir.path() / "config" / "crash.json"); }
  // The guard lives until the end of the full expression, so the returned value is copied while
  // the lock is still held.
  ConsentState consent() const { return state->consent.lock().consent(); }
};

TEST(ReportFoldersTest, KeepingCutsTheFolderToItsTenNewest) {
  testing::TempDir dir;
  const timespec now = wall_clock_now();
  // A higher number gets a later time, from 1000 to 989 seconds ago. All are far younger than the
  // age limit, so only the count decides: of 0 to 11, the numbers 2 to 11 remain.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(keep_report(dir.path(), ReportFolder::outbox, report_with_id(fresh_id(i)),
                            timespec{now.tv_sec - 1000 + i, 0}).has_value());
  }
  // Each keep prunes: the two oldest went as the eleventh and twelfth came.
  const auto names = names_in(folder_path(dir.path(), ReportFolder::outbox));
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), fresh_id(11) + ".json");
  EXPECT_EQ(names.back(), fresh_id(2) + ".json");
  EXPECT_EQ(list_reports(dir.path(), ReportFolder::outbox).front().report_id, fresh_id(11));
}

TEST(ReportFoldersTest, AgeLimitKeepsExactlyThirtyDays) {
  testing::TempDir dir;
  const fs::path held = folder_path(dir.path(), ReportFolder::held);
  // A fixed time with nanoseconds above zero, so that a file can be one nanosecond too old within
  // the same second: 500 is exactly at the limit and stays, 499 goes.
  const timespec now{2'000'000'000, 500};
  const struct {
    int id;
    timespec modified;
    bool kept;
  } cases[] = {
      {1, {now.tv_sec - kMaxReportAgeSeconds, 500}, true},
      {2, {now.tv_sec - kMaxReportAgeSeconds, 499}, false},  // a nanosecond too old
      {3, {now.tv_sec + 86400, 0}, true},                    // from the future
      {4, {now.tv_sec - 31 * 86400, 0}, false},
  };
  for (const auto& c : cases) {
    const fs::path file = held / (fresh_id(c.id) + ".json");
    // The text is no report, yet two of these files survive: pruning goes by the file's time and
    // not by its content. Four files are also fewer than the limit of ten, so the count plays no
    // part.
    put_file(file, "{}");
    set_mtime(file, c.modified);
  }
  prune_reports(dir.path(), ReportFolder::held, now);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(held / (fresh_id(c.id) + ".json")), c.kept) << c.id;
}

TEST(ReportFoldersTest, OnlyReadableJsonFilesAreReportsAndOnlyJsonNamesArePruned) {
  testing::TempDir dir;
  const fs::path outbox = folder_path(dir.path(), ReportFolder::outbox);
  ASSERT_TRUE(keep_report(dir.path(), ReportFolder::outbox, report_with_id(fresh_id(1))).has_value());
  put_file(outbox / "a.JSON", crash_report_json(report_with_id(fresh_id(2))));
  put_file(outbox / ".json", crash_report_json(report_with_id(fresh_id(3))));
  put_file(outbox / "damaged.json", "{\"schema\": ");
  // A folder with a fitting name and a link without a target are the two entries that are not
  // plain files.
  fs::create_directory(outbox / "x.json");
  fs::create_symlink(outbox / "gone", outbox / "dangling.json");

  auto names = names_in(outbox);
  // Sorted because the files were made moments apart and their order by time is not what is
  // tested.
  std::ranges::sort(names);
  // The listing goes by name, so the damaged file and even the folder are in it. The upper-case
  // ending, the bare ".json" and the link without a target are not.
  EXPECT_EQ(names, (std::vector<std::string>{fresh_id(1) + ".json", "damaged.json", "x.json"}));
  const LogCapture log(kStoreLogTarget);
  const auto reports = list_reports(dir.path(), ReportFolder::outbox);
  // Of the three listed names only one can be read as a report. The other two are passed over, and
  // reading does not delete the damaged file.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].report_id, fresh_id(1));
  EXPECT_TRUE(fs::exists(outbox / "damaged.json"));

  // Old, the damaged file goes by age; the other names are never touched.
  for (const auto* name : {"a.JSON", ".json", "damaged.json"}) set_mtime(outbox / name, {1'000'000, 0});
  prune_reports(dir.path(), ReportFolder::outbox, wall_clock_now());
  EXPECT_FALSE(fs::exists(outbox / "damaged.json"));
  EXPECT_TRUE(fs::exists(outbox / "a.JSON"));
  EXPECT_TRUE(fs::exists(outbox / ".json"));
  // exists follows the link and would be false for a missing target, so the link itself is asked
  // for.
  EXPECT_TRUE(fs::is_symlink(outbox / "dangling.json"));
}

TEST(ReportFoldersTest, IdsOutsideTheFormNameNoFile) {
  testing::TempDir dir;
  // An id becomes a file name, so text with slashes, dots, blanks or letters such as z is refused
  // before a path is built. Keeping reports the error, while taking answers as if there were no
  // such report.
  for (const std::string_view id : {"", "../x", "abc/def", "zz", "a b"}) {
    EXPECT_EQ(report_path(dir.path(), ReportFolder::held, id), std::nullopt) << id;
    EXPECT_EQ(keep_report(dir.path(), ReportFolder::held, report_with_id(std::string(id))),
              std::unexpected(std::string(kNotAReportId)));
    EXPECT_EQ(take_report(dir.path(), ReportFolder::held, id), std::nullopt);
  }
  // The form is looser than a full UUID: a short id of hexadecimal letters and a hyphen passes,
  // and its case is kept in the name.
  EXPECT_EQ(report_path(dir.path(), ReportFolder::held, "ABC-def"), dir.path() / "held" / "ABC-def.json");
}

TEST(ReportFoldersTest, TakingReadsAndDeletesEvenADamagedFile) {
  testing::TempDir dir;
  const Report report = report_with_id(fresh_id(1));
  ASSERT_TRUE(keep_report(dir.path(), ReportFolder::held, report).has_value());
  EXPECT_EQ(take_report(dir.path(), ReportFolder::held, fresh_id(1)), report);
  // The first call deleted the file, so a report can be taken only once.
  EXPECT_EQ(take_report(dir.path(), ReportFolder::held, fresh_id(1)), std::nullopt);
  const fs::path damaged = dir.path() / "held" / (fresh_id(2) + ".json");
  put_file(damaged, "[");
  // No report as the answer does not mean that nothing was there: the damaged file is gone
  // afterwards.
  EXPECT_EQ(take_report(dir.path(), ReportFolder::held, fresh_id(2)), std::nullopt);
  EXPECT_FALSE(fs::exists(damaged));
}

TEST(CrashReportsTest, LoadingPrunesAndReadsTheConsent) {
  testing::TempDir dir;
  const fs::path held = dir.path() / "data" / "crashes" / "held";
  put_file(held / (fresh_id(1) + ".json"), "{}");
  set_mtime(held / (fresh_id(1) + ".json"), {wall_clock_now().tv_sec - 31 * 86400, 0});
  // The unknown key "extra" must not spoil the reading of the consent.
  put_file(dir.path() / "config" / "crash.json", R"({"consent": {"state": "always"}, "extra": 1})");
  const auto state =
      crash_settings_load(dir.path() / "config", dir.path() / "data", "0.1.0-nightly.20261205.129", nullptr, "e", "/x");
  EXPECT_FALSE(fs::exists(held / (fresh_id(1) + ".json")));
  EXPECT_EQ(crash_settings(*state), (CrashSettingsState{.enabled = true, .available = true}));
  // Taken from the version text "0.1.0-nightly.20261205.129".
  EXPECT_EQ(state->identity.channel, ReportChannel::nightly);
  // The system version comes from the file named by the last argument, "/x", which is expected not
  // to exist.
  EXPECT_EQ(state->identity.os_version, "Unknown");
  EXPECT_EQ(state->crash_dir, dir.path() / "data" / "crashes");
}

TEST(CrashReportsTest, DamagedSettingsAreNotAskedWithAWarning) {
  // The settings may be an object or an array by position. An empty array is a quiet "not asked",
  // whereas "asked" without its send value, or a number in the place of the consent, is damage.
  // The order of the keys does not matter.
  const struct {
    std::string_view text;
    std::string_view warning;  // empty: none
    ConsentState consent;
  } cases[] = {
      {R"({"consent": {"state": "asked"}})", "warning the crash report settings was damaged; starting afresh: ",
       consent::NotAsked{}},
      {"[]", "", consent::NotAsked{}},
      {R"([{"state": "always"}])", "", consent::Always{}},
      {R"({"consent": {"send": false, "state": "asked"}})", "", consent::Asked{false}},
      {"[1, 2]", "warning the crash report settings was damaged; starting afresh: ", consent::NotAsked{}},
  };
  for (const auto& c : cases) {
    // Must stand before the Reports, whose constructor loads the settings and may log.
    const LogCapture log(kStoreLogTarget);
    const Reports reports(c.text);
    EXPECT_EQ(reports.consent(), c.consent) << c.text;
    const auto lines = log.lines();
    if (c.warning.empty()) {
      EXPECT_TRUE(lines.empty()) << c.text;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.text;
      EXPECT_TRUE(lines[0].starts_with(c.warning)) << lines[0];
    }
  }
  // A folder where the file should be cannot be read.
  const LogCapture log(kStoreLogTarget);
  testing::TempDir dir;
  fs::create_directories(dir.path() / "config" / "crash.json");
  // Loading still yields a usable state. Only the wording of the warning differs, "could not read"
  // instead of "was damaged".
  const auto state = crash_settings_load(dir.path() / "config", dir.path() / "data", "1", nullptr, "e", "/x");
  EXPECT_EQ(state->consent.lock().consent(), ConsentState(consent::NotAsked{}));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("warning could not read the crash report settings; starting afresh: "));
}

TEST(CrashReportsTest, ChannelAndSystemVersion) {
  // The nightly mark in the version wins over the channel passed in. Without it that channel is
  // used, and an unknown channel name falls back to beta.
  EXPECT_EQ(report_channel("0.1.0-nightly.20261205.129", kBuildChannel), ReportChannel::nightly);
  EXPECT_EQ(report_channel("0.1.0", kBuildChannel), ReportChannel::beta);
  EXPECT_EQ(report_channel("0.1.0", "stable"), ReportChannel::stable);
  EXPECT_EQ(report_channel("0.1.0", "nonsense"), ReportChannel::beta);
  EXPECT_EQ(filter_os_version("Ubuntu 22.04 (Jammy) x"), "Ubuntu 22.04 (Jammy) x");
  // The literal is split because c is a hexadecimal digit and would otherwise be read as part of
  // the \xA9 escape. The slash and both bytes of the accented letter are dropped, the rest closes
  // up.
  EXPECT_EQ(filter_os_version("a/b\xC3\xA9" "c"), "abc");
  EXPECT_EQ(filter_os_version(std::string(50, 'v')), std::string(40, 'v'));
  // A numeric version is read as numbers and filled up to three parts: "12" becomes 12.0.0, and
  // "22.04" becomes 22.4.0 because the leading zero is lost.
  EXPECT_EQ(os_version_text("NAME=\"Debian\"\nVERSION_ID=\"12\"\n"), "12.0.0");
  EXPECT_EQ(os_version_text("VERSION_ID=22.04\n"), "22.4.0");
  EXPECT_EQ(os_version_text("ID=arch\nBUILD_ID=rolling\n"), "Rolling Release");
  // A version that is not numeric is kept as text, but the slash is filtered out.
  EXPECT_EQ(os_version_text("VERSION_ID=\"tumbleweed/next\"\n"), "tumbleweednext");
  EXPECT_EQ(os_version_text(std::nullopt), "Unknown");
}

// Every consent reached from every consent: the transition table, and the file.
TEST(CrashConsentCommandsTest, TransitionsAndTheStoredFile) {
  // What a run starts from, and the files the changes write.
  constexpr std::string_view kStartNotAsked = R"({"consent": {"state": "notAsked"}})";
  constexpr std::string_view kStartAlways = R"({"consent": {"state": "always"}})";
  constexpr std::string_view kStartNever = R"({"consent": {"state": "asked", "send": false}})";
  // The written texts are indented while the start texts are compact. A case that expects its
  // start text back therefore proves that the file was not rewritten, not merely that the consent
  // is the same.
  constexpr std::string_view kAlways = "{\n  \"consent\": {\n    \"state\": \"always\"\n  }\n}";
  constexpr std::string_view kNever = "{\n  \"consent\": {\n    \"state\": \"asked\",\n    \"send\": false\n  }\n}";
  // Returns the answer as a function to be run later, on the Reports that the loop builds for each
  // case. It captures by copy because the parameters are gone by then.
  const auto answer = [](std::string id, bool send, bool always) {
    return [=](Reports& r) { crash_answer(*r.state, r.sink, id, send, always); };
  };
  const auto enable = [](bool enabled) {
    return [=](Reports& r) { (void)crash_set_enabled(*r.state, r.sink, enabled); };
  };
  const struct {
    std::string_view start;
    std::function<void(Reports&)> event;
    ConsentState consent;
    std::string_view file;
  } events[] = {
      // The settings decide from any state.
      {kStartNotAsked, enable(true), consent::Always{}, kAlways},
      {kStartNever, enable(true), consent::Always{}, kAlways},
      {kStartAlways, enable(false), consent::Asked{false}, kNever},
      // The question, while it is asked.
      {kStartNotAsked, answer(fresh_id(1), true, true), consent::Always{}, kAlways},
      {kStartNotAsked, answer(fresh_id(1), true, false), consent::Asked{true}, kHeldJson},
      {kStartNotAsked, answer(fresh_id(1), false, true), consent::Asked{false}, kNever},
      // An answer to a question no longer asked, or to another than the one asked,
      // changes nothing: a second window's stale question cannot undo "always".
      {kStartAlways, answer(fresh_id(1), false, false), consent::Always{}, kStartAlways},
      {kStartNever, answer(fresh_id(1), true, true), consent::Asked{false}, kStartNever},
      {kStartNotAsked,
       [&](Reports& r) {
         answer(fresh_id(1), true, true)(r);
         answer(fresh_id(1), false, false)(r);
       },
       consent::Always{}, kAlways},
      {kStartNotAsked, answer(fresh_id(7), true, true), consent::NotAsked{}, kStartNotAsked},
  };
  for (const auto& e : events) {
    Reports reports(e.start);
    // Every case holds report 1, so under "not asked" the open question is about that id. This is
    // why the answer for id 7 changes nothing.
    ASSERT_TRUE(keep_report(reports.state->crash_dir, ReportFolder::held, report_with_id(fresh_id(1))).has_value());
    e.event(reports);
    EXPECT_EQ(reports.consent(), e.consent) << e.start;
    EXPECT_EQ(reports.settings_file(), e.file) << e.start;
  }
}

TEST(CrashConsentCommandsTest, TurningOffDeletesTheOutboxOnly) {
  Reports reports(R"({"consent": {"state": "always"}})");
  ASSERT_TRUE(keep_report(reports.state->crash_dir, ReportFolder::outbox, report_with_id(fresh_id(1))).has_value());
  ASSERT_TRUE(keep_report(reports.state->crash_dir, ReportFolder::held, report_with_id(fresh_id(2))).has_value());
  // The returned state is already the new one, and the event checked below carries the same two
  // values.
  EXPECT_EQ(crash_set_enabled(*reports.state, reports.sink, false), (CrashSettingsState{false, true}));
  // The folder itself goes, not only the files in it. The held report is not part of what was
  // waiting to be sent, so it stays.
  EXPECT_FALSE(fs::exists(reports.folder(ReportFolder::outbox)));
  EXPECT_EQ(reports.count(ReportFolder::held), 1u);
  EXPECT_EQ(reports.sink.sent, (std::vector<RecordingSink::Sent>{
                                   {"*", "crash://settings", R"({"enabled":false,"available":true})"}}));
}

TEST(CrashConsentCommandsTest, QuestionIsTheNewestHeldReportUntilAnswered) {
  Reports reports;
  // With no settings file, reporting is off but available.
  EXPECT_EQ(crash_settings(*reports.state), (CrashSettingsState{false, true}));
  EXPECT_EQ(crash_question(*reports.state), std::nullopt);
  const timespec now = wall_clock_now();
  // Report 0 is dated ten seconds ago and report 1 nine seconds ago, so report 1 is the newest and
  // becomes the question.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(keep_report(reports.state->crash_dir, ReportFolder::held, report_with_id(fresh_id(i)),
                            timespec{now.tv_sec - 10 + i, 0}).has_value());
  }
  const auto question = crash_question(*reports.state);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->id, fresh_id(1));
  EXPECT_EQ(question->process, ProcessKind::main);
  EXPECT_EQ(question->report, crash_report_json(report_with_id(fresh_id(1))));
  // Asking does not use the question up; it stays the same until it is answered.
  EXPECT_EQ(crash_question(*reports.state), question);
  // A refusal drops that report; no further question is put.
  crash_answer(*reports.state, reports.sink, fresh_id(1), false, false);
  EXPECT_EQ(reports.count(ReportFolder::held), 1u);
  // Report 0 is still held, but the consent is no longer "not asked", so it raises no question.
  EXPECT_EQ(crash_question(*reports.state), std::nullopt);
  // Reporting was off before the refusal and is off after it, and no settings event is sent.
  EXPECT_TRUE(reports.sink.sent.empty());
}

TEST(CrashConsentCommandsTest, SendingAlwaysBroadcastsOnceAndKeepsTheReportsAge) {
  Reports reports;
  const Report held = report_with_id(fresh_id(1));
  // Five days old, well inside the age limit, with odd nanoseconds so that a rounded time would
  // show.
  const timespec old{wall_clock_now().tv_sec - 5 * 86400, 123};
  ASSERT_TRUE(keep_report(reports.state->crash_dir, ReportFolder::held, held, old).has_value());
  crash_answer(*reports.state, reports.sink, fresh_id(1), true, true);
  crash_answer(*reports.state, reports.sink, fresh_id(1), true, true);
  // The second, identical answer finds no open question and so sends no second event.
  EXPECT_EQ(reports.sink.sent, (std::vector<RecordingSink::Sent>{
                                   {"*", "crash://settings", R"({"enabled":true,"available":true})"}}));
  EXPECT_EQ(reports.count(ReportFolder::held), 0u);
  const auto outbox = list_report_files(reports.folder(ReportFolder::outbox));
  ASSERT_EQ(outbox.size(), 1u);
  // The move to the outbox must carry the old time along to the nanosecond. With a new time the
  // thirty days would start again, and the report would also count as newer than it is when the
  // folder is cut to ten.
  EXPECT_EQ(outbox[0].modified.tv_sec, old.tv_sec);
  EXPECT_EQ(outbox[0].modified.tv_nsec, old.tv_nsec);
  EXPECT_EQ(list_reports(reports.state->crash_dir, ReportFolder::outbox), std::vector<Report>{held});
}

TEST(CrashConsentCommandsTest, AReportThatCannotReachTheOutboxStaysHeld) {
  const LogCapture log(kReportsLogTarget);
  Reports reports;
  ASSERT_TRUE(keep_report(reports.state->crash_dir, ReportFolder::held, report_with_id(fresh_id(1))).has_value());
  // A plain file at the folder's path makes every attempt to store a report in the outbox fail.
  put_file(reports.folder(ReportFolder::outbox), "a file where the folder should be");
  crash_answer(*reports.state, reports.sink, fresh_id(1), true, false);
  // A report may leave the held folder only once the outbox has it; otherwise a failed move would
  // lose it.
  EXPECT_EQ(reports.count(ReportFolder::held), 1u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("warning could not keep a crash report: ")) << log.lines()[0];
}

TEST(CrashConsentCommandsTest, SampleReadsBackAsAReport) {
  Reports reports;
  // The sample goes through the real reader, so what is shown as an example is a valid report.
  const auto sample = parse_crash_report(crash_sample(*reports.state));
  ASSERT_TRUE(sample) << sample.error().message;
  EXPECT_EQ(sample->native, sample_crash_report());
  EXPECT_EQ(sample->process, ProcessKind::engine);
  EXPECT_EQ(sample->kind, ReportKind::signal);
  EXPECT_EQ(sample->reason, "crash: signal: 11 (SIGSEGV)");
}

TEST(UiErrorReportsTest, HeldAndAskedOnlyUnderNotAsked) {
  // The first case has no settings file and so starts as "not asked"; in the second the user has
  // already answered. Both hold the report, but only the first asks.
  for (const auto& [crash_json, asks] : {std::pair{std::string_view(), true},
                                         std::pair{std::string_view(R"({"consent":{"state":"asked","send":true}})"),
                                                   false}}) {
    Reports reports(crash_json);
    report_ui_error(*reports.state, reports.sink, "w2", "TypeError", "f@osmira://localhost/a.js:1:2", false);
    EXPECT_EQ(reports.count(ReportFolder::held), 1u);
    EXPECT_EQ(reports.sink.sent.size(), asks ? 1u : 0u);
    if (asks) {
      // The question goes to the window that reported the error, here w2.
      EXPECT_EQ(reports.sink.sent[0], (RecordingSink::Sent{"w2", "crash://ask", "null"}));
    }
  }
  Reports always(R"({"consent":{"state":"always"}})");
  report_ui_error(*always.state, always.sink, "main", "typeerror", "", true);
  const auto kept = list_reports(always.state->crash_dir, ReportFolder::outbox);
  ASSERT_EQ(kept.size(), 1u);
  // The lower-case spelling is not a recognised error name, so the report carries the fixed
  // replacement instead of the text it was given.
  EXPECT_EQ(kept[0].reason, kOtherErrorName);
  // The last argument, true, marks the error as a rejection.
  EXPECT_EQ(kept[0].kind, ReportKind::rejection);
  EXPECT_TRUE(always.sink.sent.empty());
}

TEST(UiErrorReportsTest, LongStacksAreCutAndTheSixthErrorIsDropped) {
  Reports reports;
  std::string stack;
  // The shortest line has 38 bytes, so the stack is at least 3.8 million bytes long.
  for (int i = 0; i < 100'000; ++i) stack += fmt::format("f{}@osmira://localhost/assets/a.js:{}:1\n", i % 10, i + 1);
  ASSERT_GT(stack.size(), 1'000'000u);
  report_ui_error(*reports.state, reports.sink, "main", "Error", stack, false);
  // A four-byte character across the limit goes whole.
  std::string cut(kUiStackLimit - 2, 'x');
  // The text now ends two bytes past the limit, and the four-byte character starts two bytes
  // before it. Cutting at the limit itself would leave half a character.
  cut += "\xF0\x9F\x98\x80";
  report_ui_error(*reports.state, reports.sink, "main", "Error", cut, false);
  // With the two calls above this makes seven errors, of which the first five are kept.
  for (int i = 0; i < 5; ++i) report_ui_error(*reports.state, reports.sink, "main", "Error", "", false);
  EXPECT_EQ(reports.count(ReportFolder::held), 5u);
  const auto held = list_reports(reports.state->crash_dir, ReportFolder::held);
  // Even after the cut, the long stack still has enough lines to fill a report with frames.
  EXPECT_TRUE(std::ranges::any_of(held, [](const Report& r) { return r.frames.size() == kMaxReportFrames; }));
  // The counter goes on past the limit, so it counts the errors received and not the reports kept.
  EXPECT_EQ(reports.state->webview_reports.load(), 7u);
  // Other producers are not counted.
  keep_dump_report(*reports.state, facts_of("dump", ReportKind::signal));
  EXPECT_EQ(reports.count(ReportFolder::held), 6u);
}

TEST(LeftoverDumpReportsTest, KeptReportsAskTheFirstWindowOnceOrStartTheUpload) {
  Reports asking;
  // The dump's run time counts, not this process's: 75 seconds of the crashed run.
  keep_leftover_reports(*asking.state, asking.sink,
                        {main_dump_facts(sample_crash_report(), 75), main_dump_facts(sample_crash_report(), 75)});
  const auto held = list_reports(asking.state->crash_dir, ReportFolder::held);
  // Two equal dumps give two reports, since each gets an id and so a file of its own.
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].process, ProcessKind::main);
  EXPECT_EQ(held[0].kind, ReportKind::signal);
  // 75 seconds are more than one minute and less than ten.
  EXPECT_EQ(held[0].uptime, UptimeBucket::from_1m_to_10m);
  EXPECT_EQ(held[0].native, sample_crash_report());
  keep_leftover_reports(*asking.state, asking.sink, {});
  // One question for two reports, and none for the empty list, although both reports are still
  // held at that point.
  EXPECT_EQ(asking.sink.sent, (std::vector<RecordingSink::Sent>{{"main", "crash://ask", "null"}}));

  int uploads = 0;
  // This starter only counts; it never runs the function it is given, so no upload takes place.
  Reports always(R"({"consent": {"state": "always"}})", [&uploads](std::function<void()>) { ++uploads; });
  keep_leftover_reports(*always.state, always.sink, {main_dump_facts(sample_crash_report())});
  EXPECT_EQ(always.count(ReportFolder::outbox), 1u);
  EXPECT_EQ(uploads, 1);
  EXPECT_TRUE(always.sink.sent.empty());
}

// The child installs the hook and lets an exception escape a thread.
int panic_in_child(Reports& reports, bool hold_lock) {
  // The exception ends the whole process, so it has to happen in a child. The child's memory is a
  // copy, but the report folder on the disk is shared, which is how the parent sees the result.
  const pid_t child = ::fork();
  if (child == 0) {
    // Installed only after the fork, so the test program's own terminate handling stays as it was.
    install_panic_reports(reports.state);
    // Signals that the other thread really has the lock. Without the wait the exception could come
    // first, and the case would not test a held lock.
    std::promise<void> locked;
    if (hold_lock) {
      std::thread([&] {
        auto guard = reports.state->consent.lock();
        locked.set_value();
        // Never returns, so the guard is never released while the child lives.
        for (;;) ::pause();
      }).detach();
      locked.get_future().wait();
    }
    // An exception that leaves a thread's function calls std::terminate, so the join does not
    // return and the _exit below is not reached. Should it be reached, the exit status 0 fails the
    // caller's check for SIGABRT. The message holds a home path for the check on the stored
    // reason.
    std::thread([] { throw std::runtime_error("a panic at /home/ottilie/Secret Report.pdf"); }).join();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(PanicReportsTest, EscapingExceptionLeavesOneReportByTheConsentAndAborts) {
  // With the lock held for good, a hook that waited for it would never finish, and neither would
  // the wait for the child. That the second round ends at all shows that the hook does not insist
  // on the lock.
  for (const bool hold_lock : {false, true}) {
    Reports reports(R"({"consent":{"state":"always"}})");
    const int status = panic_in_child(reports, hold_lock);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    // Under a held lock the consent cannot be read, which counts as not Always.
    const auto kept = list_reports(reports.state->crash_dir, hold_lock ? ReportFolder::held : ReportFolder::outbox);
    ASSERT_EQ(kept.size(), 1u) << hold_lock;
    // The report lies in exactly one folder, not in both.
    EXPECT_EQ(reports.count(hold_lock ? ReportFolder::outbox : ReportFolder::held), 0u);
    const Report& report = kept[0];
    EXPECT_EQ(report.kind, ReportKind::panic);
    EXPECT_EQ(report.process, ProcessKind::main);
    // The home path from the exception's message must not reach the stored reason.
    EXPECT_EQ(report.reason.find("ottilie"), std::string::npos) << report.reason;
    ASSERT_FALSE(report.frames.empty());
    for (const Frame& frame : report.frames) {
      // get throws for a script frame, so the loop also proves that every frame of a panic is
      // native.
      const auto& native = std::get<NativeFrame>(frame);
      // The hook's own functions are not part of the crash and must not appear in the stack.
      EXPECT_EQ(native.function.find("report_panics"), std::string::npos) << native.function;
      EXPECT_TRUE(native.module == kDesktopModule || native.module == "<unknown>") << native.module;
    }
    // The loop accepts "<unknown>" for a frame, but the first one must lie in the program itself.
    EXPECT_EQ(std::get<NativeFrame>(report.frames.front()).module, kDesktopModule);
  }
}

}  // namespace
}  // namespace osmirapdf::desktop
