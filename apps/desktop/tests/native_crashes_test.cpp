/*
 * Follows a native crash from the dump file to the crash report. Shell scripts stand in for the
 * engine program, which lets the tests drive spawn_dump_summary through size caps, the time limit,
 * failed thread starts and concurrent runs. The start-up scan, the summary queue and the monitor's
 * restart loop get tests of their own, and one test sends dumps of really killed processes through
 * the same functions. Child processes are real throughout, so the checks lean on signals, on
 * Linux's /proc and on reaping. Summarising a dump also deletes it, so a further run needs a new
 * file.
 */
#include "osmirapdf/desktop/crash/native_crashes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <system_error>
#include <thread>

#include "engine_harness.hpp"
#include "osmirapdf/crash/summary.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/spawn.hpp"

// Declared at global scope, since inside the namespace it would name a different variable.
// sleeping_monitor passes it on as the child's environment.
extern char** environ;

namespace osmirapdf::desktop {
namespace {

using namespace std::chrono_literals;

// Ends in the object's closing brace with no newline after it: one test cuts that last character
// off to append a field, and another pads the text to an exact length.
const std::string kSummary = R"({"pid":4242,"crash_reason":"SIGSEGV / SI_USER","frames":[],"modules":[]})";

// The queue tests use the reason as a label to tell entries apart; a run time is set afterwards
// where one is needed.
crash::DumpSummary summary_of(std::optional<std::uint32_t> pid, std::string reason) {
  return crash::DumpSummary{pid, std::move(reason), {}, {}, std::nullopt};
}

// A summariser stand-in: a shell script that notes its pid, reads the dump whole,
// and then runs `answer`.
class StandInSummariser {
 public:
  // `$$` is the shell's own pid and is noted before anything else. `wc -c` returns only at the end
  // of its input, so `answer` starts once the whole dump has been received.
  explicit StandInSummariser(const std::string& answer) {
    program_ = dir_.path() / "summariser";
    std::ofstream script(program_);
    script << "#!/bin/sh\necho $$ > '" << (dir_.path() / "pid").string() << "'\n"
           << "wc -c > '" << (dir_.path() / "read").string() << "'\n"
           << answer << "\n";
    // Closed before the first run: the text must have left the stream's buffer, and Linux refuses
    // to execute a file that is still open for writing.
    script.close();
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }

