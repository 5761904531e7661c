#include "osmirapdf/testing/oracle_answers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace osmirapdf::testing::answers {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test, and puts back what it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (before_) {
      ::setenv(name_, before_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

// The run's report counts the kept answers the suites used, not these tests' own.
class OracleAnswersTest : public ::testing::Test {
 protected:
  const TempDir reports_;
  const ScopedVariable report_{"OSMIRA_ORACLE_REPORT", (reports_.path() / "report").string()};
  // Under scripts/oracle-refresh, which records, kept answers are not read.
  const ScopedVariable not_recording_{"OSMIRA_ORACLE_RECORD", ""};
};

// The kept answers that every run re-asks: one in fifty, chosen by the day's date
// (OSMIRA_ORACLE_SEED names another seed), or every one under OSMIRA_ORACLE_VERIFY=all.
// scripts/oracle-refresh asks every one with OSMIRA_ORACLE_VERIFY=prune, which removes
// those the tool does not give twice alike (a copy with a new identifier, say) rather
// than failing.
TEST_F(OracleAnswersTest, KeptAnswersAgreeWithTheTools) {
  const char* verify = std::getenv("OSMIRA_ORACLE_VERIFY");
  const std::string mode = verify != nullptr ? verify : "";
  const bool prune = mode == "prune";
  const bool every_entry = mode == "all" || prune;
  std::string seed;
  if (const char* chosen = std::getenv("OSMIRA_ORACLE_SEED"); chosen != nullptr && *chosen != '\0') {
    seed = chosen;
  } else {
    const std::time_t now = std::time(nullptr);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", std::gmtime(&now));
    seed = day;
  }
  const CheckReport report = check_kept_answers(kept_folder(), every_entry, seed);
  std::cout << "kept answers: " << report.kept << ", asked again " << report.checked << ", not usable here "
            << report.skipped << " (seed " << seed << (every_entry ? ", all" : "") << ")\n";
  for (const Disagreement& disagreement : report.disagreements) {
    if (prune) {
      std::cout << "not kept, its tool answers it differently each time: " << disagreement.what << "\n";
      fs::remove(disagreement.entry);
      continue;
    }
    ADD_FAILURE() << disagreement.entry.string() << ": " << disagreement.what
                  << "\nthe tool no longer says what was kept: run scripts/oracle-refresh";
  }
}

const fs::path kFixture = fs::path(OSMIRA_SOURCE_DIR) / "fuzz/corpus/page_text/mixed.pdf";

// The one entry a folder of kept answers holds.
fs::path only_entry(const fs::path& folder) {
  fs::path found;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.path().extension() == ".gz") found = item.path();
  }
  return found;
}

// qpdf --check names the file it checks: kept with its path marked, restored with the
// path where this checkout has it, and a changed entry is found out by the check,
// whether it checks all entries or its sample of one in fifty (here, of one).
TEST_F(OracleAnswersTest, AKeptAnswerRestoresPathsAndAChangedOneIsCaught) {
  const TempDir folder;
  const std::vector<std::string> argv{"qpdf", "--check", kFixture.string()};
  const auto question = fixed_question("output", argv);
  ASSERT_TRUE(question.has_value());
  const CommandResult asked = run_command(argv);
  ASSERT_NE(asked.output.find(kFixture.string()), std::string::npos) << asked.output;
  {
    const ScopedVariable record("OSMIRA_ORACLE_RECORD", folder.path().string());
    record_answer(*question, {}, {asked, {}});
  }
  const fs::path entry = only_entry(folder.path());
  ASSERT_FALSE(entry.empty());
  EXPECT_TRUE(fs::is_regular_file(folder.path() / "qpdf" / "VERSION"));

  const ScopedVariable answers("OSMIRA_ORACLE_ANSWERS", folder.path().string());
  const auto kept = kept_answer(*question, {});
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->result.exit_code, asked.exit_code);
  EXPECT_EQ(kept->result.output, asked.output);
  EXPECT_TRUE(check_kept_answers(folder.path(), true, "any").disagreements.empty());

  // The same entry with one word of its answer changed, as a hand might.
  const std::string changed_answer = "output differs";
  const TempDir edit;
  ASSERT_EQ(run_command({"sh", "-c",
                         "gzip -dc \"$0\" | sed 's/No syntax or stream encoding errors/No syntax or stream ENCODING errors/' "
                         "| gzip -9 > \"$1\" && mv \"$1\" \"$0\"",
                         entry.string(), (edit.path() / "entry.gz").string()})
                .exit_code,
            0);
  for (const bool every_entry : {true, false}) {
    const CheckReport report = check_kept_answers(folder.path(), every_entry, "any");
    ASSERT_EQ(report.disagreements.size(), 1U) << "every entry: " << every_entry;
    EXPECT_NE(report.disagreements[0].what.find(changed_answer), std::string::npos)
        << report.disagreements[0].what;
  }
}

