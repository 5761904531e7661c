#!/usr/bin/env python3
"""Pages brought in from another PDF in the real window, driven with the pointer and
keys: a text file refused, a file picked and left unused closed with the dialog, three pages of a file
inserted after page 2, undone and done again, and saved,
then three selected pages replaced by five pages of a password-protected copy, a wrong
password first."""

import os
import signal
import subprocess

import harness
from menu_bridge_e2e import NativeMenuCase
from attachments_e2e import OrganisingUser
from save_flows_e2e import WATCH_TOASTS

STATE = """
const test = window.__osmiraTest;
const edits = test.reading().viewer.edits.getState();
const documents = document.querySelector('[role=dialog]');
return {steps: edits.history.steps.slice(0, edits.history.position).map(s => s.label), busy: edits.busy,
        pages: test.reading().organise.pages.get().length,
        dialog: documents ? documents.textContent : null,
        mode: test.frame().modes.getState().current};
"""
# Keeps the documents the file dialogs open as sources.
WATCH_SOURCES = """
const shell = window.__osmiraTest.context.shell;
if (!window.__sources) {
  window.__sources = [];
  window.__calls = [];
  const invoke = shell.invoke.bind(shell);
  shell.invoke = (command, args) => (window.__calls.push(command === 'edit_document' ? args.request.kind : command), invoke(command, args)).then(answer => {
    if (command === 'pick_source' && answer) window.__sources.push(answer.doc);
    return answer;
  });
}
return true;
"""
# How the engine answers for a page of the document: its text, or the failure's kind.
PAGE_TEXT = """
window.__osmiraTest.context.shell.invoke('page_text', {doc: arguments[0], index: 0})
  .then(() => done('read'), e => done(e && e.kind || String(e)));
"""
FIELD = """
const l = Array.from(document.querySelectorAll('[role=dialog] .paper-field-label')).find(l => l.textContent === arguments[0]);
return l ? l.closest('.paper-field').querySelector('input').value : null;
"""


def text(path, first, last):
    return subprocess.run(["pdftotext", "-f", str(first), "-l", str(last), path, "-"], check=True, capture_output=True, text=True).stdout


