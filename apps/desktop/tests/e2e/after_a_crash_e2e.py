#!/usr/bin/env python3
"""What the real program says after it was killed by SIGSEGV while in use: the recovery
dialog names the tab that was in front when it quit (the one just opened, not one the
session held from before) and offers every tab alike, and crashes of a program whose
window was up never make a later start claim a failed start of its graphics."""

import json
import os
import signal

import harness
from crash_e2e import DIALOG_TITLES, CrashCase
from program_case import config_folder
from tabs_e2e import SHOWN

TITLE = "Osmira PDF quit unexpectedly"
# The dialog's entries: each label's parts, whether it is ticked, and the tone of its badge.
ENTRIES = """
return [...document.querySelectorAll('[role=dialog] fieldset.crash-tabs label')].map(l => ({
  parts: [...l.querySelectorAll('.crash-tab-label > span')].map(s => s.textContent),
  checked: l.querySelector('input').checked,
  badge: l.querySelector('.crash-badge')?.dataset.tone ?? null}));
"""
# The texts of the notices shown in the window.
NOTICES = "return [...document.querySelectorAll('.paper-notice')].map(n => n.textContent)"
FALLBACK = "Osmira PDF started in graphics compatibility mode after a failed start."


class AfterACrashTest(harness.FilesInAFolder, CrashCase):
    needs_documents = True
    config_files = {"preferences.json": '{"openIn": "tabs"}'}
    copies = {"a.pdf": "Versions.pdf", "b.pdf": "README.pdf"}

    def shown(self, name):
        return self.driver.wait_for(
            SHOWN.replace("return {", "const out = {") + "return out.phase === 'open' && out.name === arguments[0] &&"
            " out.pages > 0 ? out : null", name, timeout=90)

    def crash(self):
        """SIGSEGV to the running program, and a start after it."""
        pid = self.program_pid()
        os.kill(pid, signal.SIGSEGV)
        self.wait_for_exit(pid)
        self.app.restart()

    def front_tab(self):
        """The path of the front tab of the focused window, as session.json has it."""
        try:
            with open(os.path.join(config_folder(self.env), "session.json"), encoding="utf-8") as f:
                session = json.load(f)
        except (FileNotFoundError, ValueError):
            return None
        window = next((w for w in session["windows"] if w["label"] == session.get("focused")), None)
        return window and window.get("active") is not None and window["tabs"][window["active"]]["path"]

    def preferences(self):
        with open(os.path.join(config_folder(self.env), "preferences.json"), encoding="utf-8") as f:
            return json.load(f)

    def test_the_dialog_names_the_tab_in_use_and_no_crash_is_called_a_failed_start(self):
        self.second_launch(self.files["a.pdf"])
        self.shown("a.pdf")
        self.second_launch(self.files["b.pdf"])
        shown = self.shown("b.pdf")
        self.assertEqual([(t["name"], t["selected"]) for t in shown["tabs"]], [("a.pdf", False), ("b.pdf", True)])
        # The session on disk follows within moments, well before its next period.
        harness.wait_until(lambda: self.front_tab() == self.files["b.pdf"] or None, 10, "b.pdf in front in the session")

        self.crash()
        self.assertEqual(self.driver.wait_for(DIALOG_TITLES, timeout=60), [TITLE])
        self.assertEqual(self.driver.wait_for(ENTRIES, timeout=60), [
            {"parts": ["a.pdf", "page 1"], "checked": True, "badge": None},
            {"parts": ["b.pdf", "page 1", "Open when Osmira PDF quit"], "checked": True, "badge": "plain"}])
        self.press("Reopen 2 tabs")
        self.shown("b.pdf")

        # A second crash of a program that was up: the next start is no fallback.
        self.crash()
        self.driver.wait_for(DIALOG_TITLES, timeout=60)
        self.press("Start without tabs")
        self.driver.wait_for("return document.querySelectorAll('[role=dialog]').length === 0", timeout=60)
        self.assertTrue(self.driver.run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"))
        self.assertNotIn(FALLBACK, " ".join(self.driver.run(NOTICES)))
        self.assertEqual(self.invoke("graphics_status")["ok"]["fellBack"], False)
        self.assertNotEqual(self.preferences().get("graphics"), "compatibility")


if __name__ == "__main__":
    harness.main()
