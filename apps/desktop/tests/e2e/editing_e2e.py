#!/usr/bin/env python3
"""Editing the page being read in the real program, as a user does it: View › Rotate
page right from the native menu turns it (drawn as pdftoppm draws a turned copy),
Ctrl+Z and Ctrl+Shift+Z undo and redo it but leave a text field's own undo alone, Go
to step from the palette, a print of the edited page, and a protected file's refusal."""

import os
import subprocess
import time

import harness
from menu_bridge_e2e import NativeMenuCase, native_states
from printing_e2e import pdfinfo_boxes
from reading_e2e import crop, oracle_page
from save_flows_e2e import TOASTS, WATCH_TOASTS
from tiles_e2e import mean_differences
from x_screen import menu_keys, x_tool

MANUAL = "/usr/share/doc/why3-doc-pdf/manual.pdf"
VIEW_ITEMS = ["view.zoom-in", "view.zoom-out", "view.actual-size", "view.fit-width", "view.fit-page",
              "view.toggle-sidebar", "view.focus-mode", "view.rotate-display", "pages.rotate-right"]

HISTORY = "const h = window.__osmiraTest.reading().viewer.edits.getState().history; return [h.position, h.steps.length]"
HELD_WARNING = "a deleted attachment stays in the document because a file attachment annotation still holds it"
PALETTE_ROWS = """
return Array.from(document.querySelectorAll('.paper-palette-item'), item => [
  item.querySelector('.paper-palette-title')?.textContent, item.querySelector('.paper-palette-reason')?.textContent ?? null]);
"""


