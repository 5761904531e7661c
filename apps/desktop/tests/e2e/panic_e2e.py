#!/usr/bin/env python3
"""A panic of the desktop program leaves one report in the crash folder: the program
is run as a user named ottilie would run it, with a panic naming her file and her
address, and the report must tell neither."""

import glob
import json
import os
import re
import subprocess
import tempfile
import unittest

import harness

SECRET_FILE = "Documents/Secret Report.pdf"
ADDRESS = "ottilie@example.org"


def defined_functions(program):
    """What `nm -C --defined-only` lists for the program, parameters dropped."""
    listing = subprocess.run(["nm", "-C", "--defined-only", program], check=True, capture_output=True,
                             text=True).stdout
    names = set()
    for line in listing.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            names.add(parts[2])
    return names


def listed(function, names):
    """The function is one of the names, as it stands or before its parameters, after
    its return type."""
    pattern = re.compile(r"(^|\s)" + re.escape(function) + r"(\(|$|\s|<)")
    return any(pattern.search(name) for name in names)


class PanicReportTest(unittest.TestCase):
    def run_panic(self, crash_json=None):
        """Runs the program until its panic; gives the crash folder and the test folder."""
        top = tempfile.TemporaryDirectory(prefix="osmira-e2e-")
        self.addCleanup(harness.remove_when_quiet, top)
        home = os.path.join(top.name, "home", "ottilie")
        config = os.path.join(home, ".config")
        data = os.path.join(home, ".local", "share")
        folder = os.path.join(config, harness.APP_ID)
        os.makedirs(folder)
        if crash_json is not None:
            with open(os.path.join(folder, "crash.json"), "w", encoding="utf-8") as f:
                f.write(crash_json)
        message = f"could not open {home}/{SECRET_FILE} for {ADDRESS}"
        # Under "always" the start sends the outbox: to a local port where nothing listens.
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config, XDG_DATA_HOME=data, OSMIRA_TEST_AUTOMATION="1",
                   OSMIRA_TEST_PANIC=message, OSMIRA_TEST_CRASH_ENDPOINT="https://127.0.0.1:9/crash")
        ran = subprocess.run([harness.Options.program], env=env, capture_output=True, timeout=120)
        log = ran.stderr.decode(errors="replace")
        self.assertEqual(ran.returncode, -6, log[-4000:])
        # The panic met the crash capture attached to its monitor, and left no dump.
        self.assertNotIn("native crashes won't leave a dump", log)
        crashes = os.path.join(data, harness.APP_ID, "crashes")
        self.assertTrue(os.path.isdir(os.path.join(crashes, "dumps", "main")), log[-4000:])
        self.assertEqual(os.listdir(os.path.join(crashes, "dumps", "main")), [])
        return crashes, top.name

    def reports_in(self, crashes, folder):
        return sorted(glob.glob(os.path.join(crashes, folder, "*.json")))

    def test_a_panic_leaves_one_held_report_without_the_users_data(self):
        crashes, top = self.run_panic()
        held = self.reports_in(crashes, "held")
        self.assertEqual(len(held), 1, held)
        self.assertEqual(self.reports_in(crashes, "outbox"), [])
        with open(held[0], "rb") as f:
            text = f.read()
        report = json.loads(text)
        self.assertEqual((report["process"], report["kind"]), ("main", "panic"))
        for secret in ("ottilie", "Secret Report", top):
            self.assertNotIn(secret.lower().encode(), text.lower(), secret)

        # The program's own code is its window program's.
        names = defined_functions(harness.window_library(harness.Options.program))
        own = [frame for frame in report["frames"] if frame["module"] == "osmirapdf-desktop"]
        self.assertTrue(own, report["frames"])
        self.assertEqual(report["frames"][0]["function"],
                         "osmirapdf::desktop::(anonymous namespace)::throw_test_panic")
        for frame in own:
            self.assertTrue(listed(frame["function"], names), frame)

    def test_with_consent_always_the_report_waits_in_the_outbox(self):
        crashes, _ = self.run_panic('{"consent": {"state": "always"}}')
        self.assertEqual(len(self.reports_in(crashes, "outbox")), 1)
        self.assertEqual(self.reports_in(crashes, "held"), [])


if __name__ == "__main__":
    harness.main()
