#!/usr/bin/env python3
"""Saves, attachments, picked sources and the engine's later answers through the real
program and engine, the dialogs answered through the automation build's dialog
script, each result read back by the PDF tools; and a check for updates refused
under a policy that turns them off."""

import filecmp
import json
import os
import subprocess
import tempfile
import time

import harness


def run(*argv):
    return subprocess.run(argv, check=True, capture_output=True).stdout


def qpdf_checks(path):
    return subprocess.run(["qpdf", "--check", path], capture_output=True).returncode == 0


def pdfinfo_pages(path):
    for line in run("pdfinfo", path).decode(errors="replace").splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    raise AssertionError(f"pdfinfo gave no page count for {path}")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def view_log(mode):
    return json.dumps({"v": 1, "ops": [{"op": "setInitialView", "args": {"pageMode": mode}}]})


class DocumentCommandsTest(harness.FilesInAFolder, harness.AppTestCase):
    """One program in the order of the test names."""

    needs_documents = True
    copies = {"Versions.pdf": "Versions.pdf", "asymptote.pdf": "asymptote.pdf",
              "doc-reference.pdf": "doc-reference.pdf"}
    # The documents are the desktop's alone: a reader would close the reloads it never showed.
    reader = False
    config_files = {"preferences.json": '{"reloadOnChange": false}'}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        folder = cls.folder.name
        notes = os.path.join(folder, "notes.bin")
        with open(notes, "wb") as f:
            f.write(os.urandom(300_000))
        cls.files["attached.pdf"] = os.path.join(folder, "attached.pdf")
        run("qpdf", cls.files["Versions.pdf"], "--add-attachment", notes, "--", cls.files["attached.pdf"])
        cls.files["damaged.pdf"] = os.path.join(folder, "damaged.pdf")
        with open(cls.files["Versions.pdf"], "rb") as source, open(cls.files["damaged.pdf"], "wb") as f:
            f.write(source.read(300))
        cls.files["old.txt"] = os.path.join(folder, "old.txt")
        with open(cls.files["old.txt"], "w") as f:
            f.write("written long ago\n")
        run("touch", "-d", "1969-07-20 20:17:00 UTC", cls.files["old.txt"])

    def ok(self, answer):
        self.assertIn("ok", answer, answer)
        return answer["ok"]

    def answered(self, name, answer, args=None):
        """The command's answer with the next dialog answered so, and what it showed."""
        seen = len(self.dialogs.seen())
        self.dialogs.add(answer)
        result = self.invoke(name, args)
        shown = [s for s in self.dialogs.seen()[seen:] if s["dialog"] == "chooser"]
        self.assertEqual(len(shown), 1, shown)
        self.assertNotIn("error", shown[0])
        return result, shown[0]

    def opened(self, name):
        return self.ok(self.answered("open_dialog", {"pick": [self.files[name]]})[0])["doc"]

    def listing(self):
        return sorted(os.listdir(self.folder.name))

    def test_1_a_rewrite_passes_the_check_and_keeps_every_page(self):
        type(self).docs = {}
        for name in ["asymptote.pdf", "doc-reference.pdf"]:
            pages = pdfinfo_pages(self.files[name])
            doc = self.opened(name)
            self.docs[name] = doc
            self.ok(self.invoke("edit_document", {"doc": doc, "request": {"kind": "apply", "log": view_log("outlines")}}))
            saved = self.ok(self.invoke("save_document", {"doc": doc, "options": {"rewrite": True}}))
            self.assertEqual((saved["name"], saved["mode"]), (name, "fullRewrite"))
            self.assertTrue(qpdf_checks(self.files[name]), name)
            self.assertEqual(pdfinfo_pages(self.files[name]), pages, name)

    def test_2_a_file_changed_by_another_program_is_saved_over_only_when_asked(self):
        doc = self.opened("Versions.pdf")
        type(self).versions = doc
        self.ok(self.invoke("edit_document", {"doc": doc, "request": {"kind": "apply", "log": view_log("thumbnails")}}))
        # Another program puts a new file in its place.
        replacement = self.path("replacement.tmp")
        with open(harness.corpus_file("Versions.pdf"), "rb") as source, open(replacement, "wb") as f:
            f.write(source.read())
        os.rename(replacement, self.files["Versions.pdf"])
        answer = self.invoke("save_document", {"doc": doc, "options": {}})
        changed = {"err": {"kind": "file-changed", "message": "the file changed on disk since it opened"}}
        self.assertEqual(answer, changed)
        saved = self.ok(self.invoke("save_document", {"doc": doc, "options": {}, "overwrite": True}))
        self.assertEqual(saved["mode"], "fullRewrite")
        self.assertTrue(qpdf_checks(self.files["Versions.pdf"]))
        # A byte added to the very file the engine reads: refused with or without overwrite.
        self.ok(self.invoke("edit_document", {"doc": doc, "request": {"kind": "apply", "log": view_log("outlines")}}))
        with open(self.files["Versions.pdf"], "ab") as f:
            f.write(b"x")
        after = read(self.files["Versions.pdf"])
        self.assertEqual(self.invoke("save_document", {"doc": doc, "options": {}}), changed)
        answer = self.invoke("save_document", {"doc": doc, "options": {}, "overwrite": True})
        self.assertEqual(answer["err"]["kind"], "base-changed", answer)
        self.assertEqual(read(self.files["Versions.pdf"]), after)
        # The document goes on from a copy of the file as it is now.
        since = len(self.app.events())
        self.assertEqual(self.invoke("reload_document", {"doc": doc}), {"ok": None})
        reloaded = self.app.wait_for_event("document://reloaded", harness.FIRST_WINDOW, since=since)["payload"]
        self.assertEqual(reloaded["previous"], doc)
        type(self).versions = reloaded["document"]["doc"]

    def test_3_copies_and_cancelled_dialogs(self):
        doc = self.versions
        copy = self.path("copy.pdf")
        self.assertEqual(self.answered("save_copy", {"save": copy}, {"doc": doc})[0], {"ok": "copy.pdf"})
        self.assertTrue(filecmp.cmp(copy, self.files["Versions.pdf"], shallow=False))
        original = read(self.files["Versions.pdf"])
        copy_with = self.path("with.pdf")
        args = {"doc": doc, "log": view_log("attachments"), "options": {}}
        self.assertEqual(self.answered("save_copy_with", {"save": copy_with}, args)[0], {"ok": "with.pdf"})
        self.assertTrue(qpdf_checks(copy_with))
        self.assertEqual(read(self.files["Versions.pdf"]), original)
        listed = self.listing()
        for name, args in [("save_document_as", {"doc": doc, "options": {}}), ("save_copy", {"doc": doc}),
                           ("save_copy_with", {"doc": doc, "log": view_log("outlines"), "options": {}})]:
            self.assertEqual(self.answered(name, {"cancel": True}, args)[0], {"ok": None}, name)
        self.assertEqual(self.listing(), listed)
        self.assertEqual(read(self.files["Versions.pdf"]), original)

    def test_4_an_attachment_is_saved_as_qpdf_shows_it(self):
        doc = self.opened("attached.pdf")
        attachments = json.loads(self.ok(self.invoke("attachments", {"doc": doc})))
        self.assertEqual(len(attachments), 1, attachments)
        target = self.path("saved-notes.bin")
        answer, shown = self.answered("save_attachment", {"save": target},
                                      {"doc": doc, "id": attachments[0]["id"], "suggested": "notes.bin"})
        self.assertEqual(answer, {"ok": "saved-notes.bin"})
        self.assertEqual((shown["action"], shown["filters"], shown["currentName"], shown["parent"]),
                         ("save", [], "notes.bin", harness.FIRST_WINDOW))
        self.assertEqual(read(target), run("qpdf", "--show-attachment=notes.bin", self.files["attached.pdf"]))
        # Onto the document's own file: refused, the file as it was.
        before = read(self.files["attached.pdf"])
        answer = self.answered("save_attachment", {"save": self.files["attached.pdf"], "replace": True},
                               {"doc": doc, "id": attachments[0]["id"], "suggested": "notes.bin"})[0]
        self.assertEqual(answer, {"err": {"kind": "already-open", "message": "the file is open already"}})
        self.assertEqual(read(self.files["attached.pdf"]), before)

    def test_5_a_file_from_before_1970_has_no_time_and_a_fifo_or_device_is_refused_at_once(self):
        doc = self.versions
        record = self.ok(self.answered("pick_attachments", {"pick": [self.files["old.txt"]]}, {"doc": doc})[0])[0]
        self.assertEqual((record["name"], record["size"], record["tooLarge"]), ("old.txt", 17, False))
        self.assertNotIn("modifiedMs", record)
        self.assertTrue(record["blob"])
        fifo = self.path("pipe.pdf")
        os.mkfifo(fifo)
        for path in [fifo, "/dev/zero"]:
            started = time.monotonic()
            answer = self.answered("pick_attachments", {"pick": [path]}, {"doc": doc})[0]
            self.assertEqual(answer["err"]["kind"], "io", answer)
            self.assertLess(time.monotonic() - started, 10)
        os.remove(fifo)

    def test_6_a_good_and_a_damaged_source_give_two_records(self):
        picked = [self.files["asymptote.pdf"], self.files["damaged.pdf"]]
        good, damaged = self.ok(self.answered("pick_sources", {"pick": picked})[0])
        self.assertEqual((good["name"], good["error"]), ("asymptote.pdf", None))
        self.assertEqual(good["opened"]["pageCount"], pdfinfo_pages(self.files["asymptote.pdf"]))
        self.assertEqual((damaged["name"], damaged["opened"]), ("damaged.pdf", None))
        self.assertEqual(set(damaged["error"]), {"kind", "message"})

    def test_7_the_later_answers_agree_with_the_tools(self):
        for name in ["Versions.pdf", "asymptote.pdf", "doc-reference.pdf"]:
            doc = self.docs.get(name, self.versions)
            self.assertEqual(self.invoke("would_violate", {"doc": doc, "log": view_log("outlines")}), {"ok": "[]"})
            properties = json.loads(self.ok(self.invoke("document_properties", {"doc": doc})))
            self.assertEqual(properties["properties"]["pageCount"], pdfinfo_pages(self.files[name]), name)
        original = harness.corpus_file("Versions.pdf")
        doc = self.opened_source(original)
        xmp = json.loads(self.ok(self.invoke("xmp_packet", {"doc": doc})))
        root = run("qpdf", "--show-object=trailer", original).decode().split("/Root ")[1].split()[0]
        metadata = run("qpdf", f"--show-object={root}", original).decode().split("/Metadata ")[1].split()[0]
        stream = run("qpdf", f"--show-object={metadata}", "--filtered-stream-data", original)
        self.assertEqual(xmp["xml"].encode(), stream)

    def opened_source(self, path):
        return self.ok(self.answered("pick_source", {"pick": [path]})[0])["doc"]


class ManagedUpdatesTest(harness.AppTestCase):
    """A policy file that turns updates off: a check asked for now is refused and the
    windows hear no update status."""

    @classmethod
    def setUpClass(cls):
        cls.policy = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
        json.dump({"DisableUpdates": True}, cls.policy)
        cls.policy.close()
        cls.app_env = {"OSMIRA_TEST_POLICY_FILE": cls.policy.name}
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            os.remove(cls.policy.name)

    def test_a_check_now_is_updates_managed(self):
        since = len(self.app.events())
        self.assertEqual(self.invoke("update_check_now"),
                         {"err": {"kind": "updates-managed", "message": "updates are managed for this install"}})
        time.sleep(2)
        self.assertNotIn("update://status", [e["event"] for e in self.app.events()[since:]])


if __name__ == "__main__":
    harness.main()
