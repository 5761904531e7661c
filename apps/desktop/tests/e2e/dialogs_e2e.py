#!/usr/bin/env python3
"""The commands that show the system's open dialogs, answered through the automation
build's dialog script (GTK's own choosers run; only the person is replaced): opening a
file, a recent file, sources and attachments; reloading a document; and the desktop's
motion setting."""

import os
import subprocess

import harness


def qpdf_pages(path):
    return int(subprocess.run(["qpdf", "--show-npages", path], check=True, capture_output=True, text=True).stdout)


class DialogCase(harness.FilesInAFolder, harness.AppTestCase):
    """Documents in a temporary folder made before the program starts; duplicates not
    allowed, and no reload on change, so that only the tests reload."""

    needs_documents = True
    config_files = {"preferences.json": '{"reloadOnChange": false}'}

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

    def test_4_a_recent_file_opens_without_a_dialog_and_one_gone_fails(self):
        opened = {}
        for name in ["README.pdf", "gnuplot.pdf"]:
            answer, _ = self.answered("open_dialog", {"pick": [self.files[name]]})
            opened[name] = self.ok(answer)["doc"]
            self.assertEqual(self.invoke("close_document", {"doc": opened[name]}), {"ok": None})
        entries = {entry["name"]: entry for entry in self.ok(self.invoke("recent_list"))}
        seen = len(self.dialogs.seen())

        again = self.ok(self.invoke("recent_open", {"id": entries["gnuplot.pdf"]["id"]}))
        self.assertEqual((again["name"], again["pageCount"]), ("gnuplot.pdf", qpdf_pages(self.files["gnuplot.pdf"])))
        self.assertNotEqual(again["doc"], opened["gnuplot.pdf"])

        os.remove(self.files["README.pdf"])
        answer = self.invoke("recent_open", {"id": entries["README.pdf"]["id"]})
        not_found = "the file could not be opened: " + os.strerror(2) + " (os error 2)"
        self.assertEqual(answer["err"], {"kind": "io", "message": not_found})
        self.assertEqual(self.invoke("recent_open", {"id": "0000000000000000"})["err"],
                         {"kind": "io", "message": not_found})
        # No dialog was shown, and the entry stays, listed as missing.
        self.assertEqual(len(self.dialogs.seen()), seen)
        entries = {entry["name"]: entry for entry in self.ok(self.invoke("recent_list"))}
        self.assertTrue(entries["README.pdf"]["missing"])

    def test_5_reload_reopens_the_document_from_its_file(self):
        with open(self.files["Versions.pdf"], "ab") as f:
            f.write(b"%x\n")
        since = len(self.app.events())
        self.assertEqual(self.invoke("reload_document", {"doc": self.versions}), {"ok": None})
        reloaded = self.app.wait_for_event("document://reloaded", harness.FIRST_WINDOW, since=since)["payload"]
        self.assertEqual(reloaded["previous"], self.versions)
        self.assertEqual(reloaded["document"]["size"], os.stat(self.files["Versions.pdf"]).st_size)
        type(self).versions = reloaded["document"]["doc"]
        # Another window's document is not this window's to reload.
        self.assertEqual(self.invoke("new_window"), {"ok": "doc-1"})
        self.app.switch_to_window("doc-1")
        try:
            self.driver.wait_for(harness.MOUNTED)
            self.assertEqual(self.invoke("reload_document", {"doc": self.versions})["err"]["kind"],
                             "unknown-document")
        finally:
            self.app.switch_to_window(harness.FIRST_WINDOW)


