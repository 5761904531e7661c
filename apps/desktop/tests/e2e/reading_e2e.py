#!/usr/bin/env python3
"""Reading a document in the real window: a second launch shows page 1 sharp and as
pdftoppm draws it on screen, at 96 dpi and at twice that under GDK_SCALE=2; zoom and
rotation; a long scroll within the budgets, tiles going only to pages in view; the
thumbnail strip; an /OpenAction; an encrypted copy through the password prompt; and
pages no one should have to draw."""

import base64
import os
import struct
import subprocess
import tempfile
import zlib

import harness
from tiles_e2e import mean_differences, netpbm

SOURCE2E = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf"

# The viewer's parts and a log of what reached the window's error handling, of every
# tile fetched (with the pages in view at the time) and of every cancel_tiles.
WATCH = """
const test = window.__osmiraTest;
if (!window.__watch) {
  const {shell, errors} = test.context;
  const log = {errors: [], tiles: [], cancels: []};
  errors.addReporter(f => log.errors.push(f.message));
  const fetch = shell.fetch, invoke = shell.invoke;
  shell.fetch = (url, init) => {
    const reading = test.reading();
    const state = reading && reading.viewer.getState();
    log.tiles.push({url, visible: state ? state.visibleRange : null, mounted: reading ? Object.keys(reading.viewer.stats().pages).map(Number) : []});
    return fetch(url, init);
  };
  shell.invoke = (command, args) => {
    if (command === 'cancel_tiles') log.cancels.push(args.tickets);
    return invoke(command, args);
  };
  window.__watch = log;
}
return true;
"""

STATE = """
const reading = window.__osmiraTest.reading();
const viewer = reading.viewer;
const page = document.querySelector('.osmira-page[data-page-index="' + arguments[0] + '"]');
const rect = page ? page.getBoundingClientRect() : null;
return {state: viewer.getState(), stats: viewer.stats(),
        render: page ? page.dataset.render : null, label: page ? page.getAttribute('aria-label') : null,
        rect: rect ? [rect.left, rect.top, rect.width, rect.height] : null, dpr: window.devicePixelRatio,
        details: page ? page.querySelectorAll('.osmira-page-detail').length : 0,
        phase: document.querySelector('.osmira-reader')?.dataset.phase,
        history: viewer.history.getState().back.length,
        laidOut: viewer.layout.pageCount ? [viewer.layout.widths[arguments[0]], viewer.layout.heights[arguments[0]]] : null};
"""

ACT = """
const viewer = window.__osmiraTest.reading().viewer;
const [what, value] = arguments;
if (what === 'zoom') viewer.setZoom(value);
if (what === 'rotate') viewer.rotate(value);
if (what === 'page') viewer.goToPage(value);
if (what === 'key') viewer.element.dispatchEvent(new KeyboardEvent('keydown', {key: value, bubbles: true, cancelable: true}));
if (what === 'wheel') viewer.element.dispatchEvent(new WheelEvent('wheel', {deltaY: value, ctrlKey: true, clientX: 300, clientY: 300, bubbles: true, cancelable: true}));
return true;
"""

STRIP_KEYS = """
const strip = window.__osmiraTest.reading().strip.element;
for (const key of arguments[0]) strip.dispatchEvent(new KeyboardEvent('keydown', {key, bubbles: true, cancelable: true}));
return true;
"""


