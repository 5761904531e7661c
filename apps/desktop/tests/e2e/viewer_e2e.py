#!/usr/bin/env python3
"""The window's engine client in the real program: whole pages drawn over both tile
transports against pdftoppm, whole-word find against pdftotext's words and boxes,
outline destinations laid out against mutool's pages, and the engine's restart."""

import base64
import collections
import html
import os
import re
import signal
import subprocess
import tempfile
import time

import harness
from tiles_e2e import mean_differences, netpbm

SOURCE2E = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf"

# Draws a page through a client of the given transport, and answers its RGBA pixels.
RENDER = """
const [opened, page, scale, transport] = arguments;
const {context} = window.__osmiraTest;
const client = new context.engine.constructor(context.shell, {transport});
client.show(opened);
client.render({page, scale}).then(({bitmap, width, height}) => {
  const canvas = document.createElement('canvas');
  [canvas.width, canvas.height] = [width, height];
  const paint = canvas.getContext('2d');
  paint.drawImage(bitmap, 0, 0);
  const bytes = paint.getImageData(0, 0, width, height).data;
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  client.dispose();
  done({width, height, body: btoa(text)});
}, e => done({err: `${e.name}: ${e.message}`}));
"""

FIND = """
const [opened, searches, options] = arguments;
const {engine} = window.__osmiraTest.context;
if (engine.current?.doc !== opened.doc) engine.show(opened);
Promise.all(searches.map(([query, page]) => engine.find(query, options, [page]).then(([result]) => result.matches)))
  .then(done, e => done({err: `${e.name}: ${e.message}`}));
"""

LANDINGS = """
const [opened] = arguments;
const {context, PageView} = window.__osmiraTest;
const {engine} = context;
engine.show(opened);
const targets = [];
const walk = (items) => items.forEach(item => { if (item.target) targets.push(item.target); walk(item.children ?? []); });
engine.outline().then(items => {
  walk(items);
  const element = {scrollTop: 0, scrollLeft: 0, clientWidth: 1000, clientHeight: 800};
  const view = new PageView(element, engine.document.pages);
  done(targets.map(target => {
    view.goToDestination(target);
    return view.layout.pageAt(element.scrollTop + view.gap / 2 + 0.001);
  }));
}, e => done({err: `${e.name}: ${e.message}`}));
"""

WATCH = """
const [opened] = arguments;
const {engine} = window.__osmiraTest.context;
engine.show(opened);
window.__told = [];
for (const event of ['restarted', 'restart-failed', 'password-required', 'edit'])
  engine.on(event, payload => window.__told.push([event, payload.error ? {code: payload.error.code} : payload]));
return true;
"""


def run(*command):
    return subprocess.run(command, check=True, capture_output=True).stdout.decode("utf-8", errors="replace")


class ClientTestCase(harness.DocumentTestCase):
    # The viewer's pages and tiles on the web view's default graphics path.
    default_graphics = True

    def open(self, path):
        opened = self.opened_by_second_launch(path)
        self.assertIn("document", opened, opened)
        return opened["document"]

    def script(self, script, *args, asynchronous=True):
        answer = self.driver.run_async(script, *args) if asynchronous else self.driver.run(script, *args)
        self.assertFalse(isinstance(answer, dict) and "err" in answer, answer)
        return answer


class PagesTest(ClientTestCase):
    def test_a_whole_page_is_its_floor_size_and_the_oracles_pixels_over_both_transports(self):
        manual = self.open(harness.corpus_file("why3-doc-pdf-manual.pdf"))
        scale, page = 1.25, 1
        size = manual["pages"][page]
        expected = [int(size[side] * scale) for side in ("width", "height")]
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["pdftoppm", "-r", "90", "-f", "2", "-l", "2", "-singlefile",
                            harness.corpus_file("why3-doc-pdf-manual.pdf"), os.path.join(folder, "page")], check=True)
            with open(os.path.join(folder, "page.ppm"), "rb") as f:
                oracle = netpbm(f.read())
        for transport in ("webp", "raw"):
            drawn = self.script(RENDER, manual, page, scale, transport)
            self.assertEqual([drawn["width"], drawn["height"]], expected, transport)
            ours = (drawn["width"], drawn["height"], 4, base64.b64decode(drawn["body"]))
            self.assertLessEqual(abs(ours[0] - oracle[0]), 1)
            for channel, difference in zip("RGB", mean_differences(ours, oracle)):
                self.assertLess(difference, 3, f"{transport} {channel}")

    def test_a_page_in_user_units_is_drawn_whole(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "units.pdf")
            content = b"0 0 1 RG 6 w 3 3 194 294 re S 1 0 0 rg 0 250 50 50 re f"
            objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /UserUnit 2 /Contents 4 0 R >>",
                       b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)]
            harness.write_pdf(path, objects)
            units = self.open(path)
            drawn = self.script(RENDER, units, 0, 1, "raw")
        self.assertEqual([drawn["width"], drawn["height"]], [400, 600])


def whole_word_count(word, text):
    return len(re.findall(r"(?<!\w)" + re.escape(word) + r"(?!\w)", text, re.IGNORECASE))


