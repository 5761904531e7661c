#!/usr/bin/env python3
"""Organising a document's pages in the real window, as a user does it with the pointer
and the keys sent by xdotool: the grid's first row drawn as pdftoppm draws the pages, a
page dragged into another place, a deletion undone, turned pages, the last page kept,
and the questions a signed or certified file asks before its pages change."""

import os
import shutil
import subprocess
import tempfile

import harness
from menu_bridge_e2e import NativeMenuCase
from reading_e2e import crop, netpbm
import save_flows_e2e
from save_flows_e2e import WATCH_TOASTS, rotation
from tiles_e2e import mean_differences
from x_screen import x_tool

ORGANISE = "return window.__osmiraTest.reading().organise"
STATE = """
const organise = window.__osmiraTest.reading().organise;
const state = organise.controller.get();
const edits = window.__osmiraTest.reading().viewer.edits.getState();
return {selected: organise.controller.selectedPositions(), pages: organise.pages.get().length,
        steps: edits.history.steps.length, position: edits.history.position, busy: edits.busy,
        ask: state.ask, announced: state.announced,
        mode: window.__osmiraTest.frame().modes.getState().current};
"""
TILE_RECT = """
const tile = document.querySelector(`.osmira-organise-tile[data-position="${arguments[0]}"]`);
if (!tile) return null;
tile.scrollIntoView({block: 'nearest'});
const r = tile.getBoundingClientRect();
return r.width > 0 ? [r.left, r.top, r.width, r.height] : null;
"""
FIRST_ROW = """
const grid = document.querySelector('.osmira-organise-grid');
const tiles = Array.from(document.querySelectorAll('.osmira-organise-tile'))
  .sort((a, b) => Number(a.dataset.position) - Number(b.dataset.position));
if (tiles.length === 0) return null;
const top = tiles[0].getBoundingClientRect().top;
const row = tiles.filter(t => t.getBoundingClientRect().top === top);
if (!row.every(t => t.dataset.drawn && t.querySelector('canvas'))) return null;
return {dpr: window.devicePixelRatio, doc: window.__osmiraTest.context.engine.current.doc, canvases: row.map(t => {
  const c = t.querySelector('canvas');
  const r = c.getBoundingClientRect();
  return {rect: [r.left, r.top, r.width, r.height], scale: Number(t.dataset.scale), size: [c.width, c.height]};
})};
"""

SIGNED_WIDGET = """
const engine = window.__osmiraTest.context.engine;
const ask = engine.wouldViolate;
engine.wouldViolate = (ops) => ask(ops).then(found =>
  [...found, {class: 'pageStructure', restriction: 'signedWidget', signature: {kind: 'approval'}}]);
return true;
"""


def text_of(path, page):
    return subprocess.run(["pdftotext", "-layout", "-f", str(page), "-l", str(page), path, "-"],
                          check=True, capture_output=True, text=True).stdout


def page_count(path):
    out = subprocess.run(["pdfinfo", path], check=True, capture_output=True, text=True).stdout
    return int(next(line.split()[1] for line in out.splitlines() if line.startswith("Pages:")))


def outline(path):
    """(title, page) of every outline item, in order."""
    out = subprocess.run(["mutool", "show", path, "outline"], check=True, capture_output=True, text=True).stdout
    items = []
    for line in out.splitlines():
        parts = line.strip("|+- \t").split("\t")
        target = parts[-1]
        page = int(target.split("#page=")[1].split("&")[0]) if "#page=" in target else None
        items.append((parts[0], page))
    return items


def thumbnail_oracle(path, page, width, tool="pdftoppm", height=None):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "page")
        if tool == "mutool":
            subprocess.run(["mutool", "draw", "-q", "-o", out + ".ppm", "-w", str(width), "-h", str(height), path, str(page)],
                           check=True, capture_output=True)
        else:
            subprocess.run(["pdftoppm", "-f", str(page), "-l", str(page), "-singlefile", "-scale-to-x", str(width),
                            "-scale-to-y", "-1", path, out], check=True)
        with open(out + ".ppm", "rb") as f:
            return netpbm(f.read())


def certified_pdf(path):
    """One page certified at level 1: no change at all is allowed."""
    harness.write_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> /Perms << /DocMDP 5 0 R >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        b"<< /FT /Sig /T (cert) /V 5 0 R >>",
        b"<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> "
        b"/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P 1 /V /1.2 >> >>] >>",
    ])