class FromFileTest(OrganisingUser, NativeMenuCase):
    copies = {"why3.pdf": "why3-doc-pdf-manual.pdf", "clsguide.pdf": "clsguide.pdf"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.locked = os.path.join(cls.folder.name, "locked.pdf")
        subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--", cls.files["clsguide.pdf"], cls.locked], check=True)

    def setUp(self):
        super().setUp()
        self.assertTrue(self.driver.run(WATCH_TOASTS))
        self.assertTrue(self.driver.run(WATCH_SOURCES))


    def enter_organise(self):
        self.window()
        self.click_button("Organise")
        self.wait_state(lambda s: s["mode"] == "organise", "organise mode")

    def state(self):
        return self.driver.run(STATE)

    def wait_state(self, probe, what, timeout=60):
        try:
            return harness.wait_until(lambda: (lambda s: s if probe(s) and not s["busy"] else None)(self.state()), timeout, what)
        except AssertionError:
            raise AssertionError(f"{what}: {self.state()} toasts {self.toasts()}")

    def press(self, name):
        """Moves the focus to the dialog's button and presses Enter on it: a toast with an
        action stays over the foot of a tall dialog, where a click would land on it."""
        harness.wait_until(lambda: self.driver.run(
            "const b = Array.from(document.querySelectorAll('[role=dialog] button')).find(b => b.textContent === arguments[0]);"
            "if (!b || b.disabled) return null; b.focus(); return document.activeElement === b || null", name), 30, f"the button {name}")
        self.key("Return")

    def from_menu(self, item):
        self.click_button("Insert", ".osmira-organise-toolbar")
        self.click_item(item)

    def test_01_insert_then_replace_from_a_protected_file(self):
        self.open(self.files["why3.pdf"])
        self.enter_organise()
        self.wait_state(lambda s: s["pages"] == 184, "the pages")

        # A text file picked is no PDF it can open.
        notes = self.path("notes.txt")
        with open(notes, "w") as f:
            f.write("not a PDF\n")
        self.dialogs.add({"pick": [notes]})
        since = len(self.toasts())
        self.from_menu("Insert pages from a file…")
        self.wait_for_toast("It isn’t a PDF Osmira PDF can open, or it’s damaged beyond repair.", since)
        self.assertIn("Choose a PDF…", self.state()["dialog"])
        self.key("Escape")
        self.wait_state(lambda s: s["dialog"] is None, "the dialog closed")

        # A file picked and the dialog closed unused: the file is closed in the engine.
        self.dialogs.add({"pick": [self.files["clsguide.pdf"]]})
        self.from_menu("Insert pages from a file…")
        harness.wait_until(lambda: self.driver.run(FIELD, "Pages to insert") == "1–33" or None, 30, "the range filled")
        unused = self.driver.run("return window.__sources[0]")
        self.assertEqual(self.driver.run_async(PAGE_TEXT, unused), "read")
        self.key("Escape")
        self.wait_state(lambda s: s["dialog"] is None, "the dialog closed")
        harness.wait_until(lambda: self.driver.run_async(PAGE_TEXT, unused) == "unknown-document" or None, 20, "the unused file closed")

        # Pages 1–3 of the file after page 2.
        self.click_tile(1)
        self.dialogs.add({"pick": [self.files["clsguide.pdf"]]})
        self.from_menu("Insert pages from a file…")
        harness.wait_until(lambda: self.driver.run(FIELD, "Pages to insert") == "1–33" or None, 30, "the range filled")
        self.type_into("Pages to insert", "1-3")
        self.wait_state(lambda s: "The new pages will be pages 3–5." in (s["dialog"] or ""), "the landing line")
        since = len(self.toasts())
        self.press("Insert 3 pages")
        self.wait_state(lambda s: s["steps"] == ["Insert 3 pages from a file"] and s["pages"] == 187, "the insert")
        self.wait_for_toast("Inserted 3 pages.", since)
        # The inserted file stays open while its step is kept.
        self.assertEqual(self.driver.run_async(PAGE_TEXT, self.driver.run("return window.__sources[1]")), "read")
        # Undone and done again before the save.
        self.key("ctrl+z")
        self.wait_state(lambda s: s["steps"] == [] and s["pages"] == 184, "the undo")
        self.key("ctrl+shift+z")
        self.wait_state(lambda s: s["steps"] == ["Insert 3 pages from a file"] and s["pages"] == 187, "the redo")
        inserted = self.path("inserted.pdf")
        self.save_as(inserted)
        out = subprocess.run(["pdfinfo", inserted], check=True, capture_output=True, text=True).stdout
        self.assertIn("Pages:           187", out)
        self.assertEqual(text(inserted, 3, 5), text(self.files["clsguide.pdf"], 1, 3))

        # Pages 10–12 replaced by five pages of the protected copy.
        self.select_range(9, 11)
        self.dialogs.add({"pick": [self.locked]})
        self.from_menu("Replace pages…")
        self.wait_state(lambda s: "This file is protected. Password" in (s["dialog"] or ""), "the password asked")
        self.type_into("This file is protected. Password", "x")
        self.press("Open")
        self.wait_state(lambda s: "That password didn’t open it. Try again." in (s["dialog"] or ""), "the retry text")
        self.type_into("This file is protected. Password", "u")
        self.press("Open")
        harness.wait_until(lambda: self.driver.run(FIELD, "Pages to insert") == "1–33" or None, 30, "the range filled")
        self.type_into("Pages to insert", "1-5")
        self.press("Replace 3 pages with 5")
        self.wait_state(lambda s: s["steps"][-1:] == ["Replace 3 pages"] and s["pages"] == 189, "the replace")
        replaced = self.path("replaced.pdf")
        self.save_as(replaced)
        self.assertEqual(text(replaced, 10, 14), text(self.files["clsguide.pdf"], 1, 5))

    def test_02_an_unsaved_insert_is_replayed_after_the_engine_restarts(self):
        self.open(self.files["why3.pdf"])
        self.enter_organise()
        self.wait_state(lambda s: s["pages"] == 184 and s["steps"] == [], "the pages")
        self.dialogs.add({"pick": [self.files["clsguide.pdf"]]})
        self.from_menu("Insert pages from a file…")
        harness.wait_until(lambda: self.driver.run(FIELD, "Pages to insert") == "1–33" or None, 30, "the range filled")
        self.type_into("Pages to insert", "1-3")
        self.press("Insert 3 pages")
        self.wait_state(lambda s: s["pages"] == 187, "the insert")
        self.driver.run("window.__told = []; window.__osmiraTest.context.engine.on('edit', e => window.__told.push(e.history)); return true")
        self.driver.run("window.__calls.length = 0; return true")
        [engine] = self.engine_processes()
        os.kill(engine, signal.SIGKILL)
        history = self.driver.wait_for("return window.__told.length ? window.__told[0] : null", timeout=90)
        self.assertEqual(len(history["steps"]), 1)
        # The source is registered again before the step that reads it is replayed.
        calls = [c for c in self.driver.run("return window.__calls") if c in ("add_source", "apply", "replay")]
        self.assertEqual(calls[:1], ["add_source"], calls)
        doc = self.driver.run("return window.__osmiraTest.context.engine.current.doc")
        pages = self.driver.run_async("window.__osmiraTest.context.shell.invoke('page_info', {doc: arguments[0]})"
                                      ".then(done, e => done(String(e && e.kind)))", doc)
        self.assertEqual(len(pages), 187, pages)


if __name__ == "__main__":
    harness.main()
