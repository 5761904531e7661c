#!/usr/bin/env python3
"""The native menu bar with documents opened in the real program: the "Open recent"
submenu after opens."""

import os
import tempfile

import harness

MENU_LOG = os.path.join(tempfile.gettempdir(), f"osmira-menus-documents-{os.getpid()}.log")


def builds():
    """The rows of each bar the program built, in order."""
    with open(MENU_LOG, encoding="utf-8") as f:
        lines = f.read().splitlines()
    found = []
    heading = None
    for line in lines:
        if line in ("build", "apply"):
            heading = line
            if line == "build":
                found.append([])
        elif heading == "build":
            found[-1].append(line)
    return found


def recent_rows(rows):
    """The rows of "Open recent" in a bar's rows."""
    start = rows.index("  Open recent") + 1
    end = start
    while end < len(rows) and rows[end].startswith("    "):
        end += 1
    return [row.strip() for row in rows[start:end]]


class MenusWithDocumentsTest(harness.DocumentTestCase):
    app_env = {"OSMIRA_TEST_MENU_LOG": MENU_LOG}

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if os.path.exists(MENU_LOG):
            os.remove(MENU_LOG)

    def test_open_recent_holds_each_open_file_newest_first(self):
        self.assertEqual(recent_rows(builds()[0]), ["No recent files disabled"])
        self.opened_by_second_launch(harness.corpus_file("Versions.pdf"))
        self.opened_by_second_launch(harness.corpus_file("README.pdf"))
        want = ["README.pdf enabled", "Versions.pdf enabled", "--", "Clear menu enabled"]
        harness.wait_until(lambda: recent_rows(builds()[-1]) == want, 30, "Open recent listing both files")


if __name__ == "__main__":
    harness.main()
