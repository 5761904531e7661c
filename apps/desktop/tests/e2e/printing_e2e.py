#!/usr/bin/env python3
"""Printing through GTK's own print dialog and its file printer (the dialog script
picks the printer and accepts the dialog): every page as the engine's bands on a sheet
of its own size, a range of pages, cancelling, a lost engine, and the windows staying
responsive meanwhile."""

import os
import random
import signal
import subprocess
import tempfile
import time

import harness

# GTK asks only its file printer, never a print server.
GTK_SETTINGS = "[Settings]\ngtk-print-backends=file\n"

START_PRINT = """
window.__printed = null;
window.__osmira.invoke('print_document', {doc: arguments[0], currentPage: 0}).then(
  v => { window.__printed = {ok: v}; }, e => { window.__printed = {err: e}; });
"""

# GTK's file printer's question before it writes over a file.
REPLACE_QUESTION = "A file named \u201crange.pdf\u201d already exists.  Do you want to replace it?"

# How long the main thread takes to answer a command of another window.
TIMED_WINDOW_LIST = """
const started = performance.now();
window.__osmira.invoke('window_list').then(() => done(performance.now() - started), e => done({err: e}));
"""


def pdfinfo_boxes(path, pages):
    """Each page's size as shown: its CropBox, turned by its rotation."""
    text = subprocess.run(["pdfinfo", "-f", "1", "-l", str(pages), "-box", path], check=True, capture_output=True,
                          text=True).stdout
    boxes, turns = {}, {}
    for line in text.splitlines():
        words = line.split()
        if len(words) >= 7 and words[0] == "Page" and words[2] == "CropBox:":
            x0, y0, x1, y1 = map(float, words[3:7])
            boxes[int(words[1])] = (x1 - x0, y1 - y0)
        elif len(words) >= 4 and words[0] == "Page" and words[2] == "rot:":
            turns[int(words[1])] = int(words[3])
    return [boxes[p][::-1] if turns.get(p, 0) % 180 == 90 else boxes[p] for p in range(1, pages + 1)]


def page_count(path):
    text = subprocess.run(["pdfinfo", path], check=True, capture_output=True, text=True).stdout
    return int(next(line.split()[1] for line in text.splitlines() if line.startswith("Pages:")))


def ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    return int(fields[1]), int(fields[2]), data[at + 1:]


def mean_difference(first, second):
    """The mean difference per channel over the pixels both images have."""
    (w1, h1, a), (w2, h2, b) = first, second
    width, height = min(w1, w2), min(h1, h2)
    total = 0
    for y in range(height):
        row_a, row_b = a[y * w1 * 3:(y * w1 + width) * 3], b[y * w2 * 3:(y * w2 + width) * 3]
        total += sum(abs(p - q) for p, q in zip(row_a, row_b))
    return total / (width * height * 3)


def block_means(image, size=16):
    """The image shrunk to the mean of each block of size × size pixels, per channel."""
    width, height, data = image
    columns, rows = width // size, height // size
    means = bytearray()
    for row in range(rows):
        sums = [0] * (columns * 3)
        for y in range(row * size, (row + 1) * size):
            line = data[y * width * 3:(y * width + columns * size) * 3]
            for x in range(columns * size):
                for channel in range(3):
                    sums[(x // size) * 3 + channel] += line[x * 3 + channel]
        means += bytes(round(total / (size * size)) for total in sums)
    return columns, rows, bytes(means)


def fonts_embedded(path, page):
    listing = subprocess.run(["pdffonts", "-f", str(page), "-l", str(page), path], check=True, capture_output=True,
                             text=True).stdout.splitlines()[2:]
    return all(line.split()[-5] == "yes" for line in listing)


def heavy_pdf(path, pages, height=2000, curves=40_000):
    """Pages 2,000 points wide crossed by `curves` curves: seconds each at 300 dpi. A page
    120 points high is a single print band."""
    rng = random.Random(7)
    content = "0.2 w\n" + "".join(
        f"{rng.uniform(0, 2000):.1f} {rng.uniform(0, height):.1f} m " +
        " ".join(f"{rng.uniform(0, 2000):.1f} {rng.uniform(0, height):.1f}" for _ in range(3)) + " c S\n"
        for _ in range(curves))
    kids = " ".join(f"{3 + i} 0 R" for i in range(pages))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids.encode(), pages)]
    objects += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2000 %d] /Contents %d 0 R >>" % (height, 3 + pages)] * pages
    objects.append(b"<< /Length %d >>\nstream\n%sendstream" % (len(content), content.encode()))
    harness.write_pdf(path, objects)


