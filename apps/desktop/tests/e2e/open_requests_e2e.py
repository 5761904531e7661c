#!/usr/bin/env python3
"""Files that reach the window from outside, in the real program: the drop notice while
PDFs are dragged over it, one toast naming the files a drop refused, the failure view
of a file that can't be opened with its details on the clipboard, and the status item
of a file repaired as it opened, and two files opened at once merged into one from the
question the window asks."""

import re
import subprocess

import harness
import x_screen
from harness import FilesInAFolder

DROP_TEXT = "return document.querySelector('.paper-open-overlay')?.textContent ?? null"
TOASTS = "return Array.from(document.querySelectorAll('.paper-toast'), e => e.textContent).join('\\n')"
FAILURE = """
const view = document.querySelector('.osmira-failure');
const state = window.__osmiraTest.frame().reader.getState();
return view ? {text: Array.from(view.querySelectorAll('h2, p'), e => e.textContent), error: state.error,
               focused: document.activeElement?.textContent} : null;
"""
MARK = """
document.querySelectorAll('[data-e2e-press]').forEach(e => e.removeAttribute('data-e2e-press'));
const found = Array.from(document.querySelectorAll(arguments[0])).find(e => e.textContent.includes(arguments[1]));
if (found) found.setAttribute('data-e2e-press', '');
return !!found;
"""
CLICK = """
const found = Array.from(document.querySelectorAll(arguments[0])).find(e => e.textContent.includes(arguments[1]));
if (found) found.click();
return !!found;
"""
SEVERAL_TITLE = """
const title = Array.from(document.querySelectorAll('[role=dialog] .paper-dialog-title'))
  .find(e => e.textContent.startsWith('You opened'));
return title ? title.textContent : null;
"""
# The failure view's body for each code, as a reader of the view would expect it.
BODIES = {
    "not-pdf": "This file isn't a PDF.",
    "missing-root": "Osmira PDF couldn't find the document's list of pages, even after trying to repair it. It may be "
                    "incomplete: ask the sender for a new copy, or download it again.",
}
GENERAL = ("Osmira PDF couldn't read this file, even after trying to repair it. It may be damaged: ask the sender for "
           "a new copy, or download it again.")


