#!/usr/bin/env python3
"""Unsaved edits are never lost without asking, in the real window with two documents
as tabs: the title is marked while the shown document has unsaved edits; switching tabs
asks nothing and each tab undoes its own steps; an unsaved tab refuses to move; a quit
with two edited documents asks without Save and Escape keeps everything; closing an
unsaved background tab shows it first and Save in the question saves it before it goes;
a window close asks with Save focused; a quit whose Save works ends the program."""

import filecmp
import os
import shutil
import subprocess
import time

import harness
import tabs_e2e
from program_case import ProgramTestCase
from save_flows_e2e import TURN, rotation
from x_screen import window_ids, x_tool

# Every command the window sends, by name, kept for the checks.
WATCH_CALLS = """
const shell = window.__osmiraTest.context.shell;
if (!window.__calls) {
  window.__calls = [];
  const invoke = shell.invoke;
  shell.invoke = (command, args) => {
    window.__calls.push([command, args ?? null]);
    return invoke(command, args);
  };
}
return true;
"""
# The question up, as the user sees it: its title, its text, its buttons and the focused one.
QUESTION = """
const dialog = document.querySelector('[role=alertdialog]');
if (!dialog) return null;
return {title: dialog.querySelector('h2, [slot=title]')?.textContent ?? null, text: dialog.textContent,
        buttons: Array.from(dialog.querySelectorAll('button'), b => b.textContent),
        focused: document.activeElement?.textContent ?? null};
"""
TOASTS = "return Array.from(document.querySelectorAll('.paper-toast'), e => e.textContent).join('\\n')"


