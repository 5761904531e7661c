#!/usr/bin/env python3
"""Finding one's way in the real window, with keys and clicks sent by xdotool: Go to
page from the Go menu and the page field by a page's label or number alike, the
outline naming pages by their labels, the zoom shown and set from the reader's bar,
focus mode and the marks of the menus and settings, an outline jump that keeps the
pages centred, the thumbnails opening at the page read, the zoom keys from the
outline, and the page layouts: two pages a row and a page at a time."""

import os
import tempfile
import time

import harness
from keyboard_e2e import KeyboardTestCase
from x_screen import menu_keys, move_pointer, x_tool

# Eleven pages i-iv, then 1-5, then 6 onwards: page 10 of the file is the page "6".
ANALYSIS = "analysis.pdf"
MENU_LOG = os.path.join(tempfile.gettempdir(), f"osmira-navigation-{os.getpid()}.log")

STATE = "return window.__osmiraTest.reading().viewer.getState()"


def menu_lines():
    with open(MENU_LOG, encoding="utf-8") as f:
        return [line.strip() for line in f.read().splitlines()]


class NavigationTestCase(KeyboardTestCase):
    app_env = {"OSMIRA_TEST_MENU_LOG": MENU_LOG}

    def state(self):
        return self.driver.run(STATE)

    def click_at(self, script, *args):
        """Clicks the middle of the element the script returns, as the pointer does."""
        rect = harness.wait_until(lambda: self.driver.run(
            "const e = (function () {" + script + "}).apply(null, arguments);"
            "if (!e) return null; const r = e.getBoundingClientRect();"
            "return r.width > 0 ? [r.left + r.width / 2, r.top + r.height / 2] : null", *args), 10, "the element")
        x, y = self.page_origin()
        move_pointer(self.env, x + rect[0], y + rect[1])
        x_tool(self.env, "xdotool", "click", "1")

    def wait_state(self, probe, what):
        return harness.wait_until(lambda: (lambda s: s if probe(s) else None)(self.state()), 20, what)


class GoToPageTest(NavigationTestCase):
    def test_1_go_menu_asks_and_takes_a_label_first_then_a_number(self):
        self.open(harness.corpus_file(ANALYSIS))
        self.sharp(0)
        self.window()
        # Go is the fourth menu of the bar; on the first page the keys pass over its
        # disabled items, so its third item to take them is Go to page….
        menu_keys(self.env, ["F10", "Right", "Right", "Right", "Down", "Down", "Down", "Return"])
        field = harness.wait_until(lambda: self.driver.run(
            "const f = document.querySelector('.paper-palette input'); const d = document.querySelector('.paper-palette');"
            "return f && document.activeElement === f ? d.textContent : null"), 10, "the page prompt, focused")
        self.assertIn("A label is looked for first", field)
        x_tool(self.env, "xdotool", "type", "--delay", "40", "6")
        self.keys("Return")
        self.wait_state(lambda s: s["currentPage"] == 9, "the page labelled 6")
        # The page field takes the same entries the same way: a label in any case.
        harness.wait_until(lambda: self.driver.run("return document.querySelector('.paper-palette') === null") or None, 10,
                           "the prompt closed")
        self.click_at("return document.querySelector('.paper-page-input-field')")
        # Focusing the field selects its text, which the typing replaces.
        harness.wait_until(lambda: self.driver.run(
            "const f = document.querySelector('.paper-page-input-field');"
            "return document.activeElement === f && f.selectionStart === 0 && f.selectionEnd === f.value.length") or None,
            10, "the page field focused, its text selected")
        x_tool(self.env, "xdotool", "type", "--delay", "40", "IV")
        self.keys("Return")
        self.wait_state(lambda s: s["currentPage"] == 3, "the page labelled iv")
        # A number no label has is the page of that number.
        self.keys("ctrl+k")
        time.sleep(0.5)
        x_tool(self.env, "xdotool", "type", "--delay", "40", "p 30")
        self.keys("Return")
        self.wait_state(lambda s: s["currentPage"] == 29, "page 30")

    def test_2_the_outline_names_the_pages_by_their_labels(self):
        self.driver.run("const l = window.__osmiraTest.reading().layout; l.setRailOpen(true); l.setRailTab('outline'); return 1")
        rows = harness.wait_until(lambda: self.driver.run(
            "const r = Array.from(document.querySelectorAll('.paper-outline-row'), e => [e.querySelector('.paper-outline-title').textContent, e.querySelector('.paper-outline-page')?.textContent]);"
            "return r.length > 3 ? r : null"), 20, "the outline's rows")
        # The titles space their numbers with no-break spaces.
        shown = {title.replace("\xa0", " "): page for title, page in rows}
        # Chapter 1 begins on the file's fifth page, which the document calls 1.
        self.assertEqual(shown["Chapter 1. Definition of Threats"], "1")
        self.assertEqual(shown["Table of Contents"], "iii")