  DumpSummaryContext context() const {
    DumpSummaryContext context;
    context.engine_program = program_;
    return context;
  }
  // The file the script answers with.
  std::filesystem::path answer_file(const std::string& bytes) const {
    const auto path = dir_.path() / "answer";
    testing::write_file(path, bytes);
    return path;
  }
  // The script only counts the bytes it gets, so the content need not be a real dump.
  std::filesystem::path dump(const std::string& name, const std::string& bytes = "MDMP") const {
    const auto path = dir_.path() / name;
    testing::write_file(path, bytes);
    return path;
  }
  // The pid file comes from the script's first command, so its absence shows that the program was
  // never started.
  bool ran() const { return std::filesystem::exists(dir_.path() / "pid"); }
  // Empty when the file is missing or still blank: the shell creates it for the redirection before
  // `echo` writes the number, and a kill can fall between the two.
  std::optional<int> pid() const {
    std::ifstream file(dir_.path() / "pid");
    int pid = 0;
    if (file >> pid) return pid;
    return std::nullopt;
  }
  // Stays 0 when the script has written no count, so a 0 alone does not prove that an empty dump
  // was read.
  std::uintmax_t bytes_read() const {
    std::ifstream file(dir_.path() / "read");
    std::uintmax_t count = 0;
    file >> count;
    return count;
  }
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  // The script, its notes, the answer and the dumps share this folder, so a dump must not be named
  // `summariser`, `pid`, `read` or `answer`.
  testing::TempDir dir_;
  std::filesystem::path program_;
};

std::string cat_answer(const std::filesystem::path& file) { return "cat '" + file.string() + "'"; }

// Gone from /proc: neither running nor a zombie.
bool reaped(int pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(DumpSummaryTest, TheSummariserReadsTheDumpAndItsAnswerIsTheSummary) {
  // The quoted 'EOF' keeps the shell from expanding anything in the JSON. The newline that `cat`
  // prints after it counts as trailing whitespace, which is accepted.
  StandInSummariser stand_in("cat <<'EOF'\n" + kSummary + "\nEOF");
  const auto dump = stand_in.dump("x.dmp", std::string(1000, 'd'));
  const auto summary = spawn_dump_summary(stand_in.context(), dump);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->pid, 4242u);
  EXPECT_EQ(summary->crash_reason, "SIGSEGV / SI_USER");
  EXPECT_EQ(stand_in.bytes_read(), 1000u);
  EXPECT_FALSE(std::filesystem::exists(dump));
}

TEST(DumpSummaryTest, TheOutputCapAndTheSingleValueRule) {
  struct Case {
    std::string output;
    bool summarised;
  };
  // Exactly kMaxSummaryOutput bytes, so the case with one more space is the smallest output over
  // the cap. The subtraction is unsigned and needs kSummary to be no longer than the cap.
  const std::string padded = kSummary + std::string(kMaxSummaryOutput - kSummary.size(), ' ');
  // Whitespace may follow the value but a second value may not, with or without a newline between
  // them. A null pid is accepted, whereas a missing `frames` is not.
  const Case cases[] = {
      {padded, true},
      {padded + " ", false},
      {kSummary + "\r\n\t ", true},
      {kSummary + kSummary, false},
      {kSummary + "\n{}", false},
      {R"({"pid":null,"crash_reason":"x","frames":[],"modules":[]})", true},
      {R"({"crash_reason":"x","modules":[]})", false},
      {"", false},
  };
  for (const Case& c : cases) {
    StandInSummariser stand_in("");
    const auto answer = stand_in.answer_file(c.output);
    StandInSummariser answering(cat_answer(answer));
    EXPECT_EQ(spawn_dump_summary(answering.context(), answering.dump("x.dmp")).has_value(), c.summarised)
        << c.output.size() << " bytes: " << c.output.substr(0, 80);
  }
}

TEST(DumpSummaryTest, DumpsAboveTheCapAndLinksAreDeletedUnread) {
  {
    StandInSummariser stand_in("cat <<'EOF'\n" + kSummary + "\nEOF");
    const auto dump = stand_in.dump("whole.dmp");
    // Grows the four-byte file with zeros to exactly the cap. The byte count below then shows that
    // a dump of the largest allowed size reaches the summariser whole.
    std::filesystem::resize_file(dump, kMaxDumpFile);
    EXPECT_TRUE(spawn_dump_summary(stand_in.context(), dump));
    EXPECT_EQ(stand_in.bytes_read(), kMaxDumpFile);
    EXPECT_FALSE(std::filesystem::exists(dump));
  }
  {
    StandInSummariser stand_in("cat <<'EOF'\n" + kSummary + "\nEOF");
    const auto dump = stand_in.dump("large.dmp");
    // One byte over the cap: the file is deleted and the program is not even started.
    std::filesystem::resize_file(dump, kMaxDumpFile + 1);
    EXPECT_FALSE(spawn_dump_summary(stand_in.context(), dump));
    EXPECT_FALSE(stand_in.ran());
    EXPECT_FALSE(std::filesystem::exists(dump));
  }
  {
    StandInSummariser stand_in("cat <<'EOF'\n" + kSummary + "\nEOF");
    const auto target = stand_in.dump("real");
    const auto dangling = stand_in.folder() / "dangling.dmp";
    const auto linked = stand_in.folder() / "linked.dmp";
    std::filesystem::create_symlink(stand_in.folder() / "nowhere", dangling);
    // This link leads to a readable regular file, so its refusal is due to being a link and not to
    // a missing target.
    std::filesystem::create_symlink(target, linked);
    EXPECT_FALSE(spawn_dump_summary(stand_in.context(), dangling));
    EXPECT_FALSE(spawn_dump_summary(stand_in.context(), linked));
    EXPECT_FALSE(stand_in.ran());
    // `is_symlink` looks at the link itself. `exists` would follow it and report the dangling one
    // as gone even if it were still there.
    EXPECT_FALSE(std::filesystem::is_symlink(dangling) || std::filesystem::is_symlink(linked));
    EXPECT_TRUE(std::filesystem::exists(target));
  }
}

TEST(DumpSummaryTest, ASilentSummariserIsKilledAfterTenSecondsAndReaped) {
  // With `exec`, sleep takes over the shell's process and keeps the noted pid, so killing that pid
  // ends the sleep too. A plain `sleep` would be a second process that outlives the shell and
  // holds its output open.
  StandInSummariser stand_in("exec sleep 600");
  const DumpSummaryContext context = stand_in.context();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(spawn_dump_summary(context, stand_in.dump("x.dmp")));
  EXPECT_GE(std::chrono::steady_clock::now() - started, kSummaryTimeout);
  const auto pid = stand_in.pid();
  ASSERT_TRUE(pid);
  // A killed child that nobody has waited for still has its /proc entry, so this tells reaping
  // from mere killing.
  EXPECT_TRUE(reaped(*pid));
  // Succeeds only if the failed run has let go of the lock. The lock taken by the check itself is
  // then given back.
  EXPECT_TRUE(context.lock->try_lock());
  context.lock->unlock();
}

TEST(DumpSummaryTest, AThreadThatCannotStartEndsTheRunWithTheChildReaped) {
  // The index of the thread start that fails. With 1, the first call sees count 0 and starts its
  // thread, and the second sees 1 and throws, so cleaning up must also cope with a thread that is
  // already running.
  for (int failing : {0, 1}) {
    StandInSummariser stand_in("exec sleep 600");
    DumpSummaryContext context = stand_in.context();
    // Shared by pointer so that copies of the function below keep one common count.
    auto starts = std::make_shared<int>(0);
    context.start_thread = [starts, failing](std::function<void()> body) {
      // The same error that std::thread's constructor raises when the system has no room for
      // another thread.
      if ((*starts)++ == failing) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(spawn_dump_summary(context, stand_in.dump("x.dmp"))) << failing;
    // The script sleeps for 600 seconds, so ending below the limit shows that the child is killed
    // at once and not left to the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kSummaryTimeout) << failing;
    // The script notes its pid first thing; the child may have been killed before.
    if (const auto pid = stand_in.pid()) {
      EXPECT_TRUE(reaped(*pid)) << failing;
    }
    EXPECT_TRUE(context.lock->try_lock()) << failing;
    context.lock->unlock();
  }
}

TEST(DumpSummaryTest, RunsAreOneAtATime) {
  // Each run appends "start" and "end": two at once would interleave them.
  testing::TempDir dir;
  const auto log = dir.path() / "log";
  StandInSummariser stand_in("echo start >> '" + log.string() + "'; sleep 0.3; echo end >> '" + log.string() +
                             "'");
  // Both runs get this one context, and with it the same lock, which is what keeps them apart.
  const DumpSummaryContext context = stand_in.context();
  // The summaries are ignored, as the script prints none; only the order of the log lines counts.
  // Overlapping runs would log "start" twice in a row, because each stays open for 0.3 seconds.
  std::thread other([&] { (void)spawn_dump_summary(context, stand_in.dump("a.dmp")); });
  (void)spawn_dump_summary(context, stand_in.dump("b.dmp"));
  other.join();
  std::ifstream file(log);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "start\nend\nstart\nend\n");
}

// Sets access and modification time to `seconds` after the epoch. Without AT_SYMLINK_NOFOLLOW the
// call would go to the target, and would fail for a dangling link. A failed ASSERT leaves only
// this helper; the calling test goes on.
void age(const std::filesystem::path& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(ListDumpsTest, DumpFilesOldestFirstLinksByTheirOwnTime) {
  testing::TempDir dir;
  // Only the last extension counts, so `a.b.dmp` is listed and `x.dmp.tmp` is not. The bare names
  // `dmp` and `.dmp` have no extension in std::filesystem's terms.
  for (const char* name : {"b.dmp", "a.b.dmp", "x.dmp.tmp", "dmp", ".dmp"}) testing::write_file(dir.path() / name, "");
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "x.dmp");
  age(dir.path() / "b.dmp", 3000);
  age(dir.path() / "a.b.dmp", 1000);
  // Puts the link between the two files: 1000, 2000, 3000 gives a.b.dmp, x.dmp, b.dmp.
  age(dir.path() / "x.dmp", 2000);
  const auto dumps = list_dumps(dir.path());
  std::vector<std::filesystem::path> names;
  for (const DumpEntry& dump : dumps) names.push_back(dump.path.filename());
  EXPECT_EQ(names, (std::vector<std::filesystem::path>{"a.b.dmp", "x.dmp", "b.dmp"}));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(list_dumps(dir.path() / "missing").empty());
}

TEST(LeftoverReportsTest, TheThreeNewestBecomeReportsAndTheRestGoUnread) {
  // Swaps the closing brace for one more field, giving `..."modules":[],"uptime_seconds":75}`.
  const std::string timed = kSummary.substr(0, kSummary.size() - 1) + R"(,"uptime_seconds":75})";
  StandInSummariser stand_in("cat <<'EOF'\n" + timed + "\nEOF");
  testing::TempDir base;
  const auto main_dumps = crash::crash_dump_dirs(base.path()).main_dumps;
  std::filesystem::create_directories(main_dumps);
  for (int i = 1; i <= 5; ++i) {
    const auto dump = main_dumps / (std::to_string(i) + ".dmp");
    testing::write_file(dump, "MDMP");
    // Explicit times 1000 to 5000 make 5.dmp the newest; files written in quick succession could
    // otherwise share a time or nearly so.
    age(dump, 1000 * i);
  }
  const auto reports = collect_leftover_reports(base.path(), stand_in.context());
  ASSERT_EQ(reports.size(), 3u);
  ASSERT_TRUE(reports.front().native.has_value());
  EXPECT_EQ(reports.front().native->crash_reason, "SIGSEGV / SI_USER");
  EXPECT_EQ((std::pair{reports.front().process, reports.front().kind}), (std::pair{ProcessKind::main, ReportKind::signal}));
  EXPECT_EQ(reports.front().uptime_seconds, 75u);
  // Five dumps went in and three reports came out, yet the folder is empty: dumps beyond the limit
  // are deleted too, so they cannot return at the next start.
  EXPECT_TRUE(std::filesystem::is_empty(main_dumps));
}

TEST(LeftoverReportsTest, AnEngineCrashTakesItsDumpsPartAndRunTime) {
  NativeCrashes crashes;
  crash::DumpSummary summary = summary_of(7, "SIGSEGV / SI_USER");
  summary.uptime_seconds = 300;
  crashes.queue->push(summary);
  CrashFacts facts;
  // With false as the last argument the facts stay untouched and the summary stays queued, which
  // is why the second call can still find it.
  attach_engine_dump(&crashes, 7, facts, false);
  EXPECT_EQ(facts, CrashFacts{});
  attach_engine_dump(&crashes, 7, facts, true);
  ASSERT_TRUE(facts.native.has_value());
  EXPECT_EQ(facts.native->crash_reason, "SIGSEGV / SI_USER");
  EXPECT_EQ(facts.uptime_seconds, 300u);
}

// Whether the process sleeps in the system call of this number (0 read, 34 pause).
bool in_system_call(pid_t pid, std::string_view number) {
  // The first field is the number of the call the process is blocked in, here in x86-64 numbering,
  // or the word "running". If the file cannot be read the extraction fails and the result is
  // false.
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  return call >> first && first == number;
}

// The condition is tested before the clock, so one that already holds returns without sleeping,
// and one that comes true during the last sleep still counts.
bool waited_for(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  for (const auto until = std::chrono::steady_clock::now() + limit; !done();) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The real monitor writes the dumps: of a process of the program's own crash capture
// and of a real engine, each killed by SIGSEGV while it waits in a system call, as
// `kill -SEGV` does. The start-up scan and the engines' summaries read them through the
// real engine program.
TEST(LeftoverReportsTest, RealDumpsOfAKilledProgramAndAKilledEngineBecomeReports) {
  engine_test::switch_debug_sandbox_off();
  testing::TempDir base;
  auto monitor = start_crash_monitor(OSMIRA_DESKTOP_PROGRAM, base.path());
  ASSERT_TRUE(monitor.has_value());
  const auto monitor_pid = static_cast<std::uint32_t>(monitor->process->id());

  // The engine first: the monitor ends once the program's last client has gone.
  auto engine = EngineLaunch(OSMIRA_ENGINE_PROGRAM, {}, [&] {
                  return std::optional<CrashSocket>(CrashSocket{monitor->dirs.engine_socket, monitor_pid});
                }).spawn();
  ASSERT_TRUE(engine.has_value());
  const auto engine_pid = engine->process->id();
  // Waiting until the engine is blocked in a read keeps the signal from landing during its
  // start-up.
  ASSERT_TRUE(waited_for(30s, [&] { return in_system_call(engine_pid, "0"); }));
  ASSERT_EQ(::kill(engine_pid, SIGSEGV), 0);
  EXPECT_EQ(engine->process->wait_description(), "crash: signal: 11 (SIGSEGV)");

  // `handle_segv=0` stops AddressSanitizer from catching SIGSEGV itself, so the process dies of
  // the signal as the WIFSIGNALED check requires.
  const pid_t program = testing::spawn_with_asan_options(
      {OSMIRA_CRASH_CHILD, monitor->dirs.main_socket, std::to_string(monitor_pid), "20000", "wait"}, "handle_segv=0");
  ASSERT_TRUE(waited_for(30s, [&] { return in_system_call(program, "34"); }));
  // A run of more than a second, which the dump must tell.
  std::this_thread::sleep_for(1100ms);
  ASSERT_EQ(::kill(program, SIGSEGV), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);

  const auto dirs = monitor->dirs;
  // The monitor is a separate process, so its dump file need not be there the moment the engine
  // has been reaped.
  ASSERT_TRUE(waited_for(30s, [&] { return !list_dumps(dirs.engine_dumps).empty(); }));
  DumpSummaryContext context;
  context.engine_program = OSMIRA_ENGINE_PROGRAM;
  const auto leftovers = collect_leftover_reports(base.path(), context);
  // Just one report although two processes crashed: the scan covers the main program's dumps and
  // leaves the engine's dump for the steps below.
  ASSERT_EQ(leftovers.size(), 1u);
  const CrashFacts& facts = leftovers.front();
  EXPECT_EQ((std::pair{facts.process, facts.kind}), (std::pair{ProcessKind::main, ReportKind::signal}));
  ASSERT_TRUE(facts.native.has_value());
  EXPECT_EQ(facts.native->crash_reason, "SIGSEGV / SI_USER");
  // Modules and frames carry bare file names, so the folder is cut off before comparing.
  const std::string child = std::filesystem::path(OSMIRA_CRASH_CHILD).filename();
  EXPECT_TRUE(std::ranges::any_of(facts.native->modules, [&](const DumpModule& m) { return m.name == child; }));
  EXPECT_GE(std::ranges::count(facts.native->frames, child, &DumpFrame::module), 2) << "the waiting function and main";
  ASSERT_TRUE(facts.uptime_seconds.has_value());
  EXPECT_GE(*facts.uptime_seconds, 1u);
  EXPECT_TRUE(list_dumps(dirs.main_dumps).empty());

  const auto engine_dump = list_dumps(dirs.engine_dumps);
  ASSERT_EQ(engine_dump.size(), 1u);
  const auto summary = spawn_dump_summary(context, engine_dump.front().path);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->pid, static_cast<std::uint32_t>(engine_pid));
  EXPECT_EQ(summary->crash_reason, "SIGSEGV / SI_USER");
  const std::string engine_name = std::filesystem::path(OSMIRA_ENGINE_PROGRAM).filename();
  EXPECT_GE(std::ranges::count(summary->frames, engine_name, &crash::DumpFrame::module), 1);
  EXPECT_TRUE(summary->uptime_seconds.has_value());
  monitor->process->kill();
  (void)monitor->process->wait_description();
}

TEST(DumpSummaryQueueTest, SeventeenKeepTheSixteenNewestAndTheOlderOfOnePidIsTaken) {
  DumpSummaryQueue queue;
  // Pushes 0 to 16 into room for sixteen: "0" is dropped, which leaves "1" at the front and "16"
  // at the back.
  for (int i = 0; i < 17; ++i) queue.push(summary_of(static_cast<std::uint32_t>(i), std::to_string(i)));
  const auto kept = queue.snapshot();
  ASSERT_EQ(kept.size(), kSummaryQueueCapacity);
  EXPECT_EQ(kept.front().crash_reason, "1");
  EXPECT_EQ(kept.back().crash_reason, "16");

  DumpSummaryQueue twice;
  twice.push(summary_of(7, "older"));
  twice.push(summary_of(std::nullopt, "no pid"));
  twice.push(summary_of(7, "newer"));
  // A limit of 0ms takes what is there without waiting. Entries of one pid leave in order of
  // arrival, and the entry without a pid never matches, so it is the one left at the end.
  EXPECT_EQ(twice.take(7, 0ms)->crash_reason, "older");
  EXPECT_EQ(twice.take(7, 0ms)->crash_reason, "newer");
  EXPECT_FALSE(twice.take(7, 0ms));
  EXPECT_EQ(twice.snapshot().size(), 1u);
}

TEST(DumpSummaryQueueTest, AWaiterGetsItsSummaryWhenItArrivesAndOthersLeaveIt) {
  DumpSummaryQueue queue;
  std::thread writer([&] {
    std::this_thread::sleep_for(300ms);
    // Arrives first under another pid and must not satisfy the waiter. It is also the single entry
    // still queued at the end.
    queue.push(summary_of(1, "other"));
    queue.push(summary_of(4242, "SIGSEGV / SI_USER"));
  });
  // The 60 seconds only bound a failing test; the call returns once the summary is pushed, after
  // about 300ms.
  const auto native = wait_for_dump_summary(queue, 4242, 60s);
  writer.join();
  ASSERT_TRUE(native);
  EXPECT_EQ(native->crash_reason, "SIGSEGV / SI_USER");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_for_dump_summary(queue, 9, 200ms));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  EXPECT_EQ(queue.snapshot().size(), 1u);
}

// A monitor stand-in: a process that runs until killed.
StartedMonitor sleeping_monitor(int number) {
  // No socket is opened: the numbered names are labels that show which start a monitor came from.
  pid_t pid = 0;
  char sleep[] = "sleep";
  char seconds[] = "600";
  char* argv[] = {sleep, seconds, nullptr};
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
  crash::CrashDumpDirs dirs;
  dirs.main_socket = "main-" + std::to_string(number);
  dirs.engine_socket = "engines-" + std::to_string(number);
  return StartedMonitor{std::make_unique<ProcessHandle>(pid), std::move(dirs)};
}

TEST(CrashMonitorStateTest, FiveRestartsWithNewSocketsThenEnginesGetNoCrashArguments) {
  // Counts restarts only. It is raised before use, so the first restart is number 1 and the
  // monitor made directly below keeps number 0.
  auto starts = std::make_shared<std::atomic<int>>(0);
  StartedMonitor first = sleeping_monitor(0);
  std::vector<std::string> attached;
  std::mutex attached_mutex;
  // The state takes the socket names and the pid from `first`, so it must be built before
  // `first.process` is moved to the watcher.
  auto state = std::make_shared<CrashMonitorState>(
      [starts]() -> std::optional<StartedMonitor> { return sleeping_monitor(++*starts); }, first,
      [&](std::string_view socket, std::uint32_t, std::chrono::milliseconds)
          -> std::expected<crash::CrashCapture, crash::CaptureError> {
        // Runs on the watcher's thread while the test thread is busy, hence the mutex. The capture
        // is always refused, and the restarts below show that this does not end monitoring.
        const std::lock_guard held(attached_mutex);
        attached.emplace_back(socket);
        return std::unexpected(crash::CaptureError{});
      });
  auto socket = state->engine_crash_socket();
  ASSERT_TRUE(socket);
  EXPECT_EQ(socket->name, "engines-0");
  std::thread watcher([&, child = std::move(first.process)]() mutable { state->watch_crash_monitor(std::move(child)); });

  // The first five kills are each answered by a monitor with the next number. The sixth, `kill ==
  // 5`, uses up the allowance, so the loop stops without waiting for a successor.
  for (int kill = 0; kill < 6; ++kill) {
    ASSERT_EQ(::kill(static_cast<pid_t>(socket->server_pid), SIGKILL), 0);
    if (kill == 5) break;
    const std::string next = "engines-" + std::to_string(kill + 1);
    for (int tries = 0; tries < 6000; ++tries) {
      socket = state->engine_crash_socket();
      // During a restart the state may give no socket or still the old one, so only the expected
      // name ends the wait, which lasts about 60 seconds at most.
      if (socket && socket->name == next) break;
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(socket && socket->name == next) << kill;
    // An engine started now carries the new monitor's socket and pid.
    EXPECT_EQ(EngineLaunch("/engine", {}, [&] { return state->engine_crash_socket(); }).arguments(),
              (std::vector<std::string>{"--crash-socket", next, "--crash-server-pid",
                                        std::to_string(socket->server_pid), "--memory-limit",
                                        std::to_string(kEngineMemoryLimit)}));
  }
  // Returns only because the watcher gives up after the sixth death; the checks below then read a
  // settled state.
  watcher.join();
  EXPECT_EQ(starts->load(), kMaxMonitorRestarts);
  EXPECT_FALSE(state->running());
  EXPECT_FALSE(state->engine_crash_socket());
  const std::lock_guard held(attached_mutex);
  // "main-0" is absent: the state attaches the program only to monitors it restarted itself.
  EXPECT_EQ(attached, (std::vector<std::string>{"main-1", "main-2", "main-3", "main-4", "main-5"}));
}

TEST(CrashMonitorStateTest, AFailedRestartEndsMonitoring) {
  StartedMonitor first = sleeping_monitor(0);
  auto state = std::make_shared<CrashMonitorState>([] { return std::optional<StartedMonitor>(); }, first);
  // Read before the handle is moved away. Until the watcher waits for the process its pid stays
  // taken, even after the kill.
  const pid_t pid = first.process->id();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Runs on the test's own thread, so a watcher that kept retrying after the empty restart result
  // would hang here.
  state->watch_crash_monitor(std::move(first.process));
  EXPECT_FALSE(state->engine_crash_socket());
}

}  // namespace
}  // namespace osmirapdf::desktop
