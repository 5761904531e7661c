#!/usr/bin/env python3
"""Reading with the keyboard in the real window, keys and clicks sent by xdotool as a
user sends them: paging through a 1,221-page manual from any state, the find keys,
the focus coming back to the pages after a dialog, the program's own menu on a
right-click, and a reload that leaves the window's documents where they are."""

import os
import subprocess
import tempfile
import time

import harness
from reading_e2e import SOURCE2E, ReadingTestCase
from x_screen import geometry, move_pointer, window_ids, x_tool

MENU_LOG = os.path.join(tempfile.gettempdir(), f"osmira-keyboard-{os.getpid()}.log")

VIEW = """
const viewer = window.__osmiraTest.reading().viewer;
const el = viewer.element;
const active = document.activeElement;
return {state: viewer.getState(), top: el.scrollTop, height: el.clientHeight, bottom: el.scrollHeight - el.clientHeight,
        inPages: el.contains(active), active: active ? active.tagName + '.' + active.className : null,
        find: document.querySelector('.paper-find-bar') !== null,
        count: document.querySelector('.paper-find-count')?.textContent ?? null};
"""
VIEWER_RECT = "const r = window.__osmiraTest.reading().viewer.element.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]"


def screen_step(height):
    """How far one PageDown moves a view of this height: a screen, less a strip kept."""
    return max(40, height - min(40, height / 10))


