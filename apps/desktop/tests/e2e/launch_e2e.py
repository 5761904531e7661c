#!/usr/bin/env python3
"""How the running program is reached from outside its page: a second launch of the
program."""

import tempfile
import time

import harness


class LaunchTest(harness.AppTestCase):
    def test_the_first_window_is_known_by_its_label(self):
        self.assertEqual(list(self.app.windows()), [harness.FIRST_WINDOW])
        self.assertEqual(self.driver.run(harness.WINDOW_LABEL), harness.FIRST_WINDOW)

    def test_a_second_launch_hands_over_its_pdf_and_folder(self):
        with tempfile.TemporaryDirectory(prefix="osmira-second-") as folder:
            self.assertEqual(self.driver.run_async(harness.LISTEN_FOR_OPENS), True)
            sent_before = len(self.app.events())
            self.second_launch("paper.pdf", "notes.txt", cwd=folder)
            opened = self.driver.wait_for("return window.__opened.find(p => p.name === 'paper.pdf') || null")
            self.assertEqual(list(opened), ["name", "error"])
            self.assertEqual(opened["error"]["kind"], "io")
            self.assertTrue(opened["error"]["message"].startswith("the file could not be opened: "), opened)
            time.sleep(0.5)
            self.assertEqual([p["name"] for p in self.driver.run("return window.__opened")].count("notes.txt"), 0)
            sent = [e for e in self.app.events()[sent_before:] if e["event"] == "open://document"]
            self.assertEqual(sent, [{"target": harness.FIRST_WINDOW, "event": "open://document", "payload": opened}])


if __name__ == "__main__":
    harness.main()
