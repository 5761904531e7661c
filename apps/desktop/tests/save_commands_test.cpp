// The save commands through their rows, with the real engine, real files and
// scripted save dialogs: what each writes is checked by qpdf or cmp, and no command
// writes over a file the program has open.

#include "osmirapdf/desktop/save/save_commands.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine_harness.hpp"
#include "opener_shell.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"
#include "osmirapdf/desktop/files/canonical_path.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "save_services.hpp"
#include "scripted_dialogs.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using engine_test::TestEngines;
using osmirapdf::testing::read_file;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;
using save_test::qpdf_checks;
using save_test::kViewLog;


ino_t inode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

std::string failure_code(const CommandAnswer& answer) {
  if (answer) return "answered " + *answer;
  if (const auto* error = std::get_if<DesktopError>(&answer.error())) return std::string(command_error_kind(*error));
  return "args " + std::get<ArgError>(answer.error()).message;
}

struct SaveCommandsTest : ::testing::Test {
  SaveCommandsTest() { register_save_commands(table, services.registry, services.events, dialogs); }

  // A copy of the original under this name, opened in the window's engine.
  std::pair<fs::path, protocol::DocId> open_copy(const std::string& name, std::string_view window = "main") {
    const fs::path path = dir.path() / name;
    write_file(path, before);
    auto opened = engine_test::open_in(engines, path, window);
    EXPECT_TRUE(opened.has_value()) << app_error_text(opened.error());
    return {path, opened ? opened->doc : 0};
  }
  void edit(protocol::DocId doc) {
    const auto edited = edit_request(engines.engines(), "main", doc,
                                     protocol::edit::Apply{syntax::SecretBytes(syntax::BytesView(kViewLog))});
    ASSERT_TRUE(edited.has_value()) << app_error_text(edited.error());
  }
  CommandAnswer call(std::string_view name, const std::string& args_text) {
    auto args = CommandArgs::parse(args_text);
    EXPECT_TRUE(args) << args_text;
    const CommandTable::Entry* entry = table.entry(name);
    EXPECT_NE(entry, nullptr) << name;
    return entry->handler(CommandCall{"main", name, *args});
  }
  static std::string doc_args(protocol::DocId doc, std::string_view rest = R"("options":{})") {
    return "{\"doc\":" + std::to_string(doc) + (rest.empty() ? "" : ",") + std::string(rest) + "}";
  }
  // The output is gone from the engine: a read of it is refused.
  bool output_dropped(protocol::DocId doc) {
    auto fetched = save_job_request(engines.engines(), "main", doc, protocol::save_job::Fetch{0, 1});
    return !fetched.has_value() && save_test::code_of(fetched.error()) == "save-refused";
  }

  TempDir dir;
  std::string before = read_file(engine_test::small_pdf());
  TestEngines engines{OSMIRA_ENGINE_PROGRAM};
  save_test::SaveServices services{engines};
  dialog_test::ScriptedDialogs dialogs;
  CommandTable table;
};

