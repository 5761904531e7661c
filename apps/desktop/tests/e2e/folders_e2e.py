#!/usr/bin/env python3
"""The folder commands in the real program with the real engine: a folder chosen in
GTK's folder dialog (answered through the automation build's dialog script), names
that are taken, bytes written through a temporary file that is synced and renamed
(followed with strace), the part file name rule, a file shown through a stand-in
file manager on the test's session bus, and a document split into parts."""

import json
import os
import re
import subprocess
import tempfile
import time

import harness
import program_case

HERE = os.path.dirname(os.path.abspath(__file__))

WRITE_BIG = """
const bytes = Array.from({length: arguments[2]}, (_, i) => i % 251);
window.__osmira.invoke("folder_write", {folder: arguments[0], name: arguments[1], bytes}).then(
  v => done({ok: v}), e => done({err: e}));
"""


def qpdf_checks(path):
    return subprocess.run(["qpdf", "--check", path], capture_output=True).returncode == 0


def page_count(path):
    return int(subprocess.run(["qpdf", "--show-npages", path], capture_output=True, text=True, check=True).stdout)


def page_text(path, page):
    return subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-layout", path, "-"],
                          capture_output=True, check=True).stdout


def rendered(path, page, folder):
    """(width, height, RGB bytes) of the page at 50 dots per inch."""
    stem = os.path.join(folder, "page")
    subprocess.run(["pdftoppm", "-r", "50", "-f", str(page), "-l", str(page), "-singlefile", path, stem], check=True)
    with open(stem + ".ppm", "rb") as f:
        data = f.read()
    magic, width, height, depth, pixels = re.match(rb"(P6)\s+(\d+)\s+(\d+)\s+(\d+)\s(.*)", data, re.S).groups()
    return int(width), int(height), pixels


def mean_difference(a, b):
    if a[:2] != b[:2]:
        return float("inf")
    return sum(abs(x - y) for x, y in zip(a[2], b[2])) / len(a[2])


def joined_calls(lines):
    """strace's lines with each call that another thread's interrupted made whole again:
    "PID call(args <unfinished ...>" and, later, "PID <... call resumed>rest"."""
    pending, whole = {}, []
    for line in lines:
        pid, _, rest = line.partition(" ")
        if rest.endswith("<unfinished ...>"):
            pending[pid] = (len(whole), rest[:-len("<unfinished ...>")].rstrip())
            whole.append(None)
            continue
        resumed = re.match(r"<\.\.\. \w+ resumed>(.*)", rest)
        if resumed and pid in pending:
            at, start = pending.pop(pid)
            whole[at] = f"{pid} {start}{resumed.group(1)}"
            continue
        whole.append(line)
    return [line for line in whole if line is not None]


