#include "warm_python.hpp"

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace osmirapdf::testing {
namespace {

namespace fs = std::filesystem;

struct Seen {
  CommandResult result;
  std::string errors;
};

// A run through run_command with its standard error as well.
Seen seen_run(const std::vector<std::string>& argv) {
  ::testing::internal::CaptureStderr();
  Seen seen{run_command(argv), {}};
  seen.errors = ::testing::internal::GetCapturedStderr();
  return seen;
}

// The same run by a python3 of its own: "env" in front is not the form the warm
// interpreter takes.
Seen fresh_run(std::vector<std::string> argv) {
  argv.insert(argv.begin(), "env");
  return seen_run(argv);
}

// These tests are of the warm interpreter itself, whatever the run chose for the
// suites' scripts.
class WarmPythonTest : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("OSMIRA_WARM_PYTHON"); }
};

void expect_same(const std::vector<std::string>& argv, const std::string& what) {
  const Seen warm = seen_run(argv);
  const Seen fresh = fresh_run(argv);
  EXPECT_EQ(warm.result.exit_code, fresh.result.exit_code) << what;
  EXPECT_EQ(warm.result.output, fresh.result.output) << what;
  EXPECT_EQ(warm.errors, fresh.errors) << what;
}

TEST_F(WarmPythonTest, RunsAsAFreshInterpreterWould) {
  ASSERT_TRUE(run_in_warm_python({python3(), "-c", "pass"})) << "the warm interpreter did not run";
  struct Case {
    const char* what;
    const char* code;
  };
  const Case cases[] = {
      {"argv, name and path",
       "import sys, os\nprint(sys.argv, sys.orig_argv[1:], __name__, repr(sys.path[0]), os.getcwd(), sorted(k for k in globals()))"},
      {"environment set after the server started", "import os\nprint(os.environ.get('WARM_PYTHON_PROBE'))"},
      {"exit code", "import sys\nsys.exit(3)"},
      {"exit message", "import sys\nprint('before')\nsys.exit('stopped here')"},
      {"traceback", "def fail():\n    raise ValueError('no good')\nprint('partial', end='')\nfail()"},
      {"chained traceback", "try:\n    {}['k']\nexcept KeyError:\n    raise RuntimeError('then')"},
      {"syntax error", "print('never'\n"},
      {"killed by a signal", "import os, signal\nos.kill(os.getpid(), signal.SIGKILL)"},
      {"atexit and unflushed output", "import atexit, sys\natexit.register(lambda: print('at exit'))\n"
                                      "sys.stdout.write('x' * 3000000)"},
      {"standard error", "import sys\nprint('to errors', file=sys.stderr)\nprint('to output')"},
      {"pikepdf and a subprocess",
       "import pikepdf, subprocess\npdf = pikepdf.new()\npdf.add_blank_page()\nprint(len(pdf.pages))\n"
       "print(subprocess.run(['echo', 'child'], capture_output=True, text=True).stdout)"},
  };
  ::setenv("WARM_PYTHON_PROBE", "set late", 1);
  for (const Case& c : cases) expect_same({python3(), "-c", c.code, "first", "second"}, c.what);
  ::unsetenv("WARM_PYTHON_PROBE");
}

TEST_F(WarmPythonTest, RunsAScriptAsItsMain) {
  const TempDir folder;
  write_file(folder.path() / "helper_module.py", "VALUE = 'from beside'\n");
  const fs::path script = folder.path() / "main.py";
  write_file(script, "import sys, helper_module\nprint(__name__, __file__, sys.argv, helper_module.VALUE)\n"
                     "raise SystemExit(5)\n");
  expect_same({python3(), script.string(), "argument"}, "a script and its sibling module");
  expect_same({python3(), (folder.path() / "missing.py").string()}, "a missing script");
}

TEST_F(WarmPythonTest, EachRunStartsFromTheServersState) {
  // One run's changes to modules, the folder and the environment die with it.
  const auto changed = run_command({python3(), "-c",
                                    "import json, os\njson.dumps = None\nos.environ['LEFT'] = '1'\n"
                                    "os.chdir('/')\nprint('changed')"});
  ASSERT_EQ(changed.output, "changed\n");
  const auto next = run_command({python3(), "-c", "import json, os\nprint(json.dumps(1), os.environ.get('LEFT'), os.getcwd())"});
  EXPECT_EQ(next.output, "1 None " + fs::current_path().string() + "\n");
}

TEST_F(WarmPythonTest, AStartupVariableGetsAFreshInterpreter) {
  // The hash seed is read when the interpreter starts: a forked child would keep the
  // server's random one.
  ::setenv("PYTHONHASHSEED", "0", 1);
  expect_same({python3(), "-c", "print(hash('seeded'))"}, "hash under PYTHONHASHSEED=0");
  ::unsetenv("PYTHONHASHSEED");
}

TEST_F(WarmPythonTest, TheServerHoldsNoneOfTheTestsDescriptors) {
  // Left inheritable, as a pipe to a program the test started may be: a server that
  // kept its write end would keep the reader from ever seeing the end.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_EQ(run_command({python3(), "-c", "pass"}).exit_code, 0);
  ::close(ends[1]);
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  char byte = 0;
  EXPECT_EQ(::read(ends[0], &byte, 1), 0) << "the write end is still open elsewhere";
  ::close(ends[0]);
}

TEST_F(WarmPythonTest, ADeadServerFallsBackToPlainStarts) {
  // The child kills its parent only when that is the server; run again by a python3 of
  // its own, it just says so.
  const char* kill_server =
      "import os, signal\n"
      "if 'warm_python' in open(f'/proc/{os.getppid()}/cmdline').read():\n"
      "    os.kill(os.getppid(), signal.SIGKILL)\n"
      "else:\n"
      "    print('fresh')\n";
  const Seen first = seen_run({python3(), "-c", kill_server});
  EXPECT_EQ(first.result.exit_code, 0);
  EXPECT_EQ(first.result.output, "fresh\n");
  EXPECT_NE(first.errors.find("warm python: the server stopped"), std::string::npos) << first.errors;
  const Seen after = seen_run({python3(), "-c", "print('still answered')"});
  EXPECT_EQ(after.result.output, "still answered\n");
  EXPECT_EQ(after.errors, "") << "the fallback is said once";
  EXPECT_FALSE(run_in_warm_python({python3(), "-c", "pass"}));
}

}  // namespace
}  // namespace osmirapdf::testing