class KeyboardTestCase(ReadingTestCase):
    app_env = {"OSMIRA_TEST_MENU_LOG": MENU_LOG}

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            if os.path.exists(MENU_LOG):
                os.remove(MENU_LOG)

    def window(self):
        ids = window_ids(self.env, self.driver.run("return document.title"))
        self.assertEqual(len(ids), 1)
        x_tool(self.env, "xdotool", "windowfocus", "--sync", ids[0])
        return ids[0]

    def keys(self, *keys):
        for key in keys:
            x_tool(self.env, "xdotool", "key", "--delay", "60", key)

    def view(self):
        return self.driver.run(VIEW)

    def settled(self, probe, what, timeout=20):
        """The view once `probe` holds of it, and still holds half a second later."""
        def holds():
            seen = self.view()
            if not probe(seen):
                return None
            time.sleep(0.5)
            again = self.view()
            return again if probe(again) else None
        return harness.wait_until(holds, timeout, what)

    def page_origin(self):
        """Where the web page's (0, 0) is on the screen: below the window's menu bar."""
        x, y, width, height = geometry(self.env, self.window())
        self.driver.run("window.__pointer = null; document.addEventListener('mousemove', e => window.__pointer = [e.screenX, e.screenY, e.clientX, e.clientY]); return true")
        at = (x + width // 2, y + height // 2)
        for step in range(2):
            move_pointer(self.env, at[0] + step * 5, at[1])
        # The page may still be reading an earlier motion when the last move returns.
        seen = harness.wait_until(lambda: (lambda p: p if p and p[:2] == [at[0] + 5, at[1]] else None)(
            self.driver.run("return window.__pointer")), 10, "the pointer seen by the page")
        return at[0] + 5 - seen[2], at[1] - seen[3]

    def pages_point(self, fx=0.5, fy=0.5):
        """A point of the screen inside the pages' view, as fractions of it."""
        x, y = self.page_origin()
        left, top, width, height = self.driver.run(VIEWER_RECT)
        return int(x + left + width * fx), int(y + top + height * fy)

    def click_pages(self, button=1):
        px, py = self.pages_point()
        move_pointer(self.env, px, py)
        x_tool(self.env, "xdotool", "click", str(button))


class PagingTest(KeyboardTestCase):
    def test_1_paging_never_stalls_from_a_click_on_the_page(self):
        self.assertEqual(self.open(SOURCE2E)["pageCount"], 1221)
        self.sharp(0)
        self.click_pages()
        start = self.settled(lambda v: v["inPages"], "the click's focus in the pages")
        step = screen_step(start["height"])
        # Twelve screens down, the page that had the focus long gone from the page.
        self.keys(*["Page_Down"] * 12)
        seen = self.settled(lambda v: abs(v["top"] - (start["top"] + 12 * step)) < 2, "twelve screens down")
        self.assertGreater(seen["state"]["currentPage"], 3)
        self.assertTrue(seen["inPages"], seen["active"])
        self.keys("space", "space")
        self.settled(lambda v: abs(v["top"] - (start["top"] + 14 * step)) < 2, "two more with Space")
        self.keys("shift+space")
        self.settled(lambda v: abs(v["top"] - (start["top"] + 13 * step)) < 2, "one back with Shift+Space")
        self.keys("Down", "Down")
        self.settled(lambda v: abs(v["top"] - (start["top"] + 13 * step + 80)) < 2, "two lines down")

    def test_2_after_end_and_home_every_key_still_reads(self):
        self.window()
        self.keys("End")
        end = self.settled(lambda v: v["state"]["currentPage"] == 1220 and v["top"] >= v["bottom"] - 1, "the last page")
        step = screen_step(end["height"])
        self.keys("Prior", "Prior")
        self.settled(lambda v: abs(v["top"] - (end["bottom"] - 2 * step)) < 2, "two screens up from the end")
        self.keys("Home")
        self.settled(lambda v: v["top"] == 0 and v["state"]["currentPage"] == 0, "the first page")
        self.keys("Next", "Next", "Next")
        seen = self.settled(lambda v: abs(v["top"] - 3 * step) < 2, "three screens down from the top")
        self.assertTrue(seen["inPages"], seen["active"])
        self.keys("End", "Home", "End")
        self.settled(lambda v: v["state"]["currentPage"] == 1220, "the last page again")

    def test_3_focus_comes_back_to_the_pages_after_a_dialog(self):
        self.window()
        self.keys("Home")
        self.settled(lambda v: v["top"] == 0, "the first page")
        # The settings dialog, opened and closed from the keyboard.
        self.keys("ctrl+comma")
        harness.wait_until(lambda: self.driver.run("return document.querySelector('[role=dialog]') !== null") or None, 10,
                           "the settings dialog")
        self.keys("Escape")
        harness.wait_until(lambda: self.driver.run("return document.querySelector('[role=dialog]') === null") or None, 10,
                           "the dialog closed")
        seen = self.settled(lambda v: v["inPages"], "the focus back in the pages")
        self.keys("Next")
        self.settled(lambda v: abs(v["top"] - screen_step(seen["height"])) < 2, "a screen down after the dialog")


class FindKeysTest(KeyboardTestCase):
    def test_find_steps_with_enter_f3_and_ctrl_g_and_escape_gives_the_pages_the_keys(self):
        self.assertEqual(self.open(SOURCE2E)["pageCount"], 1221)
        self.sharp(0)
        self.window()
        self.keys("ctrl+f")
        harness.wait_until(lambda: self.view()["find"] or None, 10, "the find bar")
        x_tool(self.env, "xdotool", "type", "--delay", "40", "LaTeX")
        self.keys("Return")
        first = harness.wait_until(lambda: (lambda c: c if c and c.startswith("1 of") else None)(self.view()["count"]),
                                   600, "the first match counted")
        total = harness.wait_until(lambda: (lambda c: c if c and "+" not in c and c.startswith("1 of") else None)(
            self.view()["count"]), 600, "the search done")
        self.assertTrue(first)
        steps = [("Return", 2), ("F3", 3), ("ctrl+g", 4), ("shift+F3", 3), ("ctrl+shift+g", 2), ("shift+Return", 1),
                 ("shift+Return", int(total.split(" of ")[1]))]
        for key, ordinal in steps:
            self.keys(key)
            self.settled(lambda v: v["count"] == f"{ordinal} of {total.split(' of ')[1]}", f"match {ordinal} after {key}")
        self.keys("Escape")
        closed = self.settled(lambda v: not v["find"] and v["inPages"], "the bar closed and the pages focused")
        self.keys("Home", "Next")
        self.settled(lambda v: abs(v["top"] - screen_step(closed["height"])) < 2, "a screen down after the bar")
        # The Edit menu shows the keys beside its items.
        with open(MENU_LOG, encoding="utf-8") as f:
            log = f.read()
        self.assertIn("Next match [F3]", log)
        self.assertIn("Previous match [<Shift>F3]", log)


class ContextMenuAndReloadTest(KeyboardTestCase):
    def visible_windows(self):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=self.env,
                              capture_output=True, text=True).stdout.split()

    def test_1_a_right_click_shows_the_programs_menu_whose_items_act(self):
        self.open(SOURCE2E)
        self.sharp(0)
        self.window()
        before = len(self.visible_windows())
        self.click_pages(button=3)
        items = harness.wait_until(lambda: self.driver.run(
            "const m = document.querySelector('.osmira-page-menu');"
            "return m ? Array.from(m.querySelectorAll('[role=menuitem]'), e => e.textContent) : null"), 10, "the page's menu")
        self.assertTrue(any(item.startswith("Zoom in") for item in items), items)
        self.assertFalse(any(item in ("Back", "Reload", "Stop") for item in items), items)
        # GTK's menus are windows of their own: the web view's would add some.
        time.sleep(0.5)
        self.assertEqual(len(self.visible_windows()), before)
        percent = self.view()["state"]["percent"]
        self.keys("Escape")
        harness.wait_until(lambda: self.driver.run("return document.querySelector('.osmira-page-menu') === null") or None,
                           10, "the menu closed")
        self.click_pages(button=3)
        harness.wait_until(lambda: self.driver.run("return document.querySelector('.osmira-page-menu') !== null") or None,
                           10, "the page's menu again")
        zoom_in = self.driver.run(
            "const e = Array.from(document.querySelectorAll('.osmira-page-menu [role=menuitem]'))"
            ".find(e => e.textContent.startsWith('Zoom in')); const r = e.getBoundingClientRect();"
            "return [r.left + r.width / 2, r.top + r.height / 2]")
        x, y = self.page_origin()
        move_pointer(self.env, x + zoom_in[0], y + zoom_in[1])
        x_tool(self.env, "xdotool", "click", "1")
        self.settled(lambda v: abs(v["state"]["percent"] - percent * 1.25) < 0.5, "zoomed in from the menu")

    def test_2_a_reload_leaves_the_documents_and_the_file_can_be_opened_again(self):
        self.driver.run("window.__kept = 'still here'; return true")
        name = self.driver.run("return window.__osmiraTest.context.engine.current.name")
        self.driver.run("location.reload(); return true")
        time.sleep(2)
        self.driver.run("location.href = location.href; return true")
        time.sleep(2)
        self.assertEqual(self.driver.run("return window.__kept"), "still here")
        self.assertEqual(self.driver.run("return window.__osmiraTest.context.engine.current.name"), name)
        self.assertEqual(self.driver.run("return document.querySelector('.osmira-reader').dataset.phase"), "open")
        self.assertIn("refused a reload", self.program_log())


class DeleteOnATabTest(harness.FilesInAFolder, KeyboardTestCase):
    config_files = {"preferences.json": '{"openIn": "tabs", "allowDuplicates": true}'}
    copies = {"Versions.pdf": "Versions.pdf", "README.pdf": "README.pdf"}

    def test_delete_on_an_edited_tab_asks_before_it_closes(self):
        from save_flows_e2e import TURN
        self.open(self.path("README.pdf"))
        self.open(self.path("Versions.pdf"))
        self.assertEqual(self.driver.run_async(TURN, 1), True)
        self.window()
        # The shown tab, focused as the keyboard reaches it, then Delete.
        self.driver.run("document.querySelector('[role=tab][aria-selected=true]').focus(); return 1")
        self.keys("Delete")
        question = harness.wait_until(lambda: self.driver.run(
            "const d = document.querySelector('[role=alertdialog]'); return d ? d.textContent : null"), 10, "the question")
        self.assertIn("Versions.pdf", question)
        self.assertEqual(self.driver.run("return document.querySelectorAll('[role=tab]').length"), 2)


if __name__ == "__main__":
    harness.main()
