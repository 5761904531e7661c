#!/usr/bin/env python3
"""How the running program is reached from outside its page: a second launch of the
program and a picked menu item."""

import subprocess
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

    def test_a_picked_menu_item_reaches_the_menu_event_listener(self):
        # Menu items are the application's action "menu" with the item's id.
        subprocess.run(["gdbus", "call", "--session", "--dest", harness.APP_ID,
                        "--object-path", "/" + harness.APP_ID.replace(".", "/"),
                        "--method", "org.gtk.Actions.Activate", "menu", "[<'cmd:file.save'>]", "{}"],
                       check=True, env=self.env, capture_output=True, timeout=30)
        expected = "menu item cmd:file.save picked"
        harness.wait_until(lambda: expected in self.program_log(), 10, expected)


if __name__ == "__main__":
    harness.main()