class SourcesAndAttachmentsTest(DialogCase):
    """Files picked as sources of pages or as attachments: none becomes a tab, a recent
    entry or a watched file."""

    copies = {"a-README.pdf": "README.pdf", "Versions.pdf": "Versions.pdf"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        folder = cls.folder.name
        cls.files["b-locked.pdf"] = os.path.join(folder, "b-locked.pdf")
        subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--", cls.files["a-README.pdf"],
                        cls.files["b-locked.pdf"]], check=True)
        cls.files["c-notes.pdf"] = os.path.join(folder, "c-notes.pdf")
        with open(cls.files["c-notes.pdf"], "w") as f:
            f.write("only some text\n")
        os.mkdir(os.path.join(folder, "attachments"))
        for name, size in [("fits.bin", 67_107_840), ("over.bin", 67_107_841)]:
            cls.files[name] = os.path.join(folder, "attachments", name)
            subprocess.run(["truncate", "-s", str(size), cls.files[name]], check=True)

    def test_pick_sources_opens_each_in_the_dialogs_order(self):
        picked = [self.files[n] for n in ["a-README.pdf", "b-locked.pdf", "c-notes.pdf"]]
        answer, shown = self.answered("pick_sources", {"pick": picked})
        self.assertEqual((shown["action"], shown["filters"], shown["selectMultiple"], shown["parent"]),
                         ("open", ["PDF"], True, harness.FIRST_WINDOW))
        sources = self.ok(answer)
        self.assertEqual([s["name"] for s in sources], ["a-README.pdf", "b-locked.pdf", "c-notes.pdf"])
        first, locked, text = sources
        self.assertIsNone(first["error"])
        self.assertEqual(first["opened"]["pageCount"], qpdf_pages(self.files["a-README.pdf"]))
        self.assertIsNone(locked["error"])
        self.assertEqual((locked["opened"]["needsPassword"], locked["opened"]["pages"]), (True, []))
        self.assertIsNone(text["opened"])
        self.assertNotIn(text["error"]["kind"], ["io", "internal"])
        self.assertEqual(self.recent_names(), [])
        # The sources are documents of the window: they answer its queries.
        self.assertIn("ok", self.invoke("outline", {"doc": first["opened"]["doc"]}))

        self.assertEqual(self.answered("pick_sources", {"cancel": True})[0], {"ok": []})

    def test_pick_source_opens_one_and_a_cancel_answers_null(self):
        answer, shown = self.answered("pick_source", {"pick": [self.files["Versions.pdf"]]})
        self.assertEqual((shown["selectMultiple"], shown["filters"]), (False, ["PDF"]))
        self.assertEqual(self.ok(answer)["pageCount"], qpdf_pages(self.files["Versions.pdf"]))
        # The same file again: a source may be open more than once.
        again = self.ok(self.answered("pick_source", {"pick": [self.files["Versions.pdf"]]})[0])
        self.assertNotEqual(again["doc"], self.ok(answer)["doc"])
        self.assertEqual(self.answered("pick_source", {"cancel": True})[0], {"ok": None})
        self.assertEqual(self.recent_names(), [])

    def test_pick_attachments_reads_what_fits_the_limit(self):
        doc = self.ok(self.answered("pick_source", {"pick": [self.files["Versions.pdf"]]})[0])["doc"]
        picked = [self.files["fits.bin"], self.files["over.bin"]]
        answer, shown = self.answered("pick_attachments", {"pick": picked}, {"doc": doc})
        self.assertEqual((shown["filters"], shown["selectMultiple"]), ([], True))
        fits, over = self.ok(answer)
        for record, path in [(fits, picked[0]), (over, picked[1])]:
            stat = os.stat(path)
            self.assertEqual(record["name"], os.path.basename(path))
            self.assertEqual(record["size"], stat.st_size)
            self.assertEqual(record["modifiedMs"], stat.st_mtime_ns // 1_000_000)
            self.assertEqual(record["limit"], 67_107_840)
        self.assertEqual(fits["tooLarge"], False)
        self.assertTrue(fits["blob"])
        self.assertEqual(over["tooLarge"], True)
        self.assertNotIn("blob", over)

        # A document that is not the window's is refused before any dialog.
        seen = len(self.dialogs.seen())
        self.assertEqual(self.invoke("pick_attachments", {"doc": 9999})["err"]["kind"], "unknown-document")
        self.assertEqual(len(self.dialogs.seen()), seen)
        self.assertEqual(self.answered("pick_attachments", {"cancel": True}, {"doc": doc})[0], {"ok": []})


class SystemMotionTest(harness.AppTestCase):
    """The desktop's animation setting, read through gsettings from the test's own
    settings file."""

    app_env = {"GSETTINGS_BACKEND": "keyfile"}

    def gsettings(self, value):
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "enable-animations", value],
                       env=self.env, check=True)

    def test_the_setting_answers_whether_motion_is_reduced(self):
        self.gsettings("false")
        self.assertEqual(self.invoke("system_motion"), {"ok": True})
        self.gsettings("true")
        self.assertEqual(self.invoke("system_motion"), {"ok": False})


if __name__ == "__main__":
    harness.main()
