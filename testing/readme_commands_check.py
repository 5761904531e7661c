#!/usr/bin/env python3
"""What a newcomer copies from the README and the building page names something real.

Reads the fenced shell blocks of README.md and docs/building.md and checks each
command: a script it runs exists and is executable; a CTest label or test pattern, a
build target, a test binary and its GoogleTest filter, a fuzz target and a file it
names are all found in the source tree. It also checks that the folders the pages'
tables name exist and that their links lead to files that exist. Nothing is built or
run, so it holds on a fresh clone as it does in a build tree.

  python3 testing/readme_commands_check.py [SOURCE_DIR]
"""

import os
import re
import shlex
import sys

PAGES = ["README.md", "docs/building.md"]
# What a command writes to; what follows it in a path is a build output.
BUILD_ROOT = "build/"
# Programs a command may start that are the machine's, not the repository's.
MACHINE_PROGRAMS = {"cmake", "ctest", "ninja", "python3", "bash", "sh", "dbus-run-session", "xvfb-run", "cd", "git",
                    "apt", "apt-get", "dpkg", "rpm", "dnf"}


def fenced_commands(text):
    """The commands of the page's shell fences, continuation lines joined and each
    split at && and ; into commands of their own."""
    commands = []
    for block in re.findall(r"^```(?:sh|bash|shell)\n(.*?)^```", text, re.S | re.M):
        joined = re.sub(r"\\\n\s*", " ", block)
        for line in joined.splitlines():
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            for part in re.split(r"&&|;|\|\|", line):
                words = shlex.split(part.strip())
                if words:
                    commands.append(words)
    return commands


class Tree:
    """The source tree as the checks read it: its build files and its tests' sources."""

    def __init__(self, root):
        self.root = root
        cmake, tests = [], []
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d not in ("build", "node_modules", "corpus")]
            for name in files:
                if name == "CMakeLists.txt" or name.endswith(".cmake"):
                    cmake.append(os.path.join(folder, name))
                elif name.endswith("_test.cpp"):
                    tests.append(os.path.join(folder, name))
        self.cmake_text = "\n".join(read(path) for path in cmake)
        self.test_text = "\n".join(read(path) for path in tests)

    def exists(self, rel):
        return os.path.exists(os.path.join(self.root, rel))

    def target(self, name):
        declared = r"(?:add_executable|add_library|add_custom_target|osmira_library|osmira_benchmark)\(\s*"
        if re.search(declared + re.escape(name) + r"[\s)]", self.cmake_text):
            return True
        # A library's test binary is made by the library's own function.
        if name.endswith("-tests") and re.search(r"osmira_library\(\s*" + re.escape(name[: -len("-tests")]) + r"[\s)]", self.cmake_text):
            return True
        if name.startswith("fuzz-"):
            return self.exists(f"fuzz/{name[len('fuzz-'):]}_fuzz.cpp")
        return False

    def label(self, label):
        if self.exists(f"libs/{label}"):
            return True
        return re.search(r"LABELS\s+[^)\n]*\b" + re.escape(label) + r"\b", self.cmake_text) is not None

    def test_pattern(self, pattern):
        # A CTest entry is a GoogleTest suite, one of its tests, or a name the build adds.
        head = re.split(r"[.*$^\[\\(|]", pattern, maxsplit=1)[0]
        if not head:
            return False
        return re.search(r"\bTEST(?:_F|_P)?\(\s*" + re.escape(head) + r"\b", self.test_text) is not None or head in self.cmake_text

    def gtest_filter(self, value):
        suite, _, name = value.partition(".")
        pattern = r"\bTEST(?:_F|_P)?\(\s*" + re.escape(suite) + r"\s*,\s*" + re.escape(name) + r"\s*\)"
        return re.search(pattern, self.test_text) is not None


def read(path):
    with open(path, encoding="utf-8", errors="replace") as stream:
        return stream.read()