class PrintingTest(harness.FilesInAFolder, harness.AppTestCase):
    """One program in the order of the test names, printing to files of the folder."""

    needs_documents = True
    copies = {"Versions.pdf": "Versions.pdf", "manual.pdf": "live-manual.portrait.en.a4.pdf"}

    @classmethod
    def setUpClass(cls):
        cls.gtk_config = tempfile.TemporaryDirectory(prefix="osmira-gtk-")
        os.makedirs(os.path.join(cls.gtk_config.name, "gtk-3.0"))
        with open(os.path.join(cls.gtk_config.name, "gtk-3.0", "settings.ini"), "w") as f:
            f.write(GTK_SETTINGS)
        cls.app_env = {"XDG_CONFIG_DIRS": cls.gtk_config.name}
        super().setUpClass()
        folder = cls.folder.name
        mixed = os.path.join(folder, "mixed.pdf")
        subprocess.run(["qpdf", "--empty", "--pages", cls.files["Versions.pdf"], "1-3", cls.files["manual.pdf"], "1-2",
                        "--", mixed], check=True)
        cls.files["rot.pdf"] = os.path.join(folder, "rot.pdf")
        subprocess.run(["qpdf", "--rotate=+90:4", mixed, cls.files["rot.pdf"]], check=True)
        cls.files["heavy.pdf"] = os.path.join(folder, "heavy.pdf")
        heavy_pdf(cls.files["heavy.pdf"], 3)

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.gtk_config.cleanup()

    def open(self, name):
        self.dialogs.add({"pick": [self.files[name]]})
        answer = self.invoke("open_dialog")
        self.assertIn("ok", answer, answer)
        return answer["ok"]["doc"]

    def printed_file(self, name):
        """The output once GTK has written it whole, shortly after the print's end."""
        path = self.path(name)
        harness.wait_until(lambda: subprocess.run(["pdfinfo", path], capture_output=True).returncode == 0 or None, 10,
                           f"the printed {name}")
        return path

    def progress_since(self, since):
        return [e["payload"] for e in self.app.events()[since:]
                if e["event"] == "print://progress" and e["target"] == harness.FIRST_WINDOW]

    def start_print(self, doc, line):
        self.dialogs.add(line)
        self.driver.run(START_PRINT, doc)

    def print_answer(self, timeout=120):
        return self.driver.wait_for("return window.__printed", timeout=timeout)

    def test_1_every_page_prints_on_a_sheet_of_its_size_while_the_windows_answer(self):
        doc = self.open("rot.pdf")
        type(self).rot = doc
        self.assertEqual(self.invoke("new_window"), {"ok": "doc-1"})
        since = len(self.app.events())
        self.start_print(doc, {"print": "file://" + self.path("all.pdf")})
        # Another window is answered by the main thread while the pages are drawn.
        self.app.switch_to_window("doc-1")
        waits = []
        try:
            self.driver.wait_for(harness.MOUNTED)
            harness.wait_until(lambda: self.progress_since(since) or None, 60, "the first progress")
            for _ in range(10):
                waits.append(self.driver.run_async(TIMED_WINDOW_LIST))
        finally:
            self.app.switch_to_window(harness.FIRST_WINDOW)
        self.assertEqual(self.print_answer(), {"ok": "printed"})
        print(f"window_list during the print: longest {max(waits):.1f} ms")
        # A main thread waiting for a band would hold the answer for seconds (a band may
        # take the request's whole timeout); a loaded machine alone costs some hundreds of
        # milliseconds, and the time itself is the benchmark's to judge.
        self.assertLess(max(waits), 2000, waits)

        self.assertEqual(self.progress_since(since), [{"done": n, "total": 5} for n in range(6)])
        out = self.printed_file("all.pdf")
        self.assertEqual(page_count(out), 5)
        for page, (ours, theirs) in enumerate(zip(pdfinfo_boxes(out, 5), pdfinfo_boxes(self.files["rot.pdf"], 5)), 1):
            self.assertAlmostEqual(ours[0], theirs[0], delta=0.01, msg=f"page {page}")
            self.assertAlmostEqual(ours[1], theirs[1], delta=0.01, msg=f"page {page}")
        for page in range(1, 6):
            images = []
            for source, stem in [(out, "ours"), (self.files["rot.pdf"], "theirs")]:
                target = self.path(f"{stem}-{page}")
                subprocess.run(["pdftoppm", "-r", "50", "-f", str(page), "-l", str(page), "-singlefile", source,
                                target], check=True)
                images.append(ppm(target + ".ppm"))
            self.assertEqual(images[0][:2], images[1][:2], f"page {page}")
            if fonts_embedded(self.files["rot.pdf"], page):
                self.assertLess(mean_difference(*images), 3, f"page {page}")
            else:
                # Fonts that are not embedded are replaced, each renderer by fonts of its
                # own choice: only the layout is compared, in blocks.
                self.assertLess(mean_difference(*map(block_means, images)), 4, f"page {page}")

    def test_2_a_range_prints_those_pages_alone(self):
        since = len(self.app.events())
        self.start_print(self.rot, {"print": "file://" + self.path("range.pdf"), "pages": "2-3"})
        self.assertEqual(self.print_answer(), {"ok": "printed"})
        self.assertEqual(self.progress_since(since), [{"done": n, "total": 2} for n in range(3)])
        out = self.printed_file("range.pdf")
        self.assertEqual(page_count(out), 2)
        self.assertEqual(pdfinfo_boxes(out, 2), pdfinfo_boxes(self.files["rot.pdf"], 3)[1:])

    def test_3_a_cancel_during_the_first_page_ends_the_print_and_the_next_one_prints(self):
        heavy = self.open("heavy.pdf")
        type(self).heavy = heavy
        since = len(self.app.events())
        self.start_print(heavy, {"print": "file://" + self.path("cancelled.pdf")})
        harness.wait_until(lambda: self.progress_since(since) or None, 60, "the first progress")
        self.assertEqual(self.invoke("cancel_print"), {"ok": None})
        self.assertEqual(self.print_answer(), {"ok": "cancelled"})
        self.assertEqual(self.progress_since(since), [{"done": 0, "total": 3}])

        self.start_print(self.rot, {"print": "file://" + self.path("after-cancel.pdf"), "pages": "1"})
        self.assertEqual(self.print_answer(), {"ok": "printed"})
        self.assertEqual(page_count(self.printed_file("after-cancel.pdf")), 1)

    def test_4_a_lost_engine_fails_the_page_and_a_second_print_waits_its_turn(self):
        since = len(self.app.events())
        self.start_print(self.heavy, {"print": "file://" + self.path("lost.pdf")})
        harness.wait_until(lambda: self.progress_since(since) or None, 60, "the first progress")
        self.assertEqual(self.invoke("print_document", {"doc": self.heavy, "currentPage": 0})["err"],
                         {"kind": "already-printing", "message": "this window is printing already"})
        engines = self.engine_processes()
        self.assertEqual(len(engines), 1, engines)
        os.kill(engines[0], signal.SIGKILL)
        self.assertEqual(self.print_answer()["err"],
                         {"kind": "engine-restarted", "message": "a page couldn't be drawn for printing"})
        # The dialog script's record of the prints: each took its line.
        prints = [seen for seen in self.dialogs.seen() if seen["dialog"] == "print"]
        self.assertEqual(len(prints), 5)
        self.assertFalse([seen for seen in prints if "error" in seen])

    def test_5_a_print_onto_an_existing_file_asks_first_and_replaces_it_only_if_told(self):
        # The engine the last check killed is back.
        self.app.wait_for_event("engine://restarted", harness.FIRST_WINDOW, timeout=120)
        out = self.path("range.pdf")
        with open(out, "rb") as f:
            before = f.read()
        since = len(self.dialogs.seen())
        self.start_print(self.rot, {"print": "file://" + out, "pages": "1"})
        self.assertEqual(self.print_answer(timeout=60), {"ok": "cancelled"})
        questions = [seen for seen in self.dialogs.seen()[since:] if seen["dialog"] == "question"]
        self.assertEqual([(q["text"], q["replace"]) for q in questions], [(REPLACE_QUESTION, False)])
        with open(out, "rb") as f:
            self.assertEqual(f.read(), before)

        since = len(self.dialogs.seen())
        self.start_print(self.rot, {"print": "file://" + out, "pages": "1", "replace": True})
        self.assertEqual(self.print_answer(timeout=60), {"ok": "printed"})
        questions = [seen for seen in self.dialogs.seen()[since:] if seen["dialog"] == "question"]
        self.assertEqual([(q["text"], q["replace"]) for q in questions], [(REPLACE_QUESTION, True)])
        harness.wait_until(lambda: subprocess.run(["pdfinfo", out], capture_output=True).returncode == 0
                           and page_count(out) == 1 or None, 10, "the replaced file")
        self.assertEqual(pdfinfo_boxes(out, 1), pdfinfo_boxes(self.files["rot.pdf"], 1))


if __name__ == "__main__":
    harness.main()