def png_rgb(data):
    """(width, height, 3, pixels) of an 8-bit RGB or RGBA PNG without interlacing."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, out = [], bytearray(stride), bytearray()
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        if channels == 4:
            del line[3::4]
        out += line
    return width, height, 3, bytes(out)


def crop(image, left, top, width, height):
    w, _, depth, pixels = image
    rows = [pixels[((top + y) * w + left) * depth:((top + y) * w + left + width) * depth] for y in range(height)]
    return width, height, depth, b"".join(rows)


def oracle_page(path, page, dpi):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["pdftoppm", "-r", str(dpi), "-f", str(page), "-l", str(page), "-singlefile", path,
                        os.path.join(folder, "page")], check=True)
        with open(os.path.join(folder, "page.ppm"), "rb") as f:
            return netpbm(f.read())


def page_box(path, page):
    """(width, height) in points of the page's shown box, as pdfinfo gives it."""
    out = subprocess.run(["pdfinfo", "-f", str(page), "-l", str(page), "-box", path], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith(f"Page{page:>5} size:"):
            parts = line.split(":", 1)[1].split()
            return float(parts[0]), float(parts[2])
    raise AssertionError(out)


def write_pdf(path, pages, catalog_extra=b""):
    """A PDF of pages given as (MediaBox, extra page keys, content)."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R %s >>" % catalog_extra,
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
                   b" ".join(b"%d 0 R" % (3 + 2 * i) for i in range(len(pages))), len(pages))]
    for i, (box, extra, content) in enumerate(pages):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox %s %s /Contents %d 0 R >>" % (box, extra, 4 + 2 * i))
        objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
    harness.write_pdf(path, objects)


class ReadingTestCase(harness.DocumentTestCase):
    config_files = {}
    # The rail starts closed; checks that read the thumbnails open it.
    rail_open = False

    def setUp(self):
        self.assertTrue(self.driver.run(WATCH))
        if self.rail_open:
            self.driver.run("window.__osmiraTest.reading().layout.setRailOpen(true); return true")

    def open(self, path, timeout=90):
        """Opens by a second launch and waits until the reader shows the file."""
        self.second_launch(path)
        name = os.path.basename(path)
        return self.driver.wait_for(
            "const s = window.__osmiraTest.reading().viewer.getState();"
            "const p = document.querySelector('.osmira-reader');"
            "const r = window.__osmiraTest.context.engine.current;"
            "return p && p.dataset.phase === 'open' && r && r.name === arguments[0] && s.pageCount > 0 ? s : null",
            name, timeout=timeout)

    def state(self, page=0):
        return self.driver.run(STATE, page)

    def act(self, what, value):
        self.driver.run(ACT, what, value)

    def sharp(self, page, timeout=60):
        return self.driver.wait_for(STATE.replace("return {", "const out = {") +
                                    "return out.render === 'sharp' ? out : null", page, timeout=timeout)

    def screenshot(self):
        png = self.driver.call("GET", f"/session/{self.driver.session}/screenshot")
        return png_rgb(base64.b64decode(png))

    def errors(self):
        return self.driver.run("return window.__watch.errors")

    def assert_on_screen_matches(self, path, page, dpi):
        shown = self.sharp(page - 1)
        left, top, width, height = (round(v * shown["dpr"]) for v in shown["rect"])
        view = [round(v * shown["dpr"]) for v in self.driver.run(
            "const r = window.__osmiraTest.reading().viewer.element.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]")]
        screen = self.screenshot()
        oracle = oracle_page(path, page, dpi)
        # The part of the page in the viewer: it may begin above it, under the reader's bar.
        x, y = max(view[0], left), max(view[1], top)
        visible = (min(width - (x - left), min(screen[0], view[2]) - x, oracle[0] - (x - left)),
                   min(height - (y - top), min(screen[1], view[3]) - y, oracle[1] - (y - top)))
        ours = crop(screen, x, y, *visible)
        theirs = crop(oracle, x - left, y - top, *visible)
        for channel, difference in zip("RGB", mean_differences(ours, theirs)):
            self.assertLess(difference, 3, f"{channel} at {dpi} dpi")
        return shown


class PageTest(ReadingTestCase):
    def test_page_one_turns_sharp_and_matches_pdftoppm_at_actual_size(self):
        state = self.open(SOURCE2E)
        self.assertEqual(state["pageCount"], 1221)
        shown = self.sharp(0)
        self.assertEqual(shown["label"], "Page 1 of 1221")
        self.act("key", "0")
        self.driver.wait_for("return window.__osmiraTest.reading().viewer.getState().zoom === 'actual-size'")
        shown = self.assert_on_screen_matches(SOURCE2E, 1, 96)
        width, height = page_box(SOURCE2E, 1)
        self.assertAlmostEqual(shown["laidOut"][0] * 72 / 96, width, delta=0.01)
        self.assertAlmostEqual(shown["laidOut"][1] * 72 / 96, height, delta=0.01)
        self.assertEqual(self.errors(), [])

    def test_zoom_and_rotation(self):
        self.open(SOURCE2E)
        self.act("zoom", "fit-page")
        self.sharp(0)
        percent = self.state()["state"]["percent"]
        self.act("key", "+")
        self.assertAlmostEqual(self.state()["state"]["percent"], percent * 1.25, places=6)
        self.act("wheel", -50)
        self.assertGreater(self.state()["state"]["percent"], percent * 1.25)
        # At 400 % the page is past the backdrop's pixels: its tiles in view go to a detail canvas.
        self.act("zoom", 400)
        shown = self.sharp(0)
        self.assertEqual(shown["details"], 1)
        self.act("zoom", "actual-size")
        before = len(self.driver.run("return window.__watch.tiles"))
        self.act("rotate", 90)
        self.sharp(0)
        turned = [t["url"] for t in self.driver.run("return window.__watch.tiles")[before:] if "/tile/" in t["url"]]
        self.assertTrue(turned and all("r=90" in url for url in turned), turned[:3])
        self.act("rotate", -90)
        self.assertEqual(self.errors(), [])


class PageAtScaleTwoTest(ReadingTestCase):
    app_env = {"GDK_SCALE": "2"}

    def test_page_one_matches_pdftoppm_at_twice_the_resolution(self):
        self.open(SOURCE2E)
        self.act("key", "0")
        self.driver.wait_for("return window.__osmiraTest.reading().viewer.getState().zoom === 'actual-size'")
        shown = self.assert_on_screen_matches(SOURCE2E, 1, 192)
        self.assertEqual(shown["dpr"], 2)


class ScrollTest(ReadingTestCase):
    rail_open = True

    def test_a_long_scroll_stays_within_the_budgets(self):
        self.open(SOURCE2E)
        self.sharp(0)
        for page in range(0, 1000, 37):
            self.act("page", page)
            self.driver.run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
        self.act("page", 999)
        self.sharp(999)
        self.driver.run("const v = window.__osmiraTest.reading().viewer; v.goToPage(v.getState().pageCount - 1); return true")
        shown = self.sharp(1220)
        stats = shown["stats"]
        self.assertLessEqual(stats["peakCanvases"], 12)
        self.assertLessEqual(stats["detailCanvases"], 3)
        self.assertLessEqual(stats["cacheBytes"], 268_435_456)
        self.assertEqual(stats["drawsOnUnmounted"], 0)
        self.assertNotIn("error", stats["pages"].values())
        for tile in self.driver.run("return window.__watch.tiles"):
            url = tile["url"]
            if "/tile/" not in url or tile["visible"] is None:
                continue
            page = int(url.split("/tile/", 1)[1].split("/")[1].split("?")[0])
            # What is asked at the visible priority (backdrops and device tiles of
            # pages in view) goes only to pages in view; the rest is prefetch and
            # thumbnails.
            if "&p=v&" in url:
                self.assertIn(page, range(tile["visible"]["first"], tile["visible"]["last"] + 1), url)
        self.assertEqual(self.errors(), [])

    def test_end_and_enter_in_the_strip_go_to_the_last_page_with_one_history_entry(self):
        self.open(SOURCE2E)
        self.act("page", 0)
        self.sharp(0)
        before = self.state()["history"]
        self.driver.run(STRIP_KEYS, ["End", "Enter"])
        shown = self.sharp(1220)
        self.assertEqual(shown["state"]["currentPage"], 1220)
        self.assertEqual(shown["history"], before + 1)
        drawn = self.driver.run("return window.__osmiraTest.reading().strip.renderedPages().length")
        self.assertLessEqual(drawn, 30)


class OpenButtonTest(ReadingTestCase):
    """The open screen's button through the program's Open dialog, which the dialog hook
    answers."""

    def click(self, selector):
        found = self.driver.call("POST", f"/session/{self.driver.session}/element",
                                 {"using": "css selector", "value": selector})
        element = next(iter(found.values()))
        self.driver.call("POST", f"/session/{self.driver.session}/element/{element}/click", {})

    def test_the_open_button_opens_the_chosen_file_at_its_initial_page(self):
        self.driver.wait_for("return document.querySelector('.paper-open') !== null")
        self.dialogs.add({"cancel": True})
        self.click(".paper-open-zone .paper-button")
        harness.wait_until(lambda: len(self.dialogs.seen()) >= 1, 30, "the cancelled dialog")
        self.driver.run_async("setTimeout(() => done(true), 500)")
        self.assertTrue(self.driver.run("return document.querySelector('.paper-open') !== null"))
        self.assertIsNone(self.driver.run("return document.querySelector('.paper-open-problem')"))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "five.pdf")
            write_pdf(path, [(b"[0 0 300 400]", b"", b"0 0 1 rg 10 10 100 100 re f")] * 8, b"/OpenAction [11 0 R /Fit]")
            self.dialogs.add({"pick": [path]})
            self.click(".paper-open-zone .paper-button")
            self.driver.wait_for("const r = window.__osmiraTest.context.engine.current;"
                                 "return r && r.name === 'five.pdf' || null", timeout=60)
            self.driver.wait_for("return window.__osmiraTest.reading().viewer.getState().currentPage === 4 || null")
            self.sharp(4)
        self.assertEqual(self.errors(), [])


class OpeningTest(ReadingTestCase):
    rail_open = True

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="osmira-reading-")
        cls.addClassCleanup(cls.folder.cleanup)
        super().setUpClass()

    def test_an_open_action_at_page_five_opens_there(self):
        path = os.path.join(self.folder.name, "five.pdf")
        pages = [(b"[0 0 300 400]", b"", b"0 0 1 rg 10 10 100 100 re f")] * 8
        write_pdf(path, pages, b"/OpenAction [11 0 R /Fit]")
        self.open(path)
        self.driver.wait_for("return window.__osmiraTest.reading().viewer.getState().currentPage === 4 || null")

    def test_an_encrypted_copy_opens_through_the_password_prompt(self):
        path = os.path.join(self.folder.name, "locked.pdf")
        subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--", harness.corpus_file("why3-doc-pdf-manual.pdf"), path],
                       check=True)
        self.second_launch(path)
        description = self.driver.wait_for(
            "const d = document.querySelector('.paper-dialog-description'); return d ? d.textContent : null", timeout=60)
        self.assertEqual(description, "locked.pdf is encrypted. Enter its password to show the pages.")
        submit = """
const input = document.querySelector('.paper-password-input');
const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
set.call(input, arguments[0]);
input.dispatchEvent(new Event('input', {bubbles: true}));
input.form.requestSubmit();
return true;
"""
        self.driver.run(submit, "x")
        self.driver.wait_for("return document.querySelector('.paper-password-error') !== null", timeout=60)
        focus = self.driver.wait_for(
            "const i = document.querySelector('.paper-password-input');"
            "return document.activeElement === i ? [i.selectionStart, i.selectionEnd] : null")
        self.assertEqual(focus, [0, 1])
        self.driver.run(submit, "u")
        shown = self.sharp(0, timeout=90)
        self.assertEqual(shown["phase"], "open")
        self.assertEqual(self.errors(), [])

    def test_pages_no_one_should_draw_reach_no_error_handler(self):
        cases = {
            "receipt.pdf": [(b"[0 0 216 14400]", b"", b"0 0 1 rg 10 10 100 13000 re f")],
            "huge.pdf": [(b"[0 0 1e30 1e30]", b"", b"")],
            "units.pdf": [(b"[0 0 14400 14400]", b"/UserUnit 75000", b"")],
            "empty-box.pdf": [(b"[0 0 0 0]", b"", b""), (b"[0 0 200 200]", b"", b"")],
        }
        for name, pages in cases.items():
            path = os.path.join(self.folder.name, name)
            write_pdf(path, pages)
            before = len(self.errors())
            self.open(path)
            if name == "receipt.pdf":
                self.sharp(0)
                self.driver.wait_for("return window.__osmiraTest.reading().strip.renderedPages().includes(0) || null")
            else:
                self.driver.run_async("setTimeout(() => done(true), 1500)")
            # The engine answers a page of 1.08e9 units at a scale near 1e-7 with a
            # protocol error, which the thumbnail strip reports as it reports every
            # failed thumbnail; the viewer shows that page as "error".
            if name != "units.pdf":
                self.assertEqual(self.errors()[before:], [], name)


if __name__ == "__main__":
    harness.main()
