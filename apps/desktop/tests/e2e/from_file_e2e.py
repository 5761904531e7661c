#!/usr/bin/env python3
"""Pages brought in from another PDF in the real window, driven with the pointer and
keys: a text file and a damaged PDF refused; a file left unused closed with the dialog,
and one picked after the mode was left closed too; a file the engine lost before Insert
changing nothing; three pages of a file inserted after page 2 with the links that lead
among them, undone and done again, saved, and undone from the saved file; then three
selected pages replaced by five pages of a password-protected copy without their links,
a wrong password first, and the copy closed with the document."""

import json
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
  // Picked, registered with the document and closed, by source document; every command sent.
  window.__sources = [];
  window.__added = [];
  window.__closed = [];
  window.__calls = [];
  const invoke = shell.invoke.bind(shell);
  shell.invoke = (command, args) => {
    window.__calls.push(command === 'edit_document' ? args.request.kind : command);
    if (command === 'add_source') window.__added.push(args.source);
    if (command === 'close_document') window.__closed.push(args.doc);
    return invoke(command, args).then(answer => {
      if (command === 'pick_source' && answer) window.__sources.push(answer.doc);
      return answer;
    });
  };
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


# Per page of a range, where each of its links leads: "uri", the page number, or None.
LINKS = """
import sys, json, pikepdf
path, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with pikepdf.open(path) as pdf:
    pages = {p.obj.objgen: i + 1 for i, p in enumerate(pdf.pages)}
    named = {}
    if "/Names" in pdf.Root and "/Dests" in pdf.Root.Names:
        named.update((str(k), v) for k, v in pikepdf.NameTree(pdf.Root.Names.Dests).items())
    if "/Dests" in pdf.Root:
        named.update((str(k)[1:], v) for k, v in pdf.Root.Dests.items())
    def target(link):
        action, dest = link.get("/A"), link.get("/Dest")
        if action is not None:
            if action.get("/S") == "/URI":
                return "uri"
            dest = action.get("/D") if action.get("/S") == "/GoTo" else None
        if isinstance(dest, (pikepdf.String, pikepdf.Name)):
            dest = named.get(str(dest) if isinstance(dest, pikepdf.String) else str(dest)[1:])
            if isinstance(dest, pikepdf.Dictionary):
                dest = dest.get("/D")
        if isinstance(dest, pikepdf.Array) and len(dest) and isinstance(dest[0], pikepdf.Dictionary):
            return pages.get(dest[0].objgen)
        return None
    print(json.dumps([[target(a) for a in pdf.pages[n - 1].get("/Annots", []) if a.get("/Subtype") == "/Link"]
                      for n in range(first, last + 1)]))
"""


