#pragma once

// The scripts of a test process run by one warm interpreter that forks a child for
// each (testing/warm_python.py): starting python3 and importing pikepdf anew for every
// check cost more than most checks.

#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::testing {

// What `python3 -c CODE ARGS...` or `python3 SCRIPT ARGS...` (argv[0] the interpreter)
// gives: its exit code and standard output, its standard error the test's own. Nothing
// for a command line of another form, under OSMIRA_WARM_PYTHON=0, or once the server
// could not start or died (said once on standard error): the caller starts python3.
std::optional<CommandResult> run_in_warm_python(const std::vector<std::string>& argv);

}  // namespace osmirapdf::testing
