// Saving documents from the desktop with the real engine and real files: every way
// of writing checked by qpdf, the file's permissions kept, another application's
// changes never overwritten unasked, and the document following the written file or
// reopened from it. The stand-in engine plays the engines that misbehave mid-save.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_harness.hpp"
#include "log_capture.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"
#include "osmirapdf/desktop/commands/prefs.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/desktop/save/save_document.hpp"
#include "osmirapdf/desktop/watch/watcher.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "recording_sink.hpp"
#include "save_services.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using engine_test::TestEngines;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;
using save_test::code_of;
using save_test::qpdf_checks;
using save_test::kViewLog;
using save_test::SaveServices;
using save_test::temporaries;

// The offset of an hour and a half shows that the zone is written to the file too; a date
// converted to UTC would not compare equal.
constexpr const char* kDate = "2024-03-05T07:08:09+01:30";

// Fixes the modification date, so the tests can look for it in the written file. `rewrite` chooses
// between a whole new file and an update appended to the old bytes.
records::SaveRequest dated(bool rewrite) {
  records::SaveRequest options;
  options.rewrite = rewrite;
  options.metadata_date = kDate;
  return options;
}

// Returns the value pdfinfo prints for `key`, or an empty string when there is no such line, so a
// missing entry fails the comparison with an expected date.
std::string pdfinfo_line(const fs::path& file, std::string_view key) {
  const std::string out = run_command({"pdfinfo", "-isodates", file.string()}).output;
  // The colon keeps a longer key that begins with the same letters from matching.
  const std::string start = std::string(key) + ":";
  for (std::size_t at = 0; at < out.size();) {
    // `find` gives `npos` for a last line without a line break; the minimum turns that into the
    // end of the text.
    const std::size_t end = std::min(out.find('\n', at), out.size());
    std::string_view line(out.data() + at, end - at);
    if (line.starts_with(start)) {
      line.remove_prefix(start.size());
      // Drops the padding that aligns pdfinfo's values. A line of nothing but spaces gives `npos`,
      // which the minimum limits to the line's length, leaving an empty value.
      line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
      return std::string(line);
    }
    // Steps over the line break. After the last line this lands at or past the size, which ends
    // the loop.
    at = end + 1;
  }
  return "";
}

struct SaveAndAdoptTest : ::testing::Test {
  TempDir dir;
  // Tests read this file but do not save onto it; `open_copy` gives each of them its own copy.
  fs::path original = engine_test::small_pdf();
  TestEngines engines{OSMIRA_ENGINE_PROGRAM};
  // Built from `engines`, so it has to be declared after it and is destroyed before it.
  SaveServices services{engines};

  // A copy of the original, opened in the window's engine.
  std::pair<fs::path, protocol::DocId> open_copy(const std::string& name, std::string_view extra = {}) {
    const fs::path path = dir.path() / name;
    // `extra` goes after the original's bytes.
    write_file(path, read_file(original) + std::string(extra));
    auto opened = engine_test::open_in(engines, path);
    // An `EXPECT`, because an `ASSERT` cannot be used in a function that returns a value. After a
    // failure the caller gets document 0.
    EXPECT_TRUE(opened.has_value()) << app_error_text(opened.error());
    return {path, opened ? opened->doc : 0};
  }
  std::expected<SaveOutcome, DesktopError> save(protocol::DocId doc, records::SaveRequest options,
                                                const SaveTarget& target, const SaveHooks& hooks = {}) {
    return save_and_adopt(services.registry, services.events, "main", doc, std::move(options), target, hooks);
  }
  // The output is gone from the engine: a read of it is refused.
  bool output_dropped(protocol::DocId doc) {
    auto fetched = save_job_request(engines.engines(), "main", doc, protocol::save_job::Fetch{0, 1});
    // An error alone would not do, since a dead engine gives one too. The code has to say that the
    // engine itself refused the read.
    return !fetched.has_value() && code_of(fetched.error()) == "save-refused";
  }
};