class UnsavedTest(harness.FilesInAFolder, ProgramTestCase):
    needs_documents = True
    config_files = {"preferences.json": '{"openIn": "tabs"}'}
    copies = {"gnuplot.pdf": "gnuplot.pdf", "clsguide.pdf": "clsguide.pdf"}
    shown = tabs_e2e.SessionTabsTest.shown

    def key(self, chord):
        # The window is titled as its page, once the desktop has the page's new title.
        [window] = harness.wait_until(lambda: window_ids(self.env, self.driver.run("return document.title")) or None, 30,
                                      "the window by its title")
        x_tool(self.env, "xdotool", "windowfocus", "--sync", window)
        x_tool(self.env, "xdotool", "key", chord)

    def turn(self, page):
        self.assertEqual(self.driver.run_async(TURN, page), True)

    def question(self, title):
        try:
            return self.driver.wait_for("const q = (() => {" + QUESTION + "})();"
                                        "return q && q.title === arguments[0] && q.buttons.includes(q.focused) ? q : null",
                                        title, timeout=60)
        except AssertionError:
            raise AssertionError(f"no question {title!r}: {self.driver.run(QUESTION)}") from None

    def no_question(self):
        self.driver.wait_for("return document.querySelector('[role=alertdialog]') ? null : true", timeout=30)

    def calls(self, command):
        return [args for name, args in self.driver.run("return window.__calls.slice()") if name == command]

    def rotations(self, doc, page):
        pages = self.invoke("page_info", {"doc": doc})["ok"]
        return (pages["pages"] if isinstance(pages, dict) else pages)[page - 1]["rotate"]

    def titled(self, title):
        """Waits for the window to take the title, and reads it as the window manager does."""
        [window] = harness.wait_until(lambda: window_ids(self.env, title) or None, 30, title)
        self.assertIn(f'"{title}"', x_tool(self.env, "xprop", "-id", window, "_NET_WM_NAME"))

    def doc(self):
        return self.driver.run("return window.__osmiraTest.context.engine.current.doc")

    def test_unsaved_edits_are_asked_about(self):
        self.assertTrue(self.driver.run(WATCH_CALLS))
        gnuplot, clsguide = self.files["gnuplot.pdf"], self.files["clsguide.pdf"]
        kept = self.path("clsguide-before.pdf")
        shutil.copy(clsguide, kept)
        self.second_launch(gnuplot)
        self.shown("gnuplot.pdf")
        self.second_launch(clsguide)
        self.shown("clsguide.pdf")
        self.driver.run(tabs_e2e.CHOOSE, 0)
        self.shown("gnuplot.pdf")
        g = self.doc()

        # The title mark, until the edit is saved.
        self.turn(3)
        self.titled("• gnuplot.pdf — Osmira PDF")
        self.key("ctrl+s")
        self.titled("gnuplot.pdf — Osmira PDF")
        self.assertEqual(rotation(gnuplot, 3), 90)
        saved = self.path("gnuplot-saved.pdf")
        shutil.copy(gnuplot, saved)

        # Switching tabs asks nothing; each tab undoes its own step.
        self.turn(5)
        self.driver.run(tabs_e2e.CHOOSE, 1)
        self.shown("clsguide.pdf")
        c = self.doc()
        self.turn(1)
        self.driver.run(tabs_e2e.CHOOSE, 0)
        self.shown("gnuplot.pdf")
        self.key("ctrl+z")
        harness.wait_until(lambda: self.rotations(g, 5) == 0 or None, 30, "page 5 of gnuplot.pdf turned back")
        self.assertEqual(self.rotations(c, 1), 90)
        self.key("ctrl+shift+z")
        harness.wait_until(lambda: self.rotations(g, 5) == 90 or None, 30, "page 5 of gnuplot.pdf turned again")
        self.driver.run(tabs_e2e.CHOOSE, 1)
        self.shown("clsguide.pdf")
        self.key("ctrl+z")
        harness.wait_until(lambda: self.rotations(c, 1) == 0 or None, 30, "page 1 of clsguide.pdf turned back")
        self.assertEqual(self.rotations(g, 5), 90)
        self.key("ctrl+shift+z")
        harness.wait_until(lambda: self.rotations(c, 1) == 90 or None, 30, "page 1 of clsguide.pdf turned again")
        self.assertEqual(self.driver.run("return document.querySelector('[role=alertdialog]')"), None)

        # An unsaved tab does not move.
        windows = self.invoke("window_list")["ok"]
        self.assertEqual(self.driver.run_async(
            "window.__osmiraTest.frame().registry.run('tab.move-to-new-window', undefined, 'palette')"
            ".then(() => done(true), e => done(String(e)))"), True)
        self.driver.wait_for("return document.body.textContent.includes(arguments[0]) || null",
                             "This document has unsaved edits, which can't move to another window yet.", timeout=30)
        self.assertEqual(self.invoke("window_list")["ok"], windows)
        self.assertEqual(self.calls("move_tab"), [])
        self.assertEqual(sorted(self.calls("set_unsaved")[-1]["docs"]), sorted([g, c]))

        # Ctrl+W asks about the shown tab; Escape keeps it.
        self.key("ctrl+w")
        self.question("Close clsguide.pdf without saving?")
        self.key("Escape")
        self.no_question()
        self.assertEqual(len(self.shown("clsguide.pdf")["tabs"]), 2)

        # A quit with two edited documents: no Save, and Escape keeps everything.
        self.key("ctrl+q")
        asked = self.question("Quit without saving?")
        self.assertEqual(asked["buttons"], ["Quit without saving", "Cancel"])
        self.assertEqual(asked["focused"], "Cancel")
        self.assertIn("Your 2 edits aren't saved and will be lost unless you save them.", asked["text"])
        self.key("Escape")
        self.no_question()
        harness.wait_until(lambda: self.calls("cancel_quit") or None, 30, "cancel_quit")
        self.assertTrue(filecmp.cmp(gnuplot, saved, shallow=False))
        self.assertTrue(filecmp.cmp(clsguide, kept, shallow=False))

        # Closing the unsaved background tab shows it, asks, and Save (focused) saves it first.
        self.driver.run("document.querySelectorAll('.osmira-tab-close')[0].click(); return true")
        asked = self.question("Close gnuplot.pdf without saving?")
        self.assertEqual(self.doc(), g)
        self.assertEqual(asked["buttons"], ["Close without saving", "Cancel", "Save"])
        self.assertEqual(asked["focused"], "Save")
        self.assertIn("Your edit isn't saved and will be lost unless you save it.", asked["text"])
        self.key("Return")
        shown = self.shown("clsguide.pdf")
        self.assertEqual([t["name"] for t in shown["tabs"]], ["clsguide.pdf"])
        self.assertEqual(rotation(gnuplot, 5), 90)
        harness.wait_until(lambda: self.calls("set_unsaved")[-1]["docs"] == [c] or None, 30, "gnuplot.pdf reported saved")

        # Closing the window asks with Save focused; Escape keeps the window.
        self.key("ctrl+shift+w")
        asked = self.question("Close this window without saving?")
        self.assertEqual(asked["focused"], "Save")
        self.key("Escape")
        self.no_question()
        self.assertEqual(len(self.invoke("window_list")["ok"]), len(windows))
        self.assertEqual(len(self.calls("close_window")), 1)

        # A quit with only the shown document edited: Save saves it, and the program ends.
        pid = self.program_pid()
        self.key("ctrl+q")
        asked = self.question("Quit without saving?")
        self.assertEqual(asked["buttons"], ["Quit without saving", "Cancel", "Save"])
        self.key("Return")
        self.wait_for_exit(pid)
        self.assertEqual(rotation(clsguide, 1), 90)


