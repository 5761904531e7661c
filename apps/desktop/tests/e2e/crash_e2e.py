#!/usr/bin/env python3
"""The crash question in the real program's windows: the notice after an engine
crash and its refusal, which sends the test server nothing, the dialog after a crash
of the program with "always" and the privacy switch of another window following it,
the privacy section, and the window's own uncaught errors kept as reports whose
frames are those of the error's stack."""

import glob
import json
import os
import re
import signal
import subprocess

import harness
import program_case
import test_server

NOTICE_ENGINE = "The document view restarted after a problem. Send an anonymous report?"
NOTICE_WEBVIEW = "Osmira PDF ran into a problem in this window. Send an anonymous report?"

# The live text of the crash notice, or null while none is shown.
NOTICE_TEXT = """
const status = document.querySelector('.crash-notice [role="status"]');
return status ? status.textContent : null;
"""
# The titles of the open dialogs.
DIALOG_TITLES = "return [...document.querySelectorAll('[role=dialog] .paper-dialog-title')].map(t => t.textContent)"
# Presses the enabled button of that text, inside the element `scope` selects when given.
PRESS = """
const [label, scope] = arguments;
const root = scope ? document.querySelector(scope) : document;
const button = root && [...root.querySelectorAll('button')].find(b => b.textContent.trim() === label && !b.disabled);
if (!button) return false;
button.click();
return true;
"""
# Ticks or unticks the checkbox or switch of that label.
SET_FLAG = """
const [label, on] = arguments;
const control = [...document.querySelectorAll('label')].find(l => l.textContent.trim() === label);
const input = control && control.querySelector('input');
if (!input) return false;
if (input.checked !== on) input.click();
return input.checked === on;
"""
FLAG = """
const control = [...document.querySelectorAll('label')].find(l => l.textContent.trim() === arguments[0]);
const input = control && control.querySelector('input');
return input ? {checked: input.checked} : null;
"""
FOCUSED_IS = "const e = document.activeElement; return !!e && e.textContent.trim() === arguments[0]"
# The text of the report region of that label.
REPORT_TEXT = "return document.querySelector(`[role=region][aria-label=\"${arguments[0]}\"]`)?.textContent || null"
# Answers once two frames were drawn, so that what a key did has been rendered.
AFTER_FRAMES = "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"
COUNT_ESCAPES = """
window.__escapes = 0;
document.addEventListener('keyup', e => { if (e.key === 'Escape') window.__escapes += 1; }, true);
return true;
"""
ESCAPE = "\ue00c"


def data_folder(env):
    return os.path.join(env["XDG_DATA_HOME"], harness.APP_ID)


def reports(env, folder):
    """The reports in "held" or "outbox", by file name."""
    found = {}
    for path in sorted(glob.glob(os.path.join(data_folder(env), "crashes", folder, "*.json"))):
        with open(path, "rb") as f:
            found[os.path.basename(path)] = json.loads(f.read())
    return found


