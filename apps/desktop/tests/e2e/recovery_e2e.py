#!/usr/bin/env python3
"""The recovery dialog in the real program's main window after runs that did not end
normally: a panic that left a held report, whose question the dialog carries and which
"always" sends to a local HTTPS server, with the chosen tabs coming back; then a killed
run whose tabs the dialog lets go. The session.json a crashed run would have left is
written by the test, over copies of corpus files."""

import json
import os
import signal
import subprocess

import harness
import test_server
from crash_e2e import (AFTER_FRAMES, DIALOG_TITLES, FLAG, FOCUSED_IS, REPORT_TEXT, SET_FLAG, CrashCase, consent,
                       reports)
from program_case import config_folder
from session_restore_e2e import session_text, tab

TITLE = "Osmira PDF quit unexpectedly"
SEND = "Send an anonymous crash report"
ALWAYS = "Always send reports after a crash"
# The dialog's entries in order: the texts of each label's parts, and whether it is ticked.
ENTRIES = """
return [...document.querySelectorAll('[role=dialog] fieldset.crash-tabs label')].map(l => ({
  parts: [...l.querySelectorAll('.crash-tab-label > span')].map(s => s.textContent),
  checked: l.querySelector('input').checked}));
"""
NO_DIALOG = "return document.querySelectorAll('[role=dialog]').length === 0"
# What the front end wrote to the console about the session or crash reports failing.
FAILURES = """
return window.__osmiraAutomation.consoleErrors.filter(
  e => e.startsWith('session recovery failed') || e.startsWith('crash reports failed'));
"""