class ZoomAndMarksTest(NavigationTestCase):
    def test_1_the_bar_shows_the_zoom_and_sets_it(self):
        self.open(harness.corpus_file(ANALYSIS))
        self.sharp(0)
        self.window()
        percent = round(self.state()["percent"])
        self.assertEqual(self.driver.run("return document.querySelector('.osmira-zoom-level').textContent"), f"{percent} %")
        self.click_at("return document.querySelector('.osmira-zoom-level')")
        self.click_at("return Array.from(document.querySelectorAll('.osmira-zoom-menu [role=menuitemradio], .osmira-zoom-menu [role=menuitem]')).find(e => e.textContent === '200 %')")
        self.wait_state(lambda s: abs(s["percent"] - 200) < 0.5, "200 %")
        harness.wait_until(lambda: self.driver.run("return document.querySelector('.osmira-zoom-level').textContent") == "200 %" or None,
                           10, "200 % shown")
        self.click_at("return document.querySelector('.osmira-zoom-level')")
        self.click_at("return Array.from(document.querySelectorAll('.osmira-zoom-menu [role]')).find(e => e.textContent === 'Fit page')")
        self.wait_state(lambda s: s["zoom"] == "fit-page", "fit page")

    def test_2_focus_mode_works_and_the_menus_and_settings_mark_their_choices(self):
        self.window()
        self.keys("ctrl+backslash")
        harness.wait_until(lambda: self.driver.run(
            "return document.documentElement.hasAttribute('data-focus-mode') && "
            "getComputedStyle(document.querySelector('.osmira-reader-bar')).display === 'none'") or None, 10, "focus mode on")
        harness.wait_until(lambda: "Focus mode [<Primary>backslash] enabled on" in menu_lines() or None, 10, "its mark")
        self.keys("ctrl+backslash")
        harness.wait_until(lambda: self.driver.run("return !document.documentElement.hasAttribute('data-focus-mode')") or None,
                           10, "focus mode off")
        lines = menu_lines()
        last = len(lines) - lines[::-1].index("Page appearance")
        self.assertEqual(lines[last], "Original enabled on")
        # The settings show the chosen way of opening files with a mark of its own.
        self.keys("ctrl+comma")
        marks = harness.wait_until(lambda: self.driver.run(
            "const r = Array.from(document.querySelectorAll('.paper-radio'));"
            "return r.length ? r.map(e => [e.textContent, getComputedStyle(e, '::before').borderTopWidth]) : null"), 10,
            "the settings' choices")
        self.keys("Escape")
        self.assertEqual(marks[0], ["A new tab", "4px"], marks)
        self.assertEqual(marks[1], ["A new window", "1px"], marks)


class OutlineAndThumbnailsTest(NavigationTestCase):
    def test_1_an_outline_jump_keeps_the_pages_centred(self):
        self.open(harness.corpus_file(ANALYSIS))
        self.sharp(0)
        self.window()
        self.driver.run("const l = window.__osmiraTest.reading().layout; l.setRailOpen(true); l.setRailTab('outline');"
                        "window.__osmiraTest.reading().viewer.setZoom(200); return 1")
        centred = harness.wait_until(lambda: self.driver.run(
            "const el = window.__osmiraTest.reading().viewer.element; const middle = (el.scrollWidth - el.clientWidth) / 2;"
            "if (el.scrollWidth <= el.clientWidth) return null; el.scrollLeft = middle; return el.scrollLeft"), 20, "a view wider than the window")
        self.click_at("return Array.from(document.querySelectorAll('.paper-outline-row')).find(e => e.textContent.replace(/\\s/g, ' ').startsWith('Chapter 1.'))")
        seen = self.wait_state(lambda s: s["currentPage"] == 4, "chapter 1")
        time.sleep(0.5)
        left = self.driver.run("return window.__osmiraTest.reading().viewer.element.scrollLeft")
        self.assertAlmostEqual(left, centred, delta=1)
        position = self.driver.run("return window.__osmiraTest.reading().viewer.viewPosition()")
        self.assertGreaterEqual(position["point"]["x"], 0)
        self.assertTrue(seen)

    def test_2_the_zoom_keys_zoom_from_the_outline(self):
        self.window()
        self.driver.run("window.__osmiraTest.reading().viewer.setZoom(100); return 1")
        self.wait_state(lambda s: abs(s["percent"] - 100) < 0.5, "100 %")
        self.click_at("return Array.from(document.querySelectorAll('.paper-outline-row')).find(e => e.textContent.replace(/\\s/g, ' ').startsWith('Chapter 2.'))")
        rows = self.driver.run("return document.querySelectorAll('.paper-outline-row').length")
        self.keys("ctrl+equal")
        self.wait_state(lambda s: abs(s["percent"] - 125) < 0.5, "125 %")
        time.sleep(0.5)
        self.assertEqual(self.driver.run("return document.querySelectorAll('.paper-outline-row').length"), rows)

    def test_3_the_thumbnails_open_at_the_page_read(self):
        # Read on with the outline shown; the thumbnails, out of the page, could not follow.
        self.driver.run("window.__osmiraTest.reading().viewer.goToPage(25); return 1")
        self.wait_state(lambda s: s["currentPage"] == 25, "page 26")
        self.driver.run("window.__osmiraTest.reading().layout.setRailTab('pages'); return 1")
        shown = harness.wait_until(lambda: self.driver.run(
            "const s = document.querySelector('.osmira-thumbnails'); const t = s && s.querySelector('.osmira-thumbnail[aria-selected=true]');"
            "if (!t) return null; const a = s.getBoundingClientRect(), b = t.getBoundingClientRect();"
            "return [t.dataset.pageIndex, b.top >= a.top - 1 && b.bottom <= a.bottom + 33]"), 20, "the current thumbnail")
        self.assertEqual(shown, ["25", True])