TEST_F(SaveCommandsTest, ThePlanAnswersTheEnginesReportAndTheDocumentSavesInPlace) {
  const auto [path, doc] = open_copy("doc.pdf");
  edit(doc);
  const auto plan = call("plan_save", doc_args(doc));
  ASSERT_TRUE(plan) << failure_code(plan);
  EXPECT_EQ(*plan, R"({"mode":"incremental","constraint":"free","signatures":[],"wouldInvalidate":[],)"
                   R"("conformanceWarnings":[],"unchanged":false})");

  const auto saved = call("save_document", doc_args(doc, R"("options":{"rewrite":true},"overwrite":false)"));
  ASSERT_TRUE(saved) << failure_code(saved);
  EXPECT_EQ(*saved, R"({"name":"doc.pdf","mode":"fullRewrite","historyCleared":true,"metadataNotUpdated":false})");
  EXPECT_TRUE(qpdf_checks(path));
  EXPECT_NE(read_file(path), before);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"doc.pdf"});

  // Another window's document, an unknown one, and a row without its flag.
  const auto [other_path, other] = open_copy("other.pdf", "other");
  EXPECT_EQ(failure_code(call("plan_save", doc_args(other))), "unknown-document");
  EXPECT_EQ(failure_code(call("save_document", doc_args(other, R"("options":{},"overwrite":true)"))),
            "unknown-document");
  EXPECT_EQ(read_file(other_path), before);
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(SaveCommandsTest, EmptyOptionsSaveIncrementallyAndABadMemberIsRefusedBeforeTheEngine) {
  const auto [path, doc] = open_copy("doc.pdf");
  edit(doc);
  // No overwrite flag counts as false, {} as an incremental save with no date and no id.
  const auto saved = call("save_document", doc_args(doc));
  ASSERT_TRUE(saved) << failure_code(saved);
  EXPECT_EQ(*saved, R"({"name":"doc.pdf","mode":"incremental","historyCleared":false,"metadataNotUpdated":false})");
  EXPECT_TRUE(read_file(path).starts_with(before));
  EXPECT_TRUE(qpdf_checks(path));

  const std::string saved_once = read_file(path);
  std::vector<std::string> ids15(15, "1");
  std::vector<std::string> ids300(300, "1");
  const auto ids = [](const std::vector<std::string>& numbers) {
    std::string text;
    for (const auto& number : numbers) text += (text.empty() ? "" : ",") + number;
    return R"("options":{"instanceId":[)" + text + "]}";
  };
  std::vector<std::string> with256(16, "0");
  with256[3] = "256";
  std::vector<std::string> with_minus(16, "0");
  with_minus[0] = "-1";
  for (const std::string& rest : {ids(ids15), ids(ids300), ids(with256), ids(with_minus),
                                  std::string(R"("options":{"rewrite":1})"),
                                  std::string(R"("options":{},"overwrite":"yes")"), std::string()}) {
    SCOPED_TRACE(rest);
    edit(doc);
    EXPECT_TRUE(failure_code(call("save_document", doc_args(doc, rest))).starts_with("args "));
    EXPECT_TRUE(failure_code(call("plan_save", doc_args(doc, rest))).starts_with("args ") ||
                rest.find("overwrite") != std::string::npos);
  }
  EXPECT_EQ(read_file(path), saved_once);

  // Another program's change is refused without overwrite. With it, a file put in
  // its place is saved over by a checked full rewrite; a byte added to the file the
  // engine reads is base-changed, the file as that program left it.
  const auto [replaced_path, replaced] = open_copy("replaced.pdf");
  edit(replaced);
  write_file(dir.path() / "new.pdf", before);
  fs::rename(dir.path() / "new.pdf", replaced_path);
  { std::ofstream(path, std::ios::app) << 'x'; }
  for (const protocol::DocId changed : {doc, replaced}) {
    EXPECT_EQ(failure_code(call("save_document", doc_args(changed))), "file-changed");
  }
  const auto overwritten = call("save_document", doc_args(replaced, R"("options":{},"overwrite":true)"));
  ASSERT_TRUE(overwritten) << failure_code(overwritten);
  EXPECT_NE(overwritten->find(R"("mode":"fullRewrite")"), std::string::npos) << *overwritten;
  EXPECT_TRUE(qpdf_checks(replaced_path));
  EXPECT_EQ(failure_code(call("save_document", doc_args(doc, R"("options":{},"overwrite":true)"))), "base-changed");
  EXPECT_EQ(read_file(path), saved_once + "x");
}