class RecoveryDialogTest(test_server.ServedCase, harness.FilesInAFolder, CrashCase):
    needs_documents = True
    answers = [{"status": 201}]
    documents = ["Versions.pdf", "README.pdf", "gnuplot.pdf"]
    copies = {name: name for name in documents}

    def write_session(self):
        """Three tabs in two windows, doc-2's second in front, as a run writes them."""
        versions, readme, gnuplot = (os.path.realpath(self.files[name]) for name in self.documents)
        text = session_text([
            {"label": "main", "tabs": [tab(versions, {"point": {"page": 1, "x": 0, "y": 0}})], "active": 0},
            {"label": "doc-2", "tabs": [tab(readme), tab(gnuplot, {"point": {"page": 3, "x": 0, "y": 0}})],
             "active": 1},
        ], focused="doc-2")
        with open(os.path.join(config_folder(self.env), "session.json"), "w", encoding="utf-8") as f:
            f.write(text)

    def mark(self):
        return os.path.join(config_folder(self.env), "running")

    def no_failures_logged(self):
        self.assertTrue(self.driver.run_async(AFTER_FRAMES))
        self.assertEqual(self.driver.run(FAILURES), [])

    def reopen_in(self, label, names):
        """The tabs that came back in that window, as its tab strip names them."""
        self.app.switch_to_window(label)
        self.driver.wait_for(harness.MOUNTED)
        self.driver.wait_for(
            "const names = [...document.querySelectorAll('.osmira-tab .osmira-tab-name')].map(n => n.textContent);"
            "return JSON.stringify(names) === JSON.stringify(arguments[0]) || null", names, timeout=90)
        # The window took its tabs: none wait for it any more.
        self.assertEqual(self.invoke("take_session_tabs"), {"ok": None})

    def test_the_dialog_carries_the_question_reopens_the_chosen_tabs_and_lets_them_go(self):
        # A start after a normal end asks and finds nothing, and logs no failure.
        self.assertEqual(self.invoke("session_recovery"), {"ok": None})
        self.no_failures_logged()

        # A panic leaves a held report of the program and the running mark.
        app = self.app
        app.driver.stop()
        ended = subprocess.run([app.program], env=dict(self.env, OSMIRA_TEST_PANIC="a panic on purpose"),
                               capture_output=True, timeout=120)
        self.assertEqual(ended.returncode, -6, ended.stderr.decode(errors="replace")[-4000:])
        self.assertTrue(os.path.isfile(self.mark()))
        self.write_session()
        app.launch()

        self.assertEqual(sorted(app.windows()), ["main"])
        self.assertEqual(self.driver.wait_for(DIALOG_TITLES, timeout=60), [TITLE])
        [held] = self.wait_for_reports("held", 1)
        self.assertEqual(reports(self.env, "held")[held]["process"], "main")
        self.assertEqual(self.driver.wait_for(ENTRIES, timeout=60), [
            {"parts": ["Versions.pdf", "page 2"], "checked": True},
            {"parts": ["README.pdf"], "checked": True},
            {"parts": ["gnuplot.pdf", "page 4", "Open when Osmira PDF quit"], "checked": True}])
        self.driver.wait_for(FOCUSED_IS, "Reopen 3 tabs", timeout=60)
        self.escape()
        self.assertEqual(self.driver.run(DIALOG_TITLES), [TITLE])
        self.no_failures_logged()

        # "Always" waits for "send"; the report shown is the held file, and its "Send
        # report" ticks "send" and sends nothing yet.
        self.assertFalse(self.driver.run(SET_FLAG, ALWAYS, True))
        self.press("View report")
        shown = self.driver.wait_for(REPORT_TEXT, "Crash report", timeout=60)
        held_report = reports(self.env, "held")[held]
        self.assertEqual(json.loads(shown), held_report)
        self.driver.wait_for(FOCUSED_IS, "Back", timeout=60)
        self.press("Back")
        self.driver.wait_for(FOCUSED_IS, "View report", timeout=60)
        self.press("View report")
        self.press("Send report")
        self.driver.wait_for(FOCUSED_IS, "View report", timeout=60)
        self.assertEqual(self.driver.run(FLAG, SEND), {"checked": True})
        self.assertTrue(self.driver.wait_for(SET_FLAG, ALWAYS, True))
        self.assertEqual(list(reports(self.env, "held")), [held])
        self.assertIsNone(consent(self.env))
        self.assertEqual(self.server.requests(), [])

        since = len(app.events())
        self.press("Reopen 3 tabs")
        self.driver.wait_for(NO_DIALOG, timeout=60)
        self.assertEqual(app.wait_for_event("session://reopen", since=since, timeout=60)["target"], "main")
        self.assertEqual(self.invoke("session_recovery"), {"ok": None})
        self.no_failures_logged()
        harness.wait_until(lambda: sorted(app.windows()) == ["doc-2", "main"] or None, 60, "the window doc-2")
        self.reopen_in("main", ["Versions.pdf"])
        self.reopen_in("doc-2", ["README.pdf", "gnuplot.pdf"])
        self.no_failures_logged()

        # Under "always" the report goes to the server and leaves the outbox.
        harness.wait_until(lambda: consent(self.env) == {"consent": {"state": "always"}} or None, 60, "crash.json")
        [request] = harness.wait_until(lambda: self.server.requests() or None, 90, "the report's upload")
        self.assertEqual((request["method"], request["path"]), ("POST", "/crash"))
        self.assertEqual(json.loads(request["body"]), held_report)
        self.assertEqual(reports(self.env, "held"), {})
        harness.wait_until(lambda: reports(self.env, "outbox") == {} or None, 60, "the outbox emptied")
        # The answered question does not come back once the dialog is gone.
        app.switch_to_window("main")
        self.assertTrue(self.driver.run_async(AFTER_FRAMES))
        self.assertTrue(self.driver.run(NO_DIALOG))

        # After a killed run, "Start without tabs" lets every tab go.
        pid = self.program_pid()
        os.kill(pid, signal.SIGKILL)
        self.wait_for_exit(pid)
        self.write_session()
        app.restart()
        self.assertEqual(self.driver.wait_for(DIALOG_TITLES, timeout=60), [TITLE])
        self.assertEqual(len(self.driver.wait_for(ENTRIES, timeout=60)), 3)
        self.assertIsNone(self.driver.run(
            "return [...document.querySelectorAll('label')].find(l => l.textContent.trim() === arguments[0]) || null",
            SEND))
        self.driver.wait_for(FOCUSED_IS, "Reopen 3 tabs", timeout=60)
        self.press("Start without tabs")
        self.driver.wait_for(NO_DIALOG, timeout=60)
        # The dialog closes without waiting for the program's answer.
        harness.wait_until(lambda: self.invoke("session_recovery") == {"ok": None} or None, 60, "the entries taken")
        self.assertEqual(self.invoke("take_session_tabs"), {"ok": None})
        self.assertEqual(sorted(app.windows()), ["main"])
        self.no_failures_logged()
        self.assertEqual(len(self.server.requests()), 1)


if __name__ == "__main__":
    harness.main()
