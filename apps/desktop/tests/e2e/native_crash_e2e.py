#!/usr/bin/env python3
"""Native crashes of the real program and its engines become reports: an engine
killed by SIGSEGV leaves a held report with its dump's summary, the program's own
crash leaves a dump that the next start turns into a report, and the start-up scan of
earlier dumps asks the first window even when its summaries come late."""

import glob
import json
import os
import shutil
import signal
import subprocess
import tempfile

import harness
import program_case
from panic_e2e import defined_functions, listed

CRASH_REASON = "SIGSEGV / SI_USER"
# Registers a listener for "crash://ask" that counts what it hears.
LISTEN_FOR_ASKS = """
window.__asked = 0;
window.__osmira.listen('crash://ask', () => { window.__asked += 1; }).then(() => done(true), e => done({err: e}));
"""


def data_folder(env):
    return os.path.join(env["XDG_DATA_HOME"], harness.APP_ID)


def reports(env, folder):
    found = []
    for path in sorted(glob.glob(os.path.join(data_folder(env), "crashes", folder, "*.json"))):
        with open(path, "rb") as f:
            found.append(json.loads(f.read()))
    return found


def dumps(env, kind):
    return sorted(glob.glob(os.path.join(data_folder(env), "crashes", "dumps", kind, "*")))


def debug_id(path):
    """The minidump's debug identifier of a module: its build id as readelf prints it,
    the first three fields byte-swapped, upper case, with age 0."""
    notes = subprocess.run(["readelf", "-n", path], check=True, capture_output=True, text=True).stdout
    build_id = notes.split("Build ID: ", 1)[1].split()[0].ljust(32, "0")
    swapped = ""
    for start, length in ((0, 8), (8, 4), (12, 4)):
        swapped += "".join(build_id[start + i:start + i + 2] for i in range(length - 2, -2, -2))
    return (swapped + build_id[16:32]).upper() + "0"


