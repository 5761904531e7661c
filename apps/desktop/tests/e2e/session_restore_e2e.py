#!/usr/bin/env python3
"""The last session brought back at the start, on copies of corpus files named by a
session.json the test writes: the windows and their placeholder tabs, the file written
back byte for byte, the offer after a killed run, and a missing file located in the
open dialog."""

import json
import os
import shutil
import signal
import subprocess
import unittest

import harness
import x_screen
from program_case import ProgramTestCase, config_folder


def stamp(path):
    status = os.stat(path)
    return {"len": status.st_size, "mtime": status.st_mtime_ns // 1_000_000}


def tab(path, view=None, stamp_of=None, **extra):
    """A tab as the program writes it: keys in its order, the view's keys sorted."""
    return {"path": path, "stamp": stamp(stamp_of or path), **extra, "view": view}


def session_text(windows, focused=None):
    record = {"v": 1, "windows": windows}
    if focused is not None:
        record["focused"] = focused
    return json.dumps(record, indent=2, ensure_ascii=False)


class SeededSession:
    """Between the copies and the start: the session.json `session(files)` gives."""

    @classmethod
    def setUpClass(cls):
        cls.seeded = cls.session({name: os.path.realpath(path) for name, path in cls.files.items()})
        cls.config_files = {"session.json": cls.seeded}
        super().setUpClass()


class SessionCase(harness.FilesInAFolder, SeededSession, ProgramTestCase):
    """Copies of corpus files, named by a session.json made before the program starts."""

    needs_documents = True
    reader = False
    documents = ["Versions.pdf", "README.pdf", "gnuplot.pdf"]
    copies = {name: name for name in documents}

    @classmethod
    def session(cls, files):
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        if not harness.Options.documents_checked():
            raise unittest.SkipTest("needs the engine, PDFium and the corpus")
        super().setUpClass()

    def session_file(self):
        return os.path.join(config_folder(self.env), "session.json")

    def session_bytes(self):
        with open(self.session_file(), encoding="utf-8") as f:
            return f.read()

    def mark(self):
        return os.path.join(config_folder(self.env), "running")

    def ok(self, answer):
        self.assertIn("ok", answer, answer)
        return answer["ok"]

    def failed_kind(self, answer):
        self.assertIn("err", answer, answer)
        return answer["err"]["kind"]

    def quit_and_wait(self):
        pid = self.program_pid()
        self.quit_from("main")
        self.wait_for_exit(pid)

    def kill(self):
        pid = self.program_pid()
        os.kill(pid, signal.SIGKILL)
        self.wait_for_exit(pid)

    def focus_the_window(self):
        """Gives the one window the keyboard focus."""
        ids = x_screen.window_ids(self.env, "Osmira PDF")
        self.assertEqual(len(ids), 1)
        x_screen.x_tool(self.env, "xdotool", "windowfocus", "--sync", ids[0])


class RestoredWindowsTest(SessionCase):
    @classmethod
    def session(cls, files):
        versions, readme = files["Versions.pdf"], files["README.pdf"]
        folder = os.path.join(os.path.dirname(versions), "now-a-folder.pdf")
        shutil.copyfile(versions, folder)
        entry = tab(folder)
        os.remove(folder)
        os.mkdir(folder)
        return session_text([
            {"label": "doc-3", "tabs": [tab(versions, {"page": 2}), entry], "active": 5},
            {"label": "Main", "tabs": [tab(readme)], "active": 0},
            {"label": "doc-", "tabs": [tab(readme)], "active": 0},
            {"label": "doc-1a", "tabs": [tab(readme)], "active": 0},
            {"label": "main", "tabs": [tab(readme, {"page": 1})], "active": 0},
            {"label": "main", "tabs": [tab(versions)], "active": 0},
        ])

    def test_the_taken_windows_come_back_with_their_tabs_as_placeholders(self):
        self.assertEqual(sorted(self.app.windows()), ["doc-3", "main"])
        self.assertEqual(len(x_screen.window_ids(self.env, "Osmira PDF")), 2)
        self.assertEqual(self.in_window("doc-3", "take_session_tabs"), {"ok": {
            "tabs": [{"token": "t1", "name": "Versions.pdf", "view": {"page": 2}, "missing": False},
                     {"token": "t2", "name": "now-a-folder.pdf", "view": None, "missing": True}],
            "active": None}})
        self.assertEqual(self.invoke("take_session_tabs"), {"ok": None})
        # A folder where the file was does not open; the tab stays for a later try.
        self.assertEqual(self.failed_kind(self.invoke("session_open", {"token": "t2"})), "io")
        self.assertEqual(self.in_window("main", "take_session_tabs"), {"ok": {
            "tabs": [{"token": "t3", "name": "README.pdf", "view": {"page": 1}, "missing": False}], "active": 0}})
        # Another window's token, an unknown one, the same one twice.
        self.assertEqual(self.failed_kind(self.invoke("session_open", {"token": "t1"})), "io")
        self.assertEqual(self.failed_kind(self.invoke("session_open", {"token": "t9"})), "io")
        self.assertEqual(self.ok(self.invoke("session_open", {"token": "t3"}))["name"], "README.pdf")
        self.assertEqual(self.failed_kind(self.invoke("session_open", {"token": "t3"})), "io")
        self.assertEqual(self.invoke("new_window"), {"ok": "doc-4"})


class WindowListOrderTest(SessionCase):
    @classmethod
    def session(cls, files):
        return session_text([{"label": label, "tabs": [tab(files["README.pdf"])], "active": 0}
                             for label in ("doc-10", "doc-2", "main")])

    def test_the_list_from_doc_10_is_main_then_doc_2(self):
        harness.wait_until(lambda: sorted(self.app.windows()) == ["doc-10", "doc-2", "main"] or None, 60,
                           "the three windows")
        listed = self.in_window("doc-10", "window_list")
        self.assertEqual([w["label"] for w in self.ok(listed)], ["main", "doc-2"])


class OnlyADocumentWindowTest(SessionCase):
    @classmethod
    def session(cls, files):
        return session_text([{"label": "doc-2", "tabs": [tab(files["README.pdf"])], "active": 0}])

    def test_the_window_comes_back_alone(self):
        self.assertEqual(sorted(self.app.windows()), ["doc-2"])
        self.assertEqual(len(x_screen.window_ids(self.env, "Osmira PDF")), 1)


class RoundTripTest(SessionCase):
    VIEWS = [{"page": 3, "zoom": 1.5}, {"anchor": {"x": 10, "y": 20}, "page": 1}, {"page": 7, "rotation": 90}]

    @classmethod
    def session(cls, files):
        return session_text([{"label": "main", "tabs": [tab(files[name], view)
                                                        for name, view in zip(cls.documents, cls.VIEWS)],
                              "active": 1}], focused="main")

    def report_and_quit(self, opened):
        taken = self.ok(self.invoke("take_session_tabs"))
        self.assertEqual([t["view"] for t in taken["tabs"]], self.VIEWS)
        tabs = []
        for entry in taken["tabs"]:
            if entry["token"] in opened:
                doc = self.ok(self.invoke("session_open", {"token": entry["token"]}))["doc"]
                tabs.append({"doc": doc, "view": entry["view"]})
            else:
                tabs.append({"token": entry["token"], "view": entry["view"]})
        self.assertEqual(self.invoke("session_tabs", {"tabs": tabs, "active": taken["active"]}), {"ok": None})
        self.focus_the_window()
        self.quit_and_wait()

    def test_the_file_is_written_back_byte_for_byte(self):
        self.report_and_quit({"t1", "t2", "t3"})
        self.assertEqual(self.session_bytes(), self.seeded)

        # A tab never opened keeps its record, though its file changed meanwhile.
        self.app.restart()
        os.utime(self.files["gnuplot.pdf"])
        self.report_and_quit({"t1", "t2"})
        self.assertEqual(self.session_bytes(), self.seeded)


class RecoveryTest(SessionCase):
    @classmethod
    def session(cls, files):
        versions, readme, gnuplot = (files[name] for name in cls.documents)
        return session_text([
            {"label": "main", "tabs": [tab(versions, {"page": 1})], "active": 0},
            {"label": "doc-2", "tabs": [tab(readme), tab(gnuplot, {"page": 4})], "active": 1},
        ], focused="doc-2")

    def offered(self):
        return [(t["token"], t["name"], t["window"], t["view"], t["missing"], t["front"])
                for t in self.ok(self.invoke("session_recovery"))]

    def test_after_a_killed_run_only_main_opens_and_offers_the_tabs(self):
        # The clean start brings both windows back; the next is killed.
        self.assertEqual(sorted(self.app.windows()), ["doc-2", "main"])
        self.kill()
        self.assertTrue(os.path.isfile(self.mark()))

        self.app.restart()
        self.assertEqual(sorted(self.app.windows()), ["main"])
        self.assertEqual(len(x_screen.window_ids(self.env, "Osmira PDF")), 1)
        self.app.switch_to_window("main")
        self.assertEqual(self.offered(), [
            ("t1", "Versions.pdf", "main", {"page": 1}, False, False),
            ("t2", "README.pdf", "doc-2", None, False, False),
            ("t3", "gnuplot.pdf", "doc-2", {"page": 4}, False, True)])
        self.assertEqual(self.invoke("take_session_tabs"), {"ok": None})
        self.assertEqual(self.invoke("new_window"), {"ok": "doc-3"})
        self.assertEqual(self.in_window("doc-3", "session_recovery"), {"ok": None})

        since = len(self.app.events())
        self.app.switch_to_window("main")
        self.assertEqual(self.invoke("session_reopen", {"chosen": ["t2", "t7"]}), {"ok": None})
        self.assertEqual(self.app.wait_for_event("session://reopen", since=since)["target"], "main")
        self.assertEqual(self.invoke("session_recovery"), {"ok": None})
        self.assertEqual(self.invoke("take_session_tabs"), {"ok": {"tabs": [], "active": None}})
        self.assertEqual(self.in_window("doc-2", "take_session_tabs"), {"ok": {
            "tabs": [{"token": "t2", "name": "README.pdf", "view": None, "missing": False}], "active": 0}})
        self.assertEqual(self.ok(self.invoke("session_open", {"token": "t2"}))["name"], "README.pdf")
        self.kill()

        # An offer left unanswered keeps the mark and the file through a quit.
        with open(self.session_file(), "w", encoding="utf-8") as f:
            f.write(self.seeded)
        self.app.restart()
        self.assertEqual(sorted(self.app.windows()), ["main"])
        self.assertEqual(len(self.offered()), 3)
        self.quit_and_wait()
        self.assertTrue(os.path.isfile(self.mark()))
        self.assertEqual(self.session_bytes(), self.seeded)

        # Starting empty leaves the file until the exit.
        self.app.restart()
        self.assertEqual(self.invoke("session_reopen", {"chosen": []}), {"ok": None})
        self.assertEqual(self.invoke("session_recovery"), {"ok": None})
        self.assertEqual(self.session_bytes(), self.seeded)
        self.quit_and_wait()
        self.assertFalse(os.path.exists(self.mark()))
        self.assertEqual(json.loads(self.session_bytes())["windows"], [])


class LocateTest(SessionCase):
    @classmethod
    def session(cls, files):
        versions, readme = files["Versions.pdf"], files["README.pdf"]
        moved = lambda name: os.path.join(os.path.dirname(versions), "moved", name)
        return session_text([
            {"label": "main", "tabs": [tab(moved("Versions.pdf"), stamp_of=versions),
                                       tab(moved("README.pdf"), stamp_of=readme),
                                       {"path": moved("gnuplot.pdf"),
                                        "stamp": {"len": os.stat(files["gnuplot.pdf"]).st_size}, "view": None}],
             "active": 0},
            {"label": "doc-1", "tabs": [tab(moved("gnuplot.pdf"), stamp_of=versions)], "active": 0},
        ])

    def copy(self, name, keep_time):
        target = os.path.join(self.folder.name, "picked-" + name)
        subprocess.run(["cp", "-p" if keep_time else "--", self.files[name], target], check=True)
        if not keep_time:
            os.utime(target, ns=(os.stat(target).st_atime_ns, os.stat(self.files[name]).st_mtime_ns + 5_000_000_000))
        return target

    def test_a_picked_file_opens_when_it_has_the_recorded_stamp(self):
        self.app.switch_to_window("main")
        taken = self.ok(self.invoke("take_session_tabs"))
        self.assertEqual([t["missing"] for t in taken["tabs"]], [True, True, True])

        # Another window's token shows no dialog.
        self.assertEqual(self.failed_kind(self.invoke("session_locate", {"token": "t4"})), "io")
        self.assertEqual(self.dialogs.seen(), [])

        self.dialogs.add({"pick": [self.copy("Versions.pdf", keep_time=True)]})
        located = self.ok(self.invoke("session_locate", {"token": "t1"}))
        self.assertEqual((located["kind"], located["document"]["name"]), ("opened", "picked-Versions.pdf"))
        self.assertEqual(self.failed_kind(self.invoke("session_locate", {"token": "t1"})), "io")

        touched = self.copy("README.pdf", keep_time=False)
        self.dialogs.add({"pick": [touched]})
        self.assertEqual(self.invoke("session_locate", {"token": "t2"}),
                         {"ok": {"kind": "different", "name": "picked-README.pdf"}})
        self.assertEqual(self.invoke("session_locate_answer", {"token": "t2", "open": False}), {"ok": None})
        self.assertEqual(self.failed_kind(self.invoke("session_locate_answer", {"token": "t2", "open": False})),
                         "io")
        self.dialogs.add({"pick": [touched]})
        self.assertEqual(self.ok(self.invoke("session_locate", {"token": "t2"}))["kind"], "different")
        opened = self.ok(self.invoke("session_locate_answer", {"token": "t2", "open": True}))
        self.assertEqual(opened["name"], "picked-README.pdf")

        # A remembered length without a time: the length alone decides, whatever the
        # picked file's time.
        fresh = os.path.join(self.folder.name, "fresh-gnuplot.pdf")
        shutil.copyfile(self.files["gnuplot.pdf"], fresh)
        subprocess.run(["touch", "-d", "2001-02-03 04:05:06", fresh], check=True)
        self.dialogs.add({"pick": [fresh]})
        located = self.ok(self.invoke("session_locate", {"token": "t3"}))
        self.assertEqual((located["kind"], located["document"]["name"]), ("opened", "fresh-gnuplot.pdf"))
        seen = self.dialogs.seen()
        self.assertEqual([s["parent"] for s in seen], ["main"] * 4)


if __name__ == "__main__":
    harness.main()
