#!/usr/bin/env python3
"""Several files handed over at once, in the real program with the real engine: the
window is asked once with "open://several" and nothing opens before its answer; the
answers "merge" (its save dialog answered through the dialog script), "each" and
"cancel"; and open documents merged into a new file with merge_into_new_file."""

import os
import subprocess
import time

import harness

# The engine refuses a merge so until its merge job is built; the merge checks wait.
NOT_YET = {"kind": "invalid", "message": "this file isn't a PDF Osmira PDF can read"}


def qpdf_pages(path):
    return int(subprocess.run(["qpdf", "--show-npages", path], check=True, capture_output=True, text=True).stdout)


def qpdf_checks(path):
    return subprocess.run(["qpdf", "--check", path], capture_output=True).returncode in (0, 3)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def first_page_pixels(path):
    """Page 1 at 72 dpi over its crop box, as binary PPM bytes."""
    return subprocess.run(["pdftoppm", "-r", "72", "-cropbox", "-f", "1", "-l", "1", "-singlefile", path],
                          check=True, capture_output=True).stdout


class SeveralFilesTest(harness.FilesInAFolder, harness.DocumentTestCase):
    """One program in the order of the test names."""

    copies = {"a.pdf": "Versions.pdf", "b.pdf": "README.pdf", "c.pdf": "Versions.pdf", "d.pdf": "README.pdf"}
    # The desktop's own events are checked: the answers go straight to answer_several.
    reader = False

    def questions(self, since=0):
        return [(e["target"], e["payload"]) for e in self.app.events()[since:] if e["event"] == "open://several"]

    def opened_names(self, since=0):
        return [e["payload"]["name"] for e in self.app.events()[since:] if e["event"] == "open://document"]

    def answer(self, request, answer, suggested=None):
        return self.invoke("answer_several", {"request": request, "answer": answer, "suggested": suggested})

    def save_dialogs(self, since):
        return [(s["action"], s["parent"], s["currentName"]) for s in self.dialogs.seen()[since:]
                if s["dialog"] == "chooser"]

    def test_1_two_files_at_once_ask_the_window_once(self):
        self.assertEqual(self.driver.run_async(harness.LISTEN_FOR_OPENS), True)
        self.second_launch(self.files["a.pdf"], self.files["b.pdf"])
        harness.wait_until(lambda: self.questions() or None, 60, "the question")
        time.sleep(1)
        self.assertEqual(self.questions(), [(harness.FIRST_WINDOW, {"request": 1, "names": ["a.pdf", "b.pdf"]})])
        self.assertEqual(self.opened_names(), [])

    def test_2_a_cancelled_merge_keeps_the_question_for_each(self):
        seen = len(self.dialogs.seen())
        self.dialogs.add({"cancel": True})
        self.assertEqual(self.answer(1, "merge", "a and others.pdf"), {"ok": False})
        self.assertEqual(self.save_dialogs(seen), [("save", harness.FIRST_WINDOW, "a and others.pdf")])
        # The merge's sources are gone again: their numbers name no document.
        for doc in (1, 2):
            answer = self.invoke("page_info", {"doc": doc})
            self.assertEqual(answer.get("err", {}).get("kind"), "unknown-document", answer)
        self.assertEqual(self.answer(1, "each"), {"ok": True})
        harness.wait_until(lambda: len(self.opened_names()) >= 2 or None, 60, "both files open")
        self.assertEqual(self.opened_names(), ["a.pdf", "b.pdf"])
        type(self).docs = [e["payload"]["document"]["doc"] for e in self.app.events() if e["event"] == "open://document"]
        self.assertEqual(self.answer(1, "each")["err"]["kind"], "unknown-document")

    def test_3_merged_the_new_file_holds_both_and_opens(self):
        since = len(self.app.events())
        self.second_launch(self.files["c.pdf"], self.files["d.pdf"])
        harness.wait_until(lambda: self.questions(since) or None, 60, "the question")
        self.assertEqual(self.questions(since), [(harness.FIRST_WINDOW, {"request": 2, "names": ["c.pdf", "d.pdf"]})])
        merged = self.path("merged.pdf")
        self.dialogs.add({"save": merged})
        answer = self.answer(2, "merge", "c and others.pdf")
        if answer.get("err") == NOT_YET:
            self.assertFalse(os.path.exists(merged))
            self.skipTest("the engine does not merge yet")
        self.assertEqual(answer, {"ok": True})
        harness.wait_until(lambda: "merged.pdf" in self.opened_names(since) or None, 60, "the merged file open")
        self.assertEqual(self.opened_names(since), ["merged.pdf"])
        self.assertTrue(qpdf_checks(merged))
        self.assertEqual(qpdf_pages(merged), qpdf_pages(self.files["c.pdf"]) + qpdf_pages(self.files["d.pdf"]))
        self.assertEqual(first_page_pixels(merged), first_page_pixels(self.files["c.pdf"]))

    def test_4_open_documents_merge_into_a_new_file(self):
        a, b = type(self).docs
        args = {"doc": a, "title": "a", "suggested": "joined.pdf", "files": [{"source": b, "title": "b"}],
                "outline": "perFile", "fields": "rename"}
        self.dialogs.add({"cancel": True})
        self.assertEqual(self.invoke("merge_into_new_file", args), {"ok": None})
        # Onto one of its own files: refused, that file as it was.
        before = read(self.files["b.pdf"])
        self.dialogs.add({"save": self.files["b.pdf"], "replace": True})
        self.assertEqual(self.invoke("merge_into_new_file", args)["err"]["kind"], "already-open")
        self.assertEqual(read(self.files["b.pdf"]), before)
        joined = self.path("joined.pdf")
        self.dialogs.add({"save": joined})
        answer = self.invoke("merge_into_new_file", args)
        if answer.get("err") == NOT_YET:
            self.skipTest("the engine does not merge yet")
        self.assertEqual(answer, {"ok": "joined.pdf"})
        self.assertTrue(qpdf_checks(joined))
        pdfinfo = subprocess.run(["pdfinfo", joined], check=True, capture_output=True, text=True).stdout
        pages = int(next(line.split()[1] for line in pdfinfo.splitlines() if line.startswith("Pages:")))
        self.assertEqual(pages, qpdf_pages(self.files["a.pdf"]) + qpdf_pages(self.files["b.pdf"]))


if __name__ == "__main__":
    harness.main()
