#!/usr/bin/env python3
"""Organising a document's pages in the real window, as a user does it with the pointer
and the keys sent by xdotool: the grid's first row drawn as pdftoppm draws the pages, a
page dragged into another place, a deletion undone, turned pages, the last page kept,
the questions a signed or certified file asks before its pages change, and the
toolbar's menus, the dialogs, the tile menu, the inspector and the thumbnail size."""

import json
import os
import shutil
import subprocess
import tempfile
import time

import harness
from menu_bridge_e2e import NativeMenuCase
from reading_e2e import crop, netpbm
import save_flows_e2e
from save_flows_e2e import WATCH_TOASTS, rotation
from tiles_e2e import mean_differences
from x_screen import move_pointer, window_ids, x_tool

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
// Scrolled to, as a user scrolls to a page whose row is not near the view.
if (!tile) return void window.__osmiraTest.reading().organise.grid.reveal(arguments[0]) ?? null;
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
window.__unsign = () => { engine.wouldViolate = ask; };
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


def form_pdf(path):
    """Two pages, a text field on the first."""
    stream = b"BT /F1 24 Tf 72 700 Td (First page) Tj ET"
    second = b"BT /F1 24 Tf 72 700 Td (Second page) Tj ET"
    harness.write_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /NeedAppearances true >> >>",
        b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] /Contents 6 0 R "
        b"/Resources << /Font << /F1 8 0 R >> >> >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources << /Font << /F1 8 0 R >> >> >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [72 600 300 630] /P 3 0 R /F 4 >>",
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream),
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(second), second),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ])


def field_names(path):
    data = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=acroform", path], check=True, capture_output=True,
                                     text=True).stdout)
    return [field["fullname"] for field in data["acroform"]["fields"]]


def page_labels(path):
    """The label of every page, from the file's label ranges (decimal and lower roman)."""
    ranges = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=pagelabels", path], check=True,
                                       capture_output=True, text=True).stdout)["pagelabels"]
    count = page_count(path)
    romans = [(10, "x"), (9, "ix"), (5, "v"), (4, "iv"), (1, "i")]

    def roman(n):
        out = ""
        for value, text in romans:
            while n >= value:
                out, n = out + text, n - value
        return out
    labels = []
    for at, entry in enumerate(ranges):
        end = ranges[at + 1]["index"] if at + 1 < len(ranges) else count
        style, start = entry["label"].get("/S"), entry["label"].get("/St", 1)
        for n in range(start, start + end - entry["index"]):
            labels.append(roman(n) if style == "/r" else str(n))
    return labels


