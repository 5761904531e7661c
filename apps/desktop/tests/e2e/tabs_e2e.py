#!/usr/bin/env python3
"""Documents as tabs in the real window: two second launches make two tabs that keep
their own pages; a quit and a start without arguments bring both back at those pages;
a file moved away between runs comes back as a tab marked "Not found", whose locate
notice finds it again through the desktop's file dialog, asking first about a file that
differs from the one the tab showed. A tab moved by command to another window keeps
its document and its page there, and leaves this window; dragged out of the window, it
goes to a new one, released at the strip's end it moves there, and Escape during the
drag changes nothing. After the document process is killed, the shown tab comes back
and a background tab whose file was written over leaves with a toast."""

import os
import shutil
import signal

import harness
import x_screen
from program_case import ProgramTestCase

# What the window shows: the tabs' names and marks, the chosen one, the reader's phase,
# the shown document's name and the viewer's page.
SHOWN = """
const reading = window.__osmiraTest.reading();
const tabs = [...document.querySelectorAll('.osmira-tab')].map(t => ({
  name: t.querySelector('.osmira-tab-name').textContent,
  detail: t.querySelector('.osmira-tab-detail')?.textContent ?? null,
  selected: t.querySelector('[role=tab]').getAttribute('aria-selected') === 'true'}));
const current = window.__osmiraTest.context.engine.current;
return {tabs, phase: document.querySelector('.osmira-reader')?.dataset.phase,
        name: current ? current.name : null, page: reading.viewer.getState().currentPage,
        pages: reading.viewer.getState().pageCount};
"""

# Every `session_tabs` the window sends, kept for the checks.
WATCH_REPORTS = """
const shell = window.__osmiraTest.context.shell;
if (!window.__reports) {
  window.__reports = [];
  const invoke = shell.invoke;
  shell.invoke = (command, args) => {
    if (command === 'session_tabs') window.__reports.push(args);
    return invoke(command, args);
  };
}
return true;
"""

# Presses the button of `selector` whose text is `text`.
PRESS = """
const button = [...document.querySelectorAll(arguments[0] + ' button')].find(b => b.textContent === arguments[1]);
if (button) button.click();
return !!button;
"""

MISSING = "return document.querySelector('.osmira-missing-file')?.textContent ?? null"

CHOOSE = "document.querySelectorAll('.osmira-tab [role=tab]')[arguments[0]].click(); return true"


