#!/usr/bin/env python3
"""The front end's side of the native menus and of printing, in the real program: the
Go menu's Next page follows the page shown and moves one page when picked from the bar,
a shortcut that both the bar and the page receive runs once, and a print to GTK's file
printer ends with its message, or with "Printing cancelled" from the status bar."""

import json
import os
import subprocess
import tempfile
import time

import harness
from printing_e2e import GTK_SETTINGS, heavy_pdf, page_count, pdfinfo_boxes
from reading_e2e import ReadingTestCase
from x_screen import menu_keys, window_ids, x_tool

MENU_LOG = os.path.join(tempfile.gettempdir(), f"osmira-menu-bridge-{os.getpid()}.log")
GTK_CONFIG = tempfile.TemporaryDirectory(prefix="osmira-gtk-")

VIEWER = "return window.__osmiraTest.reading().viewer.getState()"
RUN = """
window.__osmiraTest.frame().registry.run(arguments[0], undefined, 'button').then(() => done(true), e => done(String(e)));
"""
TOASTS = "return Array.from(document.querySelectorAll('.paper-toast'), e => e.textContent).join('\\n')"


def native_states(item):
    """Every state the menu log set for a command's item, in order."""
    if not os.path.exists(MENU_LOG):
        return []
    with open(MENU_LOG, encoding="utf-8") as f:
        lines = [line.strip() for line in f.read().splitlines()]
    prefix = f"set cmd:{item} "
    return [line[len(prefix):] for line in lines if line.startswith(prefix) and line[len(prefix):] in ("enabled", "disabled")]


class NativeMenuCase(harness.FilesInAFolder, ReadingTestCase):
    """A reading window whose native bar is logged, GTK printing to its file printer."""

    app_env = {"OSMIRA_TEST_MENU_LOG": MENU_LOG, "XDG_CONFIG_DIRS": GTK_CONFIG.name}

    @classmethod
    def setUpClass(cls):
        os.makedirs(os.path.join(GTK_CONFIG.name, "gtk-3.0"), exist_ok=True)
        with open(os.path.join(GTK_CONFIG.name, "gtk-3.0", "settings.ini"), "w") as f:
            f.write(GTK_SETTINGS)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            GTK_CONFIG.cleanup()
            if os.path.exists(MENU_LOG):
                os.remove(MENU_LOG)

    def focus(self):
        # The window is titled after its document.
        ids = window_ids(self.env, self.driver.run("return document.title"))
        self.assertEqual(len(ids), 1)
        x_tool(self.env, "xdotool", "windowfocus", "--sync", ids[0])

    def wait_for_native(self, item, state):
        harness.wait_until(lambda: (native_states(item)[-1:] == [state]) or None, 20, f"{item} {state} in the bar")

    def menu_commands(self, since):
        return [e["payload"] for e in self.app.events()[since:] if e["event"] == "menu://command"]


