#!/usr/bin/env python3
"""Links in the real window, clicked by xdotool as a user clicks them: an entry of a
LaTeX manual's table of contents shows the page `mutool show F outline` gives for that
section, and Back returns; the pointer shows a link under it; a link to an address asks
first, naming it, and declined opens nothing; a link that starts a program is refused
with a notice."""

import json
import os
import re
import subprocess
import time

import harness
from keyboard_e2e import KeyboardTestCase
from reading_e2e import page_box, write_pdf
from x_screen import move_pointer

MANUAL = "fntguide.pdf"
WITH_ADDRESSES = "encguide.pdf"
TOASTS = "return Array.from(document.querySelectorAll('.paper-toast'), e => e.textContent).join('\\n')"


def outline_page(path, title):
    """The 1-based page `mutool show outline` gives for the item of this title."""
    for line in subprocess.run(["mutool", "show", path, "outline"], check=True, capture_output=True,
                               text=True).stdout.splitlines():
        parts = line.split("\t")
        if len(parts) >= 2 and parts[-2].strip('"').replace("\u2009", " ") == title:
            return int(re.search(r"#page=(\d+)", parts[-1]).group(1))
    raise AssertionError(f"no outline item {title!r}")


def word_box(path, page, word):
    """The first box of the word on the page, in points from the top left."""
    layout = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox-layout", path, "-"],
                            check=True, capture_output=True, text=True).stdout
    found = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">' + re.escape(word) + "</word>",
                      layout)
    assert found, word
    return [float(v) for v in found.groups()]


def first_uri_link(path):
    """(1-based page, rectangle in points from the top left, address) of the file's first URI link."""
    data = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", path], check=True, capture_output=True,
                                     text=True).stdout)["qpdf"][1]
    pages = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=pages", path], check=True, capture_output=True,
                                      text=True).stdout)["pages"]
    for number, page in enumerate(pages, 1):
        annots = data[f"obj:{page['object']}"]["value"].get("/Annots", [])
        if isinstance(annots, str):
            annots = data[f"obj:{annots}"]["value"]
        for ref in annots:
            annot = data.get(f"obj:{ref}", {}).get("value", {})
            action = annot.get("/A")
            if isinstance(action, str):
                action = data[f"obj:{action}"]["value"]
            if annot.get("/Subtype") == "/Link" and isinstance(action, dict) and action.get("/S") == "/URI":
                x1, y1, x2, y2 = annot["/Rect"]
                height = page_box(path, number)[1]
                return number, [x1, height - y2, x2, height - y1], action["/URI"].removeprefix("u:")
    raise AssertionError("no address link")


class LinksTest(KeyboardTestCase):
    def screen_point(self, path, page, x, y):
        size = page_box(path, page)
        at = self.driver.run(
            "const v = window.__osmiraTest.reading().viewer; const r = v.element.getBoundingClientRect();"
            "const p = v.positionOf({page: arguments[0], x: arguments[1], y: arguments[2]}); return [r.left + p.x, r.top + p.y]",
            page - 1, x / size[0], y / size[1])
        ox, oy = self.page_origin()
        return int(round(ox + at[0])), int(round(oy + at[1]))

    def current(self):
        return self.driver.run("return window.__osmiraTest.reading().viewer.getState().currentPage")

    def hover(self, point):
        """The viewer's pointer once the pointer has moved onto the point."""
        move_pointer(self.env, *point)
        return self.driver.run("return window.__osmiraTest.reading().viewer.element.style.cursor")

    def wait_for_link_pointer(self, point):
        # The link's answer comes as the page shows; the pointer says so.
        harness.wait_until(lambda: self.hover(point) == "pointer" or None, 10, "the pointer over the link")

    def click(self, point):
        move_pointer(self.env, *point)
        time.sleep(0.2)
        cursor = self.driver.run("return window.__osmiraTest.reading().viewer.element.style.cursor")
        subprocess.run(["xdotool", "click", "1"], env=self.env, check=True)
        return cursor

    def test_1_a_contents_entry_goes_to_its_section_and_back_returns(self):
        path = harness.corpus_file(MANUAL)
        self.open(path)
        self.window()
        self.sharp(0)
        # The third entry of the contents on page 1.
        box = word_box(path, 1, "Overview")
        wanted = outline_page(path, "1.2 Overview")
        point = self.screen_point(path, 1, (box[0] + box[2]) / 2, (box[1] + box[3]) / 2)
        self.wait_for_link_pointer(point)
        self.click(point)
        harness.wait_until(lambda: self.current() == wanted - 1 or None, 10, f"page {wanted}")
        self.keys("alt+Left")
        harness.wait_until(lambda: self.current() == 0 or None, 10, "back on page 1")

    def test_2_an_address_asks_first_and_declined_opens_nothing(self):
        path = harness.corpus_file(WITH_ADDRESSES)
        page, rect, address = first_uri_link(path)
        self.open(path)
        self.window()
        self.driver.run("window.__osmiraTest.reading().viewer.goToPage(arguments[0]); return 1", page - 1)
        self.sharp(page - 1)
        self.driver.run("window.__left = 0; window.addEventListener('beforeunload', () => window.__left++); return 1")
        # The link in the middle of the view.
        size = page_box(path, page)
        self.driver.run(
            "const v = window.__osmiraTest.reading().viewer; const p = v.positionOf({page: arguments[0], x: 0, y: arguments[1]});"
            "v.element.scrollTop += p.y - v.element.clientHeight / 2; return 1", page - 1, (rect[1] + rect[3]) / 2 / size[1])
        self.sharp(page - 1)
        point = self.screen_point(path, page, (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
        self.wait_for_link_pointer(point)
        self.click(point)
        shown = harness.wait_until(lambda: self.driver.run(
            "const d = document.querySelector('[role=alertdialog]'); return d ? d.textContent : null"), 10, "the question")
        self.assertIn(address.rstrip("/"), shown)
        self.keys("Escape")
        harness.wait_until(lambda: self.driver.run("return document.querySelector('[role=alertdialog]') === null") or None,
                           10, "the question gone")
        time.sleep(1)
        self.assertEqual(self.driver.run("return window.__left"), 0)
        self.assertNotIn("refused a navigation", self.program_log())

    def test_3_a_link_that_starts_a_program_is_refused(self):
        path = os.path.join(self.app.home.name, "launch.pdf")
        write_pdf(path, [(b"[0 0 300 300]", b"/Annots [<< /Type /Annot /Subtype /Link /Rect [50 200 250 250] "
                          b"/A << /S /Launch /F (/bin/sh) >> >>]", b"0 0 1 rg 50 200 200 50 re f")])
        self.open(path)
        self.window()
        self.sharp(0)
        point = self.screen_point(path, 1, 150, 75)
        self.wait_for_link_pointer(point)
        self.click(point)
        toast = harness.wait_until(lambda: self.driver.run(TOASTS) or None, 10, "the notice")
        self.assertIn("starts a program", toast)


if __name__ == "__main__":
    harness.main()