class OpenRequestsTest(x_screen.OnScreen, FilesInAFolder, harness.DocumentTestCase):
    """One program in the order of the test names."""

    copies = {"one.pdf": "Versions.pdf", "two.pdf": "README.pdf", "three.pdf": "gnuplot.pdf", "whole.pdf": "Versions.pdf",
              "Notes.PDF": "README.pdf", "more.pdf": "Versions.pdf"}

    def press(self, selector, text):
        """A click of the pointer, as the user's own, on the element."""
        self.assertTrue(self.driver.run(MARK, selector, text), text)
        found = self.driver.call("POST", f"/session/{self.driver.session}/element",
                                 {"using": "css selector", "value": "[data-e2e-press]"})
        self.driver.call("POST", f"/session/{self.driver.session}/element/{next(iter(found.values()))}/click", {})

    def test_1_three_pdfs_dragged_over_the_window_say_the_last_opens(self):
        type(self).geometry = self.main_geometry()
        names = ["one.pdf", "two.pdf", "three.pdf"]
        shown, _ = self.drag_files([self.files[name] for name in names], type(self).geometry,
                                   lambda: self.driver.run(DROP_TEXT))
        self.assertEqual(shown, "Drop to open the last of these 3 PDFs")
        harness.wait_until(lambda: self.driver.run(DROP_TEXT) is None or None, 10, "the notice gone")
        # Dropped together, they are asked about before anything opens; "Open each" opens them.
        asked = self.app.wait_for_event("open://several", harness.FIRST_WINDOW)["payload"]
        self.assertEqual(asked, {"request": 1, "names": names})
        title = harness.wait_until(lambda: self.driver.run(SEVERAL_TITLE), 30, "the several-files question")
        self.assertEqual(title, "You opened 3 PDFs")
        self.assertTrue(self.driver.run(CLICK, "[role=dialog] button", "Open each"))
        harness.wait_until(lambda: self.driver.run(SEVERAL_TITLE) is None or None, 30, "the question answered")
        opened = lambda: [e["payload"]["name"] for e in self.app.events() if e["event"] == "open://document"]
        harness.wait_until(lambda: len(opened()) >= 3 or None, 60, "the dropped files open")
        self.assertEqual(opened(), names)

    def test_2_a_drop_of_no_pdf_names_what_it_refused_in_one_toast(self):
        text, picture = self.path("notes.txt"), self.path("photo.png")
        with open(text, "w") as f:
            f.write("notes\n")
        subprocess.run(["pdftoppm", "-png", "-r", "10", "-f", "1", "-l", "1", "-singlefile", self.files["one.pdf"],
                        self.path("photo")], check=True)
        shown, _ = self.drag_files([text, picture], type(self).geometry, lambda: self.driver.run(DROP_TEXT))
        self.assertEqual(shown, "Only PDF files open in Osmira PDF")
        harness.wait_until(lambda: "Only PDF files open in Osmira PDF: notes.txt, photo.png" in self.driver.run(TOASTS) or None,
                           20, f"the refusal toast; {[e for e in self.app.events() if e['event'].startswith('open://')][-3:]} "
                               f"{self.driver.run(TOASTS)!r}")
        self.assertEqual(self.driver.run(TOASTS).count("Only PDF files open in Osmira PDF:"), 1)

    def test_3_a_cut_file_shows_the_failure_view_and_copies_its_details(self):
        cut = self.path("cut.pdf")
        with open(self.files["whole.pdf"], "rb") as f, open(cut, "wb") as out:
            out.write(f.read(1024))
        self.second_launch(cut)
        failure = self.driver.wait_for(FAILURE, timeout=60)
        code, message = failure["error"]["code"], failure["error"]["message"]
        self.assertEqual(failure["text"], ["cut.pdf can't be opened", BODIES.get(code, GENERAL), code])
        self.assertEqual(failure["focused"], "Try another file")
        self.press(".osmira-failure button", "Copy error details")
        copied = harness.wait_until(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                                                           capture_output=True, text=True).stdout or None, 10, "the clipboard")
        self.assertEqual(copied, f"{code}: {message}")
        self.assertTrue(self.driver.run(CLICK, ".osmira-failure button", "Try another file"))
        harness.wait_until(lambda: self.driver.run("return document.querySelector('.osmira-reader')?.dataset.phase") != "error"
                           or None, 10, "the view closed")

    def test_4_a_damaged_cross_reference_table_says_repaired_on_open(self):
        damaged = self.path("damaged.pdf")
        with open(self.files["whole.pdf"], "rb") as f:
            data = f.read()
        # Every offset of the table points one byte off.
        at = data.rindex(b"startxref")
        number = re.search(rb"startxref\s+(\d+)", data[at:])
        data = data[:at] + re.sub(rb"\d+", lambda m: str(int(m.group()) + 7).encode(), data[at:at + number.end()], count=1) + data[at + number.end():]
        with open(damaged, "wb") as out:
            out.write(data)
        self.second_launch(damaged)
        self.driver.wait_for("const c = window.__osmiraTest.context.engine.current; return c && c.name === 'damaged.pdf' || null",
                             timeout=60)
        self.assertTrue(self.driver.run("return window.__osmiraTest.context.engine.current.repaired"))
        item = self.driver.wait_for("return document.querySelector('.paper-status-bar .osmira-repaired')?.textContent ?? null")
        self.assertEqual(item, "Repaired on openDetails")
        self.assertTrue(self.driver.run(CLICK, ".osmira-repaired button", "Details"))
        harness.wait_until(lambda: "repaired as it opened it" in self.driver.run(TOASTS) or None, 10, "the details")

    def test_5_two_files_at_once_merge_into_one_new_file(self):
        since = len(self.app.events())
        seen = len(self.dialogs.seen())
        merged = self.path("merged.pdf")
        self.dialogs.add({"save": merged})
        self.second_launch(self.files["Notes.PDF"], self.files["more.pdf"])
        title = harness.wait_until(lambda: self.driver.run(SEVERAL_TITLE), 60, "the several-files question")
        self.assertEqual(title, "You opened 2 PDFs")
        self.assertTrue(self.driver.run(CLICK, "[role=dialog] button", "Merge into one document"))
        harness.wait_until(lambda: self.driver.run(SEVERAL_TITLE) is None or None, 60, "the question answered")
        opened = lambda: [e["payload"]["name"] for e in self.app.events()[since:] if e["event"] == "open://document"]
        harness.wait_until(lambda: "merged.pdf" in opened() or None, 60, "the merged file open")
        self.assertEqual(opened(), ["merged.pdf"])
        choosers = [s["currentName"] for s in self.dialogs.seen()[seen:] if s["dialog"] == "chooser"]
        self.assertEqual(choosers, ["Notes and others.pdf"])
        pages = lambda path: int(subprocess.run(["qpdf", "--show-npages", path], check=True, capture_output=True,
                                                text=True).stdout)
        self.assertEqual(pages(merged), pages(self.files["Notes.PDF"]) + pages(self.files["more.pdf"]))


if __name__ == "__main__":
    harness.main()
