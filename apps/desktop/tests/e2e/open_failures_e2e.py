#!/usr/bin/env python3
"""Files that cannot be opened, handed to the real window as a file manager hands them
(a second launch each): gone, no PDF, empty, a folder, a FIFO, unreadable, behind a
loop of links, and a manual cut short at ten points. Each is told in words of its own,
naming the file, in a tab of its own; the document open before them keeps its tab and
its pages."""

import os
import shutil
import subprocess
import unittest

import harness
from program_case import ProgramTestCase
from tabs_e2e import CHOOSE, SHOWN
from x_screen import window_ids, x_tool

# The failure the window shows, if any.
FAILURE = """
const view = document.querySelector('.osmira-failure');
return view && {title: view.querySelector('.osmira-failure-title').textContent,
                body: view.querySelector('p').textContent};
"""

GONE = "Osmira PDF couldn't find this file. It may have been moved or deleted."
NOT_PDF = "This file isn't a PDF."
DAMAGED = ("Osmira PDF couldn't read this file, even after trying to repair it. It may be damaged: ask the sender "
           "for a new copy, or download it again.")
NO_PAGES = ("Osmira PDF couldn't find the document's list of pages, even after trying to repair it. It may be "
            "incomplete: ask the sender for a new copy, or download it again.")


class OpenFailuresTest(harness.FilesInAFolder, ProgramTestCase):
    needs_documents = True
    config_files = {"preferences.json": '{"openIn": "tabs", "allowDuplicates": true}'}
    copies = {"a.pdf": "Versions.pdf"}

    def shown(self, predicate, *args, timeout=90):
        """What the window shows, once `predicate` (a JavaScript expression over `out`,
        the shown state, and `failure`) holds."""
        return self.driver.wait_for(
            SHOWN.replace("return {", "const out = {") + FAILURE.replace("return view", "const failure = view") +
            f"out.failure = failure; return ({predicate}) ? out : null", *args, timeout=timeout)

    def choose(self, index, predicate):
        """Clicks the tab at `index` until the window shows what `predicate` says; a click
        in the moment the strip is drawn again can be lost."""
        def clicked():
            self.driver.run(CHOOSE, index)
            try:
                return self.shown(predicate, timeout=5)
            except AssertionError:
                return None
        return harness.wait_until(clicked, 90, f"tab {index} shown")

    def failed_in_its_tab(self, path, body):
        """Opens `path`; the window shows its failure in a new chosen tab named after it,
        beside the tabs it had."""
        name = os.path.basename(path)
        before = self.shown("true")["tabs"]
        self.second_launch(path)
        out = self.shown("out.failure !== null && out.tabs.length === arguments[0] + 1", len(before))
        self.assertEqual(out["tabs"][:-1], [dict(tab, selected=False) for tab in before])
        self.assertEqual(out["tabs"][-1], {"name": name, "detail": None, "selected": True})
        self.assertEqual(out["failure"], {"title": f"{name} can't be opened", "body": body})
        self.assertEqual(out["phase"], "error")
        return out

    def test_each_failure_names_its_file_in_a_tab_of_its_own(self):
        self.second_launch(self.files["a.pdf"])
        self.shown("out.phase === 'open' && out.name === 'a.pdf' && out.pages > 0")

        folder = self.folder.name
        with open(self.path("notes.pdf"), "w") as f:
            f.write("Shopping: bread, milk, eggs.\n")
        open(self.path("empty.pdf"), "w").close()
        os.mkdir(self.path("folder.pdf"))
        os.mkfifo(self.path("pipe.pdf"))
        os.symlink(self.path("loop.pdf"), self.path("loop.pdf"))
        cases = [
            (os.path.join(folder, "gone.pdf"), GONE),
            (self.path("notes.pdf"), NOT_PDF),
            (self.path("empty.pdf"), "This file is empty: it holds no document. It may not have finished downloading "
                                     "or copying."),
            (self.path("folder.pdf"), "This is a folder, not a file. Open one of the PDFs inside it instead."),
            (self.path("pipe.pdf"), "This isn't a file that holds a document: it may be a pipe or a device."),
            (self.path("loop.pdf"), "The path to this file goes round a loop of links, so there is no file at its end."),
        ]
        for path, body in cases:
            with self.subTest(os.path.basename(path)):
                self.failed_in_its_tab(path, body)

        # Each failure stays in its tab, and the document before them in its own.
        names = [t["name"] for t in self.shown("true")["tabs"]]
        self.assertEqual(names[names.index("a.pdf"):], ["a.pdf"] + [os.path.basename(path) for path, _ in cases])
        self.choose(names.index("a.pdf"), "out.phase === 'open' && out.name === 'a.pdf' && out.failure === null")
        out = self.choose(names.index("notes.pdf"), "out.failure !== null")
        self.assertEqual(out["failure"]["body"], NOT_PDF)

        # "Try another file" lets the failure's tab go and shows the tab beside it.
        self.driver.run(
            "[...document.querySelectorAll('.osmira-failure button')].find(b => b.textContent === 'Try another file')"
            ".click(); return true")
        out = self.shown("out.failure !== null && out.tabs.length === arguments[0]", len(names) - 1)
        self.assertEqual([t["name"] for t in out["tabs"] if t["selected"]], ["empty.pdf"])

    def test_a_file_picked_in_the_open_dialog_that_fails_is_named_in_its_tab(self):
        path = self.path("letter.pdf")
        with open(path, "w") as f:
            f.write("Dear reader,\n")
        before = self.shown("true")["tabs"]
        self.dialogs.add({"pick": [path]})
        ids = window_ids(self.env, self.driver.run("return document.title"))
        self.assertEqual(len(ids), 1)
        x_tool(self.env, "xdotool", "windowfocus", "--sync", ids[0])
        x_tool(self.env, "xdotool", "key", "ctrl+o")
        out = self.shown("out.failure !== null && out.tabs.length === arguments[0] + 1", len(before))
        self.assertEqual(out["tabs"][-1], {"name": "letter.pdf", "detail": None, "selected": True})
        self.assertEqual(out["failure"], {"title": "letter.pdf can't be opened", "body": NOT_PDF})
        self.assertEqual(len(self.dialogs.seen()), 1)

    def test_a_second_launch_without_a_session_bus_hands_its_file_to_the_running_program(self):
        path = self.path("handed.pdf")
        shutil.copyfile(self.files["a.pdf"], path)
        before = self.shown("true")["tabs"]
        # As under a bare X server: no bus to find the running program by.
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + self.path("no-bus"))
        # A program of its own would run on, offering to recover the running one's tabs.
        second = subprocess.run([self.app.program, path], env=env, capture_output=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        out = self.shown("out.tabs.length === arguments[0] + 1 && out.phase === 'open' && out.name === 'handed.pdf'",
                         len(before))
        self.assertEqual(out["tabs"][-1], {"name": "handed.pdf", "detail": None, "selected": True})

    @unittest.skipIf(os.geteuid() == 0, "root reads files without read permission")
    def test_a_file_without_read_permission_says_so(self):
        path = self.path("locked.pdf")
        with open(harness.corpus_file("README.pdf"), "rb") as source, open(path, "wb") as f:
            f.write(source.read())
        os.chmod(path, 0)
        self.failed_in_its_tab(path, "Osmira PDF isn't allowed to read this file. Ask its owner for access, or "
                                     "change its permissions.")

    def test_a_manual_cut_short_at_ten_points_opens_repaired_or_says_it_is_damaged(self):
        with open(harness.corpus_file("README.pdf"), "rb") as f:
            whole = f.read()
        for point in range(1, 11):
            path = self.path(f"cut-{point}.pdf")
            with open(path, "wb") as f:
                f.write(whole[:len(whole) * point // 11])
            with self.subTest(point=point):
                before = len(self.shown("true")["tabs"])
                self.second_launch(path)
                out = self.shown("out.tabs.length === arguments[0] + 1 && (out.failure !== null ||"
                                 " (out.phase === 'open' && out.name === arguments[1]))", before, os.path.basename(path))
                self.assertEqual(out["tabs"][-1], {"name": os.path.basename(path), "detail": None, "selected": True})
                if out["failure"] is not None:
                    self.assertIn(out["failure"]["body"], [NOT_PDF, DAMAGED, NO_PAGES])
                    self.assertEqual(out["failure"]["title"], f"{os.path.basename(path)} can't be opened")


if __name__ == "__main__":
    harness.main()
