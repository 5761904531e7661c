#!/usr/bin/env python3
"""Documents merged and pages written out in the real window, driven with the pointer
and keys: a ten-page cut split every three pages into a folder, again beside the files
it made and then over them, with the file manager shown the first; ranges extracted into
a folder and one range through the save dialog; other files merged into a new file and
into the document as one step."""

import filecmp
import json
import os
import pathlib
import re
import shutil
import subprocess

import from_file_e2e
import harness
import organise_e2e
from menu_bridge_e2e import NativeMenuCase
from attachments_e2e import OrganisingUser
import save_flows_e2e
from save_flows_e2e import WATCH_TOASTS

HERE = os.path.dirname(os.path.abspath(__file__))

STATE = """
const test = window.__osmiraTest;
const edits = test.reading().viewer.edits.getState();
const dialogs = Array.from(document.querySelectorAll('[role=dialog], [role=alertdialog]'));
return {steps: edits.history.steps.slice(0, edits.history.position).map(s => s.label), busy: edits.busy,
        pages: test.reading().organise.pages.get().length,
        dialog: dialogs.length ? dialogs.map(d => d.textContent).join(' | ') : null,
        mode: test.frame().modes.getState().current};
"""


def tool(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def pages(path):
    return int(tool("qpdf", "--show-npages", path))


def text(path, first=None, last=None):
    span = ["-f", str(first), "-l", str(last)] if first else []
    return tool("pdftotext", *span, path, "-")


class MergingTest(OrganisingUser, NativeMenuCase):
    copies = {"clsguide.pdf": "clsguide.pdf", "gnuplot.pdf": "gnuplot.pdf", "why3.pdf": "why3-doc-pdf-manual.pdf"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ten = os.path.join(cls.folder.name, "ten.pdf")
        subprocess.run(["qpdf", "--empty", "--pages", cls.files["clsguide.pdf"], "1-10", "--", cls.ten], check=True)

    def setUp(self):
        super().setUp()
        self.assertTrue(self.driver.run(WATCH_TOASTS))

    def state(self):
        return self.driver.run(STATE)

    wait_state = from_file_e2e.FromFileTest.wait_state
    press = from_file_e2e.FromFileTest.press

    def enter_organise(self, count):
        self.window()
        self.click_button("Organise")
        self.wait_state(lambda s: s["mode"] == "organise" and s["pages"] == count, "organise mode")

    def more(self, item):
        self.click_button("More page actions", ".osmira-organise-toolbar")
        self.click_item(item)

    sign = save_flows_e2e.SaveFlowsTest.sign

    def folder_of(self, name):
        path = self.path(name)
        os.makedirs(path, exist_ok=True)
        return path

    def split_again(self, out, answer):
        """Splits every three pages into the folder that holds the files already, and
        answers the question about them."""
        self.more("Split document…")
        self.type_into("Pages in each file", "3")
        self.dialogs.add({"folder": out})
        self.press("Split into 4 files")
        self.wait_state(lambda s: "4 files already exist in this folder" in (s["dialog"] or ""), "the question")
        since = len(self.toasts())
        self.press(answer, "[role=alertdialog]")
        self.wait_for_toast("Saved 4 files in parts.", since)

    def test_01_a_cut_split_every_three_pages_into_a_folder_again_beside_and_over_its_files(self):
        self.open(self.ten)
        self.enter_organise(10)
        out = self.folder_of("parts")
        self.more("Split document…")
        self.wait_state(lambda s: "You’ll get 10 files" in (s["dialog"] or ""), "the split dialog")
        # Bad counts refuse to run.
        for typed in ("0", "11"):
            self.type_into("Pages in each file", typed)
            self.wait_state(lambda s: "A number from 1 to 10." in (s["dialog"] or ""), f"the count {typed} refused")
        self.type_into("Pages in each file", "3")
        self.wait_state(lambda s: "You’ll get 4 files" in (s["dialog"] or "") and "ten 4.pdf" in s["dialog"], "the preview")
        self.dialogs.add({"folder": out})
        since = len(self.toasts())
        self.press("Split into 4 files")
        self.wait_for_toast("Saved 4 files in parts.", since)
        names = [f"ten {n}.pdf" for n in range(1, 5)]
        self.assertEqual(sorted(os.listdir(out)), names)
        first = 1
        for name, count in zip(names, (3, 3, 3, 1)):
            path = os.path.join(out, name)
            self.assertEqual(pages(path), count, name)
            self.assertEqual(text(path), text(self.ten, first, first + count - 1), name)
            self.assertEqual(subprocess.run(["qpdf", "--check", path], capture_output=True).returncode, 0, name)
            first += count

        # "Show in folder" shows the first file in the file manager.
        log = os.path.join(self.app.home.name, "file_manager.jsonl")
        manager = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "file_manager.py"), log], stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(manager.stdout.readline().strip(), "ready")
            self.click_button("Show in folder", ".paper-toast")
            harness.wait_until(lambda: os.path.exists(log) and os.path.getsize(log) > 0 or None, 20, "the file manager called")
        finally:
            manager.terminate()
            manager.wait(timeout=30)
            manager.stdout.close()
        with open(log, encoding="utf-8") as f:
            self.assertEqual([json.loads(line)["uris"] for line in f], [[pathlib.Path(out, "ten 1.pdf").as_uri()]])

        # Again into the same folder: kept beside them under numbered names.
        kept = {name: os.stat(os.path.join(out, name)).st_ino for name in names}
        self.split_again(out, "Keep both")
        listed = sorted(os.listdir(out))
        self.assertEqual(len(listed), 8, listed)
        for name in names:
            self.assertEqual(os.stat(os.path.join(out, name)).st_ino, kept[name], name)
        self.assertTrue(filecmp.cmp(os.path.join(out, "ten 1.pdf"), os.path.join(out, "ten 1 (2).pdf"), shallow=False) or
                        text(os.path.join(out, "ten 1 (2).pdf")) == text(os.path.join(out, "ten 1.pdf")))

        # And over them.
        self.split_again(out, "Replace")
        self.assertEqual(len(os.listdir(out)), 8)
        for name in names:
            self.assertNotEqual(os.stat(os.path.join(out, name)).st_ino, kept[name], name)
            self.assertEqual(subprocess.run(["qpdf", "--check", os.path.join(out, name)], capture_output=True).returncode, 0, name)

    def test_02_ranges_extracted_into_a_folder_and_one_through_the_save_dialog(self):
        self.open(self.ten)
        self.enter_organise(10)
        out = self.folder_of("extracted")
        self.select_range(1, 3)
        self.more("Extract pages…")
        self.wait_state(lambda s: "ten pages 2-4.pdf" in (s["dialog"] or ""), "the selection's range")
        # Pages shared between ranges are told; a range that does not read refuses.
        self.type_into("Ranges", "1-3, 2-4")
        self.wait_state(lambda s: "Pages 2–3 are in more than one file." in (s["dialog"] or ""), "the shared pages")
        self.type_into("Ranges", "x")
        self.wait_state(lambda s: "You’ll get" not in (s["dialog"] or ""), "the range refused")
        self.type_into("Ranges", "1–3, 7")
        self.wait_state(lambda s: "You’ll get 2 files" in (s["dialog"] or ""), "two parts")
        self.dialogs.add({"folder": out})
        since = len(self.toasts())
        self.press("Split into 2 files")
        self.wait_for_toast("Saved 2 files in extracted.", since)
        self.assertEqual(sorted(os.listdir(out)), ["ten pages 1-3.pdf", "ten pages 7.pdf"])
        self.assertEqual(text(os.path.join(out, "ten pages 1-3.pdf")), text(self.ten, 1, 3))
        self.assertEqual(text(os.path.join(out, "ten pages 7.pdf")), text(self.ten, 7, 7))

        # One range saves as a new file through the save dialog.
        one = os.path.join(out, "chosen.pdf")
        self.more("Extract pages…")
        self.type_into("Ranges", "5-6")
        self.dialogs.add({"save": one})
        since = len(self.toasts())
        self.press("Save 1 file")
        self.wait_for_toast("Saved chosen.pdf.", since)
        self.assertEqual(pages(one), 2)
        self.assertEqual(text(one), text(self.ten, 5, 6))
        self.wait_state(lambda s: s["dialog"] is None, "the dialog closed")

    def test_03_files_merged_into_a_new_file_and_into_the_document(self):
        self.open(self.files["gnuplot.pdf"])
        self.enter_organise(311)
        self.dialogs.add({"pick": [self.files["clsguide.pdf"], self.files["why3.pdf"]]})
        self.more("Add files to merge…")
        self.wait_state(lambda s: "Merge 3 files" in (s["dialog"] or "") and "clsguide.pdf" in s["dialog"] and "why3.pdf" in s["dialog"], "the files listed")
        self.click_item("Create a new document")
        merged = self.path("merged.pdf")
        self.dialogs.add({"save": merged})
        since = len(self.toasts())
        self.press("Merge 3 files")
        self.wait_for_toast("Saved merged.pdf.", since)
        self.assertEqual(pages(merged), 311 + 33 + 184)
        self.assertEqual(subprocess.run(["qpdf", "--check", merged], capture_output=True).returncode, 0)
        outline = tool("mutool", "show", merged, "outline")
        # A top item stands one tab in, after its open or closed mark.
        tops = [line.split('"')[1] for line in outline.splitlines() if re.match(r'^[-+|]?\t"', line)]
        titled = lambda path: next(line.split(":", 1)[1].strip() for line in tool("pdfinfo", path).splitlines() if line.startswith("Title:"))
        self.assertEqual(tops, ["gnuplot", titled(self.files["clsguide.pdf"]), titled(self.files["why3.pdf"])], outline[:400])
        self.assertEqual(self.state()["steps"], [])

        # Into the document itself, as one step: a file that doesn't open is shown so
        # and removed, and a protected one keeps Merge off until its password is given.
        notes = self.path("notes.txt")
        with open(notes, "w") as f:
            f.write("not a PDF\n")
        locked = self.path("locked.pdf")
        subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--", self.files["clsguide.pdf"], locked], check=True)
        self.dialogs.add({"pick": [self.files["clsguide.pdf"], locked, notes]})
        self.more("Add files to merge…")
        self.wait_state(lambda s: "Merge 4 files" in (s["dialog"] or "") and "This file can’t be read." in s["dialog"]
                        and "This file is protected. Password" in s["dialog"], "the files listed")
        self.assertTrue(self.driver.run("return Array.from(document.querySelectorAll('[role=dialog] button')).find(b => b.textContent === 'Merge 4 files').disabled"))
        self.click_button("Remove notes.txt", "[role=dialog]")
        self.wait_state(lambda s: "Merge 3 files" in (s["dialog"] or "") and "notes.txt" not in s["dialog"], "the unreadable file removed")
        self.type_into("This file is protected. Password", "u")
        self.press("Open")
        since = len(self.toasts())
        self.press("Merge 3 files")
        self.wait_state(lambda s: s["steps"] == ["Merge 2 files"] and s["pages"] == 311 + 33 + 33, "the merge step")
        self.wait_for_toast("Merged 3 files.", since)
        saved = self.path("gnuplot merged in place.pdf")
        self.save_as(saved)
        self.assertEqual(pages(saved), 311 + 33 + 33)
        self.assertEqual(text(saved, 312, 344), text(self.files["clsguide.pdf"]))

    def test_04_the_parts_of_a_signed_file_are_not_signed(self):
        signed = self.path("signed ten.pdf")
        nss = self.sign(self.ten, signed)
        self.assertIn("Signature #1", tool("pdfsig", "-nssdir", nss, signed))
        self.open(signed)
        self.enter_organise(10)
        out = self.folder_of("signed parts")
        self.more("Split document…")
        self.wait_state(lambda s: "The new files won’t be signed." in (s["dialog"] or ""), "the warning")
        self.type_into("Pages in each file", "5")
        self.dialogs.add({"folder": out})
        since = len(self.toasts())
        self.press("Split into 2 files")
        self.wait_for_toast("Saved 2 files in signed parts.", since)
        for name in ("signed ten 1.pdf", "signed ten 2.pdf"):
            # The field stays with its page, unsigned.
            listed = subprocess.run(["pdfsig", "-nssdir", nss, os.path.join(out, name)], capture_output=True, text=True).stdout
            self.assertTrue("The signature form field is not signed." in listed or "does not contain any signatures" in listed, listed)
            self.assertNotIn("Signature Validation", listed, name)
            self.assertEqual(pages(os.path.join(out, name)), 5, name)

    def test_05_a_field_of_the_same_name_merged_in_is_renamed(self):
        ours, theirs = self.path("form a.pdf"), self.path("form b.pdf")
        organise_e2e.form_pdf(ours)
        organise_e2e.form_pdf(theirs)
        self.open(ours)
        self.enter_organise(2)
        self.dialogs.add({"pick": [theirs]})
        self.more("Add files to merge…")
        self.wait_state(lambda s: "Merge 2 files" in (s["dialog"] or ""), "the file listed")
        self.press("Merge 2 files")
        self.wait_state(lambda s: s["steps"] == ["Merge 1 file"] and s["pages"] == 4, "the merge step")
        saved = self.path("forms merged.pdf")
        self.save_as(saved)
        names = organise_e2e.field_names(saved)
        self.assertEqual(len(names), 2, names)
        self.assertEqual(len(set(names)), 2, names)
        self.assertIn("name", names)

    def test_06_a_folder_gone_while_writing_stops_it_and_the_dialog_stays_till_then(self):
        self.open(self.files["why3.pdf"])
        self.enter_organise(184)
        out = self.folder_of("going")
        self.more("Split document…")
        self.wait_state(lambda s: "You’ll get 184 files" in (s["dialog"] or ""), "a file a page")
        self.dialogs.add({"folder": out})
        since = len(self.toasts())
        self.press("Split into 184 files")
        self.wait_state(lambda s: "Writing file" in (s["dialog"] or ""), "the progress")
        # Escape and the close button do nothing while it writes.
        self.key("Escape")
        self.assertIn("Writing file", self.state()["dialog"] or "")
        # The writes go on meanwhile, each through a temporary file of its own.
        harness.wait_until(lambda: shutil.rmtree(out, ignore_errors=True) or not os.path.exists(out) or None, 20, "the folder removed")
        self.wait_for_toast("The files couldn’t be written.", since)
        self.wait_state(lambda s: "Writing file" not in (s["dialog"] or "") and "Split into 184 files" in (s["dialog"] or ""), "the progress cleared")


if __name__ == "__main__":
    harness.main()