def option_value(words, *names):
    for i, word in enumerate(words):
        for name in names:
            if word == name and i + 1 < len(words):
                return words[i + 1]
            if word.startswith(name + "="):
                return word[len(name) + 1:]
    return None


def check_command(tree, words):
    """Problems with one command, as texts."""
    while words and (re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]) or words[0] == "sudo"):
        words = words[1:]
    if not words:
        return []
    program, args = words[0], words[1:]
    problems = []
    if program.startswith(("scripts/", ".ci/")):
        path = os.path.join(tree.root, program)
        if not os.path.isfile(path) or not os.access(path, os.X_OK):
            return [f"{program} is no executable script"]
        if program == "scripts/fuzz":
            values = {"--seconds", "--budget", "--jobs", "--beside"}
            targets = [a for i, a in enumerate(args) if not a.startswith("-") and (i == 0 or args[i - 1] not in values)]
            problems += [f"scripts/fuzz: no fuzz target '{t}'" for t in targets if not tree.exists(f"fuzz/{t}_fuzz.cpp")]
        return problems
    if program.startswith(BUILD_ROOT):
        # A build output: the target that makes it, the folder it is built in and the
        # test it is asked to run must exist.
        name = os.path.basename(program)
        if not tree.target(name):
            problems.append(f"{program}: no target {name}")
        parts = program.split("/")
        if len(parts) > 3 and parts[2] in ("libs", "apps") and not tree.exists("/".join(parts[2:4])):
            problems.append(f"{program}: no folder {'/'.join(parts[2:4])}")
        wanted = option_value(args, "--gtest_filter")
        if wanted and not tree.gtest_filter(wanted):
            problems.append(f"{program}: no test {wanted}")
        return problems
    if program not in MACHINE_PROGRAMS:
        return [f"'{program}' is neither a script of the repository nor a known tool"]
    if program == "ctest":
        label = option_value(args, "-L", "--label-regex")
        if label and not tree.label(label):
            problems.append(f"ctest -L {label}: no such label")
        pattern = option_value(args, "-R", "--tests-regex")
        if pattern and not tree.test_pattern(pattern):
            problems.append(f"ctest -R {pattern}: no such test")
    elif program == "ninja":
        for i, arg in enumerate(args):
            if not arg.startswith("-") and (i == 0 or args[i - 1] not in ("-C", "-j")) and not tree.target(arg):
                problems.append(f"ninja {arg}: no such target")
    elif program == "cmake":
        source = option_value(args, "-S")
        if source and not tree.exists(source):
            problems.append(f"cmake -S {source}: no such folder")
        target = option_value(args, "--target")
        if target and target not in ("package", "all", "install") and not tree.target(target):
            problems.append(f"cmake --target {target}: no such target")
    elif program in ("python3", "bash", "sh"):
        script = next((a for a in args if not a.startswith("-")), None)
        if script and not tree.exists(script):
            problems.append(f"{program} {script}: no such file")
    return problems


def check_page(tree, page):
    text = read(os.path.join(tree.root, page))
    problems = []
    for words in fenced_commands(text):
        problems += [f"{page}: {p}  (in: {shlex.join(words)})" for p in check_command(tree, words)]
    base = os.path.dirname(page)
    for link in re.findall(r"\]\(([^)#:]+)\)", text):
        if not tree.exists(os.path.normpath(os.path.join(base, link))):
            problems.append(f"{page}: link to {link}, which does not exist")
    # The first column of a table, where it names folders.
    for cell in re.findall(r"^\| *([^|]*)\|", text, re.M):
        for folder in re.findall(r"`([^`<]+/)`", cell):
            if not tree.exists(folder):
                problems.append(f"{page}: the table names {folder}, which does not exist")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    tree = Tree(os.path.abspath(root))
    problems = []
    for page in PAGES:
        if tree.exists(page):
            problems += check_page(tree, page)
        else:
            problems.append(f"{page} is missing")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"every command of {' and '.join(PAGES)} names something that exists")
    return 0


if __name__ == "__main__":
    sys.exit(main())
