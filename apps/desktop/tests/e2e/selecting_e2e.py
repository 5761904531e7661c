#!/usr/bin/env python3
"""Selecting a page's text and copying it in the real window, with the mouse and keys
sent by xdotool: a drag over the first paragraph of page 5 of a LaTeX manual copies the
words pdftotext gives for those lines, in order, with a space between words and a line
end between lines; a double click takes a word, a triple click a line, Ctrl+A the page,
and the page's own menu copies too. The clipboard is read back by xclip."""

import html
import re
import subprocess
import time

import harness
from keyboard_e2e import KeyboardTestCase
from reading_e2e import page_box
from x_screen import move_pointer, x_tool

MANUAL = "amsmath.pdf"
PAGE = 5


def paragraph(path, page):
    """The first paragraph of the page as pdftotext lays it out: its lines, each a list
    of words with their boxes (xMin, yMin, xMax, yMax) in points from the top left."""
    layout = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox-layout", path, "-"],
                            check=True, capture_output=True, text=True).stdout
    for block in re.findall(r"<block [^>]*>(.*?)</block>", layout, re.S):
        lines = []
        for line in re.findall(r"<line [^>]*>(.*?)</line>", block, re.S):
            words = [(tuple(float(v) for v in box), html.unescape(word)) for *box, word in
                     re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>', line)]
            lines.append(words)
        # Prose: several lines, each of several words.
        if len(lines) >= 2 and all(len(words) >= 5 for words in lines):
            return lines
    raise AssertionError("no paragraph on the page")


class SelectingTest(KeyboardTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.manual = harness.corpus_file(MANUAL)
        cls.size = page_box(cls.manual, PAGE)

    def screen_point(self, x, y):
        """The screen point of a point of page 5 in points from its top left."""
        at = self.driver.run(
            "const v = window.__osmiraTest.reading().viewer; const r = v.element.getBoundingClientRect();"
            "const p = v.positionOf({page: arguments[0], x: arguments[1], y: arguments[2]}); return [r.left + p.x, r.top + p.y]",
            PAGE - 1, x / self.size[0], y / self.size[1])
        ox, oy = self.page_origin()
        return int(round(ox + at[0])), int(round(oy + at[1]))

    def clipboard(self, before):
        return harness.wait_until(lambda: (lambda text: text if text and text != before else None)(
            subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True, text=True).stdout),
            10, "the clipboard changed")

    def copy(self):
        before = self.driver.run("return String(Math.random())")
        subprocess.run(["xclip", "-selection", "clipboard"], input=before, env=self.env, text=True, check=True)
        self.keys("ctrl+c")
        return self.clipboard(before)

    def mouse(self, *steps):
        for step in steps:
            if step[0] == "mousemove":
                move_pointer(self.env, *step[1:])
            else:
                x_tool(self.env, "xdotool", *map(str, step))

    def test_1_a_drag_over_a_paragraph_copies_its_words_in_order(self):
        self.open(self.manual)
        self.window()
        self.driver.run("window.__osmiraTest.reading().viewer.goToPage(arguments[0]); return 1", PAGE - 1)
        self.sharp(PAGE - 1)
        lines = paragraph(self.manual, PAGE)
        (first_box, _), (last_box, _) = lines[0][0], lines[-1][-1]
        start = self.screen_point(first_box[0] + 0.5, (first_box[1] + first_box[3]) / 2)
        end = self.screen_point(last_box[2] - 0.5, (last_box[1] + last_box[3]) / 2)
        self.mouse(("mousemove", *start), ("mousedown", 1))
        for step in range(1, 9):
            self.mouse(("mousemove", start[0] + (end[0] - start[0]) * step // 8,
                        start[1] + (end[1] - start[1]) * step // 8))
            time.sleep(0.05)
        self.mouse(("mouseup", 1))
        harness.wait_until(lambda: self.driver.run("return document.querySelectorAll('.osmira-selection').length") or None,
                           10, "the selection drawn")
        copied = self.copy()
        wanted = [" ".join(word for _, word in line) for line in lines]
        self.assertEqual(copied.split(), " ".join(wanted).split())
        # A space between words, a line end between lines, as a reader pastes it.
        self.assertEqual(copied.count("\n"), len(lines) - 1, copied)
        self.assertNotIn("  ", copied)

    def test_2_a_double_click_takes_a_word_a_triple_click_a_line_and_ctrl_a_the_page(self):
        self.window()
        lines = paragraph(self.manual, PAGE)
        box, word = lines[1][2]
        at = self.screen_point((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)
        self.mouse(("mousemove", *at), ("click", "--repeat", 2, "--delay", 80, 1))
        self.assertEqual(self.copy(), word)
        self.mouse(("click", "--repeat", 3, "--delay", 80, 1))
        self.assertEqual(self.copy().split(), [w for _, w in lines[1]])
        self.keys("ctrl+a")
        page = self.copy()
        theirs = subprocess.run(["pdftotext", "-f", str(PAGE), "-l", str(PAGE), self.manual, "-"],
                                check=True, capture_output=True, text=True).stdout
        self.assertIn(" ".join(w for _, w in lines[0]), page)
        self.assertEqual(sorted(page.split()), sorted(theirs.split()))

    def test_3_the_pages_menu_copies_the_selection(self):
        self.window()
        lines = paragraph(self.manual, PAGE)
        box, word = lines[0][1]
        at = self.screen_point((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)
        self.mouse(("mousemove", *at), ("click", "--repeat", 2, "--delay", 80, 1))
        harness.wait_until(lambda: self.driver.run("return document.querySelectorAll('.osmira-selection').length") or None,
                           10, "the word selected")
        before = "nothing yet"
        subprocess.run(["xclip", "-selection", "clipboard"], input=before, env=self.env, text=True, check=True)
        self.mouse(("click", 3))
        item = harness.wait_until(lambda: self.driver.run(
            "const e = Array.from(document.querySelectorAll('.osmira-page-menu [role=menuitem]')).find(e => e.textContent.startsWith('Copy'));"
            "if (!e) return null; const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]"),
            10, "Copy in the page's menu")
        ox, oy = self.page_origin()
        self.mouse(("mousemove", int(ox + item[0]), int(oy + item[1])), ("click", 1))
        self.assertEqual(self.clipboard(before), word)


if __name__ == "__main__":
    harness.main()