def links(path, first, last):
    return json.loads(subprocess.run(["/usr/bin/python3", "-c", LINKS, path, str(first), str(last)], check=True, capture_output=True, text=True).stdout)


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

    def press(self, name, within="[role=dialog]"):
        """Moves the focus to the dialog's button and presses Enter on it: a toast with an
        action stays over the foot of a tall dialog, where a click would land on it."""
        harness.wait_until(lambda: self.driver.run(
            "const b = Array.from(document.querySelectorAll(arguments[1] + ' button')).find(b => b.textContent === arguments[0]);"
            "if (!b || b.disabled) return null; b.focus(); return document.activeElement === b || null", name, within), 30, f"the button {name}")
        self.key("Return")

    def from_menu(self, item):
        self.click_button("Insert", ".osmira-organise-toolbar")
        self.click_item(item)

    def pick_for_insert(self, path):
        self.dialogs.add({"pick": [path]})
        self.from_menu("Insert pages from a file…")
        harness.wait_until(lambda: self.driver.run(FIELD, "Pages to insert") == "1–33" or None, 30, "the range filled")
        return self.driver.run("return window.__sources[window.__sources.length - 1]")

    def test_01_insert_then_replace_from_a_protected_file(self):
        self.open(self.files["why3.pdf"])
        self.enter_organise()
        self.wait_state(lambda s: s["pages"] == 184, "the pages")

        # A text file, and a PDF damaged past reading, are no PDF it can open.
        notes = self.path("notes.txt")
        with open(notes, "w") as f:
            f.write("not a PDF\n")
        damaged = self.path("damaged.pdf")
        with open(damaged, "wb") as f:
            f.write(b"%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R >>\nendobj\n" + os.urandom(2000) + b"\n%%EOF\n")
        for picked in (notes, damaged):
            self.dialogs.add({"pick": [picked]})
            since = len(self.toasts())
            self.from_menu("Insert pages from a file…")
            self.wait_for_toast("It isn’t a PDF Osmira PDF can open, or it’s damaged beyond repair.", since)
            self.assertIn("Choose a PDF…", self.state()["dialog"])
            self.key("Escape")
            self.wait_state(lambda s: s["dialog"] is None, "the dialog closed")

        # A file picked and the dialog closed unused: the file is closed in the engine.
        unused = self.pick_for_insert(self.files["clsguide.pdf"])
        self.assertEqual(self.driver.run_async(PAGE_TEXT, unused), "read")
        self.key("Escape")
        self.wait_state(lambda s: s["dialog"] is None, "the dialog closed")
        harness.wait_until(lambda: self.driver.run_async(PAGE_TEXT, unused) == "unknown-document" or None, 20, "the unused file closed")

        # The mode left while the file dialog is up: the file picked after is closed.
        self.dialogs.add({"pick": [self.files["clsguide.pdf"]]})
        self.driver.run("const test = window.__osmiraTest; test.frame().registry.run('pages.insert-from-file');"
                        "setTimeout(() => test.frame().modes.switchTo('reading'), 0); return true")
        late = harness.wait_until(lambda: self.driver.run("return window.__sources.length === 2 ? window.__sources[1] : null"), 30, "the late pick")
        harness.wait_until(lambda: self.driver.run_async(PAGE_TEXT, late) == "unknown-document" or None, 20, "the late pick closed")
        self.assertIn(late, self.driver.run("return window.__closed"))
        self.enter_organise()
        self.wait_state(lambda s: s["pages"] == 184 and s["dialog"] is None, "organise again")

        # A file the engine lost before Insert: nothing changes, and the dialog says so.
        lost = self.pick_for_insert(self.files["clsguide.pdf"])
        self.driver.run_async("window.__osmiraTest.context.shell.invoke('close_document', {doc: arguments[0]}).then(() => done(true))", lost)
        since = len(self.toasts())
        self.press("Insert 33 pages")
        self.wait_for_toast("clsguide.pdf couldn’t be read, so nothing was inserted.", since)
        self.wait_state(lambda s: s["steps"] == [] and s["pages"] == 184 and "Choose a PDF…" in (s["dialog"] or ""), "nothing inserted")
        self.click_button("Cancel", "[role=dialog]")
        self.wait_state(lambda s: s["dialog"] is None, "the dialog closed")

        # Pages 1–3 of the file after page 2, with their comments and links.
        self.click_tile(1)
        inserted_source = self.pick_for_insert(self.files["clsguide.pdf"])
        self.type_into("Pages to insert", "1-3")
        self.wait_state(lambda s: "The new pages will be pages 3–5." in (s["dialog"] or ""), "the landing line")
        since = len(self.toasts())
        self.press("Insert 3 pages")
        self.wait_state(lambda s: s["steps"] == ["Insert 3 pages from a file"] and s["pages"] == 187, "the insert")
        self.wait_for_toast("Inserted 3 pages.", since)
        # The inserted file stays open while its step is kept.
        self.assertEqual(self.driver.run_async(PAGE_TEXT, inserted_source), "read")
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
        # The links of the file's pages 1–3 that lead within them come along, leading to
        # the copies; the others have nowhere to lead.
        source_links = links(self.files["clsguide.pdf"], 1, 3)
        kept = [[target + 2 for target in page if target == "uri" or target in (1, 2, 3)] for page in source_links]
        self.assertEqual(links(inserted, 3, 5), kept)
        self.assertTrue(any(kept), source_links)
        # Undone after the save, from the saved file.
        self.key("ctrl+z")
        self.wait_state(lambda s: s["steps"] == [] and s["pages"] == 184, "the undo after the save")

        # Pages 10–12 replaced by five pages of the protected copy, without their links.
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
        self.wait_state(lambda s: "The new pages will be pages 10–14." in (s["dialog"] or ""), "the replace's landing line")
        self.click_found("const e = Array.from(document.querySelectorAll('[role=dialog] label')).find(l => l.textContent === arguments[0])",
                         "the comments switch", "Bring comments and links with the pages")
        harness.wait_until(lambda: self.driver.run(
            "return Array.from(document.querySelectorAll('[role=dialog] [role=switch]')).map(s => s.checked)") == [False, False] or None, 10, "comments off")
        self.press("Replace 3 pages with 5")
        self.wait_state(lambda s: s["steps"] == ["Replace 3 pages"] and s["pages"] == 186, "the replace")
        replaced = self.path("replaced.pdf")
        self.save_as(replaced)
        self.assertIn("Pages:           186", subprocess.run(["pdfinfo", replaced], check=True, capture_output=True, text=True).stdout)
        self.assertEqual(text(replaced, 10, 14), text(self.files["clsguide.pdf"], 1, 5))
        self.assertEqual(links(replaced, 10, 14), [[]] * 5)

        # The document closed, its edits go, and so does the file they read.
        replace_source = self.driver.run("return window.__added[window.__added.length - 1]")
        self.assertEqual(self.driver.run_async(PAGE_TEXT, replace_source), "read")
        self.key("ctrl+w")
        harness.wait_until(lambda: self.driver.run_async(PAGE_TEXT, replace_source) == "unknown-document" or None, 20, "the replace's file closed")

    def test_02_an_unsaved_insert_is_replayed_after_the_engine_restarts(self):
        self.open(self.files["why3.pdf"])
        self.enter_organise()
        self.wait_state(lambda s: s["pages"] == 184 and s["steps"] == [], "the pages")
        self.dialogs.add({"pick": [self.files["clsguide.pdf"]]})
        self.from_menu("Insert pages from a file…")
        harness.wait_until(lambda: self.driver.run(FIELD, "Pages to insert") == "1–33" or None, 30, "the range filled")
        self.type_into("Pages to insert", "1-3")
        harness.wait_until(lambda: self.driver.run(FIELD, "Pages to insert") == "1-3" or None, 30, "the range typed")
        self.press("Insert 3 pages")
        self.wait_state(lambda s: s["pages"] == 187, "the insert")
        # Only what follows the restart: a late event of the insert itself, or of the view
        # drawing it again, carries the same history while the pages may still be asked of
        # the restarted engine before its replay.
        self.driver.run("window.__told = []; window.__restarted = false;"
                        "const engine = window.__osmiraTest.context.engine;"
                        "engine.on('restarted', () => { window.__restarted = true; });"
                        "engine.on('edit', e => { if (window.__restarted) window.__told.push(e.history); }); return true")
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
