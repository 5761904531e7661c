#pragma once

// What the trusted tools say of files that do not change, kept on disk under the build
// tree. ctest runs every test in a process of its own, and many suites ask the same
// tool the same question of the same corpus file or of the same copy made by qpdf: the
// first to ask runs the tool, the others read its answer.
//
// An answer is keyed by the exact command line, the content of every argument that
// names an existing file and the tool's own program, so a changed file or tool is
// asked again. Tests running side by side share the cache safely: an entry is written
// under a name of its own and renamed into place, and two that miss at once both run
// the tool and write the same answer. OSMIRA_ORACLE_CACHE names another folder for it.
//
// A file in a test's own folder (one our code just wrote) is asked about through a copy
// kept under its content's name, so that the same bytes written again, by this build
// or by the other, find the answer: a message of the tool names that copy's path.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::testing {

// run_command for a tool that only reads its input files and answers on standard
// output. Answers of a tool that could not be started or was killed are not kept.
CommandResult cached_command(const std::vector<std::string>& argv);

// The mark that stands for the folder a tool writes its answer into, within an
// argument: "<out>/page" names the file "page" in that folder. A tool that names its
// files on standard output names them in the folder where it wrote them first, which
// is not where they are read: their users go by the name within the folder.
inline constexpr std::string_view kOutputFolder = "<out>";

// What a tool that writes its answer to files wrote: the folder holding them and
// nothing else, and the tool's exit code and standard output.
struct ToolFiles {
  std::filesystem::path folder;
  CommandResult result;
};

// cached_files({"pdftoppm", "-png", file, "<out>/page"}): run_command for a tool that
// reads its input files and writes its answer into the folder kOutputFolder stands
// for, made once for every test that asks the same. Its users read the files and
// never change them.
ToolFiles cached_files(const std::vector<std::string>& argv);

// A copy of a file made by `qpdf ARGUMENTS... SOURCE OUT`, with SOURCE's file name.
struct MadeCopy {
  std::filesystem::path path;  // absent when qpdf wrote nothing
  CommandResult made;          // qpdf's exit code and standard output
};

// The copy of `source` that qpdf makes with `arguments`, made once for every test
// that asks for the same one. Its users read it and never change it.
MadeCopy qpdf_copy(const std::filesystem::path& source, const std::vector<std::string>& arguments);

// A file of the given bytes, kept in the cache folder under a name of its content: a
// test that makes the same bytes again (a damaged copy, say) finds the tools' answers
// about it. Its users read it and never change it. Empty when it cannot be written.
std::filesystem::path kept_file(std::string_view bytes, const std::string& name);

// The system's Python interpreter, found once: a version manager's shim in PATH would
// cost more to start than most of the scripts the tests run.
const std::string& python3();

}  // namespace osmirapdf::testing
