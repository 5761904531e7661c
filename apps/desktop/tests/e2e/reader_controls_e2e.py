#!/usr/bin/env python3
"""The reader's controls in the real window on source2e.pdf: find lands on a word's page
with its mark over pdftotext's box and counts words as pdftotext does; the outline is
mutool's and follows the reader; the page field takes the labels qpdf reads; dark and
sepia pages are what the tile service draws; the rail's width and panel survive a
restart."""

import base64
import collections
import json
import re
import subprocess
import sys
import time

import harness
from reading_e2e import SOURCE2E, ReadingTestCase, crop, page_box
from tiles_e2e import mean_differences
from viewer_e2e import bbox_words, whole_word_count

PAGES = 1221


def run(*command):
    return subprocess.run(command, check=True, capture_output=True).stdout.decode("utf-8", errors="replace")


def document_pages():
    return run("pdftotext", SOURCE2E, "-").split("\f")[:PAGES]


def broken_words(text):
    """Words a line-end hyphen breaks or joins, and the TeX logos, whose letters the
    page text keeps apart."""
    broken = {"latex", "tex"}
    for before, after in re.findall(r"(\w+)-\n\s*(\w+)", text):
        broken.update({before.lower(), after.lower(), (before + after).lower()})
    return broken


def plain(word):
    """No letters that fonts join into ligatures."""
    return not re.search(r"ff|fi|fl", word)


def one_page_word(pages):
    """(word, page from 1) of a word found once in the whole document, on a page past 50."""
    text = "\f".join(pages).lower()
    broken = broken_words("\f".join(pages))
    for number, page in enumerate(pages[50:], start=51):
        for word in sorted(set(re.findall(r"(?<![\w\\])[A-Za-z]{8,}(?!\w)", page))):
            low = word.lower()
            if low in broken or not plain(low) or text.count(low) != 1:
                continue
            boxes = [b for b in bbox_words(SOURCE2E, number) if b[0].lower() == low]
            if len(boxes) == 1:
                return word, number, boxes[0]
    raise AssertionError("no word found on one page only")