// A file a test made is asked about every run, and so is any question whose arguments
// name a test's folder; a tool whose answers are not kept is always asked.
TEST_F(OracleAnswersTest, QuestionsAboutMadeFilesAreNotKept) {
  const TempDir made;
  const fs::path copy = made.path() / "mixed.pdf";
  fs::copy_file(kFixture, copy);
  EXPECT_FALSE(fixed_question("output", {"qpdf", "--check", copy.string()}).has_value());
  EXPECT_FALSE(
      fixed_question("output", {"qpdf", "--password-file=" + copy.string(), kFixture.string()}).has_value());
  EXPECT_FALSE(fixed_question("output", {"python3", kFixture.string()}).has_value());
  EXPECT_TRUE(fixed_question("files", {"pdftotext", kFixture.string(), "<out>/text.txt"}).has_value());
}

// An entry made by another version of the tool is not used: the question is asked
// again and the run's report names both versions.
TEST_F(OracleAnswersTest, AnotherVersionsAnswerIsAskedAgainAndReported) {
  const TempDir folder;
  const std::vector<std::string> argv{"pdfinfo", kFixture.string()};
  auto question = fixed_question("output", argv);
  ASSERT_TRUE(question.has_value());
  const std::string here = question->version;
  {
    const ScopedVariable record("OSMIRA_ORACLE_RECORD", folder.path().string());
    Question older = *question;
    older.version = "0.1-1";
    older.key.replace(older.key.find(here), here.size(), older.version);
    record_answer(older, {}, {run_command(argv), {}});
  }
  const ScopedVariable answers("OSMIRA_ORACLE_ANSWERS", folder.path().string());
  EXPECT_FALSE(kept_answer(*question, {}).has_value());
  EXPECT_EQ(read_file(reports_.path() / "report"), "asked-again\tpdfinfo\t0.1-1\t" + here + "\n");
  const CheckReport checked = check_kept_answers(folder.path(), true, "any");
  EXPECT_EQ(checked.skipped, 1U);
  EXPECT_TRUE(checked.disagreements.empty());
}

// A tool that writes files: they are kept with the answer and written back into the
// folder it is asked to write into.
TEST_F(OracleAnswersTest, WrittenFilesAreKeptAndWrittenBack) {
  const TempDir folder;
  const TempDir first;
  const std::vector<std::string> argv{"pdftotext", kFixture.string(), "<out>/text.txt"};
  const auto question = fixed_question("files", argv);
  ASSERT_TRUE(question.has_value());
  const CommandResult asked = run_command({"pdftotext", kFixture.string(), (first.path() / "text.txt").string()});
  ASSERT_EQ(asked.exit_code, 0);
  {
    const ScopedVariable record("OSMIRA_ORACLE_RECORD", folder.path().string());
    record_answer(*question, first.path(), {asked, files_in(first.path())});
  }
  const ScopedVariable answers("OSMIRA_ORACLE_ANSWERS", folder.path().string());
  const TempDir second;
  const auto kept = kept_answer(*question, second.path());
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(read_file(second.path() / "text.txt"), read_file(first.path() / "text.txt"));
  EXPECT_TRUE(check_kept_answers(folder.path(), true, "any").disagreements.empty());
}

}  // namespace
}  // namespace osmirapdf::testing::answers