class SessionTabsTest(harness.FilesInAFolder, ProgramTestCase):
    needs_documents = True
    config_files = {"preferences.json": '{"openIn": "tabs"}'}
    copies = {"gnuplot.pdf": "gnuplot.pdf", "clsguide.pdf": "clsguide.pdf"}

    def shown(self, name, page=None, timeout=90):
        """Waits until the reader shows `name` (at `page`, counted from 0) and answers
        what the window shows."""
        return self.driver.wait_for(
            SHOWN.replace("return {", "const out = {") +
            "return out.phase === 'open' && out.name === arguments[0] && out.pages > 0 &&"
            " (arguments[1] === null || out.page === arguments[1]) ? out : null",
            name, page, timeout=timeout)

    def go_to(self, page):
        # Asked again until the viewer is there: a document that has just opened may
        # still lay out its first view, which would take the page back.
        harness.wait_until(lambda: self.driver.run(
            "const v = window.__osmiraTest.reading().viewer;"
            "if (v.getState().currentPage === arguments[0]) return true;"
            "v.goToPage(arguments[0]); return null", page), 60, f"page {page}")

    def reported(self, active, pages):
        """Waits for the report naming the tabs at `pages` with `active` chosen."""
        try:
            return self._reported(active, pages)
        except AssertionError:
            raise AssertionError(f"last report: {self.driver.run('return window.__reports.at(-1)')}") from None

    def _reported(self, active, pages):
        return self.driver.wait_for(
            "const r = window.__reports.at(-1);"
            "return r && r.active === arguments[0] && r.tabs.length === arguments[1].length &&"
            " r.tabs.every((t, i) => t.doc !== null && t.view && t.view.point.page === arguments[1][i]) ? r : null",
            active, pages, timeout=60)

    def test_tabs_keep_their_pages_and_come_back_after_a_quit(self):
        self.assertTrue(self.driver.run(WATCH_REPORTS))
        self.second_launch(self.files["gnuplot.pdf"])
        self.shown("gnuplot.pdf")
        self.go_to(39)
        self.shown("gnuplot.pdf", 39)
        self.second_launch(self.files["clsguide.pdf"])
        self.shown("clsguide.pdf")
        harness.wait_until(lambda: x_screen.window_ids(self.env, "clsguide.pdf — Osmira PDF") or None, 30,
                           "the window's title")
        self.go_to(4)
        shown = self.shown("clsguide.pdf", 4)
        self.assertEqual(shown["tabs"], [{"name": "gnuplot.pdf", "detail": None, "selected": False},
                                         {"name": "clsguide.pdf", "detail": None, "selected": True}])
        # Each tab keeps its own page.
        self.driver.run(CHOOSE, 0)
        self.shown("gnuplot.pdf", 39)
        self.reported(0, [39, 4])

        pid = self.program_pid()
        self.ending_call("quit")
        self.wait_for_exit(pid)
        self.app.restart()
        shown = self.shown("gnuplot.pdf", 39)
        self.assertEqual([(t["name"], t["selected"]) for t in shown["tabs"]],
                         [("gnuplot.pdf", True), ("clsguide.pdf", False)])
        self.driver.run(CHOOSE, 1)
        self.shown("clsguide.pdf", 4)

        # Moved away between runs: the tab stays, marked, and the rest opens.
        self.assertTrue(self.driver.run(WATCH_REPORTS))
        self.reported(1, [39, 4])
        self.driver.run(CHOOSE, 0)
        self.shown("gnuplot.pdf", 39)
        self.reported(0, [39, 4])
        pid = self.program_pid()
        self.ending_call("quit")
        self.wait_for_exit(pid)
        shutil.move(self.files["clsguide.pdf"], os.path.join(self.folder.name, "elsewhere.pdf"))
        self.app.restart()
        shown = self.shown("gnuplot.pdf", 39)
        self.assertEqual(shown["tabs"], [{"name": "gnuplot.pdf", "detail": None, "selected": True},
                                         {"name": "clsguide.pdf", "detail": "Not found", "selected": False}])
        self.driver.wait_for("return document.querySelector('.paper-notice [role=status]')?.textContent"
                             " === arguments[0] || null",
                             "Restored your last session. 2 tabs, each at the page you were reading."
                             " 1 file was not found.")
        self.driver.run(CHOOSE, 1)
        self.assertIn("File was moved or deleted", self.driver.wait_for(MISSING))

        # A copy of another date is asked about; Cancel keeps the tab missing.
        touched = os.path.join(self.folder.name, "touched.pdf")
        shutil.copyfile(os.path.join(self.folder.name, "elsewhere.pdf"), touched)
        self.app.dialogs.add({"pick": [touched]})
        self.assertTrue(self.driver.run(PRESS, ".osmira-missing-file", "Locate…"))
        self.driver.wait_for("return !!document.querySelector('[role=alertdialog]') || null")
        self.assertTrue(self.driver.run(PRESS, "[role=alertdialog]", "Cancel"))
        self.driver.wait_for("return !document.querySelector('[role=alertdialog]') || null")
        self.assertIn("File was moved or deleted", self.driver.wait_for(MISSING))

        # The moved file itself opens in the tab.
        self.app.dialogs.add({"pick": [os.path.join(self.folder.name, "elsewhere.pdf")]})
        self.assertTrue(self.driver.run(PRESS, ".osmira-missing-file", "Locate…"))
        shown = self.shown("elsewhere.pdf")
        self.assertEqual(shown["tabs"], [{"name": "gnuplot.pdf", "detail": None, "selected": False},
                                         {"name": "elsewhere.pdf", "detail": None, "selected": True}])
        self.assertIsNone(self.driver.run(MISSING))