def bbox_words(path, page):
    """(text, xMin, yMin, xMax, yMax) of each word pdftotext sees on the page (from 1)."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "words.html")
        run("pdftotext", "-f", str(page), "-l", str(page), "-bbox", path, out)
        with open(out, encoding="utf-8") as f:
            document = f.read()
    found = re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>', document)
    return [(html.unescape(text), float(a), float(b), float(c), float(d)) for a, b, c, d, text in found]


def words_to_find(text, count=5):
    """The page's most frequent ASCII words that no line-end hyphen breaks or joins.
    The TeX logos are left out too: pdftotext joins their raised and lowered letters
    into one word, while the page text keeps letters on other baselines apart."""
    broken = {"latex", "tex"}
    for before, after in re.findall(r"(\w+)-\n\s*(\w+)", text):
        broken.update({before.lower(), after.lower(), (before + after).lower()})
    frequent = collections.Counter(w.lower() for w in re.findall(r"(?<![\w\\])[A-Za-z]{4,}(?!\w)", text))
    return [w for w, _ in frequent.most_common() if w not in broken][:count]


class FindTest(ClientTestCase):
    def test_whole_words_count_as_pdftotext_counts_them_and_lie_in_its_boxes(self):
        source = self.open(SOURCE2E)
        pages = [1 + (source["pageCount"] - 1) * i // 19 for i in range(20)]
        searches, expected, boxes = [], [], {}
        for page in pages:
            text = run("pdftotext", "-f", str(page), "-l", str(page), SOURCE2E, "-")
            boxes[page] = bbox_words(SOURCE2E, page)
            for word in words_to_find(text):
                searches.append([word, page - 1])
                expected.append(whole_word_count(word, text))
        self.assertGreaterEqual(len(searches), 90)
        found = self.script(FIND, source, searches, {"wholeWords": True})
        self.assertEqual([len(matches) for matches in found], expected,
                         [s for s, e, f in zip(searches, expected, found) if e != len(f)])
        edges_checked = 0
        for (word, index), matches in zip(searches, found):
            for match in matches:
                # One quad per run the match touches: a word broken across lines has two.
                quads = [match[i:i + 8] for i in range(0, len(match), 8)]
                for quad in quads:
                    xs, ys = quad[0::2], quad[1::2]
                    left, right, top, bottom = min(xs), max(xs), min(ys), max(ys)
                    overlapping = [b for b in boxes[index + 1]
                                   if b[1] < right and left < b[3] and b[2] < bottom and top < b[4]
                                   and (len(quads) > 1 or word in b[0].lower())]
                    self.assertTrue(overlapping, f"{word} on page {index + 1} at {quad}")
                    exact = [b for b in overlapping if b[0].lower() == word]
                    if exact:
                        edges_checked += 1
                        self.assertTrue(any(abs(left - b[1]) <= 1 and abs(right - b[3]) <= 1 for b in exact),
                                        f"{word} on page {index + 1}: {left}–{right} against {exact}")
        self.assertGreater(edges_checked, 100)

    def test_a_japanese_word_is_found_on_its_page(self):
        path = harness.corpus_file("auto-multiple-choice.ja.pdf")
        document = self.open(path)
        page = 5
        text = run("pdftotext", "-f", str(page), "-l", str(page), path, "-")
        words = collections.Counter(re.findall(r"[\u3040-\u30ff\u4e00-\u9fff]{2,}", text))
        self.assertTrue(words, "no Japanese text on the page")
        word = words.most_common(1)[0][0]
        [matches] = self.script(FIND, document, [[word, page - 1]], {})
        self.assertGreaterEqual(len(matches), 1, word)


class LayoutTest(ClientTestCase):
    def test_outline_destinations_land_on_mutools_pages(self):
        source = self.open(SOURCE2E)
        theirs = [int(page) - 1 for page in re.findall(r"#page=(\d+)", run("mutool", "show", SOURCE2E, "outline"))]
        ours = self.script(LANDINGS, source)
        self.assertEqual(len(ours), 542)
        self.assertEqual(ours, theirs)


class RestartTest(ClientTestCase):
    def killed_engine_tells(self, document):
        self.assertTrue(self.script(WATCH, document, asynchronous=False))
        [engine] = self.engine_processes()
        os.kill(engine, signal.SIGKILL)
        told = self.driver.wait_for("return window.__told.length ? window.__told : null", timeout=60)
        # Anything else would follow at once.
        time.sleep(1)
        return self.driver.run("return window.__told")

    def test_an_open_document_reopens(self):
        opened = self.open(harness.corpus_file("Versions.pdf"))
        self.assertEqual(self.killed_engine_tells(opened), [["restarted", {"reason": "error", "reopened": True}]])


class LockedRestartTest(ClientTestCase):
    def test_a_locked_document_asks_for_its_password_only(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "locked.pdf")
            run("qpdf", "--encrypt", "user", "owner", "256", "--", harness.corpus_file("Versions.pdf"), path)
            locked = self.open(path)
            self.assertTrue(locked["needsPassword"])
            told = RestartTest.killed_engine_tells(self, locked)
        self.assertEqual(told, [["password-required", {}]])


if __name__ == "__main__":
    harness.main()