def arguments_of(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [part.decode() for part in f.read().split(b"\0") if part]


def unix_sockets_named(path):
    """The Unix sockets bound to `path`: the listener and each accepted connection."""
    with open("/proc/net/unix", encoding="utf-8", errors="replace") as f:
        return sum(1 for line in f if line.rstrip("\n").endswith(" " + path))


def seconds_running(pid):
    """How long the process has run, from its start in clock ticks after boot."""
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/uptime") as f:
        since_boot = float(f.read().split()[0])
    return since_boot - start_ticks / os.sysconf("SC_CLK_TCK")


def value_after(arguments, switch):
    return arguments[arguments.index(switch) + 1]


class NativeCrashCase(program_case.ProgramTestCase):
    def monitors(self):
        """The running crash monitors: the program's children started with --crash-monitor."""
        found = []
        for pid in harness.children(self.program_pid()):
            try:
                if not harness.ended(pid) and arguments_of(pid)[1:2] == ["--crash-monitor"]:
                    found.append(pid)
            except OSError:
                pass
        return found

    def monitor_pid(self, other_than=None):
        return harness.wait_until(
            lambda: next((pid for pid in self.monitors() if pid != other_than), None), 120, "a crash monitor")

    def wait_for_attachment(self, monitor):
        """The program's own capture is attached once the monitor's main socket has a
        connection beside its listener. (A monitor killed before that costs its
        watcher the attach's whole timeout.)"""
        main_socket = arguments_of(monitor)[2]
        harness.wait_until(lambda: unix_sockets_named(main_socket) >= 2 or None, 120, "the program's attachment")

    def new_engine(self, before):
        """The window's one engine once it is not `before`."""
        return harness.wait_until(
            lambda: (found := self.engine_processes()) and len(found) == 1 and found[0] != before and found[0],
            120, "a new engine")


class EngineDumpTest(NativeCrashCase):
    needs_documents = True

    def test_an_engine_killed_by_sigsegv_leaves_a_report_with_its_dump(self):
        opened = self.opened_by_second_launch(harness.corpus_file("icccm.pdf"))
        self.assertIn("document", opened, opened)
        self.assertEqual(self.driver.run_async(LISTEN_FOR_ASKS), True)
        engine = harness.wait_until(lambda: (found := self.engine_processes()) and len(found) == 1 and found[0],
                                    120, "the window's engine")
        monitor = self.monitor_pid()
        engine_arguments = arguments_of(engine)
        self.assertEqual(value_after(engine_arguments, "--crash-server-pid"), str(monitor))
        self.assertIn(value_after(engine_arguments, "--crash-socket"), arguments_of(monitor))

        seen = len(self.app.events())
        os.kill(engine, signal.SIGSEGV)
        [report] = harness.wait_until(lambda: (found := reports(self.env, "held")) and found, 120, "a held report")
        self.assertEqual((report["process"], report["kind"]), ("engine", "signal"))
        self.assertIsNotNone(report.get("native"), report)
        self.assertEqual(report["native"]["crash_reason"], CRASH_REASON)
        modules = {m["name"]: m["debug_id"] for m in report["native"]["modules"]}
        self.assertEqual(modules.get("osmirapdf-desktop-engine"), debug_id(harness.Options.engine), modules)

        self.driver.wait_for("return window.__asked > 0", timeout=60)
        self.assertEqual(dumps(self.env, "engines"), [])
        self.app.wait_for_event("engine://restarted", harness.FIRST_WINDOW, since=seen, timeout=120)


class MonitorRestartTest(NativeCrashCase):
    needs_documents = True

    def test_five_restarts_with_new_sockets_then_engines_start_without_a_monitor(self):
        opened = self.opened_by_second_launch(harness.corpus_file("XKB-Config.pdf"))
        self.assertIn("document", opened, opened)
        engine = self.new_engine(None)
        monitor = self.monitor_pid()
        sockets = {arguments_of(monitor)[4]}
        for _ in range(5):
            self.wait_for_attachment(monitor)
            os.kill(monitor, signal.SIGKILL)
            monitor = self.monitor_pid(other_than=monitor)
            socket = arguments_of(monitor)[4]
            self.assertNotIn(socket, sockets)
            sockets.add(socket)
        os.kill(engine, signal.SIGKILL)
        engine = self.new_engine(engine)
        arguments = arguments_of(engine)
        self.assertEqual(value_after(arguments, "--crash-socket"), socket)
        self.assertEqual(value_after(arguments, "--crash-server-pid"), str(monitor))

        self.wait_for_attachment(monitor)
        os.kill(monitor, signal.SIGKILL)
        # Reaped, not only ended: the watcher has seen it go.
        harness.wait_until(lambda: not os.path.exists(f"/proc/{monitor}") or None, 60, "the sixth monitor's end")
        # An engine started after that carries no crash arguments, and no monitor came.
        os.kill(engine, signal.SIGKILL)
        engine = self.new_engine(engine)
        self.assertNotIn("--crash-socket", arguments_of(engine))
        self.assertEqual(self.monitors(), [])


class MainDumpTest(NativeCrashCase):
    needs_documents = True

    def test_the_programs_own_crash_is_reported_at_the_next_start(self):
        program = self.program_pid()
        monitor = self.monitor_pid()
        sockets = [arguments_of(monitor)[2], arguments_of(monitor)[4]]
        self.wait_for_attachment(monitor)
        # The shared libraries mapped into the program: those on the crashed stacks are
        # listed with their build ids (which ones depends on where each thread was).
        with open(f"/proc/{program}/maps") as f:
            mapped = {os.path.basename(path): path for path in (line.split()[-1] for line in f)
                      if ".so" in os.path.basename(path)}
        ran_for = seconds_running(program)
        os.kill(program, signal.SIGSEGV)
        harness.wait_until(lambda: harness.ended(program) or None, 120, "the program's end")
        harness.wait_until(lambda: harness.ended(monitor) or None, 120, "the monitor's end")
        harness.wait_until(lambda: not any(os.path.exists(s) for s in sockets) or None, 60, "the sockets' removal")

        [dump] = harness.wait_until(lambda: (found := dumps(self.env, "main")) and found, 60, "the dump")
        with tempfile.TemporaryDirectory() as folder:
            copy = os.path.join(folder, "copy.dmp")
            shutil.copy(dump, copy)
            with open(copy, "rb") as f:
                ran = subprocess.run([harness.Options.engine, "--summarize-dump"], stdin=f, capture_output=True,
                                     timeout=120)
        self.assertEqual(ran.returncode, 0, ran.stderr[-2000:])
        summary = json.loads(ran.stdout)
        self.assertEqual((summary["pid"], summary["crash_reason"]), (program, CRASH_REASON))
        # The dump's own times tell how long the program ran, whenever it is read.
        self.assertGreaterEqual(summary["uptime_seconds"], ran_for - 1)
        self.assertLessEqual(summary["uptime_seconds"], ran_for + 60)
        modules = {m["name"]: m["debug_id"] for m in summary["modules"]}
        self.assertEqual(modules.get(os.path.basename(self.app.program)), debug_id(self.app.program), modules)
        seen = [name for name in modules if name in mapped]
        self.assertTrue(seen, modules)
        for name in seen:
            self.assertEqual(modules[name], debug_id(mapped[name]), name)

        self.app.restart()
        [report] = harness.wait_until(lambda: (found := reports(self.env, "held")) and found, 120, "a held report")
        self.assertEqual((report["process"], report["kind"]), ("main", "signal"))
        self.assertEqual(report["native"]["crash_reason"], CRASH_REASON)
        self.assertEqual(dumps(self.env, "main"), [])
        # Stopped in the main loop's system call, the stack still leads through the
        # program's own functions, which the report names from the program's tables.
        # The program's own code is its window program's; the executable that loaded it
        # is listed among the modules.
        window = harness.window_library(self.app.program)
        self.assertEqual(modules.get(harness.WINDOW_LIBRARY), debug_id(window), modules)
        own = [f for f in report["native"]["frames"] if f["module"] == harness.WINDOW_LIBRARY]
        functions = [frame.get("function") for frame in own]
        for function in ("osmirapdf::desktop::Application::run", "osmirapdf::desktop::desktop_main",
                         "osmirapdf_desktop_window_main"):
            self.assertIn(function, functions, own)
        names = defined_functions(window)
        for function in functions:
            # A report cuts a name at 256 bytes (a template's, say).
            self.assertTrue(function and (len(function.encode()) == 256 or listed(function, names)), own)


class LeftoverDumpsTest(NativeCrashCase):
    """Five dumps of earlier crashes and a summariser slower than the first window."""

    folder = tempfile.TemporaryDirectory(prefix="osmira-summariser-")
    summariser = os.path.join(folder.name, "summariser")
    with open(summariser, "w", encoding="utf-8") as script:
        script.write("#!/bin/sh\ncat > /dev/null\nsleep 2\n"
                     "echo '{\"pid\":7,\"crash_reason\":\"SIGSEGV / SI_USER\",\"frames\":[],\"modules\":[]}'\n")
    os.chmod(summariser, 0o755)
    app_env = {"OSMIRA_TEST_SUMMARIZER": summariser}

    def test_three_reports_from_five_dumps_and_the_first_window_is_asked(self):
        self.assertEqual(reports(self.env, "held"), [])
        main = os.path.join(data_folder(self.env), "crashes", "dumps", "main")
        os.makedirs(main, exist_ok=True)
        for age in range(5):
            path = os.path.join(main, f"crash-{age}.dmp")
            with open(path, "wb") as f:
                f.write(b"MDMP")
            subprocess.run(["touch", "-d", f"{age + 1} hours ago", path], check=True)
        # The home is the first start's: the dumps wait for the second.
        seen = len(self.app.events())
        self.app.restart()
        found = harness.wait_until(lambda: len(found := reports(self.env, "held")) == 3 and found, 120,
                                   "three held reports")
        for report in found:
            self.assertEqual((report["process"], report["kind"]), ("main", "signal"))
        self.assertEqual(dumps(self.env, "main"), [])
        asked = self.app.wait_for_event("crash://ask", since=seen, timeout=60)
        self.assertEqual(asked["target"], harness.FIRST_WINDOW)
        self.assertEqual(self.asked("crash://ask", seen), [harness.FIRST_WINDOW])


if __name__ == "__main__":
    harness.main()