class TabMoveTest(harness.FilesInAFolder, ProgramTestCase):
    needs_documents = True
    config_files = {"preferences.json": '{"openIn": "tabs"}'}
    copies = {"gnuplot.pdf": "gnuplot.pdf", "clsguide.pdf": "clsguide.pdf"}
    shown = SessionTabsTest.shown
    go_to = SessionTabsTest.go_to

    def run_command(self, id, argument=None):
        return self.driver.run_async(
            "window.__osmiraTest.frame().registry.run(arguments[0], arguments[1], 'palette')"
            ".then(() => done(true), e => done({err: String(e && e.message || e)}))", id, argument)

    def test_a_tab_moved_to_another_window_keeps_its_document_and_page(self):
        self.second_launch(self.files["gnuplot.pdf"])
        self.shown("gnuplot.pdf")
        self.second_launch(self.files["clsguide.pdf"])
        self.shown("clsguide.pdf")
        self.driver.run(CHOOSE, 0)
        self.shown("gnuplot.pdf")
        self.go_to(39)
        self.shown("gnuplot.pdf", 39)
        doc = self.driver.run("return window.__osmiraTest.context.engine.current.doc")
        first = self.app.windows()
        self.assertTrue(self.run_command("window.new"))
        label = harness.wait_until(lambda: next(iter(set(self.app.windows()) - set(first)), None), 60, "the new window")
        # Text that is not a label, and the window's own label, move nothing.
        self.assertTrue(self.run_command("tab.move-to-window", 5))
        own = self.driver.run(harness.WINDOW_LABEL)
        self.assertTrue(self.run_command("tab.move-to-window", own))
        self.driver.wait_for("return document.querySelector('.paper-toast, [role=alert]') ? true : null")
        self.assertEqual(len(self.shown("gnuplot.pdf", 39)["tabs"]), 2)

        # The tabs menu lists the tabs with their pages, then the moves to the window list.
        [other] = self.invoke("window_list")["ok"]
        self.assertEqual(other["label"], label)
        self.driver.run("document.querySelector('.osmira-tabs [aria-haspopup=menu]').click(); return true")
        items = self.driver.wait_for(
            "const items = [...document.querySelectorAll('.osmira-tab-menu [role=menuitem]')].map(i => i.textContent);"
            "return items.at(-1) === arguments[0] ? items : null", f"Move tab to {other['title']}", timeout=30)
        self.assertEqual(items[0], "gnuplot.pdfPage 40")
        self.assertEqual(items[-2], "Move tab to new window")
        # Picking the shown tab changes nothing and closes the menu.
        self.driver.run("document.querySelector('.osmira-tab-menu [role=menuitem]').click(); return true")
        self.driver.wait_for("return document.querySelector('.osmira-tab-menu') ? null : true", timeout=30)

        self.assertTrue(self.run_command("tab.move-to-window", label))
        shown = self.shown("clsguide.pdf")
        self.assertEqual([t["name"] for t in shown["tabs"]], ["clsguide.pdf"])
        self.assertEqual(self.invoke("page_text", {"doc": doc, "index": 0})["err"]["kind"], "unknown-document")
        self.app.switch_to_window(label)
        self.driver.wait_for(harness.MOUNTED)
        shown = self.shown("gnuplot.pdf", 39)
        self.assertEqual([t["name"] for t in shown["tabs"]], ["gnuplot.pdf"])
        self.assertEqual(self.driver.run("return window.__osmiraTest.context.engine.current.doc"), doc)


# Pointer events on the first tab, as the web view delivers them: views under
# automation take no input from the X server, so the page gets them from here while
# xdotool moves the real pointer the desktop reads where the tab lands.
POINTER = """
const tab = document.querySelectorAll('.osmira-tab [role=tab]')[0];
const r = tab.getBoundingClientRect();
const [kind, dx, dy] = arguments;
const x = dx === null ? r.left + r.width / 2 : dx, y = dy === null ? r.top + r.height / 2 : dy;
tab.dispatchEvent(new PointerEvent(kind, {pointerId: 7, button: 0, buttons: kind === 'pointerup' ? 0 : 1,
                                          clientX: x, clientY: y, bubbles: true, cancelable: true}));
return [r.left + r.width / 2, r.top + r.height / 2];
"""

DRAGGING = "return document.querySelector('.osmira-tab[data-dragging]') ? true : null"