TEST_F(SaveAndAdoptTest, EachWayWritesACheckedFileAndTheDocumentFollowsIt) {
  const std::string before = read_file(original);
  // Covers the four combinations of a rewrite or an incremental save with the same file or a new
  // one.
  const struct {
    bool rewrite;
    bool in_place;
  } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rewrite " << c.rewrite << ", in place " << c.in_place);
    const auto [path, doc] = open_copy("doc" + std::to_string(++n) + ".pdf");
    // Gives the engine a change to save, applied to the document in memory; the file on disk stays
    // as it was until the save.
    const auto edited = edit_request(engines.engines(), "main", doc,
                                     protocol::edit::Apply{syntax::SecretBytes(syntax::BytesView(kViewLog))});
    ASSERT_TRUE(edited.has_value()) << app_error_text(edited.error());
    const fs::path destination = c.in_place ? path : dir.path() / ("saved" + std::to_string(n) + ".pdf");
    (void)services.watched();
    // `watched()` hands over the commands collected so far, so the call just above clears those
    // from opening the file. The indices below then count from the save.
    const SaveTarget target = c.in_place ? SaveTarget(SaveInPlace{}) : SaveTarget(destination);
    const auto saved = save(doc, dated(c.rewrite), target);
    ASSERT_TRUE(saved.has_value()) << app_error_text(saved.error());
    EXPECT_EQ(saved->name, destination.filename().string());
    EXPECT_EQ(saved->mode, c.rewrite ? records::SaveMode::FullRewrite : records::SaveMode::Incremental);
    EXPECT_TRUE(qpdf_checks(destination));
    EXPECT_EQ(pdfinfo_line(destination, "ModDate"), kDate);
    const std::string written = read_file(destination);
    // An incremental save leaves the original bytes as an untouched beginning and adds to them. A
    // rewrite must not begin that way, so the comparison has to come out opposite to `rewrite`.
    EXPECT_EQ(written.compare(0, before.size(), before) == 0, !c.rewrite);
    if (!c.in_place) {
      EXPECT_EQ(read_file(path), before);
    }
    // A rewrite builds its output in a temporary file beside the destination; after success that
    // file must have taken the destination's name.
    EXPECT_TRUE(temporaries(dir.path()).empty());

    // The watcher held the destination back and knows it as written; a new file is
    // watched in place of the old one.
    const auto commands = services.watched();
    // Pausing has to come before the write and resuming after it, or the watcher would take the
    // application's own save for another program's change.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], WatchCommand(watch_command::Pause{fs::canonical(destination)}));
    const auto* resumed = std::get_if<watch_command::Resume>(&commands[1]);
    ASSERT_NE(resumed, nullptr);
    // The stamp tells the watcher which state of the file is the saved one. Its length must be
    // that of the bytes just written.
    EXPECT_TRUE(resumed->stamp && resumed->stamp->len == written.size());
    if (!c.in_place) {
      // Saving to a new file adds exactly two commands, which move the watch from the old path to
      // the new one for the same document.
      ASSERT_EQ(commands.size(), 4u);
      EXPECT_EQ(commands[2], WatchCommand(watch_command::Unwatch{"main", doc}));
      EXPECT_EQ(commands[3], WatchCommand(watch_command::Watch{destination, "main", doc}));
    }

    // The document reads from the written file now, and saves onto it again.
    EXPECT_EQ(engines.opened().path_of(doc), destination);
    // Length and disk state are compared with the new file. Values left over from the old one
    // would make the next save in place look like a conflict.
    EXPECT_EQ(engines.opened().len_of(doc), written.size());
    EXPECT_EQ(engines.opened().changed_on_disk(doc), OpenedFiles::DiskState::unchanged);
    // Makes the engine answer from the adopted file, which the desktop's own records cannot prove.
    const auto pages = request_page_info(engines.engines(), "main", doc);
    ASSERT_TRUE(pages.has_value()) << app_error_text(pages.error());
    // A second, incremental save works only if the engine took the written file as its new base.
    // The first save's bytes must then survive as the beginning of the result.
    const auto again = save(doc, dated(false), SaveInPlace{});
    ASSERT_TRUE(again.has_value()) << app_error_text(again.error());
    EXPECT_TRUE(qpdf_checks(destination));
    EXPECT_EQ(read_file(destination).compare(0, written.size(), written), 0);
  }
}