def counted_words(pages, count=5):
    """Words of a few to some dozens of whole-word matches, none of them broken."""
    text = "\n".join(pages)
    broken = broken_words(text)
    frequent = collections.Counter(w.lower() for w in re.findall(r"(?<![\w\\])[A-Za-z]{6,}(?!\w)", text))
    chosen = [w for w, n in sorted(frequent.items()) if 3 <= n <= 40 and w not in broken and plain(w)]
    step = max(1, len(chosen) // count)
    return [chosen[i * step] for i in range(count)], text


def labels_by_rule(count):
    """Every page's label from qpdf's page labels, by the label rule."""
    answer = json.loads(run("qpdf", "--json", "--json-key=pagelabels", SOURCE2E))
    rows = sorted((entry["index"], entry["label"]) for entry in answer["pagelabels"])

    def roman(n):
        out = ""
        for value, letters in [(1000, "M"), (900, "CM"), (500, "D"), (400, "CD"), (100, "C"), (90, "XC"),
                               (50, "L"), (40, "XL"), (10, "X"), (9, "IX"), (5, "V"), (4, "IV"), (1, "I")]:
            while n >= value:
                out, n = out + letters, n - value
        return out

    def number(n, style):
        if style == "/D" or n > 10000:
            return str(n)
        if style in ("/r", "/R"):
            return roman(n).lower() if style == "/r" else roman(n)
        letter = chr(65 + (n - 1) % 26) * ((n - 1) // 26 + 1)
        return letter.lower() if style == "/a" else letter

    labels = []
    for page in range(count):
        row = [r for r in rows if r[0] <= page]
        if not row:
            labels.append(str(page + 1))
            continue
        start, label = row[-1]
        prefix = label.get("/P", "")
        style = label.get("/S")
        n = label.get("/St", 1) + page - start
        labels.append(prefix + (number(n, style) if style else ""))
    return labels


class ControlsTestCase(ReadingTestCase):
    def element(self, selector):
        found = self.driver.call("POST", f"/session/{self.driver.session}/element",
                                 {"using": "css selector", "value": selector})
        return next(iter(found.values()))

    def click(self, selector):
        self.click_element(self.element(selector))

    def click_element(self, element):
        self.driver.call("POST", f"/session/{self.driver.session}/element/{element}/click", {})

    def type(self, selector, text):
        self.driver.call("POST", f"/session/{self.driver.session}/element/{self.element(selector)}/value", {"text": text})

    def command(self, command, argument=None):
        self.assertTrue(self.driver.run_async(
            "window.__osmiraTest.frame().registry.run(arguments[0], arguments[1], 'menu')"
            ".then(() => done(true), e => done(String(e)))", command, argument))

    def find_state(self):
        return self.driver.run("return window.__osmiraTest.reading().viewer.find.getState()")

    def search(self, text):
        """Types the query into the find bar, replacing what it held, and waits for the end."""
        self.driver.run("const f = document.querySelector('.paper-find-field'); f.select(); return true")
        self.type(".paper-find-field", text)
        return self.driver.wait_for(
            "const s = window.__osmiraTest.reading().viewer.find.getState();"
            "return s.query === arguments[0] && s.done ? s : null", text, timeout=120)


class FindTest(ControlsTestCase):
    @classmethod
    def setUpClass(cls):
        cls.pages = document_pages()
        super().setUpClass()

    def test_a_word_on_one_page_is_found_from_page_one_and_marked_over_its_box(self):
        word, number, box = one_page_word(self.pages)
        self.open(SOURCE2E)
        self.sharp(0)
        self.command("find.open")
        self.driver.wait_for("return document.activeElement === document.querySelector('.paper-find-field')")
        state = self.search(word)
        self.assertEqual([state["total"], state["current"]], [1, 0], word)
        self.assertEqual(self.driver.run("return document.querySelector('.paper-find-note').textContent"),
                         f"Searched all {PAGES} pages")
        placed = self.driver.wait_for("""
const viewer = window.__osmiraTest.reading().viewer;
const mark = document.querySelector('.osmira-find-current');
const shell = mark && mark.closest('.osmira-page');
if (!shell || viewer.getState().currentPage !== arguments[0]) return null;
const r = (e) => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom]; };
return {page: Number(shell.dataset.pageIndex), mark: r(mark), shell: r(shell), view: r(viewer.element)};
""", number - 1)
        self.assertEqual(placed["page"], number - 1)
        mark, shell, view = placed["mark"], placed["shell"], placed["view"]
        for outer in (shell, view):
            self.assertTrue(outer[0] <= mark[0] and mark[2] <= outer[2] and outer[1] <= mark[1] and mark[3] <= outer[3],
                            (mark, outer))
        width, _ = page_box(SOURCE2E, number)
        scale = (shell[2] - shell[0]) / width
        _, x0, y0, x1, y1 = box
        theirs = [shell[0] + x0 * scale, shell[1] + y0 * scale, shell[0] + x1 * scale, shell[1] + y1 * scale]
        self.assertLess(abs(mark[0] - theirs[0]), 2, (word, mark, theirs))
        self.assertLess(abs(mark[2] - theirs[2]), 2, (word, mark, theirs))
        self.assertTrue(mark[1] < theirs[3] and theirs[1] < mark[3], (word, mark, theirs))
        self.assertEqual(self.errors(), [])

    def test_whole_words_count_as_pdftotext_counts_them_and_next_steps_in_page_order(self):
        words, text = counted_words(self.pages)
        self.open(SOURCE2E)
        self.command("find.open")
        toggle = self.driver.run("return [...document.querySelectorAll('.paper-find-bar .paper-toggle-button')]"
                                 ".find(b => b.textContent === 'Whole words')")
        self.click_element(next(iter(toggle.values())))
        self.driver.wait_for("return window.__osmiraTest.reading().viewer.find.getState().options.wholeWords === true")
        totals = {}
        for word in words:
            totals[word] = self.search(word)["total"]
            self.assertEqual(totals[word], whole_word_count(word, text), word)
        # Steps through the word with the fewest matches.
        state = self.search(min(words, key=lambda w: (totals[w], w)))
        pages = []
        for _ in range(state["total"] + 1):
            self.click('[aria-label="Next match"]')
            pages.append(self.driver.wait_for(
                "const m = document.querySelector('.osmira-find-current');"
                "const s = window.__osmiraTest.reading().viewer.find.getState();"
                "return m && s.current !== arguments[0] ? [s.current, Number(m.closest('.osmira-page').dataset.pageIndex)] : null",
                pages[-1][0] if pages else state["current"]))
        ordinals = [p[0] for p in pages]
        self.assertEqual(ordinals, [(state["current"] + 1 + i) % state["total"] for i in range(len(pages))])
        wraps = sum(1 for a, b in zip(pages, pages[1:]) if b[1] < a[1])
        self.assertEqual(wraps, 1, pages)
        self.assertEqual(self.errors(), [])


class OutlineTest(ControlsTestCase):
    def mutool_outline(self):
        items = []
        for line in run("mutool", "show", SOURCE2E, "outline").splitlines():
            found = re.match(r'^[|+-](\t*)"(.*)"\t#page=(\d+)', line)
            self.assertIsNotNone(found, line)
            title = re.sub(r'\\(.)', r'\1', found.group(2))
            # The first tab follows the mark of every item.
            items.append([len(found.group(1)) - 1, title, found.group(3)])
        return items

    def test_the_outline_is_mutools_and_follows_the_reader(self):
        # The rail as a column beside the pages, which stays open after a pick.
        self.driver.wait_for("return window.innerWidth >= 1024 || null")
        self.open(SOURCE2E)
        self.driver.run("const l = window.__osmiraTest.reading().layout; l.setRailOpen(true); l.setRailTab('outline'); return true")
        self.driver.wait_for("return document.querySelector('.paper-outline-link') !== null", timeout=60)
        ours = self.driver.run("""
const state = window.__osmiraTest.reading().outline.get();
const out = [];
const stack = state.outline.items.map(item => [item, 0]).reverse();
while (stack.length) {
  const [item, depth] = stack.pop();
  out.push([depth, item.title, item.page]);
  for (let i = item.children.length - 1; i >= 0; i--) stack.push([item.children[i], depth + 1]);
}
return out;
""")
        theirs = self.mutool_outline()
        self.assertEqual(len(ours), 542)
        self.assertEqual(ours, theirs)
        self.assertLess(self.driver.run("return document.querySelectorAll('.paper-outline-item').length"), 100)
        # The tree is scrolled until each row on the way is drawn, its parents opened
        # by their chevrons, and the item's row is clicked.
        find_row = """
const tree = document.querySelector('.paper-outline-tree');
const path = arguments[0];
const look = (title) => [...tree.querySelectorAll('.paper-outline-link')].find(l => l.querySelector('.paper-outline-title').textContent === title);
const frames = (then) => requestAnimationFrame(() => requestAnimationFrame(then));
let at = 0;
tree.scrollTop = 0;
const step = () => {
  const found = look(path[at]);
  if (found) {
    found.scrollIntoView({block: 'center'});
    const item = found.closest('.paper-outline-item');
    if (at === path.length - 1) return frames(() => done(look(path[at])));
    at++;
    if (item.getAttribute('aria-expanded') !== 'true') item.querySelector('.paper-outline-toggle').click();
    return frames(step);
  }
  if (tree.scrollTop + tree.clientHeight >= tree.scrollHeight) return done(null);
  tree.scrollTop += tree.clientHeight / 2;
  frames(step);
};
step();"""
        # The virtualised tree may draw the row anew between the find and the click
        # (a late scroll, a row recycled), so a click that meets no drawn row looks again.
        for attempt in range(5):
            link = self.driver.run_async(find_row, ["a ltdirchk.dtx", "2 Initialization", "2.1 INITEX"])
            self.assertIsNotNone(link)
            try:
                self.click_element(next(iter(link.values())))
                break
            except AssertionError as failure:
                if attempt == 4 or not ("not interactable" in str(failure) or "stale" in str(failure)):
                    raise
                time.sleep(0.2)
        self.driver.wait_for("return window.__osmiraTest.reading().viewer.getState().currentPage === 18 || null")
        current = "const c = document.querySelector('.paper-outline-link[aria-current=\"location\"] .paper-outline-title'); return c ? c.textContent : null"
        self.driver.wait_for(current + " === '2.1 INITEX' || null")
        self.assertIsNotNone(self.driver.run("return document.querySelector('.paper-outline-row[data-current]')"))
        self.act("page", 20)
        self.driver.wait_for(current + " === '2.2 Some bits of 2e' || null")
        self.assertEqual(self.errors(), [])

    def test_in_a_narrow_window_the_drawer_closes_after_a_pick(self):
        rect = f"/session/{self.driver.session}/window/rect"
        before = self.driver.call("GET", rect)
        self.addCleanup(lambda: self.driver.call("POST", rect, {"width": before["width"], "height": before["height"]}))
        self.driver.call("POST", rect, {"width": 900, "height": 800})
        self.driver.wait_for("return window.innerWidth <= 900 || null")
        self.open(SOURCE2E)
        self.driver.run("const l = window.__osmiraTest.reading().layout; l.setRailOpen(true); l.setRailTab('outline'); return true")
        self.driver.wait_for("return document.querySelector('.osmira-rail-drawer .paper-outline-link') !== null", timeout=60)
        # The tree is drawn while the drawer still slides in: its rows take a click once it is in place.
        self.driver.wait_for("return document.querySelector('.osmira-rail-drawer').getAnimations({subtree: true}).length === 0 || null")
        link = self.driver.run("return document.querySelectorAll('.osmira-rail-drawer .paper-outline-link')[1]")
        self.click_element(next(iter(link.values())))
        self.driver.wait_for("return window.__osmiraTest.reading().layout.getState().rail.open === false || null")
        # It slides out first, then leaves the page.
        self.driver.wait_for("return document.querySelector('.osmira-rail-drawer') === null || null")


class PageFieldTest(ControlsTestCase):
    FIELD = ".paper-page-input-field"

    def enter(self, text):
        # Focusing the field selects its text, as a click from elsewhere does.
        # The click is given again when it selected nothing: on a loaded machine the field
        # may still be taking back its value from the entry before.
        selected = ("const f = document.querySelector(arguments[0]);"
                    "return document.activeElement === f && f.selectionStart === 0 && f.selectionEnd === f.value.length || null")

        def clicked_and_selected():
            self.driver.run("document.activeElement?.blur(); return true")
            self.click(self.FIELD)
            try:
                return self.driver.wait_for(selected, self.FIELD, timeout=5)
            except AssertionError:
                return None

        harness.wait_until(clicked_and_selected, 60, "the page field focused with its text selected")
        self.type(self.FIELD, text + "\ue007")

    def test_labels_and_numbers_go_to_their_pages_and_a_missing_one_is_told_each_time(self):
        self.open(SOURCE2E)
        self.driver.wait_for("return window.__osmiraTest.reading().labels() !== null || null")
        self.assertEqual(self.driver.run(f"return document.querySelector('{self.FIELD}').value"), "i")
        for entry, page in (("xvi", 15), ("1", 16), ("IV", 3)):
            self.enter(entry)
            self.driver.wait_for("return window.__osmiraTest.reading().viewer.getState().currentPage === arguments[0] || null",
                                 page)
        # The status line is built anew for each try, so that the same words are told again.
        told = "There is no page 9999. Enter a page from 1 to 1221."
        line = "document.querySelector('.paper-page-input [role=\"status\"] > span')"
        self.driver.run("window.__told = null; return true")
        told_anew = (f"const s = {line}; if (!s || s === window.__told || s.textContent !== arguments[0]) return null;"
                     "window.__told = s; return true")
        for _ in range(2):
            # On a loaded machine the field may lose its focus before the keys arrive, and
            # they then go after its text: such a try is told other words and made again.
            for attempt in range(5):
                self.enter("9999")
                try:
                    self.driver.wait_for(told_anew, told, timeout=10)
                    break
                except AssertionError:
                    said = self.driver.run(f"return [{line}?.textContent ?? null, document.querySelector('{self.FIELD}').value]")
                    print(f"try {attempt + 1} was told {said!r}", file=sys.stderr)
                    # A try whose keys were cut short (the field regained its focus and
                    # selected its text between them) may have named a page that exists.
                    self.driver.run("window.__osmiraTest.reading().viewer.goToPage(3); return true")
                    self.driver.wait_for("return window.__osmiraTest.reading().viewer.getState().currentPage === 3 || null")
            else:
                self.fail("the missing page was not told")
        self.assertEqual(self.driver.run(f"return document.querySelector('{self.FIELD}').getAttribute('aria-invalid')"), "true")
        self.assertEqual(self.state()["state"]["currentPage"], 3)
        ours = self.driver.run("const l = window.__osmiraTest.reading().labels();"
                               "return Array.from({length: l.pageCount}, (_, i) => l.labelOf(i))")
        self.assertEqual(ours, labels_by_rule(PAGES))


# Page 1's canvas, the whole page at the canvas's own scale (the sharp tiles in view may
# lie in a detail canvas over it).
CANVAS = """
const canvas = document.querySelector('.osmira-page[data-page-index="0"] .osmira-page-canvas');
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let text = '';
for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
return {width: canvas.width, height: canvas.height, body: btoa(text)};
"""

COLOURS = """
const mark = document.querySelector('.osmira-find-match:not(.osmira-find-current)');
const probe = document.createElement('div');
probe.style.background = 'var(--osmira-find-match)';
document.body.append(probe);
const wanted = getComputedStyle(probe).backgroundColor;
probe.remove();
return mark ? [getComputedStyle(mark).backgroundColor, wanted] : null;
"""


def luminance(image):
    _, _, depth, pixels = image
    total = sum(0.2126 * pixels[i] + 0.7152 * pixels[i + 1] + 0.0722 * pixels[i + 2] for i in range(0, len(pixels), depth * 7))
    return total / (len(pixels) // (depth * 7))


class AppearanceTest(ControlsTestCase):
    def canvas(self):
        # Under load WebKitWebDriver has lost the answer of this script, megabytes long,
        # as "Could not parse script result"; reading the canvas changes nothing, so it
        # is read again.
        for attempt in range(3):
            try:
                shown = self.driver.run(CANVAS)
                break
            except AssertionError as failure:
                if "Could not parse script result" not in str(failure) or attempt == 2:
                    raise
        return shown["width"], shown["height"], 4, base64.b64decode(shown["body"])

    def drawn_in(self, appearance):
        self.driver.wait_for("return document.documentElement.dataset.pageAppearance === arguments[0] || null", appearance)
        self.driver.wait_for("return window.__watch.tiles.some(t => t.url.includes('/tile/') && t.url.includes('a=' + arguments[0]))"
                             " || null", appearance, timeout=60)
        self.sharp(0)

        # A page is sharp once its tiles in view are drawn; the whole page fetched at the
        # canvas's scale may still be on its way, so a canvas caught between the two is
        # read again.
        def compared():
            canvas = self.canvas()
            # The canvas holds the whole page fetched at its scale, or the backdrop with the
            # tiles in view drawn over it at the canvas's scale: only what the tiles cover counts.
            fetched = []
            for t in self.driver.run("return window.__watch.tiles"):
                if f"a={appearance}" in t["url"] and re.search(r"/tile/\d+/0\?", t["url"]):
                    query = dict(part.split("=") for part in t["url"].split("?", 1)[1].split("&"))
                    fetched.append({k: float(query[k]) for k in "sxywh"})
            whole = [t for t in fetched if (t["x"], t["y"], t["w"], t["h"]) == (0, 0, canvas[0], canvas[1])]
            if whole:
                scale, rows = whole[-1]["s"], canvas[1]
            else:
                scale = max(t["s"] for t in fetched)
                rows = min(canvas[1], int(max(t["y"] + t["h"] for t in fetched if t["s"] == scale and t["x"] == 0)))
            canvas = crop(canvas, 0, 0, canvas[0], rows)
            doc = self.driver.run("return window.__osmiraTest.context.engine.current.doc")
            tile = self.rgba(self.tile(doc, 0, s=repr(scale), r=0, a=appearance, x=0, y=0, w=canvas[0], h=rows, p="v", t=1))
            for channel, difference in zip("RGB", mean_differences(canvas, tile)):
                self.assertLess(difference, 1, f"{appearance} {channel} {canvas[:2]} {scale} {rows} {fetched}")
            return canvas

        deadline = time.monotonic() + 30
        while True:
            try:
                canvas = compared()
                break
            except AssertionError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        colours = self.driver.wait_for(COLOURS)
        self.assertEqual(colours[0], colours[1])
        return canvas

    def test_dark_and_sepia_by_command_and_by_preference(self):
        self.open(SOURCE2E)
        self.sharp(0)
        original = self.canvas()
        self.driver.run("window.__osmiraTest.reading().viewer.find.find('the'); return true")
        self.driver.wait_for(COLOURS)
        self.command("view.page-appearance", "dark")
        dark = self.drawn_in("dark")
        self.assertLess(luminance(dark), luminance(original) / 4)
        preferences = self.invoke("preferences")
        self.invoke("set_preferences", {"value": dict(preferences, pageAppearance="sepia")})
        self.drawn_in("sepia")
        self.assertEqual(self.errors(), [])


class RailTest(ControlsTestCase):
    def test_the_width_and_the_panel_survive_a_restart(self):
        self.open(SOURCE2E)
        self.command("view.toggle-sidebar")
        self.driver.wait_for("return document.querySelector('.osmira-rail-resizer') !== null")
        self.click(".osmira-rail-resizer")
        self.type(".osmira-rail-resizer", "\ue014\ue014\ue014\ue012")
        self.click(".osmira-rail-tab:nth-of-type(2)")
        rail = self.driver.wait_for("const r = window.__osmiraTest.reading().layout.getState().rail;"
                                    "return r.tab === 'outline' ? r : null")
        self.assertEqual(rail, {"open": True, "width": 220 + 2 * 16, "tab": "outline"})
        self.driver.run_async("setTimeout(() => done(true), 600)")
        self.app.restart()
        self.assertEqual(self.driver.run("return window.__osmiraTest.reading().layout.getState().rail"), rail)


if __name__ == "__main__":
    harness.main()
