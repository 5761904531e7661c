#!/usr/bin/env python3
"""Files reaching windows from outside the front end: named at start, handed over by a
second launch, sent window by window, dropped from another application; and then
followed on disk: reloaded, found unreadable or gone."""

import json
import os
import shutil
import subprocess
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree

import harness
import x_screen


def qpdf_pages(path):
    return int(subprocess.run(["qpdf", "--show-npages", path], check=True, capture_output=True, text=True).stdout)


def append(path, text):
    with open(path, "ab") as f:
        f.write(text)


class FilesInAFolder(harness.FilesInAFolder):
    """The shared folder of files, with what the window was sent."""

    reader = False

    def opened(self, count):
        """The first `count` "open://document" payloads of this window."""
        self.assertEqual(self.driver.run_async(harness.LISTEN_FOR_OPENS), True)
        return self.driver.wait_for("return window.__opened.length >= arguments[0] ? window.__opened : null",
                                    count, timeout=60)

    def sent(self, event, target=harness.FIRST_WINDOW):
        return [e["payload"] for e in self.app.events() if e["event"] == event and e["target"] == target]


class StartedWithFilesTest(FilesInAFolder, harness.DocumentTestCase):
    """One program in the order of the test names: its own files, a second launch of
    one of them, and their changes on disk (duplicates not allowed, reloading on)."""

    config_files = {}
    copies = {"a.pdf": "Versions.pdf", "b.pdf": "README.pdf"}

    @classmethod
    def launch_arguments(cls):
        folder = cls.folder.name
        open(os.path.join(folder, "notes.txt"), "w").close()
        os.mkfifo(os.path.join(folder, "fifo.pdf"))
        os.mkdir(os.path.join(folder, "y.pdf"))
        return [os.path.join(folder, "a.pdf"), os.path.join(folder, "notes.txt"), f"{folder}/./a.pdf",
                f"file://elsewhere{folder}/b.pdf", f"file://localhost{folder}/b.pdf",
                os.path.join(folder, "fifo.pdf"), os.path.join(folder, "y.pdf"), "/" + "n" * 4094 + ".pdf"]

    def test_1_its_own_files_open_once_each_in_order(self):
        # Several files at once are asked about first; answered "each", they open.
        self.assertEqual(self.driver.run_async(harness.LISTEN_FOR_OPENS), True)
        asked = harness.wait_until(lambda: self.sent("open://several") or None, 60, "the several-files question")
        self.assertEqual(asked, [{"request": 1, "names": ["a.pdf", "b.pdf", "fifo.pdf", "y.pdf", "n" * 4094 + ".pdf"]}])
        self.assertEqual(self.sent("open://document"), [])
        answered = self.invoke("answer_several", {"request": 1, "answer": "each", "suggested": None})
        self.assertEqual(answered, {"ok": True})
        opened = self.opened(5)
        self.assertEqual([o["name"] for o in opened], ["a.pdf", "b.pdf", "fifo.pdf", "y.pdf", "n" * 4094 + ".pdf"])
        for failed in opened[2:]:
            self.assertEqual(failed["error"]["kind"], "io", failed)
        a = opened[0]["document"]
        self.assertEqual((a["pageCount"], a["size"]), (qpdf_pages(self.files["a.pdf"]),
                                                         os.stat(self.files["a.pdf"]).st_size))
        type(self).docs = {"a.pdf": a["doc"], "b.pdf": opened[1]["document"]["doc"]}

        def desktop_list():
            try:
                root = ElementTree.parse(os.path.join(self.env["XDG_DATA_HOME"], "recently-used.xbel")).getroot()
            except (FileNotFoundError, ElementTree.ParseError):
                return None
            hrefs = {urllib.parse.unquote(b.get("href")) for b in root.iter("bookmark")}
            return "file://" + self.files["a.pdf"] in hrefs or None
        harness.wait_until(desktop_list, 10, "a.pdf in recently-used.xbel")

    def test_2_a_second_launch_of_an_open_file_shows_its_tab(self):
        before = len(self.app.events())
        self.second_launch(self.path("a.pdf"))
        shown = self.app.wait_for_event("tab://activate", since=before)
        self.assertEqual((shown["target"], shown["payload"]), (harness.FIRST_WINDOW, self.docs["a.pdf"]))
        time.sleep(1)
        self.assertEqual([e for e in self.app.events()[before:] if e["event"] == "open://document"], [])

    def test_3_a_changed_file_reloads_under_a_new_id_each_time(self):
        for _ in range(2):
            before = len(self.app.events())
            append(self.files["a.pdf"], b"%x\n")
            reloaded = self.app.wait_for_event("document://reloaded", since=before)["payload"]
            self.assertEqual(reloaded["previous"], self.docs["a.pdf"])
            self.assertNotEqual(reloaded["document"]["doc"], self.docs["a.pdf"])
            self.assertEqual(reloaded["document"]["size"], os.stat(self.files["a.pdf"]).st_size)
            self.docs["a.pdf"] = reloaded["document"]["doc"]

    def test_4_an_unreadable_file_keeps_the_old_view(self):
        before = len(self.app.events())
        with open(self.files["b.pdf"], "r+b") as f:
            f.truncate(100)
        unreadable = self.app.wait_for_event("document://unreadable", since=before)
        self.assertEqual(unreadable["payload"], {"doc": self.docs["b.pdf"]})
        self.rgba(self.tile(self.docs["b.pdf"], 0, s=0.25, w=100, h=100, x=0, y=0, t=1))

    def test_5_a_deleted_file_is_missing(self):
        before = len(self.app.events())
        os.remove(self.files["a.pdf"])
        missing = self.app.wait_for_event("document://missing", since=before)
        self.assertEqual(missing["payload"], {"doc": self.docs["a.pdf"]})

    def test_6_without_reloading_a_change_sends_nothing(self):
        self.assertIn("ok", self.invoke("set_preferences", {"value": {"reloadOnChange": False}}))
        before = len(self.app.events())
        shutil.copy(harness.corpus_file("README.pdf"), self.files["b.pdf"])
        time.sleep(2)
        self.assertEqual([e["event"] for e in self.app.events()[before:] if e["event"].startswith("document://")], [])