class MenuBridgeTest(NativeMenuCase):
    copies = {"Versions.pdf": "Versions.pdf"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.three = os.path.join(cls.folder.name, "three.pdf")
        subprocess.run(["qpdf", "--empty", "--pages", cls.files["Versions.pdf"], "1-3", "--", cls.three], check=True)
        cls.heavy = os.path.join(cls.folder.name, "heavy.pdf")
        # Pages of one print band each: the cancel lands in the second page's band, and
        # what the first page cost tells what a band costs on this machine.
        # A band of some seconds: long enough to cancel in, short enough that two loaded
        # cores draw the first page well within the wait for it.
        heavy_pdf(cls.heavy, 3, height=120, curves=10_000)

    def run_command(self, command):
        self.assertEqual(self.driver.run_async(RUN, command), True)

    def toasts(self):
        return self.driver.run(TOASTS)

    def engine_seconds(self):
        """The processor time the window's engine has used so far."""
        engines = self.engine_processes()
        self.assertEqual(len(engines), 1, engines)
        with open(f"/proc/{engines[0]}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def wait_for_engine(self, busy, timeout):
        """Until the engine spends a good part of half a second drawing (a loaded machine
        gives it less than a core), or none of it."""
        last = [self.engine_seconds()]

        def settled():
            time.sleep(0.5)
            before, last[0] = last[0], self.engine_seconds()
            spent = last[0] - before
            return (spent > 0.15 if busy else spent < 0.05) or None
        harness.wait_until(settled, timeout, "a busy engine" if busy else "an idle engine")

    def test_1_next_page_follows_the_page_and_moves_one_page_from_the_bar(self):
        self.assertEqual(self.open(self.three)["pageCount"], 3)
        self.focus()
        self.wait_for_native("nav.next-page", "enabled")
        self.run_command("nav.last-page")
        self.wait_for_native("nav.next-page", "disabled")
        self.run_command("nav.first-page")
        self.wait_for_native("nav.next-page", "enabled")
        self.assertEqual(self.driver.run(VIEWER)["currentPage"], 0)

        since = len(self.app.events())
        # File, Edit, View, Go; its first enabled item on the first page is Next page.
        menu_keys(self.env, ["F10", "Right", "Right", "Right", "Down", "Return"])
        harness.wait_until(lambda: self.menu_commands(since) or None, 10, "the pick sent to the page")
        self.assertEqual(self.menu_commands(since), [{"id": "nav.next-page"}])
        harness.wait_until(lambda: self.driver.run(VIEWER)["currentPage"] == 1 or None, 10, "the second page shown")
        time.sleep(0.5)
        self.assertEqual(self.driver.run(VIEWER)["currentPage"], 1)

    def test_2_a_shortcut_the_bar_and_the_page_both_take_zooms_once(self):
        self.focus()
        self.wait_for_native("view.zoom-in", "enabled")
        self.act("zoom", 100)
        harness.wait_until(lambda: self.driver.run(VIEWER)["percent"] == 100 or None, 10, "zoom at 100 %")
        since = len(self.app.events())
        x_tool(self.env, "xdotool", "key", "ctrl+equal")
        harness.wait_until(lambda: self.menu_commands(since) or None, 10, "the shortcut reaching the bar")
        self.assertEqual(self.menu_commands(since), [{"id": "view.zoom-in"}])
        time.sleep(1)
        self.assertAlmostEqual(self.driver.run(VIEWER)["percent"], 125, delta=0.01)

    def test_3_a_print_of_three_pages_says_so_and_writes_them(self):
        out = self.path("three-printed.pdf")
        self.dialogs.add({"print": "file://" + out})
        self.focus()
        self.wait_for_native("file.print", "enabled")
        since = len(self.app.events())
        # Ctrl+P reaches the bar and the page: one print, one dialog.
        x_tool(self.env, "xdotool", "key", "ctrl+p")
        harness.wait_until(lambda: "Sent 3 pages to the printer" in self.toasts() or None, 120, "the end message")
        self.assertEqual(self.menu_commands(since), [{"id": "file.print"}])
        harness.wait_until(lambda: subprocess.run(["pdfinfo", out], capture_output=True).returncode == 0 or None, 10,
                           "the printed file")
        self.assertEqual(page_count(out), 3)
        for ours, theirs in zip(pdfinfo_boxes(out, 3), pdfinfo_boxes(self.three, 3)):
            self.assertAlmostEqual(ours[0], theirs[0], delta=0.01)
            self.assertAlmostEqual(ours[1], theirs[1], delta=0.01)
        self.assertIsNone(self.driver.run("return document.querySelector('.desktop-print-status')"))

    def test_4_cancel_in_the_status_bar_ends_the_print_and_the_band_being_drawn(self):
        self.open(self.heavy)
        # The last print's end has to reach the bar before another can start.
        self.wait_for_native("file.print", "enabled")
        # The tiles of the opening drawn: from here on the engine works for the print.
        self.wait_for_engine(False, 180)
        self.dialogs.add({"print": "file://" + self.path("heavy-printed.pdf")})
        since = len(self.app.events())
        started = self.engine_seconds()
        self.run_command("file.print")
        # Once a page is out, so that the cancel has something to report.
        try:
            harness.wait_until(lambda: self.driver.run(
                "const item = document.querySelector('.desktop-print-status');"
                "return item && /Printing · [1-9]\\d* of 3 sent/.test(item.textContent) || null"),
                180, "a page sent")
        except AssertionError as error:
            progress = [e["payload"] for e in self.app.events()[since:] if e["event"] == "print://progress"]
            raise AssertionError(f"{error}; progress {progress}; toasts {self.toasts()!r}") from None
        # The second page's band being drawn; nothing else asks the engine for work.
        self.wait_for_engine(True, 30)
        clicked = self.engine_seconds()
        self.driver.run("document.querySelector('.desktop-print-status button').click(); return true")
        harness.wait_until(lambda: "Printing cancelled" in self.toasts() or None, 120, "the cancel message")
        # The cancel stops the band being drawn: drawn to its end, the second page's band
        # would cost what the first page's did.
        band, after_cancel = clicked - started, self.engine_seconds() - clicked
        print(f"engine processor time: first page {band:.2f} s, after the cancel {after_cancel:.2f} s")
        self.assertLess(after_cancel, band / 2)
        self.wait_for_engine(False, 10)
        self.assertIsNone(self.driver.run("return document.querySelector('.desktop-print-status')"))
        self.assertEqual([e for e in self.app.events() if e["event"] == "print://progress"][-1]["payload"]["total"], 3)


if __name__ == "__main__":
    harness.main()
