#!/usr/bin/env python3
"""The save commands in the real program with the real engine, the save dialog
answered through the automation build's dialog script: saving under a new name and
onto the document's own file, copies of the file on disk, and a copy with edits."""

import filecmp
import json
import os
import subprocess

import harness

def view_log(mode):
    return json.dumps({"v": 1, "ops": [{"op": "setInitialView", "args": {"pageMode": mode}}]})


def qpdf_checks(path):
    return subprocess.run(["qpdf", "--check", path], capture_output=True).returncode == 0


class SavingTest(harness.FilesInAFolder, harness.AppTestCase):
    """One program in the order of the test names."""

    needs_documents = True
    copies = {"Versions.pdf": "Versions.pdf", "README.pdf": "README.pdf"}
    # The documents are the desktop's alone: a reader would close the reloads it never showed.
    reader = False

    def ok(self, answer):
        self.assertIn("ok", answer, answer)
        return answer["ok"]

    def saved(self, name, answer, args):
        """The command's answer with the next save dialog answered so."""
        seen = len(self.dialogs.seen())
        self.dialogs.add(answer)
        result = self.invoke(name, args)
        # A chooser, and its question when the file is there already.
        shown = [s for s in self.dialogs.seen()[seen:] if s["dialog"] == "chooser"]
        self.assertEqual([(s["action"], s["parent"]) for s in shown], [("save", harness.FIRST_WINDOW)], shown)
        return result

    def edit(self, mode):
        request = {"kind": "apply", "log": view_log(mode)}
        self.ok(self.invoke("edit_document", {"doc": type(self).doc, "request": request}))

    def test_1_saved_as_a_new_name_the_document_follows_it(self):
        self.dialogs.add({"pick": [self.files["Versions.pdf"]]})
        type(self).doc = self.ok(self.invoke("open_dialog"))["doc"]
        self.edit("attachments")
        target = self.path("renamed.pdf")
        saved = self.ok(self.saved("save_document_as", {"save": target}, {"doc": self.doc, "options": {}}))
        self.assertEqual(saved["name"], "renamed.pdf")
        self.assertTrue(qpdf_checks(target))
        self.assertTrue(filecmp.cmp(self.files["Versions.pdf"], harness.corpus_file("Versions.pdf"), shallow=False))
        # The new file is the one watched now.
        since = len(self.app.events())
        with open(target, "ab") as f:
            f.write(b"%x\n")
        reloaded = self.app.wait_for_event("document://reloaded", harness.FIRST_WINDOW, since=since)["payload"]
        self.assertEqual(reloaded["previous"], self.doc)
        type(self).doc = reloaded["document"]["doc"]

    def test_2_onto_its_own_file_written_with_a_dot_it_saves_in_place(self):
        self.edit("thumbnails")
        target = self.path("renamed.pdf")
        inode = os.stat(target).st_ino
        names = sorted(os.listdir(self.folder.name))
        answer = {"save": os.path.join(self.folder.name, ".", "renamed.pdf"), "replace": True}
        saved = self.ok(self.saved("save_document_as", answer, {"doc": self.doc, "options": {}}))
        self.assertEqual(saved["name"], "renamed.pdf")
        self.assertEqual(sorted(os.listdir(self.folder.name)), names)
        self.assertEqual(os.stat(target).st_ino, inode)
        self.assertTrue(qpdf_checks(target))

    def test_3_a_copy_is_the_file_on_disk(self):
        copy = self.path("copy.pdf")
        self.assertEqual(self.saved("save_copy", {"save": copy}, {"doc": self.doc}), {"ok": "copy.pdf"})
        self.assertTrue(filecmp.cmp(copy, self.path("renamed.pdf"), shallow=False))

    def test_4_a_copy_onto_a_file_open_in_another_window_is_refused(self):
        self.assertEqual(self.invoke("new_window"), {"ok": "doc-1"})
        self.app.switch_to_window("doc-1")
        try:
            self.driver.wait_for(harness.MOUNTED)
            self.dialogs.add({"pick": [self.files["README.pdf"]]})
            self.ok(self.invoke("open_dialog"))
        finally:
            self.app.switch_to_window(harness.FIRST_WINDOW)
        theirs = self.files["README.pdf"]
        inode = os.stat(theirs).st_ino
        answer = self.saved("save_copy", {"save": theirs, "replace": True}, {"doc": self.doc})
        self.assertEqual(answer["err"], {"kind": "already-open", "message": "the file is open already"})
        self.assertTrue(filecmp.cmp(theirs, harness.corpus_file("README.pdf"), shallow=False))
        self.assertEqual(os.stat(theirs).st_ino, inode)

    def test_5_a_copy_with_edits_passes_the_check_and_leaves_the_document(self):
        before = open(self.path("renamed.pdf"), "rb").read()
        copy = self.path("with.pdf")
        args = {"doc": self.doc, "log": view_log("outlines"), "options": {}}
        self.assertEqual(self.saved("save_copy_with", {"save": copy}, args), {"ok": "with.pdf"})
        self.assertTrue(qpdf_checks(copy))
        self.assertEqual(open(self.path("renamed.pdf"), "rb").read(), before)
        # A log that changes nothing is the engine's refusal; nothing is written.
        empty = self.path("empty.pdf")
        args["log"] = json.dumps({"v": 1, "ops": []})
        answer = self.saved("save_copy_with", {"save": empty}, args)
        self.assertEqual(answer["err"]["kind"], "save-refused", answer)
        self.assertFalse(os.path.exists(empty))


if __name__ == "__main__":
    harness.main()