class TabDragOutTest(x_screen.OnScreen, harness.FilesInAFolder, ProgramTestCase):
    needs_documents = True
    size = (1920, 1080)
    config_files = {"preferences.json": '{"openIn": "tabs"}'}
    copies = {"gnuplot.pdf": "gnuplot.pdf", "clsguide.pdf": "clsguide.pdf"}
    shown = SessionTabsTest.shown

    def test_a_tab_dragged_out_of_the_window_goes_to_a_new_one(self):
        self.second_launch(self.files["gnuplot.pdf"])
        self.shown("gnuplot.pdf")
        self.second_launch(self.files["clsguide.pdf"])
        self.shown("clsguide.pdf")
        [main] = harness.wait_until(lambda: x_screen.window_ids(self.env, "clsguide.pdf — Osmira PDF") or None, 30,
                                    "the window")
        left, top, width, height = x_screen.geometry(self.env, main)
        windows = set(self.app.windows())
        outside = (min(width + 60, self.size[0] - left - 20), min(height + 60, self.size[1] - top - 20))

        # Escape during the drag: the tab stays where it was.
        x, y = self.driver.run(POINTER, "pointerdown", None, None)
        self.driver.run(POINTER, "pointermove", x + 12, y + 6)
        self.driver.wait_for(DRAGGING)
        self.driver.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true")
        self.driver.wait_for("return document.querySelector('.osmira-tab[data-dragging]') ? null : true")
        self.driver.run(POINTER, "pointerup", *outside)
        self.assertEqual([t["name"] for t in self.shown("clsguide.pdf")["tabs"]], ["gnuplot.pdf", "clsguide.pdf"])
        self.assertEqual(set(self.app.windows()), windows)

        # Released at the end of the strip: the tab moves there.
        end = self.driver.run("const r = document.querySelector('.osmira-tab-strip').getBoundingClientRect();"
                              "return [r.right - 4, r.top + r.height / 2]")
        self.driver.run(POINTER, "pointerdown", None, None)
        self.driver.run(POINTER, "pointermove", x + 12, y + 6)
        self.driver.wait_for(DRAGGING)
        self.driver.run(POINTER, "pointerup", *end)
        self.driver.wait_for(SHOWN.replace("return {", "const out = {") +
                             "return out.tabs.map(t => t.name).join() === 'clsguide.pdf,gnuplot.pdf' || null")

        # Released outside the window, over no other: a new window holds the tab.
        self.driver.run(POINTER, "pointerdown", None, None)
        self.driver.run(POINTER, "pointermove", x + 12, y + 6)
        self.driver.wait_for(DRAGGING)
        x_screen.move_pointer(self.env, left + outside[0], top + outside[1])
        self.driver.run(POINTER, "pointerup", *outside)
        label = harness.wait_until(lambda: next(iter(set(self.app.windows()) - windows), None), 60, "the new window")
        shown = self.driver.wait_for(SHOWN.replace("return {", "const out = {") +
                                     "return out.tabs.length === 1 && out.phase === 'open' ? out : null", timeout=60)
        self.assertEqual([t["name"] for t in shown["tabs"]], ["gnuplot.pdf"])
        self.app.switch_to_window(label)
        self.driver.wait_for(harness.MOUNTED)
        self.assertEqual([t["name"] for t in self.shown("clsguide.pdf")["tabs"]], ["clsguide.pdf"])


class EngineRestartTest(harness.FilesInAFolder, ProgramTestCase):
    needs_documents = True
    config_files = {"preferences.json": '{"openIn": "tabs"}'}
    copies = {"gnuplot.pdf": "gnuplot.pdf", "clsguide.pdf": "clsguide.pdf"}
    shown = SessionTabsTest.shown

    def test_a_background_tab_whose_file_was_spoilt_leaves_after_a_restart(self):
        self.second_launch(self.files["gnuplot.pdf"])
        self.shown("gnuplot.pdf")
        self.second_launch(self.files["clsguide.pdf"])
        self.shown("clsguide.pdf")
        # Written over in place, so that whatever still holds the file reads no PDF.
        with open(self.files["gnuplot.pdf"], "wb") as f:
            f.write(b"no longer a PDF")
        # What the desktop says it reopened, for a failure's message.
        self.driver.run("window.__restarts = [];"
                        "window.__osmira.listen('engine://restarted', e => window.__restarts.push(e.payload)); return true")
        engine = harness.wait_until(lambda: len(self.engine_processes()) == 1 and self.engine_processes()[0], 120,
                                    "the window's engine alone")
        os.kill(engine, signal.SIGKILL)
        toasts = "return [...document.querySelectorAll('.paper-toast')].map(t => t.textContent).join('|')"
        for text in ("Document process restarted",
                     "gnuplot.pdf couldn't be reopened after its document process restarted"):
            try:
                self.driver.wait_for(toasts.replace("return ", "return (") + ").includes(arguments[0]) || null", text,
                                     timeout=60)
            except AssertionError:
                raise AssertionError(str([text, self.driver.run("return window.__restarts"), self.driver.run(toasts),
                                          self.driver.run(SHOWN)]))
        shown = self.shown("clsguide.pdf")
        self.assertEqual([t["name"] for t in shown["tabs"]], ["clsguide.pdf"])


if __name__ == "__main__":
    harness.main()