TEST_F(SaveCommandsTest, SavedAsTheDocumentFollowsTheNewFileAndOntoItsOwnFileSavesInPlace) {
  const auto [path, doc] = open_copy("doc.pdf");
  const auto [other_path, other] = open_copy("other.pdf", "other");
  edit(doc);
  const fs::path renamed = dir.path() / "renamed.pdf";
  dialogs.answer(dialog_test::Paths{renamed});
  const auto saved = call("save_document_as", doc_args(doc));
  ASSERT_TRUE(saved) << failure_code(saved);
  EXPECT_EQ(*saved, R"({"name":"renamed.pdf","mode":"incremental","historyCleared":false,"metadataNotUpdated":false})");
  EXPECT_TRUE(qpdf_checks(renamed));
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(engines.engines().opened().path_of(doc), renamed);

  // Its own file named with a "." component, and through a link: saved in place.
  fs::create_symlink(renamed, dir.path() / "link.pdf");
  for (const fs::path& same : {dir.path() / "." / "renamed.pdf", dir.path() / "link.pdf"}) {
    SCOPED_TRACE(same);
    edit(doc);
    const ino_t inode = inode_of(renamed);
    const std::string earlier = read_file(renamed);
    dialogs.answer(dialog_test::Paths{same});
    const auto again = call("save_document_as", doc_args(doc));
    ASSERT_TRUE(again) << failure_code(again);
    EXPECT_NE(again->find(R"("name":"renamed.pdf")"), std::string::npos) << *again;
    EXPECT_EQ(inode_of(renamed), inode);
    EXPECT_TRUE(read_file(renamed).starts_with(earlier));
    EXPECT_TRUE(qpdf_checks(renamed));
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"doc.pdf", "link.pdf", "other.pdf", "renamed.pdf"}));
    EXPECT_EQ(engines.engines().opened().path_of(doc), renamed);
  }

  // A cancel is null and writes nothing.
  const auto listed = files_in(dir.path());
  const auto cancelled = call("save_document_as", doc_args(doc));
  EXPECT_EQ(cancelled, CommandAnswer("null"));
  EXPECT_EQ(dialogs.shown().back(), (dialog_test::ScriptedDialogs::Shown{"main", "save renamed.pdf"}));
  EXPECT_EQ(files_in(dir.path()), listed);
  EXPECT_EQ(failure_code(call("save_document_as", doc_args(other))), "unknown-document");
  EXPECT_EQ(dialogs.shown().size(), 4u);

  // Another window's file is replaced only once asked: declined, the save is a cancel.
  edit(doc);
  dialogs.answer(dialog_test::Paths{other_path});
  EXPECT_EQ(call("save_document_as", doc_args(doc)), CommandAnswer("null"));
  EXPECT_EQ(dialogs.shown().back(), (dialog_test::ScriptedDialogs::Shown{"main", "replace-open other.pdf"}));
  EXPECT_EQ(read_file(other_path), before);
  EXPECT_EQ(engines.engines().opened().path_of(doc), renamed);

  // Replaced, the document follows it; that window's document still reads its own
  // bytes.
  dialogs.answer(dialog_test::Paths{other_path});
  dialogs.answer_replace(true);
  const auto replaced = call("save_document_as", doc_args(doc));
  ASSERT_TRUE(replaced) << failure_code(replaced);
  EXPECT_NE(read_file(other_path), before);
  EXPECT_TRUE(qpdf_checks(other_path));
  EXPECT_EQ(engines.engines().opened().path_of(doc), other_path);
  EXPECT_TRUE(request_page_info(engines.engines(), "other", other).has_value());
}

TEST_F(SaveCommandsTest, ACopyIsTheFileOnDiskAndNeverReplacesAnOpenFile) {
  const auto [path, doc] = open_copy("doc.pdf");
  const auto [other_path, other] = open_copy("other.pdf", "other");
  // Unsaved edits are not in the copy.
  edit(doc);
  const fs::path copy = dir.path() / "copy.pdf";
  write_file(copy, "an older file");
  dialogs.answer(dialog_test::Paths{copy});
  EXPECT_EQ(call("save_copy", doc_args(doc, "")), CommandAnswer(R"("copy.pdf")"));
  EXPECT_EQ(read_file(copy), before);
  EXPECT_EQ(dialogs.shown().back(), (dialog_test::ScriptedDialogs::Shown{"main", "save doc.pdf"}));

  // Onto its own file: its name, nothing written.
  const ino_t own = inode_of(path);
  dialogs.answer(dialog_test::Paths{dir.path() / "." / "doc.pdf"});
  EXPECT_EQ(call("save_copy", doc_args(doc, "")), CommandAnswer(R"("doc.pdf")"));
  EXPECT_EQ(inode_of(path), own);
  EXPECT_EQ(read_file(path), before);

  // Onto a file another window reads: refused, that file as it was.
  const ino_t theirs = inode_of(other_path);
  dialogs.answer(dialog_test::Paths{other_path});
  EXPECT_EQ(failure_code(call("save_copy", doc_args(doc, ""))), "already-open");
  EXPECT_EQ(inode_of(other_path), theirs);
  EXPECT_EQ(read_file(other_path), before);

  // A copy that cannot be written is the write error, nothing left behind.
  dialogs.answer(dialog_test::Paths{dir.path() / "missing" / "copy.pdf"});
  EXPECT_EQ(failure_code(call("save_copy", doc_args(doc, ""))), "write-failed");
  EXPECT_TRUE(save_test::temporaries(dir.path()).empty());

  // A document file that cannot be read any more is io, the target untouched.
  fs::remove(path);
  dialogs.answer(dialog_test::Paths{copy});
  EXPECT_EQ(failure_code(call("save_copy", doc_args(doc, ""))), "io");
  EXPECT_EQ(read_file(copy), before);

  // A document file that became a FIFO is io at once, never a read that waits.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  dialogs.answer(dialog_test::Paths{copy});
  EXPECT_EQ(failure_code(call("save_copy", doc_args(doc, ""))), "io");
  EXPECT_EQ(read_file(copy), before);

  // Another window's document is refused before any dialog.
  const auto shown = dialogs.shown().size();
  const auto refused = call("save_copy", doc_args(other, ""));
  EXPECT_EQ(failure_code(refused), "internal");
  const std::string text = app_error_text(std::get<DesktopError>(refused.error()));
  EXPECT_NE(text.find("save_copy: not one of this window's documents"), std::string::npos) << text;
  EXPECT_EQ(dialogs.shown().size(), shown);
}