TEST_F(SaveAndAdoptTest, AnInPlaceRewriteKeepsTheFilesPermissionsAndReplacesItWhole) {
  // Neither mode is what a newly created file gets under the common umask of 022, which would be
  // 0644, so the mode has to be carried over.
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}}) {
    SCOPED_TRACE(mode);
    // The name holds the mode in decimal: 0600 gives mode384.pdf and 0640 gives mode416.pdf.
    const auto [path, doc] = open_copy("mode" + std::to_string(mode) + ".pdf");
    // Set after the document was opened, so the save has to use the file's present mode. The save
    // below succeeds, so a change of mode does not count as a change of content.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    struct stat old_status {};
    ASSERT_EQ(::stat(path.c_str(), &old_status), 0);
    const auto saved = save(doc, dated(true), SaveInPlace{});
    ASSERT_TRUE(saved.has_value()) << app_error_text(saved.error());
    // Both sides are octal text: 384 is formatted as "600" and a line break, just as `stat` prints
    // it.
    EXPECT_EQ(run_command({"stat", "-c", "%a", path.string()}).output, fmt::format("{:o}\n", mode));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The temporary file exists beside the old one before it takes its name, so their inode
    // numbers differ. An equal number would mean that the old file had been overwritten in place.
    EXPECT_NE(status.st_ino, old_status.st_ino);
    EXPECT_TRUE(qpdf_checks(path));
  }
}

TEST_F(SaveAndAdoptTest, ASaveThroughALinkWritesTheFileItNamesAndTheLinkStays) {
  const struct {
    bool rewrite;
    bool in_place;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rewrite " << c.rewrite << ", in place " << c.in_place);
    const auto [path, doc] = open_copy("linked" + std::to_string(++n) + ".pdf");
    const fs::path file = c.in_place ? path : dir.path() / ("target" + std::to_string(n) + ".pdf");
    // The link's target exists already and holds other content, so the save has to replace a file
    // it did not read from.
    if (!c.in_place) write_file(file, "not yet a PDF");
    const fs::path link = dir.path() / ("link" + std::to_string(n) + ".pdf");
    // A relative link, holding just the file name. A save that renamed its output onto the link's
    // own path would turn the link into a plain file.
    fs::create_symlink(file.filename(), link);
    protocol::DocId edited_doc = doc;
    if (c.in_place) {
      // The document is opened through the link.
      auto reopened = engine_test::open_in(engines, link);
      // A second document over the same file, known to the desktop under the link's path. Edits
      // and saves below use this one.
      ASSERT_TRUE(reopened.has_value()) << app_error_text(reopened.error());
      edited_doc = reopened->doc;
    }
    const auto edited = edit_request(engines.engines(), "main", edited_doc,
                                     protocol::edit::Apply{syntax::SecretBytes(syntax::BytesView(kViewLog))});
    ASSERT_TRUE(edited.has_value()) << app_error_text(edited.error());
    const auto saved = save(edited_doc, dated(c.rewrite), c.in_place ? SaveTarget(SaveInPlace{}) : SaveTarget(link));
    ASSERT_TRUE(saved.has_value()) << app_error_text(saved.error());
    EXPECT_TRUE(fs::is_symlink(link));
    // The link has to hold the same relative text as before, not merely lead to the same file.
    EXPECT_EQ(fs::read_symlink(link), file.filename());
    // Checked on the target itself, to show that the bytes went there.
    EXPECT_TRUE(qpdf_checks(file));
    EXPECT_EQ(pdfinfo_line(file, "ModDate"), kDate);
    EXPECT_TRUE(temporaries(dir.path()).empty());
  }
}

