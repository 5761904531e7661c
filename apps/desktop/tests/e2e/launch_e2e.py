#!/usr/bin/env python3
"""How the running program is reached from outside its page: a second launch of the
program."""

import os
import shutil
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

    def test_a_second_launch_hands_over_before_any_toolkit_library_is_loaded(self):
        # The loader names each library it maps; a later launch needs none of the window's.
        second = subprocess.run([self.app.program, "elsewhere.pdf"], env=dict(self.env, LD_DEBUG="libs"),
                                capture_output=True, timeout=60)
        log = second.stderr.decode(errors="replace")
        self.assertEqual(second.returncode, 0, log[-4000:])
        self.assertIn("libc.so", log)
        for library in ("libgtk-3", "libwebkit2gtk", "libosmirapdf-desktop-window"):
            self.assertNotIn(library, log)
        # The launch ends once it has handed over, before the window is told: the open it
        # handed over is waited for here, so that it does not come among a later check's.
        harness.wait_until(lambda: any(e["event"] == "open://document" and e["payload"]["name"] == "elsewhere.pdf"
                                       for e in self.app.events()) or None, 30, "the handed-over open")

    def test_a_first_launch_without_its_window_program_says_so(self):
        # Its own configuration folder, so that it is a first launch and not handed over.
        with tempfile.TemporaryDirectory(prefix="osmira-alone-") as folder:
            program = os.path.join(folder, "bin", "osmirapdf-desktop")
            os.makedirs(os.path.dirname(program))
            shutil.copy2(self.app.program, program)
            env = dict(self.env, XDG_CONFIG_HOME=os.path.join(folder, "config"))
            alone = subprocess.run([program], env=env, capture_output=True, timeout=60)
            self.assertEqual(alone.returncode, 1)
            self.assertIn(b"Osmira PDF could not start: ", alone.stderr)
            self.assertIn(b"libosmirapdf-desktop-window.so", alone.stderr)


if __name__ == "__main__":
    harness.main()