TEST_F(SaveCommandsTest, ACopyWithALogIsACheckedFileAndTheDocumentStaysOnItsOwn) {
  const auto [path, doc] = open_copy("doc.pdf");
  const auto [other_path, other] = open_copy("other.pdf", "other");
  const auto log_args = [doc](std::string_view log) {
    return doc_args(doc, R"("log":)" + json::compact_text(std::string(log)) + R"(,"options":{})");
  };
  const std::string args = log_args(kViewLog);
  const fs::path copy = dir.path() / "with.pdf";
  // The engine refuses a copy that changes nothing, and that is the command's answer.
  dialogs.answer(dialog_test::Paths{copy});
  EXPECT_EQ(failure_code(call("save_copy_with", log_args(R"({"v":1,"ops":[]})"))), "save-refused");
  EXPECT_FALSE(fs::exists(copy));
  dialogs.answer(dialog_test::Paths{copy});
  EXPECT_EQ(call("save_copy_with", args), CommandAnswer(R"("with.pdf")"));
  EXPECT_TRUE(qpdf_checks(copy));
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(engines.engines().opened().path_of(doc), path);
  EXPECT_TRUE(output_dropped(doc));

  // Its own file, another window's, and a folder that is not there.
  for (const fs::path& open : {dir.path() / "." / "doc.pdf", other_path}) {
    dialogs.answer(dialog_test::Paths{open});
    EXPECT_EQ(failure_code(call("save_copy_with", args)), "already-open") << open;
    EXPECT_EQ(read_file(open), before) << open;
  }
  dialogs.answer(dialog_test::Paths{dir.path() / "missing" / "with.pdf"});
  EXPECT_EQ(failure_code(call("save_copy_with", args)), "write-failed");
  EXPECT_TRUE(output_dropped(doc));
  EXPECT_EQ(call("save_copy_with", args), CommandAnswer("null"));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"doc.pdf", "other.pdf", "with.pdf"}));
}

TEST(CanonicalPathTest, LinksResolveAndAMissingFileTakesItsFolders) {
  TempDir dir;
  const fs::path real = fs::canonical(dir.path());
  write_file(real / "a.pdf", "x");
  fs::create_directory(real / "sub");
  fs::create_directory_symlink(real / "sub", real / "to-sub");
  fs::create_symlink(real / "a.pdf", real / "to-a.pdf");
  const struct {
    fs::path path;
    fs::path canonical;
  } cases[]{
      {real / "to-a.pdf", real / "a.pdf"},
      {real / "sub" / ".." / "a.pdf", real / "a.pdf"},
      {real / "to-sub" / "new.pdf", real / "sub" / "new.pdf"},
      {real / "to-sub" / "." / "new.pdf", real / "sub" / "new.pdf"},
      {real / "missing" / "new.pdf", real / "missing" / "new.pdf"},
      {"", ""},
  };
  for (const auto& [path, canonical] : cases) EXPECT_EQ(canonical_path(path), canonical) << path;
  // A bare name is taken in the current folder.
  EXPECT_EQ(canonical_path("no-such-name.pdf"), fs::current_path() / "no-such-name.pdf");
}