class EditingTest(NativeMenuCase):
    copies = {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.manual = os.path.join(cls.folder.name, "manual.pdf")
        subprocess.run(["cp", MANUAL, cls.manual], check=True)

    def key(self, *keys):
        for key in keys:
            x_tool(self.env, "xdotool", "key", key)
            time.sleep(0.2)

    def rotation(self, page):
        doc = self.driver.run("return window.__osmiraTest.context.engine.current.doc")
        answer = self.invoke("page_info", {"doc": doc})
        self.assertIn("ok", answer, answer)
        pages = answer["ok"]["pages"] if isinstance(answer["ok"], dict) else answer["ok"]
        return pages[page - 1]["rotate"]

    def wait_for_rotation(self, page, rotate):
        harness.wait_until(lambda: self.rotation(page) == rotate or None, 30, f"page {page} at {rotate}°")

    def palette_rows(self, query):
        self.key("ctrl+k")
        self.driver.wait_for("return document.activeElement?.getAttribute('aria-label') === 'Search commands'")
        x_tool(self.env, "xdotool", "type", "--delay", "50", query)
        # Read once the field holds the whole query: a loaded machine lags behind the keys.
        self.driver.wait_for("return document.activeElement?.value === arguments[0] || null", query)
        return self.driver.wait_for("const rows = (() => {" + PALETTE_ROWS + "})(); return rows.length ? rows : null")

    def close_palette(self):
        self.key("Escape")
        self.driver.wait_for("return document.querySelector('.paper-palette') === null")

    def go_to_step(self, text):
        """The palette's Go to step with the text typed: its help line once typed."""
        rows = self.palette_rows("Go to step")
        self.assertEqual(rows[0], ["Go to step", None])
        self.key("Return")
        self.driver.wait_for("return document.activeElement?.closest('form.paper-palette') ? true : null")
        x_tool(self.env, "xdotool", "type", "--delay", "50", text)
        self.driver.wait_for("return document.activeElement?.value === arguments[0] || null", text)
        return self.driver.wait_for(
            "const help = document.querySelector('.paper-palette .paper-field-help');"
            "return help && help.textContent !== 'Go to step' ? help.textContent : null")

    def test_1_the_page_turns_from_the_native_menu_and_back_with_the_keys(self):
        self.open(self.manual)
        self.act("key", "0")
        self.driver.wait_for("return window.__osmiraTest.reading().viewer.getState().zoom === 'actual-size'")
        self.act("page", 2)
        self.sharp(2)
        self.focus()
        self.wait_for_native("pages.rotate-right", "enabled")
        # Down walks the View menu's enabled items only.
        downs = sum(1 for item in VIEW_ITEMS if native_states(item)[-1:] == ["enabled"])
        since = len(self.app.events())
        menu_keys(self.env, ["F10", "Right", "Right", *["Down"] * downs, "Return"])
        harness.wait_until(lambda: self.menu_commands(since) or None, 10, "the pick sent to the page")
        self.assertEqual(self.menu_commands(since), [{"id": "pages.rotate-right"}])
        self.wait_for_rotation(3, 90)
        turned = self.path("turned.pdf")
        subprocess.run(["qpdf", self.manual, turned, "--rotate=+90:3"], check=True)
        harness.wait_until(lambda: self.state(2)["laidOut"][0] > self.state(2)["laidOut"][1] or None, 10, "page 3 laid out across")
        self.assert_drawn_as_turned(turned)

        rows = self.palette_rows("undo")
        self.assertIn(["Undo rotate page 3", None], rows)
        self.close_palette()
        self.key("ctrl+z")
        self.wait_for_rotation(3, 0)
        self.key("ctrl+shift+z")
        self.wait_for_rotation(3, 90)
        self.assertEqual(self.driver.run(HISTORY), [1, 1])

        # In the find field the keys undo its text, not the step.
        self.key("ctrl+f")
        self.driver.wait_for("return document.activeElement?.tagName === 'INPUT' || null")
        x_tool(self.env, "xdotool", "type", "--delay", "50", "abc")
        self.driver.wait_for("return document.activeElement.value === 'abc' || null")
        self.key("ctrl+z")
        self.driver.wait_for("return document.activeElement.value !== 'abc' || null")
        time.sleep(0.5)
        self.assertEqual(self.rotation(3), 90)
        self.assertEqual(self.driver.run(HISTORY), [1, 1])
        self.key("Escape")
        self.assertEqual(self.errors(), [])

    def assert_drawn_as_turned(self, turned):
        """Page 3 on screen is the engine's drawing of the turned page to the pixel, and
        that drawing is the turned copy as pdftoppm draws it."""
        shown = self.sharp(2)
        left, top, width, height = (round(v * shown["dpr"]) for v in shown["rect"])
        view = [round(v * shown["dpr"]) for v in self.driver.run(
            "const r = window.__osmiraTest.reading().viewer.element.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]")]
        doc = self.driver.run("return window.__osmiraTest.context.engine.current.doc")
        tile = self.rgba(self.tile(doc, 2, s=96 * shown["dpr"] / 72, w=width, h=height, x=0, y=0, t=77))
        oracle = oracle_page(turned, 3, round(96 * shown["dpr"]))
        self.assertEqual(tile[:2], oracle[:2])
        screen = self.screenshot()
        x, y = max(view[0], left), max(view[1], top)
        visible = (min(width - (x - left), min(screen[0], view[2]) - x), min(height - (y - top), min(screen[1], view[3]) - y))
        on_screen = mean_differences(crop(screen, x, y, *visible), crop(tile, x - left, y - top, *visible))
        self.assertTrue(all(d < 0.5 for d in on_screen), on_screen)
        for channel, difference in zip("RGB", mean_differences(tile, oracle)):
            self.assertLess(difference, 3, channel)

    def test_2_go_to_step_goes_to_the_file_as_opened_and_refuses_a_step_it_lacks(self):
        self.focus()
        self.driver.run("document.activeElement?.blur(); return true")
        self.assertEqual(self.driver.run_async(
            "window.__osmiraTest.frame().registry.run('pages.rotate-left', undefined, 'palette').then(() => done(true))"), True)
        harness.wait_until(lambda: self.driver.run(HISTORY) == [2, 2] or None, 30, "two steps")
        self.assertEqual(self.go_to_step("9"), "There is no step 9. Enter a step from 0 (the file as opened) to 2.")
        self.key("BackSpace")
        x_tool(self.env, "xdotool", "type", "0")
        self.driver.wait_for("return document.querySelector('.paper-palette .paper-field-help')?.textContent === 'Step 0' || null")
        self.key("Return")
        harness.wait_until(lambda: self.driver.run(HISTORY) == [0, 2] or None, 30, "the file as opened")
        self.assertEqual(self.rotation(3), 0)

    def test_3_the_printed_page_is_the_turned_one(self):
        self.assertEqual(self.driver.run_async(
            "window.__osmiraTest.reading().viewer.edits.goTo(1).then(() => done(true), e => done(String(e)))"), True)
        self.assertEqual(self.driver.run(HISTORY), [1, 2])
        self.assertEqual(self.rotation(3), 90)
        out = self.path("printed.pdf")
        self.dialogs.add({"print": "file://" + out, "pages": "3"})
        self.focus()
        self.key("ctrl+p")
        harness.wait_until(lambda: subprocess.run(["pdfinfo", out], capture_output=True).returncode == 0 or None, 120,
                           "the printed file")
        [printed] = pdfinfo_boxes(out, 1)
        source = pdfinfo_boxes(self.manual, 3)[2]
        self.assertAlmostEqual(printed[0], source[1], delta=0.5)
        self.assertAlmostEqual(printed[1], source[0], delta=0.5)

    def test_4_a_file_that_forbids_assembly_refuses_the_turn(self):
        locked = self.path("locked.pdf")
        subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--assemble=n", "--", self.manual, locked], check=True)
        self.second_launch(locked)
        self.driver.wait_for("return document.querySelector('.paper-password-input') !== null || null", timeout=60)
        self.driver.run("const i = document.querySelector('.paper-password-input'); i.focus(); return true")
        x_tool(self.env, "xdotool", "type", "u")
        self.driver.wait_for("return document.querySelector('.paper-password-input')?.value === 'u' || null")
        self.key("Return")
        self.driver.wait_for("return window.__osmiraTest.context.engine.current?.name === 'locked.pdf' && "
                             "!window.__osmiraTest.context.engine.current.needsPassword || null", timeout=60)
        reason = ("This file's permissions don't allow inserting, rotating or deleting pages. Enter its permissions "
                  "password (Protection in the status bar) to lift its limits.")
        harness.wait_until(lambda: self.driver.run(
            "return window.__osmiraTest.frame().registry.availability('pages.rotate-right').reason") == reason or None,
            30, "the refusal")
        self.focus()
        rows = self.palette_rows("Rotate page right")
        self.assertIn(["Rotate page right", reason], rows)
        self.key("Return")
        self.close_palette()
        time.sleep(0.5)
        self.assertEqual(self.driver.run(HISTORY), [0, 0])
        self.assertEqual(self.rotation(1), 0)

    def test_5_twenty_turns_asked_at_once_are_twenty_steps_each_from_the_last(self):
        fresh = self.path("fresh.pdf")
        subprocess.run(["cp", MANUAL, fresh], check=True)
        self.open(fresh)
        self.assertEqual(self.driver.run_async(
            "const r = window.__osmiraTest.frame().registry;"
            "Promise.all(Array.from({length: 20}, () => r.run('pages.rotate-right', undefined, 'keys')))"
            ".then(() => done(true), e => done(String(e)))"), True)
        harness.wait_until(lambda: self.driver.run(HISTORY) == [20, 20] or None, 60, "twenty steps")
        self.assertEqual(self.rotation(1), 0)
        self.assertEqual(self.driver.run("return window.__osmiraTest.context.engine.current.pages[0].rotate"), 0)

    def test_6_an_edits_warning_is_told_in_its_own_words_and_again_by_its_redo(self):
        held = self.path("held.pdf")
        # One file both in the document's list and in a file attachment annotation: taken
        # out of the list, it stays for the annotation, which the engine warns of.
        harness.write_pdf(held, [
            b"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(notes.txt) 5 0 R] >> >> >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>",
            b"<< /Type /Annot /Subtype /FileAttachment /Rect [20 20 40 40] /FS 5 0 R /Contents (notes) >>",
            b"<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F 6 0 R >> >>",
            b"<< /Type /EmbeddedFile /Length 6 >>\nstream\nnotes\n\nendstream",
        ])
        self.open(held)
        self.assertTrue(self.driver.run(WATCH_TOASTS))
        attachments = self.driver.run_async(
            "window.__osmiraTest.context.engine.attachments().then(done, e => done({err: String(e)}))")
        self.assertIsInstance(attachments, list, attachments)
        self.assertEqual(self.driver.run_async(
            "window.__osmiraTest.reading().viewer.edits.apply("
            "[{op: 'deleteAttachment', args: {attachment: arguments[0]}}], 'Delete notes.txt')"
            ".then(() => done(true), e => done(String(e)))", attachments[0]["id"]), True)
        told = lambda: [t for t in self.driver.run(TOASTS) if t == HELD_WARNING]
        harness.wait_until(lambda: len(told()) == 1 or None, 10, "the warning")
        self.assertEqual(self.driver.run(HISTORY), [1, 1])

        self.focus()
        self.key("ctrl+z")
        harness.wait_until(lambda: self.driver.run(HISTORY) == [0, 1] or None, 10, "the undo")
        self.key("ctrl+shift+z")
        harness.wait_until(lambda: self.driver.run(HISTORY) == [1, 1] or None, 10, "the redo")
        harness.wait_until(lambda: len(told()) == 2 or None, 10, "the warning again")
        # The undo told nothing of what it took away.
        self.assertEqual(len(told()), 2)


if __name__ == "__main__":
    harness.main()
