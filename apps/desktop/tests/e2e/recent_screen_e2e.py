#!/usr/bin/env python3
"""Recent files on the start screen of the real program: the files opened before a
restart listed newest first with the page counts pdfinfo reads, a file deleted while
listed reported and marked when chosen, then removed, the list cleared, and nothing
but the note while remembering is off."""

import os

import harness
from printing_e2e import page_count

ROWS = "return Array.from(document.querySelectorAll('.osmira-recent-row'), r => r.textContent)"
TOASTS = "return Array.from(document.querySelectorAll('.paper-toast'), e => e.textContent).join('\\n')"
PHASE = "return document.querySelector('.osmira-reader')?.dataset.phase"
CLICK = """
const [selector, text] = arguments;
const found = Array.from(document.querySelectorAll(selector)).find(e => e.textContent.includes(text) || e.getAttribute('aria-label') === text);
if (!found) return false;
found.click();
return true;
"""


class RecentScreenTest(harness.FilesInAFolder, harness.DocumentTestCase):
    """One program through the story, in the order of the test names."""

    copies = {"Versions.pdf": "Versions.pdf", "README.pdf": "README.pdf", "gnuplot.pdf": "gnuplot.pdf"}
    # The start screen after a restart, not the tabs of the last session.
    config_files = {"preferences.json": '{"reopenLast": false}'}

    def rows(self):
        return self.driver.run(ROWS)

    def click(self, selector, text):
        self.assertTrue(self.driver.run(CLICK, selector, text), text)

    def shows(self, name):
        self.second_launch(self.files[name])
        self.driver.wait_for("const r = window.__osmiraTest.context.engine.current;"
                             "return r && r.name === arguments[0] && document.querySelector('.osmira-reader')?.dataset.phase === 'open' || null",
                             name)

    def row(self, name):
        return f"{name}This device · {page_count(self.files[name])} pages"

    def test_1_files_opened_before_a_restart_are_listed_newest_first(self):
        for name in ["Versions.pdf", "README.pdf", "gnuplot.pdf"]:
            self.shows(name)
        self.app.restart()
        self.driver.wait_for(harness.MOUNTED)
        harness.wait_until(lambda: len(self.rows()) == 3 or None, 30, "three rows")
        names = ["gnuplot.pdf", "README.pdf", "Versions.pdf"]
        for shown, name in zip(self.rows(), names):
            self.assertTrue(shown.startswith(self.row(name)), (shown, name))
        self.assertIn("Recent files are kept on this computer only.", self.driver.run("return document.body.textContent"))

    def test_2_a_deleted_file_chosen_is_reported_marked_and_removed(self):
        os.remove(self.files["gnuplot.pdf"])
        self.click(".osmira-recent-row button", "gnuplot.pdf")
        harness.wait_until(lambda: "gnuplot.pdf couldn't be opened. It may have been moved or deleted." in self.driver.run(TOASTS)
                           or None, 30, "the toast")
        harness.wait_until(lambda: "gnuplot.pdfThis device · File not foundRemove" in self.rows() or None, 30, "the row marked")
        self.assertEqual(self.driver.run(PHASE), "empty")
        self.click(".osmira-recent-row button", "Remove gnuplot.pdf from recent files")
        harness.wait_until(lambda: len(self.rows()) == 2 or None, 30, "the row removed")
        self.assertTrue(self.rows()[0].startswith(self.row("README.pdf")))

    def test_3_clear_list_empties_it_and_remembering_off_shows_only_its_note(self):
        self.click(".osmira-recent button", "Clear list")
        harness.wait_until(lambda: self.rows() == [] or None, 30, "an empty list")
        self.assertIsNone(self.driver.run("return document.querySelector('.osmira-recent, .osmira-recent-privacy')"))
        self.assertEqual(self.invoke("recent_list"), {"ok": []})

        self.shows("README.pdf")
        self.driver.run("window.__osmiraTest.reading().tabs.closeShown(); return true")
        harness.wait_until(lambda: [r[:len(self.row("README.pdf"))] for r in self.rows()] == [self.row("README.pdf")] or None,
                           30, "the file listed again")
        self.driver.run("window.__osmiraTest.frame().preferences.update({rememberRecent: false}); return true")
        harness.wait_until(lambda: self.driver.run("return document.querySelector('.osmira-recent-off')") or None, 30, "the note")
        self.assertEqual(self.rows(), [])
        self.assertEqual(self.driver.run("return document.querySelector('.paper-open').textContent").split("Choose a file")[-1],
                         "Osmira PDF isn't remembering recent files. Turn on Remember recent files in Settings.")


if __name__ == "__main__":
    harness.main()
