#!/usr/bin/env python3
"""The session kept while the program runs, on copies of corpus files: session.json
written at quit as the file system and a trace see it, the preferences that delete
and bring it back, and a changed file of a document with unsaved edits left alone."""

import json
import os
import re
import shutil
import subprocess
import time

import harness
from program_case import ProgramTestCase, config_folder


DOCUMENTS = ["Versions.pdf", "README.pdf"]


class SessionFileTest(ProgramTestCase, harness.DocumentTestCase):
    needs_documents = True
    # Both documents stay open in one window, which the reader, showing one document
    # until tabs come, would not keep.
    reader = False

    def copies(self):
        folder = os.path.join(self.app.home.name, "documents")
        os.makedirs(folder, exist_ok=True)
        paths = []
        for name in DOCUMENTS:
            paths.append(os.path.join(folder, name))
            shutil.copyfile(harness.corpus_file(name), paths[-1])
        return paths

    def test_a_quit_writes_every_window_and_a_conflict_waits_for_the_save(self):
        versions_path, readme_path = self.copies()
        versions = self.opened_by_second_launch(versions_path)["document"]["doc"]
        readme = self.opened_by_second_launch(readme_path)["document"]["doc"]

        # A changed file of a document with unsaved edits is not reloaded.
        self.assertEqual(self.invoke("set_unsaved", {"unsaved": True, "docs": [versions]}), {"ok": None})
        since = len(self.app.events())
        with open(versions_path, "ab") as f:
            f.write(b"%x\n")
        conflict = self.app.wait_for_event("document://conflict", since=since, timeout=60)
        self.assertEqual(conflict, {"target": "main", "event": "document://conflict", "payload": {"doc": versions}})
        time.sleep(1)
        self.assertNotIn("document://reloaded", [e["event"] for e in self.app.events()[since:]])
        self.assertEqual(self.invoke("set_unsaved", {"unsaved": False}), {"ok": None})
        with open(versions_path, "ab") as f:
            f.write(b"%x\n")
        reloaded = self.app.wait_for_event("document://reloaded", since=since, timeout=60)
        self.assertEqual(reloaded["payload"]["previous"], versions)
        versions = reloaded["payload"]["document"]["doc"]

        self.assertEqual(self.invoke("move_tab", {"doc": readme, "to": {"to": "newWindow"}, "view": None}),
                         {"ok": "doc-1"})
        self.assertEqual(self.invoke("session_tabs", {"tabs": [{"doc": versions, "view": {"page": 3}},
                                                               {"doc": readme, "view": {"page": 1}},
                                                               {"doc": 999, "view": None}],
                                                      "active": 0}), {"ok": None})
        self.assertEqual(self.in_window("doc-1", "session_tabs", {
            "tabs": [{"doc": readme, "view": {"zoom": 2, "big": "x" * 5000}}], "active": 0}), {"ok": None})

        # Turned off, the session file goes at once; on again, it comes back within 35 s.
        session = os.path.join(config_folder(self.env), "session.json")
        preferences = self.invoke("preferences")["ok"]
        self.assertEqual(self.invoke("set_preferences", {"value": dict(preferences, reopenLast=False)}), {"ok": None})
        self.assertFalse(os.path.exists(session))
        since = len(self.app.events())
        self.assertEqual(self.invoke("set_preferences", {"value": dict(preferences, accent="plum")}),
                         {"ok": None})
        changed = self.app.wait_for_event("preferences://changed", since=since)
        self.assertEqual((changed["target"], changed["payload"]["accent"]), ("*", "plum"))
        harness.wait_until(lambda: os.path.exists(session) or None, 35, "session.json written again")

        pid = self.program_pid()
        trace = os.path.join(self.app.home.name, "trace.txt")
        tracer = subprocess.Popen(["strace", "-f", "-p", str(pid), "-o", trace, "-e",
                                   "trace=openat,write,fsync,rename,renameat,renameat2"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        self.quit_from("main")
        self.wait_for_exit(pid, tracer, trace)
        tracer.wait(timeout=30)

        with open(session, encoding="utf-8") as f:
            text = f.read()
        written = json.loads(text)
        self.assertEqual(text, json.dumps(written, indent=2, ensure_ascii=False))
        self.assertEqual([w["label"] for w in written["windows"]], ["main", "doc-1"])
        main, doc1 = written["windows"]
        # main's README tab is doc-1's now and 999 is nobody's: both left out.
        self.assertEqual([(os.path.basename(t["path"]), t["view"]) for t in main["tabs"]],
                         [("Versions.pdf", {"page": 3})])
        self.assertEqual(main["active"], 0)
        self.assertEqual([(os.path.basename(t["path"]), t["view"]) for t in doc1["tabs"]], [("README.pdf", None)])
        for tab, path in [(main["tabs"][0], versions_path), (doc1["tabs"][0], readme_path)]:
            self.assertEqual(tab["path"], os.path.realpath(path))
            size, mtime = subprocess.run(["stat", "-c", "%s %.3Y", path], capture_output=True, text=True,
                                         check=True).stdout.split()
            self.assertEqual(tab["stamp"], {"len": int(size), "mtime": int(mtime.replace(".", ""))})

        with open(trace, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        # A call another thread's traced call interrupts ends on a "resumed" line.
        def returned(index):
            line = lines[index]
            if "<unfinished ...>" in line:
                thread = line.split()[0]
                line = next(later for later in lines[index + 1:] if later.startswith(thread) and "resumed>" in later)
            return line.split()[0], line.rsplit("=", 1)[1].strip()
        opened = [returned(i) for i, line in enumerate(lines) if "session.json.tmp" in line and "openat(" in line]
        opened = [(thread, fd) for thread, fd in opened if not fd.startswith("-1")]
        self.assertTrue(opened, "\n".join(lines[-40:]))
        thread, fd = opened[-1]
        synced = [line for line in lines if line.startswith(thread) and re.search(rf"fsync\({fd}[) ]", line)]
        renamed = [line for line in lines if "rename" in line and "session.json.tmp" in line]
        self.assertTrue(synced, "\n".join(lines[-40:]))
        self.assertTrue(renamed, "\n".join(lines[-40:]))


if __name__ == "__main__":
    harness.main()
