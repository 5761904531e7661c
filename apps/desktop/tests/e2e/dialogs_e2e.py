#!/usr/bin/env python3
"""The commands that show the system's open dialogs, answered through the automation
build's dialog script (GTK's own choosers run; only the person is replaced): opening a
file, a recent file, sources and attachments; reloading a document; and the desktop's
motion setting."""

import os
import shutil
import subprocess
import tempfile

import harness


def qpdf_pages(path):
    return int(subprocess.run(["qpdf", "--show-npages", path], check=True, capture_output=True, text=True).stdout)


class DialogCase(harness.AppTestCase):
    """Documents in a temporary folder made before the program starts; duplicates not
    allowed, and no reload on change, so that only the tests reload."""

    needs_documents = True
    config_files = {"preferences.json": '{"reloadOnChange": false}'}
    copies = {}

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="osmira-dialogs-")
        cls.files = {name: shutil.copy(harness.corpus_file(source), os.path.join(cls.folder.name, name))
                     for name, source in cls.copies.items()}
        try:
            super().setUpClass()
        except BaseException:
            cls.folder.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def answered(self, name, answer, args=None):
        """The command's answer with the next dialog answered so, and what that dialog
        showed."""
        seen = len(self.dialogs.seen())
        self.dialogs.add(answer)
        result = self.invoke(name, args)
        shown = self.dialogs.seen()[seen:]
        self.assertEqual(len(shown), 1, shown)
        return result, shown[0]

    def ok(self, answer):
        self.assertIn("ok", answer, answer)
        return answer["ok"]

    def recent_names(self):
        return [entry["name"] for entry in self.ok(self.invoke("recent_list"))]


class OpenDialogTest(DialogCase):
    """One program in the order of the test names."""

    copies = {"Versions.pdf": "Versions.pdf", "README.pdf": "README.pdf", "gnuplot.pdf": "gnuplot.pdf"}

    def test_1_the_picked_file_opens_in_the_calling_window(self):
        answer, shown = self.answered("open_dialog", {"pick": [self.files["Versions.pdf"]]})
        opened = self.ok(answer)
        self.assertEqual((opened["name"], opened["pageCount"], opened["needsPassword"]),
                         ("Versions.pdf", qpdf_pages(self.files["Versions.pdf"]), False))
        self.assertEqual(len(opened["pages"]), opened["pageCount"])
        self.assertEqual(opened["size"], os.stat(self.files["Versions.pdf"]).st_size)
        self.assertEqual({k: shown[k] for k in ["dialog", "action", "title", "filters", "selectMultiple",
                                                "currentName", "parent"]},
                         {"dialog": "chooser", "action": "open", "title": None, "filters": ["PDF"],
                          "selectMultiple": False, "currentName": None, "parent": harness.FIRST_WINDOW})
        self.assertNotIn("error", shown)
        # Opened as every open is: remembered.
        self.assertEqual(self.recent_names(), ["Versions.pdf"])
        type(self).versions = opened["doc"]

    def test_2_the_same_file_again_brings_its_tab_forward(self):
        since = len(self.app.events())
        answer, _ = self.answered("open_dialog", {"pick": [self.files["Versions.pdf"]]})
        self.assertEqual(answer["err"], {"kind": "already-open", "message": "the file is open already"})
        activated = self.app.wait_for_event("tab://activate", harness.FIRST_WINDOW, since=since)
        self.assertEqual(activated["payload"], self.versions)

    def test_3_a_cancelled_dialog_answers_null(self):
        answer, shown = self.answered("open_dialog", {"cancel": True})
        self.assertEqual(answer, {"ok": None})
        self.assertNotIn("error", shown)
        # A line the dialog cannot follow cancels it and says why.
        missing = self.path("gone.pdf")
        answer, shown = self.answered("open_dialog", {"pick": [missing]})
        self.assertEqual(answer, {"ok": None})
        self.assertEqual(shown["error"], f"no file at {missing}")


if __name__ == "__main__":
    harness.main()