def consent(env):
    try:
        with open(os.path.join(program_case.config_folder(env), "crash.json"), encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return None


class CrashCase(program_case.ProgramTestCase):
    def press(self, label, scope=None, timeout=60):
        self.driver.wait_for(PRESS, label, scope, timeout=timeout)

    def escape(self):
        """Escape pressed on the focused element, and its effects drawn."""
        driver = self.driver
        self.assertTrue(driver.run(COUNT_ESCAPES))
        driver.call("POST", f"/session/{driver.session}/actions", {"actions": [{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": ESCAPE}, {"type": "keyUp", "value": ESCAPE}]}]})
        driver.wait_for("return window.__escapes > 0", timeout=60)
        self.assertTrue(driver.run_async(AFTER_FRAMES))

    def wait_for_reports(self, folder, count, timeout=90):
        return harness.wait_until(lambda: (found := reports(self.env, folder)) and len(found) == count and found,
                                  timeout, f"{count} reports in {folder}")


class EngineCrashTest(test_server.ServedCase, CrashCase):
    needs_documents = True
    config_files = {"preferences.json": '{"allowDuplicates": true}'}

    def crash_engine(self, before=()):
        """SIGSEGV to the window's one engine, once it is the only engine process (a dump
        summary runs the engine's program too) and none of `before`."""
        def alone():
            found = self.engine_processes()
            return len(found) == 1 and found[0] not in before and found[0]
        engine = harness.wait_until(alone, 120, "the window's engine alone")
        os.kill(engine, signal.SIGSEGV)
        return engine

    def test_the_notice_refused_drops_the_report_and_the_next_crash_asks_nothing(self):
        opened = self.opened_by_second_launch(harness.corpus_file("Versions.pdf"))
        self.assertIn("document", opened, opened)
        first = self.crash_engine()
        self.assertEqual(self.driver.wait_for(NOTICE_TEXT, timeout=120), NOTICE_ENGINE)
        [report] = self.wait_for_reports("held", 1).values()
        self.assertEqual(report["process"], "engine")
        self.press("Don't send", ".crash-notice")
        harness.wait_until(lambda: not reports(self.env, "held") or None, 60, "the held report's removal")
        self.assertEqual(consent(self.env), {"consent": {"state": "asked", "send": False}})
        self.assertEqual(reports(self.env, "outbox"), {})
        self.assertIsNone(self.driver.run(NOTICE_TEXT))

        seen = len(self.app.events())
        self.app.wait_for_event("engine://restarted", harness.FIRST_WINDOW, timeout=120)
        self.crash_engine(before=(first,))
        self.wait_for_reports("held", 1)
        self.assertEqual(self.invoke("crash_question"), {"ok": None})
        self.assertEqual(self.asked("crash://ask", seen), [])
        self.assertTrue(self.driver.run_async(AFTER_FRAMES))
        self.assertIsNone(self.driver.run(NOTICE_TEXT))
        self.assertEqual(self.server.requests(), [])


class FrontEndErrorTest(CrashCase):
    def test_an_uncaught_type_error_and_a_rejected_string_are_kept_and_asked_about(self):
        stack = self.driver.run_async(
            "window.__osmiraTest.faults().then(f => { const stack = f.throwTypeError(); f.rejectWithText(); done(stack); },"
            " e => done({err: String(e)}))")
        self.assertIsInstance(stack, str, stack)
        held = list(self.wait_for_reports("held", 2).values())
        by_reason = {report["reason"]: report for report in held}
        self.assertEqual(set(by_reason), {"TypeError", "OtherError"}, held)
        error, rejection = by_reason["TypeError"], by_reason["OtherError"]
        self.assertEqual((error["process"], error["kind"]), ("webview", "error"))
        self.assertEqual((rejection["process"], rejection["kind"], rejection["frames"]), ("webview", "rejection", []))

        # Each "function@address:line:column" line of the stack, as the report keeps it.
        expected = [("assets/" + m.group(1), int(m.group(2)), int(m.group(3)))
                    for m in re.finditer(r"/assets/([^/:\s]+\.js):(\d+):(\d+)", stack)]
        self.assertTrue(expected, stack)
        frames = [(frame["file"], frame["line"], frame["column"]) for frame in error["frames"]]
        self.assertEqual(frames, expected)
        self.assertEqual(self.driver.wait_for(NOTICE_TEXT, timeout=60), NOTICE_WEBVIEW)


class ProgramCrashTest(CrashCase):
    """A panic of the program leaves a held report; the next start asks about it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        app = cls.app
        app.driver.stop()
        panic = dict(app.env, OSMIRA_TEST_PANIC="a panic on purpose")
        ended = subprocess.run([app.program], env=panic, capture_output=True, timeout=120)
        if ended.returncode != -6:
            cls.tearDownClass()
            raise AssertionError(ended.stderr.decode(errors="replace")[-4000:])
        app.launch()

    def test_always_from_the_dialog_turns_on_another_windows_switch_and_the_switch_off_empties_the_outbox(self):
        [held] = self.wait_for_reports("held", 1)
        self.assertEqual(self.driver.wait_for(DIALOG_TITLES, timeout=60), ["Osmira PDF quit unexpectedly"])
        self.driver.wait_for(FOCUSED_IS, "Send report", timeout=60)
        self.escape()
        self.assertEqual(self.driver.run(DIALOG_TITLES), ["Osmira PDF quit unexpectedly"])
        self.press("View report")
        shown = self.driver.wait_for(REPORT_TEXT, "Crash report", timeout=60)
        self.assertEqual(json.loads(shown), reports(self.env, "held")[held])
        self.driver.wait_for(FOCUSED_IS, "Back", timeout=60)
        self.press("Back")
        self.driver.wait_for(FOCUSED_IS, "View report", timeout=60)

        self.assertEqual(self.invoke("new_window"), {"ok": "doc-1"})
        self.app.switch_to_window("doc-1")
        self.driver.wait_for(harness.MOUNTED)
        self.driver.run("window.__osmiraTest.frame().openSettings('privacy')")
        self.assertEqual(self.driver.wait_for(FLAG, "Send crash reports", timeout=60), {"checked": False})

        self.app.switch_to_window(harness.FIRST_WINDOW)
        self.assertTrue(self.driver.wait_for(SET_FLAG, "Always send reports after a crash", True))
        self.press("Send report")
        self.driver.wait_for("return document.querySelectorAll('[role=dialog]').length === 0", timeout=60)
        harness.wait_until(lambda: consent(self.env) == {"consent": {"state": "always"}} or None, 60, "crash.json")
        self.assertEqual(list(self.wait_for_reports("outbox", 1)), [held])
        self.assertEqual(reports(self.env, "held"), {})

        self.app.switch_to_window("doc-1")
        harness.wait_until(lambda: self.driver.run(FLAG, "Send crash reports") == {"checked": True}, 60,
                           "the other window's switch")

        # The privacy section: the switch off deletes the outbox, the sample is the program's.
        self.app.switch_to_window(harness.FIRST_WINDOW)
        self.driver.run("window.__osmiraTest.frame().openSettings('privacy')")
        privacy_tab = "return [...document.querySelectorAll('[role=tab]')].find(t => t.textContent.startsWith('Privacy'))" \
            "?.textContent === arguments[0]"
        self.driver.wait_for(privacy_tab, "PrivacySends crash reports", timeout=60)
        self.assertTrue(self.driver.wait_for(SET_FLAG, "Send crash reports", False))
        self.driver.wait_for(privacy_tab, "PrivacySends no crash reports", timeout=60)
        outbox = os.path.join(data_folder(self.env), "crashes", "outbox")
        harness.wait_until(lambda: not os.path.exists(outbox) or None, 60, "the outbox's removal")
        self.assertEqual(consent(self.env), {"consent": {"state": "asked", "send": False}})

        self.press("See a sample report")
        shown = self.driver.wait_for(REPORT_TEXT, "Sample crash report", timeout=60)
        ours = json.loads(shown)
        theirs = json.loads(self.invoke("crash_sample")["ok"])
        for changing in ("report_id", "uptime"):
            ours.pop(changing, None)
            theirs.pop(changing, None)
        self.assertEqual(ours, theirs)
        self.assertEqual(ours["reason"], "crash: signal: 11 (SIGSEGV)")


if __name__ == "__main__":
    harness.main()