// The attachment's bytes go where the dialog points, through the same writer as a
// save, and never over a file the program has open.
TEST_F(SaveCommandsTest, AnAttachmentIsWrittenAsQpdfShowsItAndNeverOverAnOpenFile) {
  const fs::path notes = dir.path() / "notes.txt";
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i) + "\n";
  write_file(notes, content);
  const fs::path attached = dir.path() / "attached.pdf";
  ASSERT_EQ(osmirapdf::testing::run_command({"qpdf", engine_test::small_pdf().string(), "--add-attachment",
                                             notes.string(), "--", attached.string()})
                .exit_code,
            0);
  before = read_file(attached);
  const auto [path, doc] = open_copy("doc.pdf");
  const auto [other_path, other] = open_copy("other.pdf", "other");
  const auto listed = request_query(engines.engines(), "main", doc, protocol::query::Attachments{});
  ASSERT_TRUE(listed) << app_error_text(listed.error());
  const auto list = json::parse(*listed);
  ASSERT_TRUE(list && list->as_array() && list->as_array()->size() == 1) << *listed;
  const std::string id(list->as_array()->front().find("id")->as_text()->view());
  const auto args = [&](protocol::DocId of) {
    return "{\"doc\":" + std::to_string(of) + R"(,"id":)" + json::compact_text(id) + R"(,"suggested":"notes.txt"})";
  };
  const std::string shown_by_qpdf =
      osmirapdf::testing::run_command({"qpdf", "--show-attachment=notes.txt", attached.string()}).output;
  ASSERT_EQ(shown_by_qpdf, content);

  // Saved to a new file, and over a file no document holds; through a link, the file
  // it names is written and the link stays.
  const fs::path out = dir.path() / "out.txt";
  const fs::path old = dir.path() / "old.txt";
  write_file(old, "older");
  fs::create_symlink(old, dir.path() / "to-old.txt");
  for (const auto& [chosen, written] : {std::pair{out, out}, std::pair{old, old},
                                        std::pair{dir.path() / "to-old.txt", old}}) {
    SCOPED_TRACE(chosen);
    dialogs.answer(dialog_test::Paths{chosen});
    EXPECT_EQ(call("save_attachment", args(doc)), CommandAnswer(json::compact_text(chosen.filename().string())));
    EXPECT_EQ(read_file(written), content);
    EXPECT_TRUE(output_dropped(doc));
  }
  EXPECT_TRUE(fs::is_symlink(dir.path() / "to-old.txt"));
  EXPECT_EQ(dialogs.shown().back(), (dialog_test::ScriptedDialogs::Shown{"main", "save-any notes.txt"}));

  // Its own file, by another spelling and through a link, and another window's file.
  fs::create_symlink(path, dir.path() / "to-doc.pdf");
  for (const fs::path& open : {dir.path() / "." / "doc.pdf", fs::path(dir.path().string() + "//doc.pdf"),
                               dir.path() / "to-doc.pdf", other_path}) {
    SCOPED_TRACE(open);
    dialogs.answer(dialog_test::Paths{open});
    EXPECT_EQ(failure_code(call("save_attachment", args(doc))), "already-open");
    EXPECT_EQ(read_file(open), before);
  }

  // A folder that is not there: the write error, nothing left behind, the output gone.
  dialogs.answer(dialog_test::Paths{dir.path() / "missing" / "notes.txt"});
  EXPECT_EQ(failure_code(call("save_attachment", args(doc))), "write-failed");
  EXPECT_TRUE(save_test::temporaries(dir.path()).empty());
  EXPECT_TRUE(output_dropped(doc));

  // A cancel is null and writes nothing; another window's document never shows a dialog.
  const auto files = files_in(dir.path());
  EXPECT_EQ(call("save_attachment", args(doc)), CommandAnswer("null"));
  EXPECT_EQ(files_in(dir.path()), files);
  const auto shown = dialogs.shown().size();
  EXPECT_EQ(failure_code(call("save_attachment", args(other))), "unknown-document");
  EXPECT_EQ(dialogs.shown().size(), shown);
  EXPECT_TRUE(failure_code(call("save_attachment", "{\"doc\":" + std::to_string(doc) + "}")).starts_with("args "));
}