class FoldersTest(harness.FilesInAFolder, program_case.ProgramTestCase):
    """One program in the order of the test names."""

    needs_documents = True
    copies = {"gnuplot.pdf": "gnuplot.pdf"}
    reader = False

    def ok(self, answer):
        self.assertIn("ok", answer, answer)
        return answer["ok"]

    def out(self, name=""):
        return os.path.join(self.folder.name, "out", name)

    def write(self, name, data):
        return self.invoke("folder_write", {"folder": type(self).folder_id, "name": name, "bytes": list(data)})

    def test_1_a_chosen_folder_is_answered_with_its_id_and_name(self):
        os.makedirs(self.out())
        seen = len(self.dialogs.seen())
        self.dialogs.add({"cancel": True}, {"folder": self.out()})
        self.assertEqual(self.invoke("choose_folder"), {"ok": None})
        chosen = self.ok(self.invoke("choose_folder"))
        self.assertEqual(chosen, {"id": 1, "name": "out"})
        type(self).folder_id = chosen["id"]
        shown = [(s["action"], s["parent"]) for s in self.dialogs.seen()[seen:] if s["dialog"] == "chooser"]
        self.assertEqual(shown, [("select-folder", harness.FIRST_WINDOW)] * 2)

    def test_2_taken_names_are_answered_as_given(self):
        for name in ("x.pdf", "Report.pdf"):
            open(self.out(name), "wb").close()
        args = {"folder": self.folder_id, "names": ["x", "Report", "report.PDF", "y"]}
        answer = self.invoke("folder_existing", args)
        self.assertEqual(answer, {"ok": ["x", "Report"]})
        os.remove(self.out("x.pdf"))
        os.remove(self.out("Report.pdf"))

    def test_3_bytes_go_through_a_synced_temporary_file_renamed_over_the_target(self):
        data = bytes(range(256)) * 64
        trace = os.path.join(self.app.home.name, "folder_write.trace")
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-o", trace, "-e", "trace=openat,write,fsync,rename,renameat2",
                                   "-p", str(self.program_pid())], stderr=subprocess.DEVNULL)
        try:
            # strace writes nothing until a traced call; give it the time to attach.
            time.sleep(2)
            self.assertEqual(self.write(" notes ", data), {"ok": None})
        finally:
            tracer.terminate()
            tracer.wait(timeout=30)
        with open(self.out("notes.pdf"), "rb") as f:
            self.assertEqual(f.read(), data)
        with open(trace, encoding="utf-8", errors="replace") as f:
            lines = joined_calls(f.read().splitlines())
        target = self.out("notes.pdf")
        folder = re.escape(os.path.join(self.folder.name, "out"))
        steps, fd, temporary = [], None, None
        for line in lines:
            last = steps[-1] if steps else None
            if last is None:
                opened = re.search(rf'openat\(AT_FDCWD, "({folder}/\.notes\.pdf\.\d+-\d+\.osmira-save)", '
                                   r'(O_WRONLY\|O_CREAT\|O_EXCL[^,]*), 0666\) += (\d+)', line)
                if opened:
                    temporary, fd = opened.group(1), opened.group(3)
                    steps.append("create")
            elif last in ("create", "write") and re.search(rf" write\({fd}, .*\) += \d+", line):
                if last == "create":
                    steps.append("write")
            elif last == "write" and re.search(rf" fsync\({fd}\) += 0", line):
                steps.append("sync")
            elif last == "sync" and re.search(rf'rename\("{re.escape(temporary)}", "{re.escape(target)}"\) += 0', line):
                steps.append("rename")
            elif last == "rename":
                opened = re.search(rf'openat\(AT_FDCWD, "{folder}", O_RDONLY[^)]*O_DIRECTORY[^)]*\) += (\d+)', line)
                if opened:
                    fd = opened.group(1)
                    steps.append("open folder")
            elif last == "open folder" and re.search(rf" fsync\({fd}\) += 0", line):
                steps.append("sync folder")
        self.assertEqual(steps, ["create", "write", "sync", "rename", "open folder", "sync folder"], "\n".join(lines))
        self.assertFalse([n for n in os.listdir(self.out()) if n.endswith(".osmira-save")])

    def test_4_names_are_made_by_the_part_file_name_rule(self):
        before = set(os.listdir(self.out()))
        for name in (" Q1: notes.PDF ", "con.backup", "COM0", "a/b\\c", "a" * 200, "\u00e9" * 100):
            self.assertEqual(self.write(name, b"%"), {"ok": None}, name)
        for name in ("...", ".pdf"):
            self.assertEqual(self.write(name, b"%"),
                             {"err": {"kind": "internal",
                                      "message": "the desktop shell failed: a part has no usable name"}}, name)
        made = set(os.listdir(self.out())) - before
        self.assertEqual(made, {"Q1_ notes.pdf", "_con.backup.pdf", "COM0.pdf", "a_b_c.pdf", "a" * 176 + ".pdf",
                                "\u00e9" * 88 + ".pdf"})

    def test_5_eight_mebibytes_are_answered(self):
        size = 8 << 20
        with open(f"/proc/{self.program_pid()}/status") as f:
            before = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
        answer = self.driver.run_async(WRITE_BIG, self.folder_id, "big", size)
        self.assertEqual(answer, {"ok": None})
        with open(f"/proc/{self.program_pid()}/status") as f:
            after = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
        with open(self.out("big.pdf"), "rb") as f:
            self.assertEqual(f.read(), bytes(i % 251 for i in range(size)))
        print(f"\nfolder_write of 8 MiB: the program's peak resident size {before} kB before, {after} kB after")

    def test_6_the_file_is_shown_in_the_file_manager(self):
        args = {"folder": self.folder_id, "name": "notes"}
        refused = self.invoke("reveal_in_folder", args)
        self.assertEqual(refused["err"]["kind"], "internal", refused)
        self.assertIn("org.freedesktop.FileManager1", refused["err"]["message"])
        log = os.path.join(self.app.home.name, "file_manager.jsonl")
        manager = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "file_manager.py"), log],
                                   stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(manager.stdout.readline().strip(), "ready")
            self.assertEqual(self.invoke("reveal_in_folder", args), {"ok": None})
        finally:
            manager.terminate()
            manager.wait(timeout=30)
            manager.stdout.close()
        with open(log, encoding="utf-8") as f:
            calls = [json.loads(line) for line in f]
        self.assertEqual(calls, [{"uris": ["file://" + self.out("notes.pdf")], "startup": ""}])

    def test_7_empty_parts_write_nothing(self):
        self.dialogs.add({"pick": [self.files["gnuplot.pdf"]]})
        opened = self.ok(self.invoke("open_dialog"))
        type(self).doc = opened["doc"]
        type(self).pages = [page["id"] for page in opened["pages"]]
        before = sorted(os.listdir(self.out()))
        args = {"doc": self.doc, "folder": self.folder_id, "parts": []}
        self.assertEqual(self.invoke("write_parts", args), {"ok": []})
        self.assertEqual(sorted(os.listdir(self.out())), before)

    # The two checks below need the engine's Part job.
    def test_8_a_document_split_into_parts_of_ten_pages_goes_beside_taken_names(self):
        parts_folder = os.path.join(self.folder.name, "parts")
        os.makedirs(parts_folder)
        for name in ("part.pdf", "part (2).pdf"):
            with open(os.path.join(parts_folder, name), "wb") as f:
                f.write(b"older")
        self.dialogs.add({"folder": parts_folder})
        folder = self.ok(self.invoke("choose_folder"))["id"]
        tens = [self.pages[i:i + 10] for i in range(0, len(self.pages) - len(self.pages) % 10, 10)]
        parts = [{"name": "part", "pages": pages, "replace": False} for pages in tens]
        written = self.ok(self.invoke("write_parts", {"doc": self.doc, "folder": folder, "parts": parts}))
        self.assertEqual(written, [f"part ({n}).pdf" for n in range(3, 3 + len(tens))])
        source = self.files["gnuplot.pdf"]
        with tempfile.TemporaryDirectory() as scratch:
            for index, name in enumerate(written):
                path = os.path.join(parts_folder, name)
                self.assertTrue(qpdf_checks(path), name)
                self.assertEqual(page_count(path), 10, name)
                difference = mean_difference(rendered(path, 1, scratch), rendered(source, index * 10 + 1, scratch))
                self.assertLess(difference, 3, name)
        with open(os.path.join(parts_folder, "part.pdf"), "rb") as f:
            self.assertEqual(f.read(), b"older")

    def test_9_a_saved_part_holds_its_pages_in_the_order_given(self):
        target = os.path.join(self.folder.name, "pages.pdf")
        self.dialogs.add({"save": target})
        args = {"doc": self.doc, "suggested": "pages", "pages": [self.pages[2], self.pages[0]]}
        self.assertEqual(self.invoke("save_part", args), {"ok": "pages.pdf"})
        self.assertTrue(qpdf_checks(target))
        self.assertEqual(page_count(target), 2)
        source = self.files["gnuplot.pdf"]
        self.assertEqual(page_text(target, 1), page_text(source, 3))
        self.assertEqual(page_text(target, 2), page_text(source, 1))


if __name__ == "__main__":
    harness.main()