TEST_F(SaveAndAdoptTest, AFileChangedOnDiskIsOverwrittenOnlyWhenAskedAndOnlyWhileItsBytesRemain) {
  // Replaced by another application: the kept file still holds what was read.
  const auto [replaced, doc] = open_copy("replaced.pdf");
  const fs::path fresh = dir.path() / "fresh";
  write_file(fresh, read_file(original) + "\n%other app\n");
  // The rename puts a new file under the name, while the file that was opened lives on through its
  // open descriptor. The document's original bytes can therefore still be read.
  fs::rename(fresh, replaced);
  const std::string theirs = read_file(replaced);
  // Without `overwrite` the save stops before writing, and the other application's version stays
  // byte for byte.
  const auto refused = save(doc, dated(false), SaveInPlace{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(code_of(refused.error()), "file-changed");
  EXPECT_EQ(read_file(replaced), theirs);
  const auto overwritten = save(doc, dated(false), SaveInPlace{.overwrite = true});
  ASSERT_TRUE(overwritten.has_value()) << app_error_text(overwritten.error());
  // An incremental save was asked for, but an update appended to the other application's file
  // would refer to bytes that are not there. Overwriting therefore writes the document whole.
  EXPECT_EQ(overwritten->mode, records::SaveMode::FullRewrite);
  EXPECT_TRUE(qpdf_checks(replaced));

  // Appended to in place: the bytes the document was read from are no longer as they
  // were, whichever way it is saved.
  const auto [appended, other] = open_copy("appended.pdf");
  // The temporary stream closes at the end of the statement, so the byte is on disk before the
  // save begins. It goes into the very file the document reads from.
  std::ofstream(appended, std::ios::app) << "x";
  // Asking to overwrite does not help here, nor does another destination: both need the original
  // bytes, and those can no longer be relied on.
  for (const SaveTarget& target : {SaveTarget(SaveInPlace{.overwrite = true}), SaveTarget(dir.path() / "as.pdf")}) {
    const auto gone = save(other, dated(false), target);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(code_of(gone.error()), "base-changed");
  }
  EXPECT_EQ(read_file(appended), read_file(original) + "x");
  EXPECT_FALSE(fs::exists(dir.path() / "as.pdf"));
}

TEST_F(SaveAndAdoptTest, AChangeWhileTheEngineSavesIsLeftAsItIsAndTheOutputDropped) {
  for (const bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite);
    const auto [path, doc] = open_copy(rewrite ? "rewrite.pdf" : "append.pdf");
    // The hook runs once the engine has made its output and before the file is written, so the
    // change falls after any check made at the start of the save.
    const SaveHooks hooks{.output_made = [&, p = path] { std::ofstream(p, std::ios::app) << "x"; }, .rebind = {}};
    const auto saved = save(doc, dated(rewrite), SaveInPlace{}, hooks);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(code_of(saved.error()), "file-changed");
    // Exactly one byte more than the original: the other program's change is there and nothing of
    // the save is.
    EXPECT_EQ(read_file(path), read_file(original) + "x");
    EXPECT_TRUE(temporaries(dir.path()).empty());
    EXPECT_TRUE(output_dropped(doc));
    // The desktop still records the length it opened, since a refused save must not adopt the
    // file's new state.
    EXPECT_EQ(engines.opened().len_of(doc), fs::file_size(original));
  }
}

TEST_F(SaveAndAdoptTest, AWrittenFileThatCannotBeOpenedAgainStaysAndTheDocumentKeepsItsOwn) {
  LogCapture log(kSaveLogTarget);
  // Stands in for opening the written file again and fails with a permission error, though the
  // writing itself succeeds.
  const SaveHooks failing{.output_made = {}, .rebind = [](protocol::DocId, const fs::path&) {
                            return std::expected<void, SystemError>(std::unexpected(SystemError::from_errno(EACCES)));
                          }};
  const auto [path, doc] = open_copy("kept.pdf");
  const fs::path target = dir.path() / "new.pdf";
  const auto saved = save(doc, dated(false), target, failing);
  ASSERT_FALSE(saved.has_value());
  // The caller gets an error although the new file is complete, because the document did not move
  // to it.
  EXPECT_EQ(code_of(saved.error()), "io");
  EXPECT_EQ(app_error_text(saved.error()), "the file could not be opened: " + SystemError::from_errno(EACCES).text());
  EXPECT_TRUE(qpdf_checks(target));
  // Nothing happened to the old file, so the document can go on reading from it under the same
  // number.
  EXPECT_EQ(engines.opened().path_of(doc), path);
  EXPECT_TRUE(output_dropped(doc));
  // `back()` needs at least one line, so the test stops here when there is none.
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(), "warning a saved file couldn't be opened again: " +
                                    SystemError::from_errno(EACCES).text() + " doc=" + std::to_string(doc));

  // In place, the document is opened anew from the saved file.
  const auto reopened = save(doc, dated(false), SaveInPlace{}, failing);
  // The saved file has taken the place of the one the document was read from, so keeping the old
  // state is not possible as it was for a new destination. The old number is given up and the
  // window is told to load again.
  ASSERT_FALSE(reopened.has_value());
  EXPECT_EQ(code_of(reopened.error()), "saved-reopened");
  EXPECT_FALSE(engines.opened().belongs_to(doc, "main"));
  // Just one event for the two saves, so the failed save to a new file sent none.
  ASSERT_EQ(services.events.sent.size(), 1u);
  EXPECT_EQ(services.events.sent[0].event, "document://reloaded");
  EXPECT_TRUE(qpdf_checks(path));
}

