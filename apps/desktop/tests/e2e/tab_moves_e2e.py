#!/usr/bin/env python3
"""Open documents moved between windows without reopening them: by command, into a new
window whose front end is still loading and into one that is ready, and by a drag
released over another window or over no window at all."""

import harness
import x_screen
from x_screen import geometry, window_ids, x_tool

LISTEN_FOR_TABS = """
if (window.__arrived) { done(true); } else {
  window.__arrived = [];
  window.__osmira.listen('tab://arrived', e => window.__arrived.push(e.payload))
    .then(() => window.__osmira.invoke('take_pending_tabs')).then(() => done(true), e => done({err: e}));
}
"""

FILES = ["Versions.pdf", "README.pdf", "License.pdf", "xlfd.pdf"]


class TabMoveTest(x_screen.OnScreen, harness.DocumentTestCase):
    size = (1920, 1080)
    # The tabs are the desktop's own until the front end lists them.
    reader = False

    def arrived_events(self):
        return [e for e in self.app.events() if e["event"] == "tab://arrived"]

    def labels(self):
        return [w["label"] for w in self.invoke("window_list")["ok"]]

    def program_windows(self):
        """The program's top-level windows as the X server lists them."""
        listed = x_tool(self.env, "xwininfo", "-root", "-children")
        return sorted(line.split()[0] for line in listed.splitlines() if '"Osmira PDF' in line)

    def move_pointer(self, x, y):
        x_screen.move_pointer(self.env, x, y)

    def test_tabs_move_by_command_and_by_drag(self):
        # Every document opens in "main" while it is the only window.
        docs = [self.opened_by_second_launch(harness.corpus_file(name))["document"]["doc"] for name in FILES]
        versions, readme, licence, xlfd = docs
        main = self.app.windows()[harness.FIRST_WINDOW]
        tile = dict(s=1, w=64, h=64, x=0, y=0, t=1)
        self.assertEqual(self.tile(versions, 0, **tile)["status"], 200)

        # Into a new window whose front end has not asked yet: the tabs wait, in order.
        moved = self.invoke("move_tab", {"doc": versions, "to": {"to": "newWindow"}, "view": {"page": 2}})
        self.assertEqual(moved, {"ok": "doc-1"})
        self.assertEqual(self.invoke("move_tab", {"doc": readme, "to": ["window", "doc-1"], "view": None}),
                         {"ok": "doc-1"})
        self.assertEqual(self.arrived_events(), [])
        self.assertEqual(self.tile(versions, 0, **tile)["error"]["kind"], "unknown-document")

        # The refusals move nothing, and a window made for one is gone again.
        refusals = [
            ({"to": "window", "label": "main"}, versions, "unknown-window"),
            ({"to": "window", "label": "doc-77"}, licence, "unknown-window"),
            ({"to": "window", "label": "doc-1"}, versions, "unknown-document"),
            ({"to": "newWindow"}, versions, "unknown-document"),
        ]
        before = self.program_windows()
        for to, doc, kind in refusals:
            self.assertEqual(self.invoke("move_tab", {"doc": doc, "to": to, "view": None})["err"]["kind"], kind)
        harness.wait_until(lambda: self.program_windows() == before or None, 30, "no window left behind")
        self.assertEqual(self.invoke("move_tab", {"doc": licence, "to": {"to": "elsewhere"}, "view": None})["err"],
                         "invalid args `to` for command `move_tab`: unknown variant `elsewhere`, expected "
                         "`newWindow` or `window`")
        self.assertEqual(self.labels(), ["doc-1"])

        self.app.switch_to_window("doc-1")
        self.driver.wait_for(harness.MOUNTED)
        self.assertEqual(self.driver.run_async(LISTEN_FOR_TABS), True)
        arrived = self.driver.wait_for("return window.__arrived.length === 2 && window.__arrived")
        self.assertEqual([(a["document"]["doc"], a["document"]["name"], a["view"]) for a in arrived],
                         [(versions, "Versions.pdf", {"page": 2}), (readme, "README.pdf", None)])
        self.assertEqual(arrived[0]["document"]["pageCount"], 5)
        self.assertEqual(self.tile(versions, 0, **tile)["status"], 200)
        self.assertEqual(self.invoke("take_pending_tabs"), {"ok": None})
        self.assertEqual(len(self.arrived_events()), 2)

        # Out of the way of the drag: main to the right, doc-1 to the top right.
        self.driver.switch_to(main)
        ids = window_ids(self.env, "Osmira PDF")
        self.assertEqual(len(ids), 2)
        for window_id in ids:
            x, y, _, _ = geometry(self.env, window_id)
            x_tool(self.env, "xdotool", "windowmove", "--sync", window_id, "1500", "600" if (x, y) != (0, 0) else "0")
        # Released over doc-1, which is ready: the tab arrives at once.
        self.assertEqual(self.invoke("tab_drag_start", {"doc": licence}), {"ok": None})
        self.move_pointer(1600, 100)
        self.assertEqual(self.invoke("tab_drag_end", {"doc": licence, "view": None, "outside": True}), {"ok": "doc-1"})
        harness.wait_until(lambda: len(self.arrived_events()) == 3, 30, "the dropped tab")

        # Released over no window: a new window with its corner 96 left of and 12 above
        # the pointer. The window made for the refused move had doc-2, never given again.
        self.assertEqual(self.invoke("tab_drag_start", {"doc": xlfd}), {"ok": None})
        self.move_pointer(1000, 500)
        self.assertEqual(self.invoke("tab_drag_end", {"doc": xlfd, "view": None, "outside": True}), {"ok": "doc-3"})
        placed = harness.wait_until(
            lambda: [geometry(self.env, i) for i in window_ids(self.env, "Osmira PDF") if i not in ids], 30,
            "the new window")
        self.assertEqual(placed[0][:2], (1000 - 96 * self.scale, 500 - 12 * self.scale))
        self.assertEqual(self.labels(), ["doc-1", "doc-3"])


class ScaledTabMoveTest(TabMoveTest):
    """The same at twice the scale: the new window's corner lies 192 and 24 physical
    pixels from the pointer, at (808, 476)."""

    size = (2560, 1440)
    scale = 2


if __name__ == "__main__":
    harness.main()
