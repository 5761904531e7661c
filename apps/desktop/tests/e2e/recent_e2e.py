#!/usr/bin/env python3
"""Recently opened files: what the program remembers of each open (recent.json and the
`recent_list` answer), the desktop's shared list (recently-used.xbel under the test's
data folder), and how entries leave both."""

import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree

import harness


def qpdf_pages(path):
    return int(subprocess.run(["qpdf", "--show-npages", path], check=True, capture_output=True, text=True).stdout)


def fingerprint(path):
    with open(path, "rb") as f:
        head = f.read(65536)
    end = head.find(b"%%EOF")
    head = head if end < 0 else head[:end + 5]
    return "fp1:" + hashlib.sha256(b"osmirapdf.fp/1\0" + head).hexdigest()


class RecentFilesTest(harness.DocumentTestCase):
    """One program through the whole story, in the order of the test names."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = tempfile.TemporaryDirectory(prefix="osmira-recent-")
        cls.files = {}
        for name in ["Versions.pdf", "README.pdf", "gnuplot.pdf"]:
            cls.files[name] = shutil.copy(harness.corpus_file(name), os.path.join(cls.folder.name, name))
        linearized = os.path.join(cls.folder.name, "linearized.pdf")
        subprocess.run(["qpdf", "--linearize", cls.files["Versions.pdf"], linearized], check=True)
        cls.files["linearized.pdf"] = linearized
        appended = os.path.join(cls.folder.name, "appended.pdf")
        shutil.copy(cls.files["README.pdf"], appended)
        with open(appended, "ab") as f:
            f.write(b"\n% bytes after the last revision\n")
        cls.files["appended.pdf"] = appended

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.folder.cleanup()

    def recent_json(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], harness.APP_ID, "recent.json")

    def desktop_list(self):
        """The paths in the desktop's recently-used list (bytes)."""
        try:
            root = ElementTree.parse(os.path.join(self.env["XDG_DATA_HOME"], "recently-used.xbel")).getroot()
        except (FileNotFoundError, ElementTree.ParseError):
            return set()
        return {urllib.parse.unquote_to_bytes(b.get("href")[len("file://"):]) for b in root.iter("bookmark")}

    def wait_for_desktop_list(self, probe, what):
        return harness.wait_until(lambda: probe(self.desktop_list()) or None, 5, what)

    def recent_list(self):
        answer = self.invoke("recent_list")
        self.assertIn("ok", answer, answer)
        return answer["ok"]

    def test_1_each_open_is_remembered_newest_first_in_both_lists(self):
        order = ["Versions.pdf", "README.pdf", "gnuplot.pdf", "linearized.pdf", "appended.pdf"]
        for name in order:
            self.opened_by_second_launch(self.files[name])
        listed = self.recent_list()
        self.assertEqual([entry["name"] for entry in listed], order[::-1])
        for entry in listed:
            path = self.files[entry["name"]]
            # The key order is the unit tests' to check: WebDriver hands objects back in its own.
            self.assertEqual(sorted(entry), sorted(["id", "name", "size", "lastOpened", "pages", "fingerprint",
                                                    "hasHandle", "missing"]))
            self.assertEqual(entry["size"], os.stat(path).st_size)
            self.assertEqual(entry["pages"], qpdf_pages(path))
            self.assertEqual(entry["fingerprint"], fingerprint(path))
            self.assertEqual((entry["hasHandle"], entry["missing"]), (True, False))
        times = [entry["lastOpened"] for entry in listed]
        self.assertEqual(times, sorted(times, reverse=True))
        self.assertEqual(listed[0]["fingerprint"], fingerprint(self.files["README.pdf"]))

        with open(self.recent_json(), encoding="utf-8") as f:
            text = f.read()
        stored = json.loads(text)
        self.assertEqual(text, json.dumps(stored, indent=2, ensure_ascii=False))
        self.assertEqual(stored["version"], 1)
        self.assertEqual([e["path"] for e in stored["entries"]], [os.path.realpath(self.files[n]) for n in order[::-1]])
        self.assertEqual([e["id"] for e in stored["entries"]], [e["id"] for e in listed])

        wanted = {os.fsencode(os.path.realpath(path)) for path in self.files.values()}
        self.wait_for_desktop_list(lambda paths: wanted <= paths, "the desktop's list to name every file")

    def test_2_remove_takes_one_entry_off_both_lists_and_clear_all(self):
        listed = self.recent_list()
        gone = listed[1]
        gone_path = os.fsencode(os.path.realpath(self.files[gone["name"]]))
        self.assertEqual(self.invoke("recent_remove", {"id": gone["id"]}), {"ok": None})
        self.assertEqual([e["id"] for e in self.recent_list()], [e["id"] for e in listed if e is not gone])
        self.wait_for_desktop_list(lambda paths: gone_path not in paths and len(paths) == len(listed) - 1,
                                   "the removed file to leave the desktop's list")

        written = os.stat(self.recent_json()).st_mtime_ns
        self.assertEqual(self.invoke("recent_remove", {"id": "0000000000000000"}), {"ok": None})
        self.assertEqual(os.stat(self.recent_json()).st_mtime_ns, written)
        self.assertEqual(len(self.recent_list()), len(listed) - 1)

        self.assertEqual(self.invoke("recent_clear"), {"ok": None})
        self.assertEqual(self.recent_list(), [])
        self.wait_for_desktop_list(lambda paths: not paths, "the desktop's list to empty")
        with open(self.recent_json(), encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"version": 1, "entries": []})

    def test_3_turning_remember_recent_off_empties_both_lists_and_records_nothing(self):
        self.opened_by_second_launch(self.files["gnuplot.pdf"])
        self.assertEqual([e["name"] for e in self.recent_list()], ["gnuplot.pdf"])
        self.wait_for_desktop_list(lambda paths: len(paths) == 1, "the desktop's list to name the file")

        preferences = self.invoke("preferences")["ok"]
        preferences["rememberRecent"] = False
        self.assertEqual(self.invoke("set_preferences", {"value": preferences}), {"ok": None})
        self.assertEqual(self.recent_list(), [])
        self.wait_for_desktop_list(lambda paths: not paths, "the desktop's list to empty")

        self.opened_by_second_launch(self.files["Versions.pdf"])
        self.assertEqual(self.recent_list(), [])
        time.sleep(1)
        self.assertEqual(self.desktop_list(), set())
        with open(self.recent_json(), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["entries"], [])


if __name__ == "__main__":
    harness.main()