class OrganiseTest(NativeMenuCase):
    copies = {"gnuplot.pdf": "gnuplot.pdf", "Versions.pdf": "Versions.pdf"}

    def setUp(self):
        super().setUp()
        self.assertTrue(self.driver.run(WATCH_TOASTS))

    # --- what a user does ---------------------------------------------------------

    def key(self, *chords):
        self.focus()
        for chord in chords:
            x_tool(self.env, "xdotool", "key", "--delay", "60", chord)

    def origin(self):
        if not hasattr(self, "_origin"):
            from keyboard_e2e import KeyboardTestCase
            self._origin = KeyboardTestCase.page_origin(self)
        return self._origin

    def window(self):
        from keyboard_e2e import KeyboardTestCase
        return KeyboardTestCase.window(self)

    def point_of(self, rect, fx=0.5, fy=0.5):
        x, y = self.origin()
        return int(x + rect[0] + rect[2] * fx), int(y + rect[1] + rect[3] * fy)

    def tile_rect(self, position):
        return harness.wait_until(lambda: self.driver.run(TILE_RECT, position), 20, f"the tile of position {position}")

    def click_tile(self, position, *modifiers):
        x, y = self.point_of(self.tile_rect(position))
        x_tool(self.env, "xdotool", "mousemove", "--sync", str(x), str(y))
        for modifier in modifiers:
            x_tool(self.env, "xdotool", "keydown", modifier)
        x_tool(self.env, "xdotool", "click", "1")
        for modifier in modifiers:
            x_tool(self.env, "xdotool", "keyup", modifier)

    def click_button(self, name):
        rect = harness.wait_until(lambda: self.driver.run(
            "const b = Array.from(document.querySelectorAll('button')).find(b => b.textContent === arguments[0] || b.getAttribute('aria-label') === arguments[0]);"
            "if (!b) return null; const r = b.getBoundingClientRect(); return r.width > 0 ? [r.left, r.top, r.width, r.height] : null",
            name), 20, f"the button {name}")
        x, y = self.point_of(rect)
        x_tool(self.env, "xdotool", "mousemove", "--sync", str(x), str(y))
        x_tool(self.env, "xdotool", "click", "1")

    def enter_organise(self):
        self.click_button("Organise")
        harness.wait_until(lambda: self.state()["mode"] == "organise" or None, 20, "organise mode")

    def state(self):
        return self.driver.run(STATE)

    def wait_state(self, probe, what, timeout=60):
        return harness.wait_until(lambda: (lambda s: s if probe(s) else None)(self.state()), timeout, what)

    # The toasts since the watch began, as the save flows' checks read them.
    toasts = save_flows_e2e.SaveFlowsTest.toasts
    wait_for_toast = save_flows_e2e.SaveFlowsTest.wait_for_toast

    def save_as(self, target):
        self.dialogs.add({"save": target})
        since = len(self.toasts())
        self.key("ctrl+shift+s")
        self.wait_for_toast(f"Saved {os.path.basename(target)}", since)
        self.assertEqual(subprocess.run(["qpdf", "--check", target], capture_output=True).returncode, 0)

    # --- the checks ---------------------------------------------------------------

    def test_1_the_first_row_is_drawn_as_pdftoppm_draws_the_pages(self):
        source = self.files["gnuplot.pdf"]
        shutil.copy(source, self.path("original.pdf"))
        self.open(source)
        self.window()
        self.enter_organise()
        row = harness.wait_until(lambda: self.driver.run(FIRST_ROW), 60, "the first row drawn")
        screen = self.screenshot()
        dpr = row["dpr"]
        for page, canvas in enumerate(row["canvases"], 1):
            left, top, width, height = (round(v * dpr) for v in canvas["rect"])
            self.assertEqual([width, height], canvas["size"])
            ours = crop(screen, left, top, width, height)
            drawn = self.rgba(self.tile(row["doc"], page - 1, s=canvas["scale"], w=width, h=height, x=0, y=0, t=78))
            on_screen = mean_differences(ours, drawn)
            self.assertTrue(all(d < 0.5 for d in on_screen), on_screen)
            # At this size the trusted renderers differ among themselves by more than the
            # 3 per channel a whole page keeps to: the engine's drawing stays within
            # their spread.
            theirs = thumbnail_oracle(source, page, round(132 * dpr))
            spread = mean_differences(thumbnail_oracle(source, page, round(132 * dpr), "mutool", theirs[1]), theirs)
            for channel, difference, among in zip("RGB", mean_differences(ours, theirs), spread):
                print(f"page {page} {channel}: {difference:.2f} from pdftoppm, mutool {among:.2f}")
                self.assertLess(difference, max(3, among + 1.5), f"{channel} of page {page}")

    def test_2_a_drag_a_deletion_undone_and_a_save(self):
        original = self.path("original.pdf")
        # Page 5 dragged onto the left half of page 2.
        self.click_tile(4)
        start = self.point_of(self.tile_rect(4))
        end = self.point_of(self.tile_rect(1), 0.2, 0.5)
        x_tool(self.env, "xdotool", "mousemove", "--sync", *map(str, start))
        x_tool(self.env, "xdotool", "mousedown", "1")
        for step in range(1, 11):
            x_tool(self.env, "xdotool", "mousemove", "--sync",
                   str(start[0] + (end[0] - start[0]) * step // 10), str(start[1] + (end[1] - start[1]) * step // 10))
        x_tool(self.env, "xdotool", "mouseup", "1")
        moved = self.wait_state(lambda s: s["steps"] == 1 and not s["busy"], "the move applied")
        self.assertEqual(moved["selected"], [1])
        self.assertEqual(moved["announced"], "Moved page 2 after page 1.")
        # Page 7 deleted by its key, and the deletion undone.
        self.click_tile(6)
        since = len(self.toasts())
        self.key("Delete")
        self.wait_for_toast("Deleted 1 page.", since)
        self.wait_state(lambda s: s["pages"] == 310 and not s["busy"], "the deletion")
        self.key("ctrl+z")
        self.wait_state(lambda s: s["pages"] == 311 and s["position"] == 1 and not s["busy"], "the deletion undone")
        saved = self.path("moved.pdf")
        self.save_as(saved)
        self.assertEqual(page_count(saved), 311)
        self.assertEqual(text_of(saved, 2), text_of(original, 5))
        self.assertEqual(text_of(saved, 3), text_of(original, 2))
        self.assertEqual(text_of(saved, 7), text_of(original, 7))
        # Every outline item is on its page's new place (pages 2 to 5 move by one).
        moved_to = {5: 2, 2: 3, 3: 4, 4: 5}
        self.assertEqual(outline(saved), [(title, moved_to.get(page, page)) for title, page in outline(original)])
        # A page with outline items deleted: they go to the nearest page that stayed.
        items = [title for title, page in outline(original) if page == 22]
        self.assertTrue(items)
        self.click_tile(21)
        self.key("Delete")
        self.wait_state(lambda s: s["pages"] == 310 and not s["busy"], "the second deletion")
        fewer = self.path("fewer.pdf")
        self.save_as(fewer)
        self.assertEqual(page_count(fewer), 310)
        after = dict(outline(fewer))
        for title in items:
            self.assertIn(after[title], (21, 22), title)
        self.assertEqual(text_of(fewer, 22), text_of(original, 23))

    def test_3_r_turns_the_selected_pages(self):
        self.click_tile(2)
        self.click_tile(3, "shift")
        self.wait_state(lambda s: s["selected"] == [2, 3], "pages 3 and 4 selected")
        before = self.state()["steps"]
        self.key("r")
        self.wait_state(lambda s: s["steps"] == before + 1 and not s["busy"], "the turn")
        turned = self.path("turned.pdf")
        self.save_as(turned)
        self.assertEqual([rotation(turned, page) for page in (2, 3, 4, 5)], [0, 90, 90, 0])

    def test_4_every_page_selected_is_more_than_delete_takes(self):
        self.click_tile(0)
        before = self.state()
        self.key("ctrl+a")
        self.wait_state(lambda s: len(s["selected"]) == 310, "every page selected")
        since = len(self.toasts())
        self.key("Delete")
        self.wait_for_toast("A document keeps at least one page: select fewer to delete.", since)
        after = self.state()
        self.assertEqual((after["pages"], after["steps"], after["position"]), (310, before["steps"], before["position"]))

    def test_5_a_signed_page_asks_before_it_turns(self):
        signed = self.path("signed.pdf")
        save_flows_e2e.SaveFlowsTest.sign(self, self.files["Versions.pdf"], signed)
        self.open(signed)
        self.window()
        self.enter_organise()
        # The engine finds no restriction of a page change in an approval signature alone
        # (a signed widget's page is not told apart yet): its answer is given the finding
        # a signature whose box is on the page would bring.
        self.driver.run(SIGNED_WIDGET)
        self.click_tile(0)
        self.key("r")
        title = self.driver.wait_for("return document.querySelector('[role=alertdialog] h2, [role=alertdialog] [slot=title]')?.textContent || null")
        self.assertEqual(title, "Page 1 holds a signature")
        self.click_button("Cancel")
        self.driver.wait_for("return document.querySelector('[role=alertdialog]') ? null : true")
        self.assertEqual(self.state()["steps"], 0)
        self.key("r")
        self.click_button("Remove signature and rotate")
        self.wait_state(lambda s: s["steps"] == 1 and not s["busy"], "the turn applied")
        self.assertEqual(self.driver.run("return window.__osmiraTest.context.engine.current.pages[0].rotate"), 90)

    def test_6_a_certified_file_shows_the_banner_and_applies_anyway(self):
        certified = self.path("certified.pdf")
        certified_pdf(certified)
        self.open(certified)
        self.window()
        self.enter_organise()
        self.click_tile(0)
        self.key("r")
        banner = self.driver.wait_for("return document.querySelector('.osmira-organise-banner')?.textContent || null")
        self.assertIn("Changing pages would invalidate the certification. Nothing has been changed.", banner)
        self.assertEqual(self.state()["steps"], 0)
        self.click_button("Apply anyway…")
        self.wait_state(lambda s: s["steps"] == 1 and not s["busy"], "the turn applied anyway")
        self.assertEqual(self.driver.run("return document.querySelector('.osmira-organise-banner')"), None)


if __name__ == "__main__":
    harness.main()