class UnsavedCase(harness.FilesInAFolder, ProgramTestCase):
    needs_documents = True
    config_files = {"preferences.json": '{"openIn": "tabs"}'}
    copies = {"gnuplot.pdf": "gnuplot.pdf", "clsguide.pdf": "clsguide.pdf"}
    shown = tabs_e2e.SessionTabsTest.shown
    key = UnsavedTest.key
    turn = UnsavedTest.turn
    question = UnsavedTest.question
    calls = UnsavedTest.calls
    no_question = UnsavedTest.no_question

    def press(self, text, ending=False):
        try:
            self.assertTrue(self.driver.run(tabs_e2e.PRESS, "[role=alertdialog]", text))
        except AssertionError:
            # The program may end before the click's script returns.
            if not ending:
                raise

    def traced_exit(self, pid):
        """Waits for the program's end and answers the status it exited with."""
        trace = os.path.join(self.app.home.name, "exit.txt")
        tracer = subprocess.Popen(["strace", "-p", str(pid), "-o", trace, "-e", "trace=exit_group"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        harness.wait_until(lambda: os.path.exists(trace) or None, 30, "the tracer")
        time.sleep(1)
        return tracer, trace


class WindowCloseTest(UnsavedCase):
    def test_save_in_the_close_question_saves_and_closes_the_window(self):
        gnuplot = self.files["gnuplot.pdf"]
        self.second_launch(gnuplot)
        self.shown("gnuplot.pdf")
        self.turn(3)
        pid = self.program_pid()
        self.key("ctrl+shift+w")
        self.assertEqual(self.question("Close this window without saving?")["focused"], "Save")
        self.key("Return")
        # The only window closed: the program ends.
        self.wait_for_exit(pid)
        self.assertEqual(rotation(gnuplot, 3), 90)


class QuitWithoutSavingTest(UnsavedCase):
    def test_quit_without_saving_ends_the_program_and_leaves_the_files(self):
        kept = {name: self.path(f"kept-{name}") for name in self.files}
        for name, path in kept.items():
            shutil.copy(self.files[name], path)
        for name in ("gnuplot.pdf", "clsguide.pdf"):
            self.second_launch(self.files[name])
            self.shown(name)
            self.turn(2)
        pid = self.program_pid()
        tracer, trace = self.traced_exit(pid)
        self.key("ctrl+q")
        self.assertIn("Your 2 edits aren't saved", self.question("Quit without saving?")["text"])
        self.press("Quit without saving", ending=True)
        self.wait_for_exit(pid, tracer, trace)
        tracer.wait(timeout=30)
        with open(trace, encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines()[-1], "+++ exited with 0 +++")
        for name, path in kept.items():
            self.assertTrue(filecmp.cmp(self.files[name], path, shallow=False), name)


class FailedSaveTest(UnsavedCase):
    def test_leaving_a_tab_drops_its_edits_and_a_failed_save_keeps_the_program(self):
        self.assertTrue(self.driver.run(WATCH_CALLS))
        folder = self.path("away")
        os.mkdir(folder)
        away = shutil.copy(self.files["gnuplot.pdf"], os.path.join(folder, "gnuplot.pdf"))
        clsguide = self.files["clsguide.pdf"]
        kept = self.path("kept.pdf")
        shutil.copy(clsguide, kept)
        self.second_launch(away)
        self.shown("gnuplot.pdf")
        self.second_launch(clsguide)
        self.shown("clsguide.pdf")
        self.turn(1)
        harness.wait_until(lambda: (self.calls("set_unsaved") or [{}])[-1].get("docs") or None, 30, "clsguide.pdf reported")

        # Leaving drops the tab's edits: the desktop is told the window holds none.
        self.key("ctrl+w")
        self.question("Close clsguide.pdf without saving?")
        self.press("Close without saving")
        self.shown("gnuplot.pdf")
        harness.wait_until(lambda: self.calls("set_unsaved")[-1] == {"unsaved": False, "docs": []} or None, 30,
                           "no unsaved documents reported")
        self.assertTrue(filecmp.cmp(clsguide, kept, shallow=False))

        # A save chosen in the quit question that fails keeps the program running.
        self.turn(3)
        shutil.rmtree(folder)
        self.key("ctrl+q")
        self.question("Quit without saving?")
        self.key("Return")
        try:
            harness.wait_until(lambda: self.calls("cancel_quit") or None, 60, "cancel_quit")
        except AssertionError:
            raise AssertionError(f"{self.driver.run(QUESTION)} {self.driver.run(TOASTS)} {self.driver.run('return window.__calls.slice(-8)')}") from None
        self.assertNotIn({"discard": True}, self.calls("quit"))
        self.assertIn("ok", self.invoke("window_list"))


if __name__ == "__main__":
    harness.main()