class OneWindowEachTest(FilesInAFolder, harness.DocumentTestCase):
    config_files = {"preferences.json": '{"openIn": "windows", "allowDuplicates": true}'}
    copies = {"a.pdf": "Versions.pdf", "b.pdf": "README.pdf", "c.pdf": "Versions.pdf"}

    def test_three_files_open_one_per_window_and_a_change_follows_a_moved_tab(self):
        self.assertEqual(self.driver.run_async(harness.LISTEN_FOR_OPENS), True)
        self.second_launch(*[self.files[name] for name in ["a.pdf", "b.pdf", "c.pdf"]])
        for label in ["doc-1", "doc-2"]:
            self.app.switch_to_window(label)
            self.assertEqual(self.driver.run_async(harness.LISTEN_FOR_OPENS), True)
        opened = {}
        for label, name in [("main", "a.pdf"), ("doc-1", "b.pdf"), ("doc-2", "c.pdf")]:
            found = harness.wait_until(lambda: self.sent("open://document", label), 60, f"the document of {label}")
            self.assertEqual([o["name"] for o in found], [name])
            opened[label] = found[0]["document"]["doc"]

        # doc-2's document moves to main; its next change reaches main only.
        moved = self.invoke("move_tab", {"doc": opened["doc-2"], "to": ["window", "main"], "view": None})
        self.assertIn("ok", moved, moved)
        before = len(self.app.events())
        append(self.files["c.pdf"], b"%x\n")
        reloaded = self.app.wait_for_event("document://reloaded", since=before)
        self.assertEqual((reloaded["target"], reloaded["payload"]["previous"]), ("main", opened["doc-2"]))
        time.sleep(1)
        self.assertEqual([e["target"] for e in self.app.events()[before:] if e["event"].startswith("document://")],
                         ["main"])


class DropTest(x_screen.OnScreen, FilesInAFolder, harness.DocumentTestCase):
    copies = {"Report.PDF": "README.pdf"}

    def test_a_drop_opens_its_pdfs_and_names_what_it_refused(self):
        self.assertEqual(self.driver.run_async(harness.LISTEN_FOR_OPENS), True)
        open(self.path("notes.txt"), "w").close()
        os.mkdir(self.path("folder"))
        dragged = [self.files["Report.PDF"], self.path("notes.txt"), self.path("folder")]
        _, opened = self.drag_files(dragged, self.main_geometry(), dropped=lambda: self.opened(1))
        self.assertEqual(opened[0]["name"], "Report.PDF", opened)
        self.assertEqual([(e["event"], e["payload"]) for e in self.app.events() if e["event"].startswith("open://")],
                         [("open://drag-enter", {"pdfs": 1, "others": 2}), ("open://drag-leave", None),
                          ("open://refused", ["notes.txt", "folder"]), ("open://document", opened[0])])


if __name__ == "__main__":
    harness.main()