# Each shown page's box in the window, by its index.
PAGE_BOXES = """
const out = {};
for (const e of document.querySelectorAll('.osmira-page')) {
  const r = e.getBoundingClientRect();
  out[e.dataset.pageIndex] = [r.left, r.top, r.right, r.bottom];
}
return out;
"""


class PageLayoutTest(NavigationTestCase):
    def palette(self, command, argument=None):
        """Runs a command from the palette by its title, typed; with an argument typed at its prompt."""
        self.keys("ctrl+k")
        self.driver.wait_for("return document.activeElement?.getAttribute('aria-label') === 'Search commands' || null")
        x_tool(self.env, "xdotool", "type", "--delay", "40", command)
        self.driver.wait_for("return document.activeElement?.value === arguments[0] || null", command)
        self.driver.wait_for("return document.querySelector('.paper-palette-title')?.textContent === arguments[0] || null", command)
        self.keys("Return")
        if argument is not None:
            self.driver.wait_for("return document.activeElement?.closest('form.paper-palette') && document.activeElement.value === '' || null")
            x_tool(self.env, "xdotool", "type", "--delay", "40", argument)
            self.driver.wait_for("return document.activeElement?.value === arguments[0] || null", argument)
            self.keys("Return")
        self.driver.wait_for("return document.querySelector('.paper-palette') === null || null")

    def boxes(self):
        return {int(page): box for page, box in self.driver.run(PAGE_BOXES).items()}

    def test_1_two_pages_side_by_side_then_a_page_at_a_time_then_the_column_again(self):
        self.open(harness.corpus_file(ANALYSIS))
        self.sharp(0)
        self.window()
        self.palette("Page layout", "Two pages")
        self.wait_state(lambda s: s["pageLayout"] == "two-up", "two pages")
        harness.wait_until(lambda: "Two pages enabled on" in menu_lines() or None, 10, "the menu's mark")
        self.palette("Fit width")
        self.wait_state(lambda s: s["zoom"] == "fit-width", "fit width")
        self.sharp(0)
        self.sharp(1)
        boxes = self.boxes()
        view = self.driver.run("const r = window.__osmiraTest.reading().viewer.element.getBoundingClientRect(); return [r.left, r.right]")
        # Side by side, level, both within the view's width: the fit is of the two.
        self.assertAlmostEqual(boxes[0][1], boxes[1][1], delta=1)
        self.assertGreater(boxes[1][0], boxes[0][2])
        self.assertGreaterEqual(boxes[0][0], view[0])
        self.assertLessEqual(boxes[1][2], view[1] + 1)
        self.assertGreater(boxes[2][1], boxes[0][3])
        # A step is a row.
        self.palette("Next page")
        self.wait_state(lambda s: s["currentPage"] == 2, "the next row")

        self.palette("Page layout", "Single page")
        self.wait_state(lambda s: s["pageLayout"] == "single", "a page at a time")
        harness.wait_until(lambda: "Single page enabled on" in menu_lines() or None, 10, "the menu's mark")
        self.sharp(2)
        self.assertEqual(list(self.boxes()), [2])
        # Reading on past the page's end turns to the next page, and only it is shown.
        self.click_at("return document.querySelector('.osmira-page')")
        for _ in range(6):
            self.keys("Next")
            if self.state()["currentPage"] == 3:
                break
            time.sleep(0.3)
        self.wait_state(lambda s: s["currentPage"] == 3, "the page after")
        self.sharp(3)
        self.assertEqual(list(self.boxes()), [3])

        self.palette("Page layout", "Continuous")
        self.wait_state(lambda s: s["pageLayout"] == "continuous" and s["currentPage"] == 3, "the column at the page read")
        harness.wait_until(lambda: len(self.boxes()) > 1 or None, 10, "the pages around it")


if __name__ == "__main__":
    harness.main()
