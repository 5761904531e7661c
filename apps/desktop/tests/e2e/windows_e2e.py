#!/usr/bin/env python3
"""Document windows as the X server sees them: the first window's size and place on
screens of several sizes and scales, the window commands, and a dragged tab followed
with the real pointer."""

import time

import harness
import x_screen
from x_screen import window_ids, x_tool


class ScreenTestCase(x_screen.OnScreen, harness.AppTestCase):
    pass


class LargeScreenTest(ScreenTestCase):
    size = (1920, 1080)

    def test_the_first_window_is_at_most_1200_by_800_and_centred(self):
        self.assertEqual(self.main_geometry(), (360, 140, 1200, 800))


class SmallScreenTest(ScreenTestCase):
    size = (1024, 768)

    def test_the_first_window_takes_nine_tenths_of_the_screen(self):
        # 921.6 by 691.2 logical pixels, to the nearest whole pixel.
        x, y, width, height = self.main_geometry()
        self.assertEqual((width, height), (922, 691))
        self.assertEqual((x, y), ((1024 - 922) // 2, (768 - 691) // 2))


class ScaledScreenTest(ScreenTestCase):
    size = (2560, 1440)
    scale = 2

    def test_the_first_window_is_sized_in_logical_pixels(self):
        self.assertEqual(self.main_geometry()[2:], (2304, 1296))


class WindowCommandsTest(ScreenTestCase):
    size = (1280, 1024)

    def changes(self):
        return [e for e in self.app.events() if e["event"] == "windows://changed"]

    def test_new_windows_titles_and_the_window_list(self):
        self.assertEqual(self.invoke("window_list"), {"ok": []})
        seen = len(self.changes())
        self.assertEqual(self.invoke("new_window"), {"ok": "doc-1"})
        harness.wait_until(lambda: len(self.changes()) > seen, 30, "windows://changed")
        self.assertEqual(self.changes()[-1], {"target": "*", "event": "windows://changed", "payload": None})
        self.app.switch_to_window("doc-1")
        self.driver.wait_for(harness.MOUNTED)

        seen = len(self.changes())
        self.assertEqual(self.invoke("set_window_title", {"name": " report.pdf "}), {"ok": None})
        harness.wait_until(lambda: len(self.changes()) > seen, 30, "windows://changed")
        ids = harness.wait_until(lambda: window_ids(self.env, "report.pdf \u2014 Osmira PDF"), 30, "the title")
        self.assertIn('"report.pdf \u2014 Osmira PDF"', x_tool(self.env, "xprop", "-id", ids[0], "_NET_WM_NAME"))
        self.assertEqual(self.invoke("window_list"), {"ok": [{"label": "main", "title": "Osmira PDF"}]})
        # A blank name is no name: the product's title alone.
        self.assertEqual(self.invoke("set_window_title", {"name": "  "}), {"ok": None})
        harness.wait_until(lambda: x_tool(self.env, "xprop", "-id", ids[0], "_NET_WM_NAME").strip().endswith(
            '= "Osmira PDF"') or None, 30, "the blank title")

        long_name = "x" * 10_000
        self.assertEqual(self.invoke("set_window_title", {"name": long_name}), {"ok": None})
        self.assertEqual(self.invoke("set_window_title", {"name": None}), {"ok": None})
        self.assertEqual(self.invoke("set_window_title", {"name": 5})["err"],
                         "invalid args `name` for command `set_window_title`: invalid type: integer `5`, "
                         "expected a string")

        self.app.switch_to_window(harness.FIRST_WINDOW)
        self.assertEqual(self.invoke("window_list"), {"ok": [{"label": "doc-1", "title": "Osmira PDF"}]})
        self.assertEqual(self.invoke("new_window"), {"ok": "doc-2"})
        listed = self.invoke("window_list")["ok"]
        self.assertEqual([w["label"] for w in listed], ["doc-1", "doc-2"])

        # Closed through the close guard; the registry lets go of it.
        main = self.app.windows()[harness.FIRST_WINDOW]
        self.app.switch_to_window("doc-2")
        # The page goes with its window, so its answer may never be read, or be read
        # half and refused by the driver.
        try:
            self.driver.run("window.__osmira.invoke('close_window'); return true")
        except AssertionError as failure:
            if "Could not parse script result" not in str(failure):
                raise
        self.driver.switch_to(main)
        harness.wait_until(lambda: [w["label"] for w in self.invoke("window_list")["ok"]] == ["doc-1"], 30,
                           "the closed window's end")


class ThemeTest(ScreenTestCase):
    size = (1280, 1024)

    def test_a_theme_preference_reaches_the_windows_without_a_warning(self):
        self.assertEqual(self.invoke("new_window"), {"ok": "doc-1"})
        for theme in ["dark", "system", "light", "high-contrast"]:
            answer = self.invoke("set_preferences", {"value": {"theme": theme}})
            self.assertEqual(answer, {"ok": None}, theme)
            self.assertEqual(self.invoke("preferences")["ok"]["theme"], theme)
        self.assertEqual(self.invoke("new_window"), {"ok": "doc-2"})
        self.assertNotIn("osmirapdf_desktop_lib::windows", self.program_log())


class TabDragTest(ScreenTestCase):
    """The pointer moved by xdotool while a tab of "main" is dragged. Without a window
    manager a new window sits at (0, 0) and "main" in the middle: on the 1280 by 1024
    screen doc-1 covers (0, 0) to (1152, 800), main (64, 112) to (1216, 912)."""

    size = (1280, 1024)

    def drag_over_events(self, since):
        return [(e["target"], e["payload"]) for e in self.app.events()[since:] if e["event"] == "tab://drag-over"]

    def move_pointer(self, x, y):
        x_screen.move_pointer(self.env, x, y)

    def test_the_window_under_the_pointer_is_told_and_a_drop_there_moves_the_tab(self):
        self.assertEqual(self.invoke("new_window"), {"ok": "doc-1"})
        harness.wait_until(lambda: len(window_ids(self.env, "Osmira PDF")) == 2, 30, "the second window")
        self.move_pointer(1250, 1000)
        since = len(self.app.events())
        self.assertEqual(self.invoke("tab_drag_start", {"doc": 7}), {"ok": None})
        self.move_pointer(10, 10)
        harness.wait_until(lambda: self.drag_over_events(since) == [("doc-1", True)], 10, "drag-over true")
        # Over its own window no window is a target.
        self.move_pointer(1200, 900)
        harness.wait_until(lambda: self.drag_over_events(since) == [("doc-1", True), ("doc-1", False)], 10,
                           "drag-over false")
        self.move_pointer(10, 10)
        harness.wait_until(lambda: len(self.drag_over_events(since)) == 3, 10, "drag-over true again")
        # The cancel of another document leaves the drag running; its own ends it.
        self.assertEqual(self.invoke("tab_drag_cancel", {"doc": 8}), {"ok": None})
        time.sleep(0.3)
        self.assertEqual(len(self.drag_over_events(since)), 3)
        self.assertEqual(self.invoke("tab_drag_cancel", {"doc": 7}), {"ok": None})
        harness.wait_until(lambda: self.drag_over_events(since)[-1:] == [("doc-1", False)], 10, "the drag's end")

        # Released over doc-1, the move itself is refused: no document 7 lives here.
        end = {"doc": 7, "view": None, "outside": True}
        self.assertEqual(self.invoke("tab_drag_end", end)["err"]["kind"], "unknown-document")
        # Released over its own window: the tab stays, started or not, once or twice.
        self.move_pointer(1200, 900)
        self.assertEqual(self.invoke("tab_drag_end", end), {"ok": None})
        self.assertEqual(self.invoke("tab_drag_end", end), {"ok": None})
        self.assertEqual(self.invoke("tab_drag_end", {"doc": 7})["err"],
                         "invalid args `outside` for command `tab_drag_end`: command tab_drag_end missing required "
                         "key outside")
        # Released over no window: the window made for the tab closes again when the
        # move is refused.
        self.move_pointer(1250, 1000)
        self.assertEqual(self.invoke("tab_drag_end", end)["err"]["kind"], "unknown-document")
        harness.wait_until(lambda: [w["label"] for w in self.invoke("window_list")["ok"]] == ["doc-1"], 30,
                           "the refused window's end")
        self.assertTrue(any(e["event"] == "windows://changed" for e in self.app.events()[since:]))


if __name__ == "__main__":
    harness.main()
