#!/usr/bin/env python3
"""Opening, unlocking and closing in quick succession, as a hurried reader does: an
encrypted copy handed to the window, its password typed, the Open dialog asked for at
once and cancelled, the tab closed with its pages still coming, and again. The window's
answers and page requests then outlive what they were for; the program must live
through every one of them."""

import os
import subprocess
import time

import harness
from program_case import ProgramTestCase
from x_screen import window_ids, x_tool

PROMPT = "const d = document.querySelector('.paper-dialog-description'); return d ? d.textContent : null"
SUBMIT = """
const input = document.querySelector('.paper-password-input');
if (!input) return null;
const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
set.call(input, arguments[0]);
input.dispatchEvent(new Event('input', {bubbles: true}));
input.form.requestSubmit();
return true;
"""
OPEN = "return document.querySelector('.osmira-reader')?.dataset.phase === 'open' || null"
TABS = "return document.querySelectorAll('[role=tab]').length"


class QuickOpensTest(harness.FilesInAFolder, ProgramTestCase):
    needs_documents = True
    config_files = {"preferences.json": '{"openIn": "tabs", "allowDuplicates": true}'}
    copies = {"plain.pdf": "Versions.pdf"}

    def key(self, *keys):
        ids = window_ids(self.env, self.driver.run("return document.title"))
        if ids:
            x_tool(self.env, "xdotool", "windowfocus", "--sync", ids[0])
        for key in keys:
            x_tool(self.env, "xdotool", "key", key)

    def alive(self, pid):
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")

    def test_the_program_lives_through_opens_unlocks_and_closes_in_quick_succession(self):
        locked = self.path("locked.pdf")
        subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--", harness.corpus_file("gnuplot.pdf"), locked],
                       check=True)
        self.second_launch(self.files["plain.pdf"])
        self.driver.wait_for(OPEN, timeout=60)
        pid = self.program_pid()
        for round in range(8):
            with self.subTest(round=round):
                self.second_launch(locked)
                self.driver.wait_for(PROMPT, timeout=60)
                self.driver.wait_for(SUBMIT, "u")
                # The dialog asked for while the pages of the unlocked file start to come.
                self.dialogs.add({"cancel": True})
                self.key("ctrl+o")
                self.driver.wait_for(OPEN, timeout=60)
                # Closed with its tiles on their way, then the plain tab scrolled.
                self.key("ctrl+w")
                self.key("Next", "Next")
                time.sleep(0.05 * round)
                self.assertTrue(self.alive(pid), "the program died")
        self.second_launch(self.files["plain.pdf"])
        self.driver.wait_for(OPEN, timeout=60)
        self.assertTrue(self.alive(pid), "the program died")


if __name__ == "__main__":
    harness.main()