TEST_F(SaveAndAdoptTest, AStoppedEngineTimesOutAndLeavesTheFileAsItWas) {
  EngineConfig config = engine_test::test_config();
  // Short, so that waiting for a silent engine costs about a second.
  config.request_timeout = std::chrono::seconds(1);
  // The fixture's engines use the default limit, so this test brings its own, together with
  // services bound to them.
  TestEngines slow(OSMIRA_ENGINE_PROGRAM, config);
  SaveServices slow_services(slow);
  const fs::path path = dir.path() / "stopped.pdf";
  write_file(path, read_file(original));
  auto opened = engine_test::open_in(slow, path);
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  const auto pid = static_cast<pid_t>(*slow.engine()->running_pid());
  // A stopped process stays alive and keeps its connection open, so the request runs into the time
  // limit instead of failing at once as it would after a crash.
  const SaveHooks stop{.output_made = [pid] { ::kill(pid, SIGSTOP); }, .rebind = {}};
  const auto saved = save_and_adopt(slow_services.registry, slow_services.events, "main", opened->doc, dated(true),
                                    SaveInPlace{}, stop);
  ::kill(pid, SIGCONT);
  // The engine has been resumed by now, so an assertion that returns early does not leave a
  // stopped process for the teardown.
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(code_of(saved.error()), "write-failed");
  EXPECT_EQ(app_error_text(saved.error()),
            "the file could not be written: the document process did not answer in time");
  EXPECT_EQ(read_file(path), read_file(original));
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// The system calls of two saves, traced: the test runs itself under strace, and in
// that run only saves (a rewrite in place of a.pdf, an incremental save in place of
// b.pdf, both in the folder the variable names).
constexpr const char* kTracedFolder = "OSMIRA_TRACED_SAVE_FOLDER";

TEST_F(SaveAndAdoptTest, TracedARewriteGoesThroughASyncedTemporaryAndAnAppendStraightIntoTheFile) {
  // Set only in the traced run. That run makes its two saves and returns before the part below, or
  // it would start a trace of itself without end.
  if (const char* folder = std::getenv(kTracedFolder)) {
    for (const auto& [name, rewrite] : {std::pair{"a.pdf", true}, std::pair{"b.pdf", false}}) {
      auto opened = engine_test::open_in(engines, fs::path(folder) / name);
      ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
      const auto saved = save(opened->doc, dated(rewrite), SaveInPlace{});
      ASSERT_TRUE(saved.has_value()) << app_error_text(saved.error());
    }
    return;
  }
  // Resolved first, because the patterns below look for this exact text in the paths that the
  // system calls receive.
  const fs::path folder = fs::canonical(dir.path());
  for (const char* name : {"a.pdf", "b.pdf"}) write_file(folder / name, read_file(original));
  const fs::path log = folder / "trace.log";
  // The leak check cannot run under a tracer.
  const auto traced = run_command({"env", std::string(kTracedFolder) + "=" + folder.string(),
                                   "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq",
                                   "-o", log.string(), "-e", "trace=openat,write,fsync,rename,renameat2",
                                   fs::read_symlink("/proc/self/exe").string(),
                                   "--gtest_filter=SaveAndAdoptTest.Traced*"});
  // A failed assertion in the traced run gives a nonzero exit code, and its output then explains
  // the failure here.
  ASSERT_EQ(traced.exit_code, 0) << traced.output;
  EXPECT_TRUE(qpdf_checks(folder / "a.pdf"));
  EXPECT_TRUE(qpdf_checks(folder / "b.pdf"));

  std::vector<std::string> calls;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    // An `fsync` line shows a descriptor number and no path, so such lines are kept whatever file
    // they belong to and matched by number later.
    if (line.find(folder.string()) != std::string::npos || line.find("fsync(") != std::string::npos) {
      calls.push_back(line);
    }
  }
  // Returns the index of the first match at or after `from`, or `calls.size()` when there is none.
  // A failed step passes that value on to the searches that start from it, so a later comparison
  // fails instead of reading past the end.
  const auto find_from = [&](std::size_t from, const std::regex& pattern, std::smatch* match = nullptr) {
    for (std::size_t i = from; i < calls.size(); ++i) {
      std::smatch found;
      if (std::regex_search(calls[i], found, pattern)) {
        // The copied match points into the stored line, so `calls` must not change from here on.
        if (match != nullptr) *match = found;
        return i;
      }
    }
    return calls.size();
  };
  // The `+` repeats the space before it, since strace pads a call with spaces to line up the
  // results. Only a call that returned 0 matches.
  const auto synced_call = [](const std::string& fd) { return std::regex("fsync\\(" + fd + "\\) += 0"); };
  // Puts a backslash before characters with a meaning in a pattern, so /tmp/a.b becomes /tmp/a\.b
  // and its dot matches just a dot.
  const std::string quoted = std::regex_replace(folder.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  std::smatch match;
  // The first group is the temporary file's name and the second its descriptor. `O_EXCL` makes the
  // creation fail if the name is taken, so an existing file cannot be reused by accident.
  const std::size_t created =
      find_from(0, std::regex("openat\\(AT_FDCWD, \"" + quoted + "/(\\.a\\.pdf\\.[0-9]+-[0-9]+\\.osmira-save)\", "
                              "O_WRONLY\\|O_CREAT\\|O_EXCL\\|O_CLOEXEC, 0666\\) = ([0-9]+)"),
                &match);
  ASSERT_LT(created, calls.size()) << "no temporary file";
  // Dots are the only special characters this name can hold; the rest are letters, digits and
  // hyphens.
  const std::string temporary = std::regex_replace(std::string(match[1]), std::regex("\\."), "\\.");
  // The data has to reach the disk before the rename. Otherwise a power cut could leave the real
  // name on a file whose content was not yet written.
  const std::size_t synced = find_from(created, synced_call(match[2]));
  const std::size_t renamed = find_from(
      synced, std::regex("rename\\(\"" + quoted + "/" + temporary + "\", \"" + quoted + "/a\\.pdf\"\\) = 0"));
  // The rename is an entry in the folder, so it lasts through a power cut only once the folder is
  // synced too. The folder is opened for that after the rename.
  const std::size_t folder_opened =
      find_from(renamed, std::regex("openat\\(AT_FDCWD, \"" + quoted + "\", [A-Z_|]*O_DIRECTORY[A-Z_|]*\\) = ([0-9]+)"),
                &match);
  const std::size_t folder_synced = find_from(folder_opened, synced_call(match[1]));
  // Each search starts where the previous one ended, so a strict increase shows that the step was
  // found, and in this order.
  EXPECT_LT(synced, renamed);
  EXPECT_LT(renamed, folder_opened);
  EXPECT_LT(folder_synced, calls.size());

  // The flags are matched exactly: without `O_CREAT` or `O_TRUNC`, the existing file is opened for
  // writing and keeps its bytes.
  const std::size_t appended =
      find_from(0, std::regex("openat\\(AT_FDCWD, \"" + quoted + "/b\\.pdf\", O_WRONLY\\|O_CLOEXEC\\) = ([0-9]+)"),
                &match);
  ASSERT_LT(appended, calls.size()) << "no append";
  EXPECT_LT(find_from(appended, synced_call(match[1])), calls.size());
  // Here `calls.size()` is the wanted result: no recorded call names a temporary file for b.pdf.
  EXPECT_EQ(find_from(0, std::regex("\\.b\\.pdf\\.")), calls.size()) << "the append made a temporary file";
}

// The stand-in's documents: 1 answers the adoption with Dropped; 3 to 6 send bad
// chunks, or die after the first.
struct StandInSaveTest : ::testing::Test {
  TempDir dir;
  TestEngines engines{OSMIRA_STAND_IN_ENGINE, engine_test::stand_in_config(), {"saves"}};
  SaveServices services{engines};
  const std::string content = "%PDF-1.4\n% the stand-in's document\n";

  void SetUp() override {
    for (protocol::DocId doc = 1; doc <= 6; ++doc) {
      const fs::path path = dir.path() / ("doc" + std::to_string(doc) + ".pdf");
      write_file(path, content);
      auto registered = engines.opened().register_file(path, "main");
      ASSERT_TRUE(registered && registered->doc == doc);
    }
  }
};

TEST_F(StandInSaveTest, AnAdoptionAnsweredDroppedReopensTheDocumentFromTheSavedFile) {
  LogCapture log(kSaveLogTarget);
  const auto saved = save_and_adopt(services.registry, services.events, "main", 1, {}, SaveInPlace{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(code_of(saved.error()), "saved-reopened");
  const std::string file = read_file(dir.path() / "doc1.pdf");
  ASSERT_EQ(file.size(), content.size() + 3'000'000);
  // The length is given because the text begins with a zero byte; without it the string would be
  // empty.
  EXPECT_EQ(file.substr(content.size(), 5), std::string("\0\1\2\3\4", 5));
  ASSERT_EQ(services.events.sent.size(), 1u);
  EXPECT_EQ(services.events.sent[0].event, "document://reloaded");
  // The old number is no longer valid for the window, which has to open the saved file under a new
  // one.
  EXPECT_FALSE(engines.opened().belongs_to(1, "main"));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "warning the engine didn't adopt a saved file; reopening it: the document process misbehaved doc=1");
}

TEST_F(StandInSaveTest, ABrokenEngineMidSaveLeavesTheFileAndNoTemporaryFile) {
  const struct {
    protocol::DocId doc;
    std::string text;
  } cases[] = {
      {3, "the engine sent a save's bytes out of order"},
      {4, "the engine sent a save's bytes out of order"},
      {5, "the document process misbehaved"},
      {6, "the document process restarted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    records::SaveRequest rewrite;
    // A rewrite collects the engine's bytes in a temporary file, so one that breaks off halfway
    // has not touched the document's file.
    rewrite.rewrite = true;
    const auto saved = save_and_adopt(services.registry, services.events, "main", c.doc, rewrite, SaveInPlace{});
    ASSERT_FALSE(saved.has_value());
    // Compares the whole error, so both its kind and its text have to name the cause of this case.
    EXPECT_EQ(saved.error(), DesktopError(desktop_error::Write{SystemError::with_kind(IoKind::other, c.text)}));
    EXPECT_EQ(read_file(dir.path() / ("doc" + std::to_string(c.doc) + ".pdf")), content);
    // Removing the unfinished temporary file is part of the failure path, whether the engine sent
    // bad bytes or died.
    EXPECT_TRUE(temporaries(dir.path()).empty());
  }
}

}  // namespace
}  // namespace osmirapdf::desktop