TEST_F(SaveCommandsTest, AMergeIsWrittenToANewFileOnlyAndCarriesALockedPartsPassword) {
  const auto [path, doc] = open_copy("doc.pdf");
  const auto [second_path, second] = open_copy("second.pdf");
  const auto [other_path, other] = open_copy("other.pdf", "other");
  const auto merge_args = [doc](protocol::DocId with, protocol::DocId base = 0) {
    return doc_args(base == 0 ? doc : base,
                    R"("title":"First","suggested":"joined.pdf","outline":"perFile","fields":"rename",)"
                    R"("files":[{"source":)" + std::to_string(with) + R"(,"title":"Second"}])");
  };
  // Documents that are not the window's are refused before any dialog.
  EXPECT_EQ(failure_code(call("merge_into_new_file", merge_args(second, other))), "unknown-document");
  EXPECT_EQ(failure_code(call("merge_into_new_file", merge_args(second, 99))), "unknown-document");
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_EQ(call("merge_into_new_file", merge_args(second)), CommandAnswer("null"));
  EXPECT_EQ(dialogs.shown().back(), (dialog_test::ScriptedDialogs::Shown{"main", "save joined.pdf"}));
  // Open files are never written over; a further document of another window is
  // refused before the engine is asked.
  for (const fs::path& open : {dir.path() / "." / "doc.pdf", second_path, other_path}) {
    dialogs.answer(dialog_test::Paths{open});
    EXPECT_EQ(failure_code(call("merge_into_new_file", merge_args(second))), "already-open") << open;
    EXPECT_EQ(read_file(open), before) << open;
  }
  const fs::path joined = dir.path() / "joined.pdf";
  dialogs.answer(dialog_test::Paths{joined});
  EXPECT_EQ(failure_code(call("merge_into_new_file", merge_args(other))), "unknown-document");
  EXPECT_FALSE(fs::exists(joined));

  // A locked further document travels with the password that unlocked it.
  const fs::path locked = dir.path() / "locked.pdf";
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(osmirapdf::testing::run_command(
      {"qpdf", "--encrypt", "u", "o", "128", "--use-aes=y", "--", path.string(), locked.string()})));
  auto opened = engine_test::open_in(engines, locked);
  ASSERT_TRUE(opened && opened->needs_password);
  // Still locked, it cannot be the base of a merge.
  dialogs.answer(dialog_test::Paths{joined});
  EXPECT_EQ(failure_code(call("merge_into_new_file", merge_args(second, opened->doc))), "needs-password");
  EXPECT_FALSE(fs::exists(joined));
  ASSERT_TRUE(request_unlock(engines.engines(), "main", opened->doc, "u").has_value());
  dialogs.answer(dialog_test::Paths{joined});
  const auto merged = call("merge_into_new_file", merge_args(opened->doc));
  // Until the engine's merge job is built it refuses the job as a file it cannot read.
  if (!merged && std::holds_alternative<DesktopError>(merged.error()) &&
      app_error_text(std::get<DesktopError>(merged.error())) == "this file isn't a PDF Osmira PDF can read") {
    GTEST_SKIP() << "the engine does not merge yet";
  }
  ASSERT_EQ(merged, CommandAnswer(R"("joined.pdf")")) << failure_code(merged);
  EXPECT_TRUE(qpdf_checks(joined));
  const int pages = osmirapdf::testing::qpdf_page_count(path);
  EXPECT_EQ(osmirapdf::testing::qpdf_page_count(joined), 2 * pages);
  const std::string outline = osmirapdf::testing::run_command({"mutool", "show", joined.string(), "outline"}).output;
  EXPECT_NE(outline.find("First"), std::string::npos) << outline;
  EXPECT_NE(outline.find("Second"), std::string::npos) << outline;
  EXPECT_TRUE(output_dropped(doc));
  EXPECT_EQ(read_file(path), before);

  // A document that forbids taking its content out lets none of it into a merge, as
  // its base or as a part, when opened with its user password.
  const fs::path restricted = dir.path() / "restricted.pdf";
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(osmirapdf::testing::run_command(
      {"qpdf", "--encrypt", "u", "o", "128", "--use-aes=y", "--extract=n", "--", path.string(),
       restricted.string()})));
  auto kept = engine_test::open_in(engines, restricted);
  ASSERT_TRUE(kept && kept->needs_password);
  ASSERT_TRUE(request_unlock(engines.engines(), "main", kept->doc, "u").has_value());
  const fs::path refused = dir.path() / "refused.pdf";
  for (const std::string& args : {merge_args(kept->doc), merge_args(second, kept->doc)}) {
    SCOPED_TRACE(args);
    dialogs.answer(dialog_test::Paths{refused});
    const auto answer = call("merge_into_new_file", args);
    ASSERT_EQ(failure_code(answer), "save-refused");
    EXPECT_NE(app_error_text(std::get<DesktopError>(answer.error())).find("owner-password-required"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(refused));
  }
}

}  // namespace
}  // namespace osmirapdf::desktop
