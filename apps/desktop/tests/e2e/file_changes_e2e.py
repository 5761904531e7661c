#!/usr/bin/env python3
"""The window when the shown document's file changes on disk, in the real program:
another PDF copied over it is shown in place at the same page and zoom with the reload
message; garbage written over it gives the unreadable notice, deleting it the missing
notice, from which Locate shows the chosen file in place and closes the old document;
and a background tab's file replaced moves that tab to the new document quietly."""

import os
import shutil

import harness
from reading_e2e import ReadingTestCase

CURRENT = "const c = window.__osmiraTest.context.engine.current; return c ? {doc: c.doc, name: c.name, pages: c.pageCount} : null"
VIEW = "return window.__osmiraTest.reading().viewer.getState()"
TOASTS = "return Array.from(document.querySelectorAll('.paper-toast'), e => e.textContent).join('\\n')"
NOTICE = "return document.querySelector('.osmira-missing-file, .osmira-file-problem')?.textContent ?? null"
CLICK = """
const found = Array.from(document.querySelectorAll('.osmira-missing-file button')).find(e => e.textContent === arguments[0]);
if (found) found.click();
return !!found;
"""
TAB_DOCS = "return window.__osmiraTest.reading().tabs.getState().tabs.map(t => t.file.name)"
# The window's own listener came first, so a reload recorded here has reached its tabs.
RECORD_RELOADS = """
window.__reloaded = [];
window.__osmira.listen('document://reloaded', e => window.__reloaded.push(e.payload)).then(() => done(true), e => done({err: e}));
"""


class FileChangesTest(harness.FilesInAFolder, ReadingTestCase):
    """One program through the story, in the order of the test names."""

    copies = {"shown.pdf": "Versions.pdf", "other.pdf": "README.pdf", "back.pdf": "Versions.pdf", "chosen.pdf": "gnuplot.pdf"}

    def current(self):
        return self.driver.run(CURRENT)

    def wait_for_new_doc(self, old):
        return self.driver.wait_for(CURRENT.replace("return c ?", "return c && c.doc !== arguments[0] ?"), old, timeout=60)

    def replace(self, name, source):
        # Written beside it and renamed over it, as editors save.
        temporary = self.path(name + ".part")
        shutil.copy(source, temporary)
        os.replace(temporary, self.files[name])

    def test_1_a_replaced_file_is_shown_in_place_at_the_same_page_and_zoom(self):
        self.open(self.files["shown.pdf"])
        self.act("zoom", 150)
        self.act("page", 2)
        place = self.driver.wait_for(VIEW.replace("return", "const s =") + "; return s.currentPage === 2 && s.percent === 150 ? s : null")
        old = self.current()["doc"]
        history = self.state()["history"]
        self.replace("shown.pdf", harness.corpus_file("README.pdf"))
        new = self.wait_for_new_doc(old)
        self.assertEqual(new["name"], "shown.pdf")
        harness.wait_until(lambda: "Reloaded: shown.pdf changed on disk" in self.driver.run(TOASTS) or None, 30, "the reload message")
        now = self.driver.run(VIEW)
        self.assertEqual((now["currentPage"], now["percent"], now["pageCount"]), (place["currentPage"], 150, new["pages"]))
        self.assertEqual(self.state()["history"], history)
        self.assertEqual(self.invoke("page_text", {"doc": old, "index": 0}).get("ok"), None)

    def test_2_garbage_gives_the_unreadable_notice_and_deleting_the_missing_one(self):
        with open(self.path("garbage"), "wb") as f:
            f.write(b"not a PDF at all\n" * 100)
        self.replace("shown.pdf", self.path("garbage"))
        harness.wait_until(lambda: self.driver.run(NOTICE) or None, 30, "the unreadable notice")
        self.assertEqual(self.driver.run(NOTICE), "File changed but couldn't be read. Osmira PDF tries again when it next changes.")
        os.remove(self.files["shown.pdf"])
        harness.wait_until(lambda: (self.driver.run(NOTICE) or "").startswith("File was moved or deleted") or None, 30,
                           "the missing notice")
        self.assertIn("Locate the file to keep following its changes", self.driver.run(NOTICE))

    def test_3_locate_shows_the_chosen_file_in_place_and_closes_the_old_document(self):
        old = self.current()["doc"]
        tabs = self.driver.run(TAB_DOCS)
        self.dialogs.add({"pick": [self.files["chosen.pdf"]]})
        self.assertTrue(self.driver.run(CLICK, "Locate…"))
        new = self.wait_for_new_doc(old)
        self.assertEqual(new["name"], "chosen.pdf")
        harness.wait_until(lambda: self.driver.run(NOTICE) is None or None, 30, "the notice gone")
        self.assertEqual(len(self.driver.run(TAB_DOCS)), len(tabs))
        harness.wait_until(lambda: "err" in self.invoke("page_text", {"doc": old, "index": 0}) or None, 30, "the old document closed")

    def test_4_a_background_tabs_file_replaced_moves_that_tab_quietly(self):
        shown = self.current()["doc"]
        self.open(self.files["back.pdf"])
        back = self.current()["doc"]
        self.driver.run("const t = window.__osmiraTest.reading().tabs; t.choose(t.getState().tabs[0].id); return true")
        self.driver.wait_for(CURRENT.replace("return c ?", "return c && c.doc === arguments[0] ?"), shown)
        toasts = self.driver.run(TOASTS)
        self.assertEqual(self.driver.run_async(RECORD_RELOADS), True)
        self.replace("back.pdf", harness.corpus_file("README.pdf"))
        harness.wait_until(lambda: "err" in self.invoke("page_text", {"doc": back, "index": 0}) or None, 30, "the old document closed")
        # The desktop closes the old document before the window hears of the new one.
        self.driver.wait_for("return window.__reloaded.some(p => p.previous === arguments[0]) || null", back, timeout=30)
        self.driver.run("const t = window.__osmiraTest.reading().tabs; t.choose(t.getState().tabs[1].id); return true")
        moved = self.wait_for_new_doc(shown)
        self.assertNotEqual(moved["doc"], back)
        self.assertEqual((moved["name"], moved["pages"]), ("back.pdf", self.driver.run(VIEW)["pageCount"]))
        self.assertNotIn("Reloaded: back.pdf", self.driver.run(TOASTS).replace(toasts, ""))


if __name__ == "__main__":
    harness.main()
