#pragma once

// The trusted tools' answers about files whose bytes never change (the corpus, the
// repository's own fixtures), kept in the repository under testing/oracle-answers, so
// that a fresh clone does not ask the tools again what every earlier run was told.
//
// An answer is found by the tool's name and exact installed version (its Debian
// package's), its arguments, and the name and SHA-256 of every file they name; a file
// anywhere else (one a test made) keeps the question out, so that it is asked every
// run. An answer is kept as its exit code and output, and the files it wrote, with the
// paths of its input files and of its output folder replaced by marks: restored, it is
// what the tool says of the files where this checkout has them.
//
// Each entry also says where its files came from (in the corpus or the repository), so
// that a check can ask the question again: check_kept_answers() does, for a sample or
// for all of them. scripts/oracle-refresh runs the suites with OSMIRA_ORACLE_RECORD set
// to a folder, into which every such question asked of a tool is written, and makes the
// kept folder of it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::testing::answers {

// What a question's tool wrote into its output folder: names within it, and bytes.
using WrittenFiles = std::vector<std::pair<std::string, std::string>>;

struct Answer {
  CommandResult result;
  WrittenFiles files;
};

// A question about fixed files, as asked here and as it is kept.
struct Question {
  std::string kind;                         // "output", or "files" for a tool writing files
  std::string tool;                         // the program's name
  std::string version;                      // its installed version
  std::vector<std::string> argv;            // as asked here, the output folder as its mark
  std::vector<std::string> origins;         // per argument: "corpus/NAME", "source/PATH" or ""
  std::string key;                          // what the kept entry is found by
};

// The question `argv` makes, if every file it names is fixed and its tool's answers are
// kept; `kind` is "output" or "files" (the output folder is then kOutputFolder).
std::optional<Question> fixed_question(std::string_view kind, const std::vector<std::string>& argv);

// The kept answer to `question`, with this checkout's paths and `out` as the output
// folder; its files are written into `out`. Absent when none is kept (a question
// whose tool's version differs is noted for the run's report).
std::optional<Answer> kept_answer(const Question& question, const std::filesystem::path& out);

// Writes the tool's answer, asked with `out` as the output folder, into the folder
// OSMIRA_ORACLE_RECORD names, when it is set and the answer is small enough to keep.
void record_answer(const Question& question, const std::filesystem::path& out, const Answer& answer);

// The files a tool wrote into `out`, by their names within it.
WrittenFiles files_in(const std::filesystem::path& out);

// One kept entry that disagrees with what its tool says now.
struct Disagreement {
  std::filesystem::path entry;
  std::string what;
};

struct CheckReport {
  std::size_t kept = 0;       // entries in the folder
  std::size_t checked = 0;    // asked again and compared
  std::size_t skipped = 0;    // their tool's version or input differs here: unusable, not wrong
  std::vector<Disagreement> disagreements;
};

// Asks the tools again the questions of the kept entries in `folder`: every one, or
// one in fifty of them chosen by `seed`, and compares their answers.
CheckReport check_kept_answers(const std::filesystem::path& folder, bool every_entry, std::string_view seed);

// The kept answers' folder: OSMIRA_ORACLE_ANSWERS, or the repository's.
std::filesystem::path kept_folder();

}  // namespace osmirapdf::testing::answers