def oracle_size(path, page):
    """(width, height) of the page as pdftoppm draws it at 72 dpi."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["pdftoppm", "-r", "72", "-f", str(page), "-l", str(page), "-singlefile", path,
                        os.path.join(folder, "page")], check=True)
        with open(os.path.join(folder, "page.ppm"), "rb") as f:
            return netpbm(f.read())[:2]


def page_size(path, page):
    out = subprocess.run(["pdfinfo", "-f", str(page), "-l", str(page), path], check=True, capture_output=True, text=True).stdout
    line = next(line for line in out.splitlines() if line.startswith(f"Page{page:>5} size:"))
    return " ".join(line.split(":", 1)[1].split()[:3])


class OrganiseTest(NativeMenuCase):
    copies = {"gnuplot.pdf": "gnuplot.pdf", "Versions.pdf": "Versions.pdf", "why3-doc-pdf-manual.pdf": "why3-doc-pdf-manual.pdf"}

    def setUp(self):
        super().setUp()
        self.assertTrue(self.driver.run(WATCH_TOASTS))

    # --- what a user does ---------------------------------------------------------

    def focus(self):
        self.window()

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
        """The window, focused, once it carries its document's title: the title follows
        the tab just shown a moment later."""
        found = harness.wait_until(lambda: window_ids(self.env, self.driver.run("return document.title")) or None, 20,
                                   "the window titled after its document")
        self.assertEqual(len(found), 1)
        x_tool(self.env, "xdotool", "windowfocus", "--sync", found[0])
        return found[0]

    def point_of(self, rect, fx=0.5, fy=0.5):
        x, y = self.origin()
        return int(x + rect[0] + rect[2] * fx), int(y + rect[1] + rect[3] * fy)

    def tile_rect(self, position):
        """The tile's place once it stays put: a selection opens the inspector, which
        narrows the grid and lays its tiles out again."""
        def settled():
            first = self.driver.run(TILE_RECT, position)
            time.sleep(0.2)
            return first if first and first == self.driver.run(TILE_RECT, position) else None
        return harness.wait_until(settled, 20, f"the tile of position {position}")

    def click_tile(self, position, *modifiers):
        x, y = self.point_of(self.tile_rect(position))
        move_pointer(self.env, x, y)
        for modifier in modifiers:
            x_tool(self.env, "xdotool", "keydown", modifier)
        x_tool(self.env, "xdotool", "click", "1")
        for modifier in modifiers:
            x_tool(self.env, "xdotool", "keyup", modifier)

    def select_range(self, first, last):
        self.click_tile(first)
        self.click_tile(last, "shift")

    def click_found(self, finder, what, *args):
        """Clicks the middle of the element the script `finder` finds (as `e`), once
        it stays put: a field's message coming or going moves what is below it."""
        find = lambda: self.driver.run(
            finder + "; if (!e) return null; const r = e.getBoundingClientRect();"
            "return r.width > 0 ? [r.left, r.top, r.width, r.height] : null", *args)

        def settled():
            first = find()
            time.sleep(0.2)
            return first if first and first == find() else None
        rect = harness.wait_until(settled, 20, what)
        x, y = self.point_of(rect)
        move_pointer(self.env, x, y)
        x_tool(self.env, "xdotool", "click", "1")

    def click_button(self, name, within=""):
        self.click_found("const e = Array.from(document.querySelectorAll(arguments[1] + ' button'))"
                         ".find(b => b.textContent === arguments[0] || b.getAttribute('aria-label') === arguments[0])",
                         f"the button {name}", name, within)

    def click_item(self, text):
        """Clicks the menu item, radio or option whose text starts with `text`."""
        self.click_found("const e = Array.from(document.querySelectorAll('[role=menuitem], [role=menuitemradio], label.paper-radio, [role=option]'))"
                         ".find(e => e.textContent.trim().startsWith(arguments[0]))", f"the item {text}", text)

    def type_into(self, label, text):
        """Replaces what the dialog's field `label` holds with `text`, typed, and waits until
        the field holds it. A loaded machine can deliver the keys before the click has given
        the field the focus, or the dialog can clear the field just after (a password asked
        again): a user who sees their text did not land types it again."""
        field = ("const l = Array.from(document.querySelectorAll('.paper-field-label')).find(l => l.textContent === arguments[0]);"
                 "const e = l && l.closest('.paper-field').querySelector('input')")
        for attempt in range(3):
            self.click_found(field, f"the field {label}", label)
            x_tool(self.env, "xdotool", "key", "ctrl+a", "BackSpace")
            if text:
                x_tool(self.env, "xdotool", "type", "--delay", "40", text)
            try:
                harness.wait_until(lambda: self.driver.run(field + "; return e && e.value === arguments[1] || null", label, text),
                                   10 if attempt < 2 else 20, f"the field {label} holding {text!r}")
                return
            except AssertionError:
                if attempt == 2:
                    raise

    def enter_organise(self):
        self.window()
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

    def test_01_the_first_row_is_drawn_as_pdftoppm_draws_the_pages(self):
        source = self.files["gnuplot.pdf"]
        shutil.copy(source, self.path("original.pdf"))
        self.open(source)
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

    def test_02_a_drag_a_deletion_undone_and_a_save(self):
        original = self.path("original.pdf")
        # Page 5 dragged onto the left half of page 2.
        self.click_tile(4)
        start = self.point_of(self.tile_rect(4))
        end = self.point_of(self.tile_rect(1), 0.2, 0.5)
        move_pointer(self.env, *start)
        x_tool(self.env, "xdotool", "mousedown", "1")
        for step in range(1, 11):
            move_pointer(self.env, start[0] + (end[0] - start[0]) * step // 10,
                         start[1] + (end[1] - start[1]) * step // 10)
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

    def test_03_r_turns_the_selected_pages(self):
        self.select_range(2, 3)
        self.wait_state(lambda s: s["selected"] == [2, 3], "pages 3 and 4 selected")
        before = self.state()["steps"]
        self.key("r")
        self.wait_state(lambda s: s["steps"] == before + 1 and not s["busy"], "the turn")
        turned = self.path("turned.pdf")
        self.save_as(turned)
        self.assertEqual([rotation(turned, page) for page in (2, 3, 4, 5)], [0, 90, 90, 0])

    def test_04_every_page_selected_is_more_than_delete_takes(self):
        self.click_tile(0)
        before = self.state()
        self.key("ctrl+a")
        self.wait_state(lambda s: len(s["selected"]) == 310, "every page selected")
        since = len(self.toasts())
        self.key("Delete")
        self.wait_for_toast("A document keeps at least one page: select fewer to delete.", since)
        after = self.state()
        self.assertEqual((after["pages"], after["steps"], after["position"]), (310, before["steps"], before["position"]))

    def test_05_a_signed_page_asks_before_it_turns(self):
        signed = self.path("signed.pdf")
        save_flows_e2e.SaveFlowsTest.sign(self, self.files["Versions.pdf"], signed)
        self.open(signed)
        self.enter_organise()
        # The engine finds no restriction of a page change in an approval signature alone
        # (a signed widget's page is not told apart yet): its answer is given the finding
        # a signature whose box is on the page would bring.
        self.driver.run(SIGNED_WIDGET)
        self.addCleanup(lambda: self.driver.run("window.__unsign(); return true"))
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

    def test_06_a_certified_file_shows_the_banner_and_applies_anyway(self):
        certified = self.path("certified.pdf")
        certified_pdf(certified)
        self.open(certified)
        self.enter_organise()
        self.click_tile(0)
        self.key("r")
        banner = self.driver.wait_for("return document.querySelector('.osmira-organise-banner')?.textContent || null")
        self.assertIn("Changing pages would invalidate the certification. Nothing has been changed.", banner)
        self.assertEqual(self.state()["steps"], 0)
        self.click_button("Apply anyway…")
        self.wait_state(lambda s: s["steps"] == 1 and not s["busy"], "the turn applied anyway")
        self.assertEqual(self.driver.run("return document.querySelector('.osmira-organise-banner')"), None)

    def test_07_a_duplicated_page_copies_its_field_as_a_new_one(self):
        form = self.path("form.pdf")
        form_pdf(form)
        self.open(form)
        self.enter_organise()
        self.click_tile(0)
        self.click_button("More page actions")
        since = len(self.toasts())
        self.click_item("Duplicate pages")
        self.wait_for_toast("Duplicated 1 page.", since)
        self.wait_state(lambda s: s["pages"] == 3 and not s["busy"], "the copy")
        saved = self.path("form-copied.pdf")
        self.save_as(saved)
        names = field_names(saved)
        self.assertEqual(len(names), 2)
        self.assertIn("name", names)
        self.assertEqual(text_of(saved, 2), text_of(form, 1))

    def test_08_three_a4_pages_after_page_2_from_the_dialog(self):
        source = self.files["gnuplot.pdf"]
        blank = self.path("blank.pdf")
        shutil.copy(source, blank)
        self.open(blank)
        self.enter_organise()
        self.click_tile(1)
        self.click_button("Insert")
        self.click_item("Insert blank pages")
        self.type_into("Number of pages", "101")
        self.assertTrue(self.driver.wait_for("return document.querySelector('.paper-field-error')?.textContent === 'Between 1 and 100 pages.' || null"))
        self.type_into("Number of pages", "3")
        self.click_item("A4")
        self.click_item("After the selection")
        self.click_button("Insert", "[role=dialog]")
        self.wait_state(lambda s: s["pages"] == 314 and not s["busy"], "the blank pages")
        self.assertEqual(self.state()["selected"], [2, 3, 4])
        saved = self.path("blank-saved.pdf")
        self.save_as(saved)
        self.assertEqual(page_count(saved), 314)
        for page in (3, 4, 5):
            self.assertEqual(page_size(saved, page), "595.28 x 841.89")
            self.assertEqual(text_of(saved, page).strip(), "")
        self.assertEqual(text_of(saved, 6), text_of(source, 3))

    def test_09_pages_1_to_4_reversed(self):
        source = self.files["gnuplot.pdf"]
        self.open(source)
        self.enter_organise()
        self.select_range(0, 3)
        self.click_button("More page actions")
        self.click_item("Reverse page order")
        self.wait_state(lambda s: s["steps"] >= 1 and not s["busy"], "the reversal")
        saved = self.path("reversed.pdf")
        self.save_as(saved)
        self.assertEqual([text_of(saved, page) for page in (1, 2, 3, 4)], [text_of(source, page) for page in (4, 3, 2, 1)])

    def test_10_a_page_moved_after_the_page_labelled_iv(self):
        manual = self.files["why3-doc-pdf-manual.pdf"]
        self.open(manual)
        self.enter_organise()
        self.click_tile(0)
        self.click_button("Move to page…")
        self.type_into("Page", "0")
        self.assertTrue(self.driver.wait_for("return document.querySelector('.paper-field-error')?.textContent === 'There’s no page 0.' || null"))
        self.type_into("Page", "iv")
        self.driver.wait_for("return document.querySelector('.osmira-organise-order')?.textContent.startsWith('New order: 2, i, ii, iii, iv, 1, 1') || null")
        self.click_button("Move", "[role=dialog]")
        self.wait_state(lambda s: s["steps"] == 1 and not s["busy"], "the move")
        saved = self.path("moved-manual.pdf")
        self.save_as(saved)
        self.assertEqual(text_of(saved, 6), text_of(manual, 1))
        self.assertEqual(text_of(saved, 1), text_of(manual, 2))
        # Every page keeps its label in its new place.
        before = page_labels(manual)
        self.assertEqual(page_labels(saved), before[1:6] + before[:1] + before[6:])

    def test_11_the_tile_menu_the_inspector_and_the_thumbnail_size(self):
        source = self.files["gnuplot.pdf"]
        self.open(source)
        self.enter_organise()
        self.select_range(1, 2)
        self.key("shift+F10")
        self.click_item("Rotate page right")
        self.wait_state(lambda s: s["steps"] >= 1 and not s["busy"], "the turn")
        inspector = self.driver.wait_for(
            "const e = document.querySelector('[data-inspector=organise-selection]');"
            "return e && e.querySelector('.osmira-organise-rotation')?.textContent === '90°' ? e.textContent : null")
        self.assertIn("Selected pages", inspector)
        self.assertIn("Pages 2–3", inspector)
        self.assertIn("612 × 792 pt", inspector)
        for _ in range(4):
            self.click_button("Larger thumbnails")
        self.driver.wait_for("return document.querySelector('.osmira-organise-scale-value')?.textContent === '200%' || null")
        self.assertTrue(self.driver.run(
            "return Array.from(document.querySelectorAll('button')).find(b => b.getAttribute('aria-label') === 'Larger thumbnails').disabled"))
        box = self.driver.wait_for(
            "const f = document.querySelector('.osmira-organise-tile[data-position=\"0\"] .osmira-organise-page');"
            "const r = f && f.getBoundingClientRect(); return r && r.width > 200 ? [r.width, r.height] : null")
        self.assertEqual(box, [264, 342])

    def test_12_ten_millimetres_cropped_from_every_edge_and_a_page_made_landscape(self):
        source = self.path("crop.pdf")
        shutil.copy(self.files["gnuplot.pdf"], source)
        self.open(source)
        self.enter_organise()
        self.select_range(1, 2)
        self.click_button("Page setup")
        self.click_item("Crop pages")
        # Ten millimetres, in the unit the desktop's language measures in.
        legend = self.driver.wait_for("return document.querySelector('.osmira-organise-edges legend')?.textContent || null")
        inches = legend.endswith("(in)")
        for edge in ("Top", "Bottom", "Left", "Right"):
            self.type_into(edge, "0.3937007874" if inches else "10")
        line = ("Visible area 7.71 × 10.21 in (page 8.5 × 11 in)" if inches else
                "Visible area 196 × 259 mm (page 216 × 279 mm)")
        try:
            self.driver.wait_for("return document.querySelector('.osmira-organise-crop-line')?.textContent === arguments[0] || null",
                                 line, timeout=20)
        except AssertionError:
            raise AssertionError(self.driver.run(
                "return [document.querySelector('.osmira-organise-crop-line')?.textContent,"
                " Array.from(document.querySelectorAll('.osmira-organise-edges input'), i => i.value)]"))
        self.click_button("Crop 2 pages", "[role=dialog]")
        self.wait_state(lambda s: s["steps"] == 1 and not s["busy"], "the crop")
        self.click_tile(5)
        self.click_button("Page setup")
        self.click_item("Make landscape")
        self.wait_state(lambda s: s["steps"] == 2 and not s["busy"], "the turn")
        saved = self.path("cropped.pdf")
        self.save_as(saved)
        boxes = subprocess.run(["pdfinfo", "-box", "-f", "2", "-l", "3", saved], check=True, capture_output=True, text=True).stdout
        crops = [line.split(":", 1)[1].split() for line in boxes.splitlines() if "CropBox" in line]
        self.assertEqual(crops, [["28.35", "28.35", "583.65", "763.65"]] * 2)
        self.assertEqual([rotation(saved, page) for page in (5, 6, 7)], [0, 90, 0])

    def test_13_pages_resized_to_a4_upright_and_turned_alike(self):
        source = self.path("resize.pdf")
        shutil.copy(self.files["gnuplot.pdf"], source)
        self.open(source)
        self.enter_organise()
        # Page 4 of letter size opens at A4 portrait, scaled.
        self.click_tile(3)
        self.click_button("Page setup")
        self.click_item("Resize pages")
        self.click_button("Resize page", "[role=dialog]")
        self.wait_state(lambda s: s["steps"] == 1 and not s["busy"], "page 4 resized")
        # Page 5 turned, then pages 5 and 6 together to A4 portrait.
        self.click_tile(4)
        self.key("r")
        self.wait_state(lambda s: s["steps"] == 2 and not s["busy"], "page 5 turned")
        self.select_range(4, 5)
        self.click_button("Page setup")
        self.click_item("Resize pages")
        self.click_item("Portrait")
        self.click_button("Resize 2 pages", "[role=dialog]")
        self.wait_state(lambda s: s["steps"] == 3 and not s["busy"], "pages 5 and 6 resized")
        saved = self.path("resized.pdf")
        self.save_as(saved)
        self.assertEqual(page_size(saved, 4), "595.28 x 841.89")
        self.assertEqual(text_of(saved, 4).split(), text_of(self.files["gnuplot.pdf"], 4).split())
        self.assertEqual(rotation(saved, 5), 90)
        boxes = subprocess.run(["pdfinfo", "-box", "-f", "5", "-l", "5", saved], check=True, capture_output=True, text=True).stdout
        media = next(line.split(":", 1)[1].split() for line in boxes.splitlines() if "MediaBox" in line)
        self.assertEqual([float(v) for v in media[2:]], [841.89, 595.28])
        self.assertEqual([float(v) for v in media[:2]], [0, 0])
        # 595.28 points wide: pdftoppm rounds it to 595 or 596 by where the box begins.
        for page in (5, 6):
            width, height = oracle_size(saved, page)
            self.assertIn(width, (595, 596), page)
            self.assertEqual(height, 842, page)

    def test_14_page_labels_from_the_editor(self):
        source = self.path("labels.pdf")
        shutil.copy(self.files["gnuplot.pdf"], source)
        self.open(source)
        self.enter_organise()
        self.click_button("Page setup")
        self.click_item("Page labels")
        field = "const e = document.querySelector(`[aria-label='${arguments[0]}']`)"
        # The first row counts in lower-case Roman numerals: its style one step down.
        self.click_found(field, "the first row's style", "Range 1, Style")
        self.key("Escape", "Down")
        self.driver.wait_for("return document.querySelector(`[aria-label='Range 1, Style']`)?.value === 'lowerRoman' || null")
        # The style's menu can still be closing when the press lands, and takes the click:
        # a user who sees no new row presses again.
        second_row = lambda: self.driver.run("return document.querySelector(`[aria-label='Range 2, From page']`) !== null || null")
        self.click_button("Add range", "[role=dialog]")
        try:
            harness.wait_until(second_row, 8, "the second row")
        except AssertionError:
            self.click_button("Add range", "[role=dialog]")
            harness.wait_until(second_row, 20, "the second row, the button pressed again")
        self.driver.wait_for("return document.activeElement?.getAttribute('aria-label') === 'Range 2, From page' || null")
        self.key("ctrl+a", "BackSpace")
        x_tool(self.env, "xdotool", "type", "--delay", "40", "5")
        self.click_found(field, "the second row's prefix", "Range 2, Prefix")
        x_tool(self.env, "xdotool", "type", "--delay", "40", "A-")
        preview = self.driver.wait_for(
            "const p = document.querySelector('.osmira-organise-labels-preview')?.textContent ?? '';"
            "return p.includes('5 → A-1') ? p : null")
        self.assertIn("4 → iv", preview)
        self.click_button("Apply labels", "[role=dialog]")
        self.wait_state(lambda s: s["steps"] == 1 and not s["busy"], "the labels")
        saved = self.path("labelled.pdf")
        self.save_as(saved)
        ranges = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=pagelabels", saved], check=True,
                                           capture_output=True, text=True).stdout)["pagelabels"]
        self.assertEqual([(r["index"], r["label"].get("/S"), r["label"].get("/P"), r["label"].get("/St", 1)) for r in ranges],
                         [(0, "/r", None, 1), (4, "/D", "u:A-", 1)])
        # The reader's page field takes the new label.
        self.click_button("Read")
        harness.wait_until(lambda: self.state()["mode"] == "reading" or None, 20, "the reading mode")
        self.click_found("const e = document.querySelector('.paper-page-input-field')", "the page field")
        self.key("ctrl+a", "BackSpace")
        x_tool(self.env, "xdotool", "type", "--delay", "40", "A-3")
        self.key("Return")
        harness.wait_until(lambda: self.driver.run("return window.__osmiraTest.reading().viewer.getState().currentPage") == 6 or None,
                           20, "page 7 shown")

    def test_15_a_trim_box_set_and_taken_back(self):
        source = self.path("boxes.pdf")
        shutil.copy(self.files["gnuplot.pdf"], source)
        self.open(source)
        self.enter_organise()
        trim_switch = ("const e = Array.from(document.querySelectorAll('.osmira-organise-box'))"
                       ".find(f => f.querySelector('legend')?.textContent === 'Trim box')?.querySelector('label')")
        self.click_tile(4)
        self.click_button("Page setup")
        self.click_item("Page boxes")
        self.click_found(trim_switch, "the trim box's switch")
        self.type_into("Trim box, Left", "36")
        self.type_into("Trim box, Top", "756")
        self.click_button("Apply boxes", "[role=dialog]")
        self.wait_state(lambda s: s["steps"] == 1 and not s["busy"], "the trim box")
        trimmed = self.path("trimmed.pdf")
        self.save_as(trimmed)
        boxes = subprocess.run(["pdfinfo", "-box", "-f", "5", "-l", "5", trimmed], check=True, capture_output=True, text=True).stdout
        trim = next(line.split(":", 1)[1].split() for line in boxes.splitlines() if "TrimBox" in line)
        self.assertEqual([float(v) for v in trim], [36, 0, 612, 756])
        # Back to the crop box: the page no longer sets one.
        self.click_button("Page setup")
        self.click_item("Page boxes")
        self.click_found(trim_switch, "the trim box's switch")
        self.click_button("Apply boxes", "[role=dialog]")
        self.wait_state(lambda s: s["steps"] == 2 and not s["busy"], "the trim box taken back")
        untrimmed = self.path("untrimmed.pdf")
        self.save_as(untrimmed)
        page = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=pages", untrimmed], check=True,
                                         capture_output=True, text=True).stdout)["pages"][4]["object"]
        objects = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", untrimmed], check=True,
                                            capture_output=True, text=True).stdout)["qpdf"][1]
        self.assertNotIn("/TrimBox", objects["obj:" + page]["value"])


if __name__ == "__main__":
    harness.main()
